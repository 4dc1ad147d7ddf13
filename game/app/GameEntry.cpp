#include "game/app/GameEntry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/assets/AssetLoader.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/image/ImageCodec.h"
#include "game/app/KEditorLink.h"
#include "game/core/FileBytes.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameWiring.h"
#include "game/core/KScriptInterface.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/ScriptQueue.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KStageEdit.h"
#include "game/garden/KMap.h"
#include "game/hud/KButton.h"
#include "game/menu/THiscore.h"
#include "game/menu/TLoading.h"
#include "game/menu/TOptions.h"
#include "game/menu/TRolloverWindow.h"
#include "game/menu/TServerSubmit.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KConfirmBox.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KGame.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KGameStage.h"
#include "game/screen/KTutorial.h"
#include "game/screen/KWindow.h"
#include "game/screen/TCustomCursor.h"
#include "game/screen/TMainMenu.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/TFxSprite.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "oslayer/win32/win32.h"
#include "platform/app/EngineMain.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/controls/LuaConsole.h"
#include "platform/render/Renderer.h"
#include "platform/texture/Texture.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace game {
namespace {

// Losing the focus pauses a level being played, and only the game screen plays one: the menu,
// its loading card, the credits and the other screens have nothing to pause, and the pause card
// over them (with its way "back" to the menu) would stand on a screen it does not belong to.
constexpr const char* kPausingScreen = "game";
// Top modal names under which losing the focus does not pause the game.
constexpr const char* kNoPauseModals[] = {"pausemenu",     "help",        "comic",
                                          "hiscorescreen", "optionsmenu", "medalswindow",
                                          "chooseplayer",  "yesnobox"};
// Top modal names under which input does not reach the game's recorder.
constexpr const char* kNoInputModals[] = {"dialogload", "yesnobox", "DisplaySplash"};

std::unique_ptr<VR50::TLuaConsole> g_console;

constexpr const char* kAssetTable = "assets.csv";
constexpr const char* kTransitionTable = "transitions.csv";
// The pictures the main menu's script shows first, largest first.
constexpr const char* kMenuPictures[] = {"menu/mainmenu_bg.png",
                                         "menu/title.png",
                                         "menu/panel.png",
                                         "menu/menu_button.png",
                                         "menu/menu_button_over.png",
                                         "menu/menu_button_down.png",
                                         "menu/small_button.png",
                                         "menu/small_button_over.png",
                                         "menu/small_button_down.png",
                                         "menu/medal_slot.png"};

// The start's first picture: the menu's backdrop, which the menu then draws first.
const VR50::str kFirstPicture("menu/mainmenu_bg");

// The draw states of the first picture and of the main menu's first frame: the first ones of
// the record the game ships (KDialogLoad::kDrawStateSeed), which a run from the start made.
constexpr unsigned kFirstFrameStates = 4;

// The reader has logged why; this says what it means for the player, also where a player who
// started the game from a terminal sees it.
void CannotStart(const char* table) {
    const VR50::str text = VR50::str::Format(
        "The game cannot start: its table \"%s\" cannot be read (see the log)", table);
    VR50::WriteLogLine(text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

template <size_t N>
bool IsOneOf(const VR50::str& name, const char* const (&names)[N]) {
    for (const char* candidate : names) {
        if (name == candidate) return true;
    }
    return false;
}

VR50::TWindowManager* Manager() {
    return VR50::TWindowManager::Instance();
}

// Lua globals of the entry: a plain function table, no object behind them.
int CheckFlash(lua_State*) {
    return 0;
}

VR50::TWindow* FindInTopModal(const char* name) {
    VR50::TWindowManager* manager = Manager();
    VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
    return top ? top->FindChildWindow(name, -1) : nullptr;
}

int RelocateMedalButtons(lua_State* state) {
    if (lua_toboolean(state, 1)) {
        if (VR50::TWindow* back = FindInTopModal("back")) back->SetPosition(250, 545);
    }
    return 0;
}

int HideShadow(lua_State* state) {
    const bool hide = lua_toboolean(state, 1) != 0;
    if (VR50::TWindow* shadow = FindInTopModal("dialogshadow")) shadow->SetVisible(!hide);
    return 0;
}

void RegisterEntryFunctions() {
    lua_State* state = GameScriptState();
    if (state == nullptr) return;
    lua_register(state, "checkFlash", CheckFlash);
    lua_register(state, "relocateMedalButtons", RelocateMedalButtons);
    lua_register(state, "hideShadow", HideShadow);
}

// A menu effect: an fx sprite drawn where the menu says. Its task is never scheduled, so only the
// menu's own fixed 16 ms step moves it (the shared fx task would step it a second time).
class TMenuFxSprite : public KMenuFx {
public:
    explicit TMenuFxSprite(std::shared_ptr<TFxSprite> sprite) : sprite_(std::move(sprite)) {}
    void Step(int milliseconds) override { sprite_->Step(milliseconds); }
    void Draw(float x, float y) override { sprite_->Draw(VR50::TDrawSpec(VR50::TVec2(x, y)), -1); }

private:
    std::shared_ptr<TFxSprite> sprite_;
};

std::shared_ptr<KMenuFx> MakeMenuFx(const VR50::str& script) {
    static TFxSpriteAnimTask unscheduled;
    return std::make_shared<TMenuFxSprite>(CreateTFxSprite(10000, script, &unscheduled));
}

TCustomCursor* CursorWindow() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings ? dynamic_cast<TCustomCursor*>(settings->getCursor()) : nullptr;
}

// The game cursor's picture goes to the settings interface's cursor window, by the current
// profile's choice; the settings interface makes that window and switches the cursor images.
void InstallCursorHooks() {
    auto output = std::make_shared<KCursorOutput>();
    output->useCustomHook = [] {
        KScriptInterface* settings = KScriptInterface::getInstance();
        return settings == nullptr || settings->useCustomCursor();
    };
    output->customImageHook = [](const std::shared_ptr<VR50::TSprite>& sprite,
                                 VR50::TVec2 hotSpot) {
        if (TCustomCursor* window = CursorWindow()) window->setCursorImage(sprite, hotSpot);
    };
    KGameCursor::setOutput(std::move(output));

    KScriptInterface::Hooks settings;
    settings.loadCursors = &KGameCursor::loadCursors;
    settings.resetCursors = &KGameCursor::resetCursors;
    settings.updateCursor = &KGameCursor::update;
    settings.makeCursorWindow = []() -> VR50::TWindow* { return new TCustomCursor(); };
    settings.clearCursorImage = [](VR50::TWindow* window) {
        if (auto* cursor = dynamic_cast<TCustomCursor*>(window)) {
            cursor->setCursorImage(nullptr, VR50::TVec2(0.0f, 0.0f));
        }
    };
    KScriptInterface::setHooks(std::move(settings));
}

// What the global store and the logic reach of the other groups, installed before anything runs.
void InstallGameHooks() {
    // A factory set beforehand (a test that needs still frames) is kept.
    if (!TMainMenu::hasFxFactory()) TMainMenu::setFxFactory(&MakeMenuFx);
    KGameGlobal::Hooks global = KGameGlobal::getHooks();
    global.queuePopUp = [](const VR50::str& title, const VR50::str& text, const VR50::str& script) {
        (void)QueueShowPopUp(title, text, script);
    };
    global.loadCatalogue = [] {
        // A table that cannot be read is logged by the reader; the check goes on with the rest.
        (void)KGameLibrary::getInstance()->loadAssetList("assets.csv", VR50::str());
    };
    global.checkLevel = [](int) {
        auto main = std::make_shared<KGameMain>();
        const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
        logic->addChild(main, 0);
        const bool checked = main->init(true);
        logic->removeChild(main);
        return checked;
    };
    KGameGlobal::setHooks(global);

    // The game main's level is the real stage; a factory set beforehand (a test's) is kept.
    KGameMain::Services main = KGameMain::getServices();
    if (!main.makeStage) main.makeStage = &KGameStage::make;
    if (!main.makeTutorial) main.makeTutorial = [] { return KTutorial::make(); };
    if (!main.setTutorialState) {
        main.setTutorialState = [](const VR50::str& state) {
            if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance()) {
                tutorial->setState(state);
            }
        };
    }
    if (!main.confirm) {
        main.confirm = [](const VR50::str& text, std::function<void()> ok,
                          std::function<void()> cancel) {
            (void)ShowConfirmBox(VR50::str(), KStage::getLabel(text), std::move(ok),
                                 std::move(cancel));
        };
    }
    if (!main.makeSkipButton) main.makeSkipButton = &MakeSkipTutorialButton;
    if (!main.buttonEvent) {
        main.buttonEvent = [](const std::shared_ptr<KEntityInput>& button, int event) {
            if (const auto pushButton = std::dynamic_pointer_cast<KButton>(button)) {
                pushButton->processEvent(event);
            }
        };
    }
    if (!main.makeEditor) main.makeEditor = &KEditorLink::make;
    if (!main.makeLevelEditor) {
        // The layout overlay edits the whole tutorial layer (the stage and its pop-ups) and
        // writes the game's own placement file.
        main.makeLevelEditor =
            [](const std::shared_ptr<KEntityInput>& tree) -> std::shared_ptr<KEntityInput> {
            return std::make_shared<KStageEdit>(tree, "drawspecification.xml",
                                                std::dynamic_pointer_cast<KTutorial>(tree));
        };
    }
    KGameMain::setServices(std::move(main));
    KGameEditor::Hooks editor = KGameEditor::getHooks();
    if (!editor.confirm) editor.confirm = &KEditorLink::showConfirmBox;
    KGameEditor::setHooks(std::move(editor));
    if (!KButton::hasPotDescriptionHook()) {
        KButton::setPotDescriptionHook(&KEditorLink::showPotDescription);
    }

    KGameLogic::Hooks logic;
    logic.pauseEffects = [](bool paused) {
        TFxSpriteAnimTask* task = CreateFxAnimTask();
        if (task == nullptr) return;
        if (paused) {
            task->StopTimer();
        } else {
            task->SetInterval(TFxSpriteAnimTask::kIntervalMs, VR50::TAnimTask::kModeRelative);
        }
    };
    logic.pauseSounds = [](bool paused) {
        if (paused) {
            KGameAudio::getInstance()->stopEffectGroup();
        } else {
            KGameAudio::getInstance()->replaySounds();
        }
    };
    logic.reloadPlacements = [] {
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        SceneLoader::getInstance()->rebuildTree(KGameLogic::getDefault());
    };
    KGameLogic::setHooks(logic);

    // The timed flag's timer runs on the level run's tutorial layer.
    KGameAudio::setTimerOwner(
        []() -> std::shared_ptr<KEntityUpdate> { return KTutorial::getInstance(); });

    InstallCursorHooks();
}

// The window's icon is the program's icon resource 99, drawn with the rest of the content.
void registerWindowIcon() {
    constexpr std::uintptr_t kProgramIcon = 99;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    bool hasAlpha = false;
    // Before the engine's entry the asset table is not built yet: the file is named by its
    // place beside the program.
    const VR50::str path = "::" + VR50::GetSetting("programdir", "") + "assets/misc/windowicon.png";
    if (!VR50::LoadPngImage(path.c_str(), pixels, width, height, hasAlpha)) return;
    // The codec's words (blue, green, red, alpha bytes) are the 0xAARRGGBB words the icon takes.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) * height);
    std::memcpy(words.data(), pixels, words.size() * sizeof(std::uint32_t));
    VR50::FreePngImage(pixels);
    if (!win32::SetIconResource(kProgramIcon, width, height, words.data())) {
        VR50::WriteLogLine("Warning: the window icon could not be set");
    }
}

}  // namespace

