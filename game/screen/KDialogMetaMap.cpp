#include "game/screen/KDialogMetaMap.h"

#include "core/files/File.h"
#include "game/core/KDataParser.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/KReplay.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/core/ScriptQueue.h"
#include "game/core/Venues.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KDialogMetaMapLabels.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KLoadGame.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/texture/Texture.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

using VR50::str;
using VR50::TVec2;

int KDialogMetaMap::layoutStep = 1;

namespace {

// The look of a button the map has shut.
const char* const kDisabledButton = "buttons/button1_disable.png";
// A closed venue's sign: dimmed, with a padlock over its middle.
const VR50::TColorF kClosedSignTint(0.55f, 0.55f, 0.6f, 1.0f);
const char* const kLockName = "lock";
const TVec2 kLockOffset(0.0f, 6.0f);

// The layout editor's picked button is kept by window serial, not by pointer: a button of a map
// window that has gone is then simply not found.
unsigned g_pickedButton = 0;
std::shared_ptr<KGameSprite> g_pickedSprite;
std::shared_ptr<KGameSprite> g_shownHighlight;

constexpr const char* kScriptFunctions[] = {
    "selectVenue",    "selectLevel", "EngrayButton", "isUnlockedHard", "isUnlockedExpert",
    "selectDificult", "showDetail",  "hideDetail",   "selectMe",       "isSelectedLevelOpen",
};

str Keyed(const char* prefix, int number) {
    return str::Format("%s%d", prefix, number);
}

// The map's keys are named by their text: a key press arrives as its key code, which is the
// capital for a letter and a code of its own for the plus and minus keys.
char KeyText(char code) {
    const auto key = static_cast<unsigned char>(code);
    if (key >= 'A' && key <= 'Z') return char(key - 'A' + 'a');
    if (key == 0xBB) return '+';
    if (key == 0xBD) return '-';
    return code;
}

}  // namespace

// What the script functions reach: the map window while it lives.
struct KDialogMetaMap::Binder {
    KDialogMetaMap* map;

    void selectVenue(int v) { map->selectVenue(v); }
    void selectLevel(int i) { map->selectLevel(i); }
    void engrayButton(const str& name) { map->EngrayButton(name); }
    bool isUnlockedHard() { return map->isUnlockedHard(); }
    bool isUnlockedExpert() { return map->isUnlockedExpert(); }
    void selectDificult(int d) { map->selectDificult(d); }
    void showDetail() { map->showDetail(); }
    void hideDetail() { map->hideDetail(); }
    void selectMe(const str& name) { map->selectMe(name); }
    bool isSelectedLevelOpen() { return map->isSelectedLevelOpen(); }
};

namespace {

// The binder whose functions the script globals call now: a map that goes unbinds them only when
// no later map has bound its own.
std::weak_ptr<void> g_boundMap;

}  // namespace

KDialogMetaMap::KDialogMetaMap() : binder_(std::make_shared<Binder>(Binder{this})) {
    registerScriptFunctions();
    // Clicking the map gives it the keyboard focus, so that it gets the developer keys. The focus
    // bit is one a window class fixes in its constructor; SetFlags may not change it.
    AddFixedFlags(VR50::kWindowTakesFocus);

    KGameLogic::clearInstances();
    // The map's own tutorial layer: the level before kept its own, which goes with its screen,
    // so none of its stage, result card or timers comes onto the map.
    tutorial_ = KTutorial::make();
    KGameLogic::getDefault()->addChild(tutorial_, 0);

    cheatKeys = std::make_shared<KReplay>();
    g_pickedSprite.reset();
    g_shownHighlight.reset();
    KGameGlobal::getInstance()->setPauseOnEvent(false);
    KGameGlobal::setUserInt("WATCHED_COMIC_1", 1);
}

