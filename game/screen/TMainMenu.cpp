#include "game/screen/TMainMenu.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files/File.h"
#include "core/files/StringTable.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/text/TextMarkup.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/KScriptInterface.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/ScriptQueue.h"
#include "game/core/Venues.h"
#include "game/screen/KTutorial.h"
#include "game/screen/KWindow.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"
#include "platform/controls/Text.h"
#include "platform/render/Renderer.h"
#include "platform/window/WindowHost.h"

namespace {

TMainMenu::FxFactory g_fxFactory;

constexpr const char* kWelcomeTexts[] = {"welcome", "welcomeup", "welcomedown", "welcomeright",
                                         "welcomeleft"};
constexpr const char* kScriptFunctions[] = {
    "SetWelcomeName", "getLastPlayed",   "getLastPlayedVenue", "playSound",
    "showComic1",     "isUnlockedVenue", "hasCurrentPlayer"};

bool HasCurrentPlayer() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings != nullptr && settings->getCurrentUser() >= 0;
}

VR50::str PlayerName() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings != nullptr ? settings->getCurrentUserName() : VR50::str();
}

std::shared_ptr<KMenuFx> MakeFx(const char* script) {
    return g_fxFactory ? g_fxFactory(VR50::str(script)) : nullptr;
}

void DrawFx(const std::shared_ptr<KMenuFx>& fx, float x, float y) {
    if (fx) fx->Draw(x, y);
}

void StepFx(const std::shared_ptr<KMenuFx>& fx) {
    if (fx) fx->Step(TMainMenu::kTick);
}

}  // namespace

// What the menu script's functions reach: the menu while it lives.
struct TMainMenu::Binder {
    TMainMenu* menu;

    void setWelcomeName() { menu->SetWelcomeName(); }
    // 0 before any level is won; one past the last level once it is.
    int getLastPlayed() {
        return KGameGlobal::getUserLevel("gLastPlayed", 0, KGameGlobal::kLastLevel + 1);
    }
    int getLastPlayedVenue() {
        const int level = KGameGlobal::getUserLevel("last_level_played");
        return VenueOfLevel(level);
    }
    void playSound(const VR50::str& name) { (void)PlaySoundAsset(name, false); }
    bool showComic1() { return KGameGlobal::getUserInt("WATCHED_COMIC_1", 0) != 1; }
    bool isUnlockedVenue() { return KGameGlobal::isLevelWon(1); }
    bool hasCurrentPlayer() { return HasCurrentPlayer(); }
};

namespace {

// The binder whose functions the script globals call now: a menu that goes unbinds them only
// when no later menu has bound its own.
std::weak_ptr<void> g_boundMenu;

}  // namespace

void TMainMenu::setFxFactory(FxFactory factory) {
    g_fxFactory = std::move(factory);
}

bool TMainMenu::hasFxFactory() {
    return static_cast<bool>(g_fxFactory);
}

TMainMenu::TMainMenu() : binder_(std::make_shared<Binder>(Binder{this})) {
    KGameAudio::getInstance()->setBackgroundMusic(VR50::str(kMusic));
    bindScriptFunctions();
}

TMainMenu::~TMainMenu() {
    unbindScriptFunctions();
    binder_.reset();
}

void TMainMenu::bindScriptFunctions() {
    game::BindGameGlobal("SetWelcomeName", binder_, &Binder::setWelcomeName);
    game::BindGameGlobal("getLastPlayed", binder_, &Binder::getLastPlayed);
    game::BindGameGlobal("getLastPlayedVenue", binder_, &Binder::getLastPlayedVenue);
    game::BindGameGlobal("playSound", binder_, &Binder::playSound);
    game::BindGameGlobal("showComic1", binder_, &Binder::showComic1);
    game::BindGameGlobal("isUnlockedVenue", binder_, &Binder::isUnlockedVenue);
    game::BindGameGlobal("hasCurrentPlayer", binder_, &Binder::hasCurrentPlayer);
    g_boundMenu = binder_;
}

namespace {

// A saved file as a player looks for it: its name, and its folder with the home folder as "~"
// (the dialog is narrow; a whole path would wrap in the middle of a word).
VR50::str FileNameOf(const VR50::str& path) {
    std::string name = std::filesystem::path(path.c_str()).filename().string();
    // A file the file layer could not place keeps its prefixed name ("user:prefsdb.dat").
    name.erase(0, name.rfind(':') + 1);
    return VR50::str(name.c_str());
}

// Whether the file has a folder on the disk: without a home folder the user folder is nowhere,
// and the file is still its prefixed name.
bool HasFolder(const VR50::str& path) {
    return path.c_str()[0] == '/';
}

VR50::str FolderOf(const VR50::str& path) {
    std::string folder = std::filesystem::path(path.c_str()).parent_path().string();
    const char* home = std::getenv("HOME");
    const std::size_t homeLength = home != nullptr ? std::strlen(home) : 0;
    if (homeLength > 1 && folder.compare(0, homeLength, home) == 0 &&
        (folder.size() == homeLength || folder[homeLength] == '/')) {
        folder = "~" + folder.substr(homeLength);
    }
    return VR50::str(folder.c_str());
}

}  // namespace