void setGameIdentity() {
    VR50::SetSetting(VR50::kSettingGameName, VR50::IsSettingOn(VR50::kSettingEarlyLook)
                                                 ? "bloom-rally_survey"
                                                 : "bloom-rally");
    VR50::SetSetting(VR50::kSettingPublisher, "Ludara");
    // The cipher key is a setting of the settings file, never a text of the program.
    if (!VR50::HasSetting(VR50::kSettingEncryptionKey)) {
        VR50::WriteLogLine("Warning: the settings file names no encryptionkey");
    }
    VR50::SetSetting("ldgamehandle", "bloom-rally");
    for (int i = 1; i <= 2; ++i) {
        VR50::SetSetting(VR50::str::Format("%s%d", "ldgamemodename", i),
                         VR50::str::Format("vireo-skeleton_gamemode%d", i));
    }
    for (int i = 1; i <= 10; ++i) {
        VR50::SetSetting(VR50::str::Format("%s%d", "ldgamemedalname", i),
                         VR50::str::Format("bloom_medal%d", i));
    }
    registerWindowIcon();
}

void initSessionMetrics() {
    VR50::TGameState* hub = VR50::TGameState::Instance();
    if (hub == nullptr) return;
    const VR50::str computer = VR50::GetSetting(VR50::kSettingComputerId, "");
    hub->SetStateInt("SessionTime", 1);
    hub->SetState("begin-session", "SessionData");
    hub->SetState("add-value", computer);
    hub->SetState("add-value", VR50::GetSetting(VR50::kSettingVersion, ""));
    for (const char* timer : {"SessionTime", "GameplayTime", "MainMenuTime", "ComicTime",
                              "HelpScreenTime", "UpgradeTime"}) {
        hub->SetState("add-timer", timer);
    }
    hub->SetState("end-session", "SessionData");
    for (int n : {15, 30, 45, 59}) {
        const VR50::str block = VR50::str::Format("Progress-%d", n);
        hub->SetState(VR50::str::Format("begin-elapsed(%d)", n), block);
        hub->SetState("add-value", computer);
        hub->SetState("add-state", "GameplayTime");
        hub->SetState("add-state", "LatestLevel");
        hub->SetState(VR50::str::Format("end-elapsed(%d)", n), block);
    }
}