KDialogMetaMap::~KDialogMetaMap() {
    g_pickedSprite.reset();
    g_shownHighlight.reset();
    KGameGlobal::getInstance()->setPauseOnEvent(true);
    if (rootEntity) {
        if (const std::shared_ptr<KEntityDisplay> parent = rootEntity->getParent()) {
            parent->removeChild(rootEntity);
        }
    }
    // The map's tutorial goes with the map, not with the next screen's clean-up.
    if (tutorial_) {
        if (const std::shared_ptr<KEntityDisplay> parent = tutorial_->getParent()) {
            parent->removeChild(tutorial_);
        }
    }
    if (g_boundMap.lock() == binder_) {
        g_boundMap.reset();
        if (lua_State* state = game::GameScriptState()) {
            for (const char* name : kScriptFunctions) {
                lua_pushnil(state);
                lua_setglobal(state, name);
            }
        }
    }
    binder_.reset();
}

void KDialogMetaMap::registerScriptFunctions() {
    game::BindGameGlobal("selectVenue", binder_, &Binder::selectVenue);
    game::BindGameGlobal("selectLevel", binder_, &Binder::selectLevel);
    game::BindGameGlobal("EngrayButton", binder_, &Binder::engrayButton);
    game::BindGameGlobal("isUnlockedHard", binder_, &Binder::isUnlockedHard);
    game::BindGameGlobal("isUnlockedExpert", binder_, &Binder::isUnlockedExpert);
    game::BindGameGlobal("selectDificult", binder_, &Binder::selectDificult);
    game::BindGameGlobal("showDetail", binder_, &Binder::showDetail);
    game::BindGameGlobal("hideDetail", binder_, &Binder::hideDetail);
    game::BindGameGlobal("selectMe", binder_, &Binder::selectMe);
    game::BindGameGlobal("isSelectedLevelOpen", binder_, &Binder::isSelectedLevelOpen);
    g_boundMap = binder_;
}

void KDialogMetaMap::PostChildrenInit(VR50::TWindowStyle& style) {
    KWindow::PostChildrenInit(style);
    SetTimer(16, 1);

    rootEntity = std::make_shared<KEntityInput>();
    tutorial_->addChild(rootEntity, 0);

    // Without its picture the map still holds the venue pictures where they belong: an empty
    // sprite draws nothing.
    mapSprite = CreateSpriteFromAsset(mapAssetName("metamap"));
    if (!mapSprite) mapSprite = CreateSpriteFromAsset(str());
    rootEntity->addChild(mapSprite, 0);
    mapSprite->setPosition(TVec2(512, 384));

    // A missing picture leaves its venue without one (not clickable) and its highlight unshown.
    const int pictures = isZoomedOut() ? kVenues : kVenues - 1;
    for (int i = 1; i <= pictures; ++i) {
        std::shared_ptr<KGameSprite> picture =
            CreateSpriteFromAsset(mapAssetName(str::Format("buttons/venue%d", i)));
        if (!picture) continue;
        mapSprite->addChild(picture, 0);
        picture->applySpec(placementName(str::Format("loc_venue%d_map", i)));
        venueSprites[i - 1] = picture;
    }
    for (int i = 1; i <= kVenues; ++i) {
        std::shared_ptr<KGameSprite> highlight =
            CreateSpriteFromAsset(mapAssetName(str::Format("buttons/venue%d_h", i)));
        if (!highlight) continue;
        mapSprite->addChild(highlight, 0);
        highlight->setVisible(false);
        venueHighlights[str::Format("%d", i)] = highlight;
    }

    // The stones, the selection and the labels are laid out now, with the map's own windows (its
    // children are built by now): a notice that opens over the map before its first frame stops
    // its timer, and the map under it must not wait for a tick to be whole.
    applyDifficulty();
}

bool KDialogMetaMap::OnMouseMove(int* point) {
    const VR50::TPoint at(point[0], point[1]);
    for (int i = 1; i <= kVenues; ++i) {
        const std::shared_ptr<KGameSprite>& picture = venueSprites[i - 1];
        if (picture && picture->hitTest(at, 0)) {
            // A closed venue's padlocked sign takes no click: the pointer does not offer one.
            KGameCursor::setCursor(isVenueOpen(i) ? 1 : 0);
            return true;
        }
    }
    KGameCursor::setCursor(0);
    return false;
}

bool KDialogMetaMap::OnMouseDown(int* point) {
    const VR50::TPoint at(point[0], point[1]);
    for (int i = 1; i <= kVenues; ++i) {
        const std::shared_ptr<KGameSprite>& picture = venueSprites[i - 1];
        if (!picture || !picture->hitTest(at, 0)) continue;
        if (isVenueOpen(i)) selectVenue(i);
        break;
    }
    for (const auto& entry : venueHighlights) {
        if (entry.second && entry.second->hitTest(at, 0)) {
            g_pickedSprite = entry.second;
            return true;
        }
    }
    return false;
}