void TMainMenu::TellOfDamagedSaves() {
    using Notice = KScriptInterface::SaveNotice;
    KScriptInterface* settings = KScriptInterface::getInstance();
    const std::vector<Notice> notices =
        settings ? settings->takeSaveNotices() : std::vector<Notice>();
    if (notices.empty()) return;
    const Notice* progress = nullptr;
    const Notice* scores = nullptr;
    const Notice* unsaved = nullptr;
    const Notice* keyless = nullptr;
    const Notice* scoresUnsaved = nullptr;
    for (const Notice& notice : notices) {
        if (notice.kind == Notice::kScoresNotSaved) scoresUnsaved = &notice;
        if (notice.kind == Notice::kProgressReset) progress = &notice;
        if (notice.kind == Notice::kScoresReset) scores = &notice;
        if (notice.kind == Notice::kProgressNotSaved) unsaved = &notice;
        if (notice.kind == Notice::kSettingsUnreadable ||
            notice.kind == Notice::kSettingsWithoutKey) {
            keyless = &notice;
        }
    }
    VR50::TStringTable* strings =
        VR50::TPlatform::Get() ? VR50::TPlatform::Get()->GetStringTable() : nullptr;
    // The paths are arguments of the texts, never part of a format, and shown as written.
    const auto text = [strings](const char* label, const VR50::str& a1, const VR50::str& a2) {
        const VR50::str path1 = VR50::EscapeMarkup(a1), path2 = VR50::EscapeMarkup(a2);
        return strings ? strings->GetString(label, path1, path2) : path1 + "\n" + path2;
    };
    VR50::str title;
    VR50::str body;
    if (progress != nullptr && scores != nullptr) {
        title = text("saved_reset_title", "", "");
        body = text("saved_all_reset_body",
                    FileNameOf(progress->path) + ", " + FileNameOf(scores->path),
                    FolderOf(progress->path));
    } else if (progress != nullptr) {
        title = text("saved_reset_title", "", "");
        body = text("saved_reset_body", FileNameOf(progress->path), FolderOf(progress->path));
    } else if (scores != nullptr) {
        title = text("scores_reset_title", "", "");
        body = text("scores_reset_body", FileNameOf(scores->path), FolderOf(scores->path));
    }
    if (unsaved != nullptr) {
        if (title.IsEmpty()) title = text("saves_off_title", "", "");
        if (body.IsNotEmpty()) body += "\n";
        if (HasFolder(unsaved->path)) {
            body += text("saves_off_body", FileNameOf(unsaved->path), FolderOf(unsaved->path));
        } else {
            body += text("saves_nohome_body", FileNameOf(unsaved->path), "");
        }
    }
    if (keyless != nullptr) {
        if (title.IsEmpty()) title = text("saves_off_title", "", "");
        if (body.IsNotEmpty()) body += "\n";
        // A file read whole that lacks the key is told apart from one that cannot be read.
        const char* label = keyless->kind == Notice::kSettingsWithoutKey ? "saves_keyless_body"
                                                                         : "saves_nokey_body";
        body += text(label, FileNameOf(keyless->path), FolderOf(keyless->path));
    }
    // Progress that is not saved says so already: nothing of the session is kept.
    if (scoresUnsaved != nullptr && unsaved == nullptr && keyless == nullptr) {
        if (title.IsEmpty()) title = text("scores_off_title", "", "");
        if (body.IsNotEmpty()) body += "\n";
        body +=
            text("scores_off_body", FileNameOf(scoresUnsaved->path), FolderOf(scoresUnsaved->path));
    }
    // A refusal met as the player leaves a screen is told over the next one, not replaced by it.
    (void)QueueShowPopUp(title, body, "dialogerror", game::QueueOrder::kAfterQueued);
}

void TMainMenu::unbindScriptFunctions() {
    if (g_boundMenu.lock() != binder_) return;
    g_boundMenu.reset();
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return;
    for (const char* name : kScriptFunctions) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
}