void registerWindowTypes() {
    VR50::TWindowManager* manager = Manager();
    if (manager == nullptr) return;
    manager->AddWindowType("MainMenu", TMainMenu::ClassId());
    manager->AddWindowType("Loading", TLoading::ClassId());
    manager->AddWindowType("OptionsWindow", TOptions::ClassId());
    manager->AddWindowType("HiscoreWindow", THiscore::ClassId());
    manager->AddWindowType("ChoosePlayerWindow", TChoosePlayer::ClassId());
    manager->AddWindowType("CreditsWindow", TCredits::ClassId());
    manager->AddWindowType("RolloverWindow", TRolloverWindow::ClassId());
    manager->AddWindowType("DialogMetaMap", KDialogMetaMap::ClassId());
    manager->AddWindowType("DialogComic", VR50::TWindow::ClassId());
    manager->AddWindowType("GameWindow", KGame::getFactory());
    manager->AddWindowType("DialogLoad", KDialogLoad::ClassId());
    manager->AddWindowType("Button", KUpgradesButton::ClassId());
    manager->AddWindowType("Flash", FlashContainer::ClassId());
    TServerSubmit::Register();
    manager->AddWindowType("TextEdit", TCustomTextEdit::ClassId());
}

bool initScreenFlow() {
    KGameCursor::init();
    KGameCursor::setCursor(0);
    KGameCursor::update();
    // The asset catalogue names the music and sounds the flow and the screens play; without it
    // or the transitions the screens open with nothing to click, so start-up stops instead.
    if (!KGameLibrary::getInstance()->loadAssetList(kAssetTable, VR50::str())) {
        CannotStart(kAssetTable);
        return false;
    }
    const std::shared_ptr<KGameFlow> flow = KGameFlow::getInstance();
    SceneLoader::getInstance()->load("drawspecification.xml", false);
    if (!flow->loadTransitions(kTransitionTable)) {
        CannotStart(kTransitionTable);
        return false;
    }
    flow->setStartScreen("mainmenu");
    KResourceBuildingRegistry::install();
    // Bound here as well as on first use: either object may have been made before this state.
    KGameAudio::bindScriptGlobals();
    KGameGlobal::bindScriptGlobals();
    // The zoom cursor serves both cursor choices; the scripts know it as gCursorZoom.
    const int zoom =
        KGameCursor::addCursorImage(VR50::TTexture::Get(VR50::str("cursor/cursor_zoom")), 10, 10);
    if (VR50::TWindowManager* manager = Manager()) {
        if (VR50::TWindowScript* script = manager->GetWindowScript()) {
            (void)script->DoLuaString(VR50::str::Format("gCursorZoom = %d;", zoom).c_str());
        }
    }
    KGameCursor::setHotspot(2, 10, 10);
    return true;
}