bool KDialogMetaMap::OnKeyDown(char code, int) {
    if (cheatKeys) (void)cheatKeys->onKeyDown(code);
    // Every developer key of the map is a cheat: a player's stray key changes nothing.
    if (!KGameGlobal::isCheatMode()) return false;
    const char key = KeyText(code);
    if (key == 'u') {
        unlockAll();
        return true;
    }
    if (g_pickedSprite && getPickedButton() != nullptr) {
        if (key == 's') moveLayout(-layoutStep, 0);
        if (key == 'f') moveLayout(layoutStep, 0);
        if (key == 'e') moveLayout(0, -layoutStep);
        if (key == 'd') moveLayout(0, layoutStep);
    }
    if (key == 'l') loadButtonLayout(venue);
    if (key == 'k') saveButtonLayout();
    if (key == '+') ++layoutStep;
    if (key == '-' && layoutStep > 0) --layoutStep;
    return false;
}

double KDialogMetaMap::scriptNumber(const char* name) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return 0.0;
    lua_getglobal(state, name);
    const double value = lua_isnumber(state, -1) ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    return value;
}

void KDialogMetaMap::setScriptNumber(const char* name, double value) {
    if (lua_State* state = game::GameScriptState()) {
        lua_pushnumber(state, value);
        lua_setglobal(state, name);
    }
}

// ---- artwork ----

bool KDialogMetaMap::isZoomedOut() const {
    const int result = KGameGlobal::getLevelResult(LevelOfVenue(4, kLevelsPerVenue), false);
    return result == 2 || result == 3 || allUnlocked;
}

str KDialogMetaMap::mapAssetName(const str& name) const {
    return str(isZoomedOut() ? "metamap/zomout/" : "metamap/") + name;
}

str KDialogMetaMap::placementName(const str& name) const {
    return isZoomedOut() ? name + "_zoom" : name;
}

std::shared_ptr<KGameSprite> KDialogMetaMap::findHighlight(const str& key) const {
    const auto found = venueHighlights.find(key);
    return found != venueHighlights.end() ? found->second : nullptr;
}

// ---- selection rules ----

int KDialogMetaMap::selectedDifficulty() {
    return KGameGlobal::getUserInt("selected_difficulty", 0);
}

bool KDialogMetaMap::isLevelShipped(int level, int difficulty) {
    if (level < 1 || level > KGameGlobal::kLastLevel) return false;
    return VR50::FileExists(difficulty == 1 ? str::Format("levels/level%d_hard.xml", level)
                                            : str::Format("levels/level%d.xml", level));
}

bool KDialogMetaMap::isLevelOpen(int venueNumber, int i, int difficulty) const {
    const int level = LevelOfVenue(venueNumber, i);
    // A level the game does not ship cannot be played, whatever the profile says.
    if (!isLevelShipped(level, difficulty)) return false;
    if (venueNumber == 1 && i == 1) return true;
    if (allUnlocked) return true;
    if (difficulty == 0) return KGameGlobal::getUserInt(Keyed("win_level", level - 1), 0) == 1;
    if (difficulty == 1) {
        return KGameGlobal::getUserInt(Keyed("win_level_hard", level - 1), 0) == 1;
    }
    return false;
}

bool KDialogMetaMap::isLevelWon(int venueNumber, int i, int difficulty) const {
    const int result = KGameGlobal::getLevelResult(LevelOfVenue(venueNumber, i), difficulty == 1);
    return result == 2 || result == 3;
}

KDialogMetaMap::LevelLook KDialogMetaMap::levelLook(int venueNumber, int i, int difficulty) const {
    const int result = KGameGlobal::getLevelResult(LevelOfVenue(venueNumber, i), difficulty == 1);
    if (result == 2) return LevelLook::kWon;
    if (result == 3) return LevelLook::kExpert;
    return isLevelOpen(venueNumber, i, difficulty) ? LevelLook::kOpen : LevelLook::kOff;
}