void TMainMenu::PostChildrenInit(VR50::TWindowStyle& style) {
    // Nothing of a game before stays: its tutorial went with its screen, its logic goes now.
    KTutorial::destroyInstance();
    KGameLogic::clearInstances();
    SetWelcomeName();
    TellOfDamagedSaves();
    VR50::TWindow::PostChildrenInit(style);

    if (!VR50::FileExists("xsell/xsell.xml")) {
        if (VR50::TWindow* xsell = FindChildWindow("btn_xsell", -1)) xsell->SetVisible(false);
    }

    if (lua_State* state = game::GameScriptState()) {
        const std::shared_ptr<SceneLoader> scenes = SceneLoader::getInstance();
        for (int i = 0; i < 7; ++i) {
            const sScenePlacement place =
                scenes->getPlacement(VR50::str::Format("loc4medals%d", i));
            lua_pushnumber(state, place.position_x);
            lua_setglobal(state, VR50::str::Format("medX%d", i).c_str());
            lua_pushnumber(state, place.position_y);
            lua_setglobal(state, VR50::str::Format("medY%d", i).c_str());
        }
    }

    SetTimer(kTick, 1);
    VR50::TWindowAnim* task = GetTimerTask();
    previousTime_ = task != nullptr && task->GetClock() ? task->GetClock()->GetTime() : 0;

    bees_ = MakeFx("fx/mainmenu/bees_mainscreen.lua");
    leaves_ = MakeFx("fx/mainmenu/mainscreen_leafs.lua");
}

void TMainMenu::SetWelcomeName() {
    // Only a current player is greeted (and asked "Not you?"); without one (a first start, or a
    // stored index that names no profile) Play opens the chooser, which lists the players.
    if (VR50::TWindow* change = FindChildWindow("changeplayer", -1))
        change->SetVisible(HasCurrentPlayer());
    if (!HasCurrentPlayer()) {
        if (VR50::TWindow* welcome = FindChildWindow("welcome", -1)) {
            welcome->SetVisible(false);
            for (const char* name : kWelcomeTexts) {
                if (VR50::TWindow* text = FindChildWindow(name, -1)) text->SetVisible(false);
            }
        }
        return;
    }
    if (FindChildWindow("welcome", -1) == nullptr) return;
    VR50::TStringTable* strings =
        VR50::TPlatform::Get() ? VR50::TPlatform::Get()->GetStringTable() : nullptr;
    // The name is an argument of the label's text, never part of a format, and shown as written.
    const VR50::str player = VR50::EscapeLine(PlayerName());
    const VR50::str greeting = strings != nullptr ? strings->GetString("welcome", player) : player;
    for (const char* name : kWelcomeTexts) {
        // A menu may leave out some of the shadow copies.
        if (auto* text = VR50::WindowCast<VR50::TText>(FindChildWindow(name, -1))) {
            text->SetLabel(greeting);
            // A first player named in the chooser over this menu is greeted at once.
            text->SetVisible(true);
        }
    }
}

bool TMainMenu::OnTimer() {
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
    VR50::TWindowAnim* task = GetTimerTask();
    const int now = task != nullptr && task->GetClock() ? task->GetClock()->GetTime() : 0;
    const int elapsed = now - previousTime_;
    previousTime_ = now;
    (void)KWindow::updateDefaultLogic(elapsed);
    advanceCycle(elapsed);
    return true;
}

void TMainMenu::advanceCycle(int elapsed) {
    cycleAccount_ += elapsed;
    if (cycleFlag_ && cycleAccount_ >= kWaterOn) {
        water_.reset();
        cycleFlag_ = false;
        cycleAccount_ = 0;
    } else if (!cycleFlag_ && cycleAccount_ >= kWaterOff) {
        cycleFlag_ = true;
        cycleAccount_ = 0;
    }
    StepFx(water_);
    StepFx(pearlSparkles_);
    StepFx(sparkles_);
    StepFx(leaves_);
    StepFx(bees_);
}

void TMainMenu::Draw() {
    VR50::TWindow::Draw();
}

void TMainMenu::createWaterGroup() {
    water_ = MakeFx("fx/water_mainscreen.lua");
    pearlSparkles_ = MakeFx("fx/mainmenu/spraks_pearl_mainscreen.lua");
    sparkles_ = MakeFx("fx/mainmenu/spraks_mainscreen.lua");
}

void TMainMenu::DrawOverChildren() {
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    const bool opened = renderer != nullptr && renderer->Begin2d();
    if (water_) {
        DrawFx(water_, 250, 360);
        DrawFx(pearlSparkles_, 680, 235);
        DrawFx(sparkles_, 905, 630);
    } else if (cycleFlag_) {
        createWaterGroup();
    }
    DrawFx(bees_, 980, 80);
    DrawFx(leaves_, 980, 40);
    if (opened) renderer->End2d();
}