std::vector<const char*> missingHooks() {
    std::vector<const char*> missing;
    const auto need = [&missing](bool installed, const char* name) {
        if (!installed) missing.push_back(name);
    };
    const KGameLogic::Hooks& logic = KGameLogic::getHooks();
    need(bool(logic.pauseEffects), "KGameLogic::pauseEffects");
    need(bool(logic.pauseSounds), "KGameLogic::pauseSounds");
    need(bool(logic.reloadPlacements), "KGameLogic::reloadPlacements");
    const KGameGlobal::Hooks& global = KGameGlobal::getHooks();
    need(bool(global.prefs), "KGameGlobal::prefs");
    need(bool(global.recordResult), "KGameGlobal::recordResult");
    need(bool(global.queuePopUp), "KGameGlobal::queuePopUp");
    need(bool(global.loadCatalogue), "KGameGlobal::loadCatalogue");
    need(bool(global.checkLevel), "KGameGlobal::checkLevel");
    const KGameMain::Services& main = KGameMain::getServices();
    need(bool(main.makeStage), "KGameMain::makeStage");
    need(bool(main.makeTutorial), "KGameMain::makeTutorial");
    need(bool(main.setTutorialState), "KGameMain::setTutorialState");
    need(bool(main.confirm), "KGameMain::confirm");
    need(bool(main.makeSkipButton), "KGameMain::makeSkipButton");
    need(bool(main.buttonEvent), "KGameMain::buttonEvent");
    // The stage's hooks come with the stage the game main makes: the level's link gives them.
    need(bool(KGameStage::makeStageHooks(nullptr, nullptr).levelEnd), "KStage::levelEnd");
    need(KGameAudio::hasTimerOwner(), "KGameAudio::timerOwner");
    need(bool(main.makeEditor), "KGameMain::makeEditor");
    need(bool(main.makeLevelEditor), "KGameMain::makeLevelEditor");
    need(bool(KGameEditor::getHooks().confirm), "KGameEditor::confirm");
    need(KButton::hasPotDescriptionHook(), "KButton::potDescription");
    need(KScriptInterface::getInstance() != nullptr, "KScriptInterface");
    return missing;
}