const char* KDialogMetaMap::lookTexture(LevelLook look) {
    switch (look) {
        case LevelLook::kWon:
            return "metamap/goal";
        case LevelLook::kExpert:
            return "metamap/expert";
        case LevelLook::kOpen:
            return "metamap/level";
        case LevelLook::kOff:
        default:
            return "metamap/off";
    }
}

void KDialogMetaMap::refreshVenueSigns() {
    for (int i = 1; i <= kVenues; ++i) {
        const std::shared_ptr<KGameSprite>& sign = venueSprites[i - 1];
        if (!sign) continue;
        const bool closed = !isVenueOpen(i);
        sign->getDrawSpec().tint = closed ? kClosedSignTint : VR50::TColorF(1.0f, 1.0f, 1.0f, 1.0f);
        const std::shared_ptr<KEntityDisplay> lock = sign->findChild(kLockName, 2);
        if (closed && !lock) {
            if (std::shared_ptr<KGameSprite> padlock = CreateSpriteFromAsset("metamap/lock")) {
                sign->addChildNamed(padlock, kLockName, 0);
                padlock->setPosition(kLockOffset);
            }
        } else if (!closed && lock) {
            sign->removeChild(lock);
        }
    }
}

void KDialogMetaMap::refreshLevelButtons(int venueNumber) {
    refreshVenueSigns();
    const int difficulty = selectedDifficulty() == 1 ? 1 : 0;
    for (int i = 1; i <= kLevelsPerVenue; ++i) {
        auto* button = VR50::WindowCast<KUpgradesButton>(findButton(this, str::Format("%d", i)));
        if (button == nullptr) continue;
        button->SetEnabled(true);
        const LevelLook look = levelLook(venueNumber, i, difficulty);
        const std::shared_ptr<VR50::TTexture> texture = VR50::TTexture::Get(lookTexture(look));
        button->setImages0and1(texture);
        button->setImages2and3(texture);
        if (look == LevelLook::kOff) button->SetEnabled(false);
    }
}

bool KDialogMetaMap::isSelectedLevelOpen() {
    const int level = int(scriptNumber("gCurrentLevel"));
    const int venueNumber = VenueOfLevel(level);
    const int i = LevelInVenue(level);
    if (level < 1) return false;
    const int difficulty = selectedDifficulty() == 1 ? 1 : 0;
    return levelLook(venueNumber, i, difficulty) != LevelLook::kOff;
}

bool KDialogMetaMap::isVenueOpen(int venueNumber) {
    const int difficulty = selectedDifficulty();
    int locked = 0;
    for (int i = 1; i <= kLevelsPerVenue; ++i) {
        if (findButton(this, str::Format("%d", i)) == nullptr) continue;
        if (difficulty == 0 || difficulty == 1) {
            if (!isLevelWon(venueNumber, i, difficulty) &&
                !isLevelOpen(venueNumber, i, difficulty)) {
                ++locked;
            }
        } else {
            ++locked;
        }
    }
    if (difficulty == 1 &&
        KGameGlobal::getUserInt(str::Format("unlocked_handy_%d", venueNumber), 0) == 0) {
        return false;
    }
    return locked != kLevelsPerVenue;
}

void KDialogMetaMap::selectVenue(int venueNumber) {
    venue = venueNumber;
    refreshLevelButtons(venueNumber);
    setScriptNumber("gCurrentVenue", venueNumber);
    static const char* const kShadows[] = {"sh_%d", "sh_%dup", "sh_%ddown", "sh_%dright",
                                           "sh_%dleft"};
    for (int i = 1; i <= kLevelsPerVenue; ++i) {
        VR50::TButton* button = findButton(this, str::Format("%d", i));
        if (button == nullptr) continue;
        const str number = str::Format("%d", LevelOfVenue(venueNumber, i));
        for (const char* shadow : kShadows) {
            auto* text =
                VR50::WindowCast<VR50::TText>(button->FindChildWindow(str::Format(shadow, i), -1));
            if (text != nullptr) text->SetLabel(number);
        }
    }
    loadButtonLayout(venueNumber);
    refreshHardButton();
    selectLevel(1);
    if (std::shared_ptr<KGameSprite> highlight = findHighlight(str::Format("%d", venueNumber))) {
        if (g_shownHighlight) g_shownHighlight->setVisible(false);
        highlight->setVisible(true);
        g_shownHighlight = highlight;
    }
}