namespace {

// Runs one start-up phase and logs its time, so a slow start shows where it went.
template <class Step>
void Phase(const char* name, Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    VR50::WriteLogLine(VR50::str::Format("start-up: %s %.1f ms", name, took.count()));
}

// The catalogue's images, animations and sounds queue for the loader thread while the game
// starts. They wait until the main menu's first frame has been drawn (the update after it, or
// the second update of a run that draws nothing): on a machine with two cores that thread would
// share them with the start-up's own work (the menu's pictures, the driver's first shaders) and
// the menu would show later. A screen's own pictures load when it asks for them. A program that
// ends sooner ends the hold with its loader.
int g_updatesWhileHeld = -1;

std::optional<std::chrono::steady_clock::time_point> g_firstPicture;

void HoldLoadsUntilTheFirstFrame() {
    g_updatesWhileHeld = 0;
    VR50::TLoader::HoldQueue(true);
}

void LetLoadsGo() {
    if (g_updatesWhileHeld < 0) return;
    g_updatesWhileHeld = -1;
    VR50::TLoader::HoldQueue(false);
}

// What the first frame does not need waits for the update after it: the commit of a first
// start's profile file and the movies' volume file (written through a temporary file and a sync)
// wait for the disk, which on a disk busy with other programs' writes can take seconds, and no
// screen reads them before the player acts.
void AfterTheFirstFrame() {
    LetLoadsGo();
    Phase("profile file", [] {
        if (KScriptInterface* settings = KScriptInterface::getInstance()) {
            settings->commitNewProfileFile();
        }
    });
    Phase("flash volume", [] {
        if (KScriptInterface* settings = KScriptInterface::getInstance()) {
            settings->writeFlashVolume();
        }
    });
}

}  // namespace