void KDialogMetaMap::selectLevel(int i) {
    const int venueNumber = int(scriptNumber("gCurrentVenue"));
    if (i > 10) i = 1;
    VR50::TWindow* select = FindChildWindow("selectimage", -1);
    VR50::TButton* button = findButton(this, str::Format("%d", i));
    if (select != nullptr && button != nullptr) {
        select->SetPosition(button->GetRect().left, button->GetRect().top);
    }
    setScriptNumber("gCurrentLevel", LevelOfVenue(venueNumber, i));
    updateLevelLabels();
}

void KDialogMetaMap::selectDificult(int difficulty) {
    KGameGlobal::setUserInt(Keyed("selected_difficult_venue", venue), difficulty);
}

bool KDialogMetaMap::isUnlockedHard() {
    return KGameGlobal::isLevelWon(venue);
}

void KDialogMetaMap::EngrayButton(const str& name) {
    VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
    VR50::TWindow* top = manager ? manager->GetTopModal() : nullptr;
    if (top == nullptr) return;
    VR50::TWindow* found = top->FindChildWindow(name, -1);
    auto* button = VR50::WindowCast<KUpgradesButton>(found);
    if (button == nullptr) return;
    button->setGreyed(true, VR50::TTexture::Get(kDisabledButton));
}

void KDialogMetaMap::refreshHardButton() {
    // In normal mode the way to the hard levels opens with the venue on show: its last level won
    // in normal mode. Asked again at every change of venue, not once when the map opens (the
    // map opens on the venue after a venue just finished, whose hard mode is still shut).
    auto* button = VR50::WindowCast<KUpgradesButton>(FindChildWindow("hard", -1));
    if (button == nullptr) return;
    const bool shut = int(scriptNumber("gDiff")) == 0 && !isUnlockedHard();
    button->setGreyed(shut, VR50::TTexture::Get(kDisabledButton));
}

int KDialogMetaMap::lastVenue() {
    return VenueOfLevel(KGameGlobal::getUserLevel("last_level_played"));
}

int KDialogMetaMap::lastHardVenue() {
    int v = VenueOfLevel(KGameGlobal::getUserLevel("last_level_played_hard"));
    if (KGameGlobal::getUserInt(str::Format("unlocked_handy_%d", v), 0) != 1) v = v - 1;
    return v < 1 ? 1 : v;
}

void KDialogMetaMap::applyDifficulty() {
    const int difficulty = int(scriptNumber("gDiff"));
    selectDificult(difficulty);
    // Every opening of the map runs this; a store (a commit, and the disk's flush on the main
    // thread) only when the player picked the other difficulty.
    if (KGameGlobal::getUserInt("selected_difficulty", 0) != difficulty)
        KGameGlobal::setUserInt("selected_difficulty", difficulty);
    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
        settings->SetCurrentGameMode(difficulty);
    }
    const bool hard = difficulty != 0;
    const int last =
        KGameGlobal::getUserLevel(hard ? "last_level_played_hard" : "last_level_played");
    selectVenue(hard ? lastHardVenue() : lastVenue());
    selectLevel(LevelInVenue(last));
}

void KDialogMetaMap::unlockAll() {
    allUnlocked = true;
    // A level opened so finds a garden to play in: one the player never reached has no saved
    // map of the level before, and would start without a pot.
    for (int level = 1; level <= KGameGlobal::kLastLevel; ++level) {
        if (FirstLevelOfVenue(level) == level) continue;
        const str key = KLoadGame::playerMapName(level - 1);
        if (KGameGlobal::getUserString(key, "").IsEmpty()) {
            KGameGlobal::setUserString(key, KLoadGame::startingGarden(level));
        }
    }
    refreshLevelButtons(int(scriptNumber("gCurrentVenue")));
}

// ---- labels ----

void KDialogMetaMap::updateLevelLabels() {
    const int best = ShowMapLevelLabels(this, venue, int(scriptNumber("gCurrentLevel")));
    if (VR50::TButton* details = findButton(this, "seeDet")) {
        details->SetVisible(best != 0);
        if (VR50::TButton* replay = findButton(this, "replay")) replay->SetVisible(best != 0);
    }
}