bool ldInit(const char*) {
    HoldLoadsUntilTheFirstFrame();
    Phase("identity", [] {
        if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
            if (VR50::TStringTable* strings = platform->GetStringTable()) {
                VR50::SetSetting(VR50::kSettingWindowTitle, strings->GetString("windowtitle"));
            }
        }
        initSessionMetrics();
    });
    Phase("hooks", [] { InstallGameHooks(); });
    // Loading the GL driver keeps the main thread busy for a long while and leaves a second core
    // idle: the main menu's pictures decode there meanwhile, and its script takes them.
    VR50::PrefetchPngImages(
        std::vector<VR50::str>(std::begin(kMenuPictures), std::end(kMenuPictures)));
    // The profiles, the 1024 x 768 display (the engine logs the driver's load and the context
    // as steps of their own), the sound levels and the cursor window; the whole as "settings".
    const auto settingsStart = std::chrono::steady_clock::now();
    KScriptInterface* settings = nullptr;
    Phase("database", [&settings] { settings = KScriptInterface::create(true); });
    Phase("display", [settings] { settings->applyDisplayMode(); });
    // A first run ever, with Mesa's shader cache empty, compiled every state the first picture
    // and the menu's first frame draw on this thread: threads of the device's build them ahead,
    // and this one's first draws of them wait for the threads.
    Phase("states ahead", [] {
        VR50::TRenderer* renderer = VR50::TRenderer::Existing();
        if (renderer == nullptr) return;
        if (std::optional<std::string> seed = ReadFileBytes(KDialogLoad::kDrawStateSeed))
            (void)renderer->BuildDrawsAhead(std::move(*seed), kFirstFrameStates);
    });
    // The window is on the screen from here: it shows the menu's backdrop at once rather than
    // nothing until the menu's first frame.
    Phase("first picture", [] {
        VR50::TPlatform* platform = VR50::TPlatform::Get();
        if (platform != nullptr && platform->ShowPicture(VR50::TTexture::Get(kFirstPicture))) {
            g_firstPicture = std::chrono::steady_clock::now();
        }
    });
    Phase("sound levels", [settings] { settings->applySoundLevels(); });
    Phase("cursor", [settings] { settings->addCursorWindow(); });
    const std::chrono::duration<double, std::milli> settingsTook =
        std::chrono::steady_clock::now() - settingsStart;
    VR50::WriteLogLine(VR50::str::Format("start-up: settings %.1f ms", settingsTook.count()));
    bool flowReady = false;
    Phase("windows", [&flowReady] {
        registerWindowTypes();
        flowReady = initScreenFlow();
        RegisterEntryFunctions();
    });
    if (!flowReady) {
        VR50::DropPrefetchedPngImages();
        LetLoadsGo();
        return false;
    }
    // Everything is connected before the first screen opens: from here on an unset hook is a
    // wiring fault, which a debug build stops at.
    for (const char* name : missingHooks()) KGameWiring::missing(name);
    KGameWiring::setStrict(true);
    Phase("main menu", [] {
        if (VR50::TWindowManager* manager = Manager()) {
            if (VR50::TWindowScript* script = manager->GetWindowScript()) {
                (void)script->RunScript("scripts/mainloop.lua");
            }
        }
        // What the menu did not take (a picture it no longer shows) is not kept.
        VR50::DropPrefetchedPngImages();
    });
    Phase("console", [] {
        g_console = std::make_unique<VR50::TLuaConsole>();
        g_console->Open(768, 576);
    });
    return true;
}

std::optional<std::chrono::steady_clock::time_point> firstPictureTime() {
    return g_firstPicture;
}

VR50::str topModalName() {
    VR50::TWindowManager* manager = Manager();
    VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
    return top ? top->GetName() : VR50::str();
}

bool onAppEvent(VR50::TPlatformEvent& event) {
    VR50::TWindowManager* manager = Manager();
    if (event.type == VR50::kEventClose) {
        if (VR50::TPlatform* platform = VR50::TPlatform::Get()) platform->PostQuit(0);
    }
    if (event.type == VR50::kEventFullScreen) {
        if (KScriptInterface* settings = KScriptInterface::getInstance()) {
            settings->saveFullscreenState();
        }
        TOptions::ShowDisplayMode();
    }
    // Read before the window manager sees the event: its handling may change the top level.
    const VR50::str top = topModalName();
    if (event.type == VR50::kEventActivate && event.code == 0 &&
        !(manager != nullptr && manager->IsMoviePlaying()) &&
        KGameGlobal::getInstance()->getPauseOnEvent() && !IsOneOf(top, kNoPauseModals) &&
        KGameFlow::getInstance()->getCurrentName() == kPausingScreen) {
        KGameAudio::getInstance()->stopEffectGroup();
        KGameLogic::getDefault()->pause(true);
        KGameFlow::getInstance()->doTransition("goPause", true);
    }
    if (g_console && g_console->HandleEvent(event)) return true;
    if (manager != nullptr) manager->HandleEvent(event);
    if (!IsOneOf(top, kNoInputModals)) KGameInput::getInstance()->handlePlatformEvent(event);
    KResourceBuildingRegistry::getInstance()->rebuildIfPending();
    KGameCursor::update();
    return true;
}

void onAppDraw() {
    if (VR50::TWindowManager* manager = Manager()) manager->Draw();
}

void onAppUpdate(float elapsed) {
    if (g_updatesWhileHeld >= 0 && ++g_updatesWhileHeld > 1) AfterTheFirstFrame();
    // The start's notices come with the main menu; a save refused later is told at once.
    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
        if (settings->hasLateSaveNotice()) TMainMenu::TellOfDamagedSaves();
    }
    KWindow::nextFrame();
    if (VR50::TWindowManager* manager = Manager()) (void)manager->Update(elapsed);
}

void onAppShutdown() {
    // The services go one by one from here on.
    KGameWiring::setStrict(false);
    KGameCursor::releaseAll();
    // The level shown now ends while the services it saves into are still there.
    KGame::releaseLevelRuns();
    KMap::dropSceneryAhead();
    KGameLogic::clearInstances();
    KTutorial::destroyInstance();
    KGameFlow::releaseInstance();
    KGameLibrary::releaseInstance();
    KFxFactory::clear();
    KResourceBuildingRegistry::destroy();
    KGameInput::releaseInstance();
    KGameGlobal::releaseInstance();
    KScriptInterface::destroy();
    g_console.reset();
}

int RunGame(const char* commandLine) {
    VR50::EnginePreInit();
    setGameIdentity();
    return VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine,
                            win32::SW_SHOWNORMAL, ldInit, onAppEvent, onAppDraw, onAppUpdate,
                            onAppShutdown, false);
}

}  // namespace game