void KDialogMetaMap::showDetail() {
    setScriptGlobals(MapLevelDetails(int(scriptNumber("gCurrentLevel"))));
    // The dialog waits for its close inside the window script's own thread of control, so it is
    // opened from the script's command queue rather than from this call.
    (void)QueueShowPopUp(str(), str(), str("details"));
}

void KDialogMetaMap::hideDetail() {
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
        manager->DoPopModal("details");
    }
}

void KDialogMetaMap::setScriptGlobals(std::map<str, str> globals) {
    for (const auto& entry : globals) setScriptGlobal(entry.first, entry.second);
}

void KDialogMetaMap::setScriptGlobal(const str& name, const str& value) {
    if (lua_State* state = game::GameScriptState()) {
        lua_pushlstring(state, value.c_str(), size_t(value.ByteLength()));
        lua_setglobal(state, name.c_str());
    }
}

// ---- layout ----

VR50::TButton* KDialogMetaMap::findButton(VR50::TWindow* window, const str& name) {
    if (window == nullptr) return nullptr;
    return VR50::WindowCast<VR50::TButton>(window->FindChildWindow(name, -1));
}

void KDialogMetaMap::setButtonPosition(std::map<str, TVec2>& positions, const str& name,
                                       TVec2 position) {
    positions[name] = position;
}

VR50::TButton* KDialogMetaMap::getPickedButton() {
    return VR50::WindowCast<VR50::TButton>(VR50::TWindow::FindById(g_pickedButton));
}

void KDialogMetaMap::selectMe(const str& name) {
    VR50::TButton* button = findButton(this, name);
    g_pickedButton = button != nullptr ? button->GetId() : 0;
}

void KDialogMetaMap::loadButtonLayout(int venueNumber) {
    buttonPositions.clear();
    KDataParser parser;
    // A missing layout leaves the buttons where the screen script put them.
    if (parser.load(mapAssetName(str::Format("btnpos%d.csv", venueNumber)))) {
        const std::shared_ptr<KDataParser::Rows>& rows = parser.getRows();
        int k = 0;
        for (const KDataParser::Row& row : *rows) {
            if (k++ == 0) continue;  // the header "x,y"
            const str line = KDataParser::formatRow(row);
            const int comma = line.Find(",");
            const int x = line.ToInt(0);
            const int y = comma >= 0 ? line.Substr(comma + 1).ToInt(0) : x;
            setButtonPosition(buttonPositions, str::Format("%d", k - 1), TVec2(float(x), float(y)));
        }
    }
    for (const auto& entry : buttonPositions) {
        VR50::TButton* button = findButton(this, entry.first);
        if (button == nullptr) continue;
        button->SetPosition(int(entry.second.x), int(entry.second.y));
        button->SetVisible(true);
    }
    if (VR50::TWindow* select = FindChildWindow("selectimage", -1)) select->SetVisible(true);
}

void KDialogMetaMap::saveButtonLayout() {
    auto rows = std::make_shared<KDataParser::Rows>();
    rows->push_back({str("x"), str("y")});
    std::map<int, TVec2> ordered;
    for (const auto& entry : buttonPositions) ordered[entry.first.ToInt(0)] = entry.second;
    for (const auto& entry : ordered) {
        rows->push_back(
            {str::Format("%d", int(entry.second.x)), str::Format("%d", int(entry.second.y))});
    }
    // The parser logs a write that fails; the editor goes on with its layout in memory.
    (void)KDataParser::save(rows, str::Format("user:btnpos%d.csv", venue));
}

void KDialogMetaMap::moveLayout(int dx, int dy) {
    VR50::TButton* button = getPickedButton();
    if (!g_pickedSprite || button == nullptr) return;
    g_pickedSprite->setPosition(g_pickedSprite->getPosition() + TVec2(float(dx), float(dy)));
    const int x = button->GetRect().left + dx;
    const int y = button->GetRect().top + dy;
    button->SetPosition(x, y);
    setButtonPosition(buttonPositions, button->GetName(), TVec2(float(x), float(y)));
}
