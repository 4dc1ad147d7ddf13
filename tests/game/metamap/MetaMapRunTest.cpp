// The venue map, the player chooser and the credits in the running game (SDL offscreen, real GL
// frames, the built asset tree): a new player names herself, sees the map, plays level 1 from it
// and comes back to the map with level 2 open; the chooser keeps five players and no sixth; the
// credits scroll their two columns. Frames are written under VR50_SCREENSHOT_DIR when it is set.
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/KUpgradesButton.h"
#include "game/screen/LevelPlayer.h"
#include "game/screen/MenuRunSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "game/screen/TChoosePlayer.h"
#include "game/screen/TCredits.h"
#include "game/sprite/KGameCursor.h"
#include "platform/app/PlatformData.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/texture/Texture.h"
#include "platform/window/ModalWindow.h"

namespace {

using namespace game_run;
using namespace VR50;
using menu_run::OpenChooserFromMenu;
using menu_run::Type;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kRunLimitMs = 150000;

TWindow* Find(const char* name) {
    return menu_run::FindOnTop(name);
}

KDialogMetaMap* Map() {
    return WindowCast<KDialogMetaMap>(Find("map"));
}

bool Shown(TWindow* window) {
    return window != nullptr && (window->GetFlags() & kWindowVisible) != 0;
}

bool Enabled(TWindow* window) {
    return window != nullptr && (window->GetFlags() & kWindowEnabled) != 0;
}

// The level has taken the developer's win key: won, or its message (a venue's last level) up.
bool WinTaken() {
    const std::shared_ptr<KStage> stage = RunningStage();
    return !stage || stage->isLevelWon() || TopName() != "game";
}

// The chooser's slot now chosen, or -1.
int ChosenPlate() {
    auto* chooser = WindowCast<TChoosePlayer>(Find("chooser"));
    return chooser != nullptr ? chooser->GetCurrentSelectedUser() : -1;
}

// The texture a level stone shows now.
TTextureHandle StoneTexture(const char* name) {
    TWindow* stone = Find(name);
    auto* image = stone ? WindowCast<TImage>(stone->FindChildWindow("image0", -1)) : nullptr;
    return image ? image->GetTexture() : nullptr;
}

// The venue signs' middles on the map: its centre (512, 384) and the signs' placements.
constexpr int kSignMiddleY = 168;
constexpr int kSignRadius = 80;
int SignMiddleX(int venue) {
    return 112 + 200 * (venue - 1);
}

// The steel of a padlock's shackle, which the map's padlocks share.
bool PadlockSteel(uint32_t pixel) {
    return d3d9test::ColorDistance(pixel, 0xFF36414Du) <= 10;
}

int SteelPixels(const d3d9test::Pixels& frame, int cx, int cy, int radius) {
    int count = 0;
    for (int y = std::max(0, cy - radius); y < std::min(int(frame.height), cy + radius); ++y) {
        for (int x = std::max(0, cx - radius); x < std::min(int(frame.width), cx + radius); ++x) {
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= radius * radius &&
                PadlockSteel(frame.At(unsigned(x), unsigned(y)))) {
                ++count;
            }
        }
    }
    return count;
}

bool Drawn(const std::shared_ptr<KEntityDisplay>& sprite) {
    for (std::shared_ptr<KEntityDisplay> at = sprite; at; at = at->getParent()) {
        if (!at->isVisible()) return false;
    }
    return sprite != nullptr;
}

// What is wrong with the padlocks of the map in the frame: a padlock shows exactly where a
// closed venue's sign shows, over that sign, and nowhere else on the skyline; the level stones
// below keep their own small padlocks.
std::string PadlockFaults(KDialogMetaMap* map, const d3d9test::Pixels& frame) {
    std::ostringstream faults;
    for (int v = 1; v <= KDialogMetaMap::kVenues; ++v) {
        const std::shared_ptr<KGameSprite> sign = map->getVenueSprite(v);
        const std::shared_ptr<KEntityDisplay> lock = sign ? sign->findChild("lock", 2) : nullptr;
        if (!Drawn(sign)) {
            const int steel = SteelPixels(frame, SignMiddleX(v), kSignMiddleY, kSignRadius);
            if (steel > 0) {
                faults << "venue " << v << ": no sign shows, yet a padlock does (" << steel
                       << " pixels of its steel); ";
            }
            continue;
        }
        const bool closed = !map->isVenueOpen(v);
        if (closed != (lock != nullptr)) {
            faults << "venue " << v << (closed ? ": closed without" : ": open with")
                   << " a padlock; ";
        }
        if (!lock) continue;
        const TVec2 middle = sign->getWorldPosition();
        const TVec2 at = lock->getWorldPosition();
        const float off = std::hypot(at.x - middle.x, at.y - middle.y);
        if (off > kSignRadius / 2) {
            faults << "venue " << v << ": the padlock stands " << off
                   << " from its sign's middle; ";
        }
        if (!Drawn(lock) || SteelPixels(frame, int(at.x), int(at.y), 36) < 100) {
            faults << "venue " << v << ": the padlock is not drawn on its sign; ";
        }
    }
    return faults.str();
}

// The frame of the map on top holds its padlocks on the signs of its closed venues alone.
void ExpectPadlocksOnSigns(const d3d9test::Pixels& frame, const std::string& state) {
    KDialogMetaMap* map = Map();
    ASSERT_NE(map, nullptr) << state;
    EXPECT_EQ(PadlockFaults(map, frame), "") << state;
}

// A new player chooses a name, sees the map with only level 1 open, plays level 1 from it (cheat
// W wins it at once), and the win's Continue takes her straight into level 2; from its intro the
// way to the main menu (the pause screen's, which the intro keeps shut) and the menu's Play bring
// her back to the map, where level 2 is open and level 1 shows its result; the details dialog
// shows level 1's best score and its time left as a share of the clock.
TEST_F(GameRun, ANewPlayerPlaysLevelOneFromTheMapAndComesBackToLevelTwoOpen) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    MenuToLevel toLevel(1, "Maren");
    int phase = 0, at = 0;
    std::string player;
    bool firstMapLevel1Open = false, firstMapLevel2Off = false, firstMapVenue2Closed = false;
    bool level2Open = false, level1Won = false, stoneEnabled = false, detailsShown = false;
    bool unshippedLocked = false, noDetailsForLevel2 = false, loadingShot = false;
    // The level's stage and tutorial, held weakly: the map must not keep them.
    std::weak_ptr<KStage> levelStage;
    std::weak_ptr<KTutorial> levelTutorial;
    bool levelGone = false, mapOwnsTutorial = false, nextLevelOpened = false, toMenu = false;
    bool menuPlay = false;
    // The first level whose file does not ship yet: its stone stays locked.
    int unshipped = 11;
    while (std::filesystem::exists(std::string(BLOOMRALLY_ASSETS_DIR) + "/levels/level" +
                                   std::to_string(unshipped) + ".xml")) {
        ++unshipped;
    }
    std::string detailsScore;
    std::string detailsTimeLeft;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            const std::string top = TopName();
            if (top == "DialogLoad" && !loadingShot) {
                Shoot("loading");
                loadingShot = true;
            }
            if (top == "chooseplayer" && phase == 0 && Find("add") && Shown(Find("add"))) {
                Shoot("chooser_new_player");
                phase = 1;
            }
            if (phase <= 1 && top == "metamap" && Map() && n > at + 20 &&
                KDialogMetaMap::scriptNumber("gCurrentLevel") == 1) {
                KDialogMetaMap* map = Map();
                firstMapLevel1Open = map->levelLook(1, 1, 0) == KDialogMetaMap::LevelLook::kOpen;
                firstMapLevel2Off = map->levelLook(1, 2, 0) == KDialogMetaMap::LevelLook::kOff &&
                                    !Enabled(Find("2"));
                firstMapVenue2Closed = !map->isVenueOpen(2);
                if (KScriptInterface* settings = KScriptInterface::getInstance()) {
                    player = settings->getCurrentUserName().c_str();
                }
                Shoot("map_new_player");
                ExpectPadlocksOnSigns(ReadFrame(), "a new player's map");
                phase = 2;
            }
            if (phase < 3) {
                if (phase == 2 || phase == 1 || phase == 0) (void)toLevel.step(n);
                if (top == "game") phase = 3;
                return true;
            }
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            if (phase == 3) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                StartFromTheIntro();
                phase = 4;
                at = n;
                return true;
            }
            if (phase == 4) {
                const std::shared_ptr<KStage> stage = RunningStage();
                if (n < at + 20 || !stage || !stage->isPlaying()) return true;
                levelStage = stage;
                levelTutorial = KTutorial::getInstance();
                Act(
                    "the win key", [] { PressKey('W'); }, WinTaken);
                phase = 5;
                return true;
            }
            if (phase == 5) {
                if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                // The win's counting runs a few seconds; Continue then leads on to level 2.
                PressAct("the win's Continue", kContinueX, kContinueY,
                         [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                at = n;
                phase = 6;
                return true;
            }
            if (phase == 6) {
                const std::shared_ptr<KStage> next = RunningStage();
                if (top == "game" && next && next->getCurrentLevel() == 2) {
                    nextLevelOpened = true;
                    phase = 7;
                }
                return true;
            }
            if (phase == 7) {
                // From level 2's intro to the main menu, and the menu's Play.
                if (top == "metamap") {
                    at = n;
                    phase = 8;
                    return true;
                }
                if (top == "game" && !toMenu && PopUpAt("INTRO", kIntroX, kIntroY)) {
                    toMenu = true;
                    EXPECT_EQ(luaL_dostring(game::GameScriptState(), "doTransition(\"goMain\")"),
                              0);
                }
                if (top == "mainmenu" && !menuPlay) {
                    PressAct("the main menu's Play", kPlayX, kPlayY,
                             [] { return TopName() != "mainmenu"; });
                    menuPlay = true;
                }
                return true;
            }
            if (phase == 8) {
                KDialogMetaMap* map = Map();
                if (!map || n < at + 20) return true;
                level2Open = map->levelLook(1, 2, 0) == KDialogMetaMap::LevelLook::kOpen;
                level1Won = map->isLevelWon(1, 1, 0);
                stoneEnabled =
                    Enabled(Find("2")) && StoneTexture("2") == TTexture::Get("metamap/level");
                // Level 3 opens after level 2; the backyard's ten levels ship, the next venue's
                // not yet.
                unshippedLocked = KDialogMetaMap::isLevelShipped(10, 0) &&
                                  KDialogMetaMap::isLevelShipped(10, 1) &&
                                  !KDialogMetaMap::isLevelShipped(unshipped, 0);
                Shoot("map_level2_open");
                // Nothing of the level stays: no result card, no stage under the map, and the
                // map's own tutorial layer holds its sprites.
                levelGone = levelStage.expired() && levelTutorial.expired();
                mapOwnsTutorial = map->getTutorial() &&
                                  map->getTutorial() == KTutorial::getInstance() &&
                                  map->getRootEntity()->getParent() == map->getTutorial();
                const d3d9test::Pixels frame = ReadFrame();
                d3d9test::ExpectMatchesReference(frame, "map_level2_open", 8, 1500);
                ExpectPadlocksOnSigns(frame, "the map with level 2 open");
                noDetailsForLevel2 = !Shown(Find("seeDet"));
                PressAct("level 1's stone", MenuToLevel::kStones[0][0], MenuToLevel::kStones[0][1],
                         [] { return KDialogMetaMap::scriptNumber("gCurrentLevel") == 1; });
                phase = 9;
                at = n;
                return true;
            }
            if (phase == 9) {
                if (n < at + 10) return true;
                detailsShown = Shown(Find("seeDet"));
                PressAct("the map's Details", 12 + 71, 670 + 18, TopIs("details"));
                phase = 10;
                at = n;
                return true;
            }
            if (phase == 10) {
                if (top != "details" || n < at + 10) return n < at + 300;
                if (auto* text = WindowCast<TText>(Find("value1"))) {
                    detailsScore = text->GetLabel().c_str();
                }
                if (auto* text = WindowCast<TText>(Find("value3"))) {
                    detailsTimeLeft = text->GetLabel().c_str();
                }
                Shoot("map_details");
                return false;
            }
            return false;
        },
        "--cheat " + code);
    EXPECT_EQ(player, "Maren");
    EXPECT_TRUE(firstMapLevel1Open);
    EXPECT_TRUE(firstMapLevel2Off);
    EXPECT_TRUE(firstMapVenue2Closed);
    EXPECT_TRUE(nextLevelOpened) << "the win's Continue leads straight into level 2";
    EXPECT_TRUE(levelGone) << "the level's stage or tutorial outlived its screen";
    EXPECT_TRUE(mapOwnsTutorial);
    EXPECT_TRUE(level2Open);
    EXPECT_TRUE(level1Won);
    EXPECT_TRUE(stoneEnabled);
    EXPECT_TRUE(unshippedLocked);
    EXPECT_TRUE(noDetailsForLevel2) << "the map comes back on level 2, which has no score yet";
    EXPECT_TRUE(detailsShown) << "level 1 has a score: its details can be opened";
    EXPECT_FALSE(detailsScore.empty());
    EXPECT_NE(detailsScore, "0");
    // The time left is kept as a share of the clock; shown bare it reads as seconds.
    EXPECT_EQ(detailsTimeLeft.size() > 2 ? detailsTimeLeft.substr(detailsTimeLeft.size() - 2) : "",
              " %")
        << detailsTimeLeft;
    const std::string path = screens_.Path();
    EXPECT_NE(path.find("mainmenu chooseplayer"), std::string::npos) << path;
    EXPECT_NE(path.find("metamap"), std::string::npos) << path;
    EXPECT_NE(path.find("metamap DialogLoad metamap game"), std::string::npos) << path;
    EXPECT_NE(path.find("game mainmenu metamap details"), std::string::npos) << path;
}

// A lost level's Menu leads back to the map as cleanly as a win: the lose card, the level's stage
// and its tutorial are gone, the frame is the map alone. A click on the map gives it the keyboard
// focus, so its developer keys work as a developer presses them (U: every level unlocked).
TEST_F(GameRun, AfterALostLevelTheMapShowsNothingOfItAndTakesItsKeys) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    MenuToLevel toLevel(1, "Maren");
    int phase = 0, at = 0;
    std::weak_ptr<KStage> levelStage;
    std::weak_ptr<KTutorial> levelTutorial;
    bool levelGone = false, unlockedBefore = true, unlockedByKey = false;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            const std::string top = TopName();
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    if (toLevel.step(n)) phase = 1;
                    return true;
                case 1:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    StartFromTheIntro();
                    phase = 2;
                    at = n;
                    return true;
                case 2: {
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (n < at + 20 || !stage) return true;
                    levelStage = stage;
                    levelTutorial = KTutorial::getInstance();
                    Act(
                        "the lose key", [] { PressKey('L'); },
                        [] { return PopUp("LOSE") != nullptr; });
                    phase = 3;
                    return true;
                }
                case 3:
                    if (!PopUpAt("LOSE", kDialogX, kDialogY)) return true;
                    Shoot("lose_card");
                    // The card's tally runs first; its Menu then leads to the map.
                    PressAct("the lose card's Menu", kDialogX + 258, kDialogY + 191,
                             [] { return !PopUpAt("LOSE", kDialogX, kDialogY); });
                    at = n;
                    phase = 4;
                    return true;
                case 4:
                    if (top == "metamap") {
                        at = n;
                        phase = 5;
                    }
                    return true;
                case 5: {
                    KDialogMetaMap* map = Map();
                    if (!map || n < at + 20) return true;
                    levelGone = levelStage.expired() && levelTutorial.expired();
                    Shoot("map_after_lose");
                    const d3d9test::Pixels frame = ReadFrame();
                    d3d9test::ExpectMatchesReference(frame, "map_after_lose", 8, 1500);
                    ExpectPadlocksOnSigns(frame, "the map after a lost level");
                    unlockedBefore = map->isAllUnlocked();
                    // The map's sky (no stone, no button), then U.
                    Act(
                        "the map's sky, then U",
                        [] {
                            Click(980, 60);
                            PressKey('U');
                        },
                        [] { return Map() && Map()->isAllUnlocked(); });
                    phase = 7;
                    at = n;
                    return true;
                }
                case 7: {
                    if (n < at + 5) return true;
                    KDialogMetaMap* map = Map();
                    unlockedByKey = map != nullptr && map->isAllUnlocked();
                    return false;
                }
            }
            return false;
        },
        "--cheat " + code);
    EXPECT_TRUE(levelGone) << "the level's stage or tutorial outlived its screen";
    EXPECT_FALSE(unlockedBefore);
    EXPECT_TRUE(unlockedByKey) << "the map got no key: it did not take the keyboard focus";
}

// A player who wins each venue's levels in turn (the levels before its last given as won, the
// last one won by the developer's key W): the game says the venue's hard mode is unlocked, and
// back on the map, which opens on the next venue (whose hard mode is still shut: "hard" greyed),
// a click on the finished venue's sign shows "hard" open, and pressing it brings the hard map
// with that venue open on it (its first stone open, its sign without a padlock).
// In every venue.
TEST_F(GameRun, WinningEachVenuesLevelsOpensItsHardModeOnTheMap) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    struct Seen {
        bool message = false, nextShut = false, open = false, hardMap = false;
    };
    std::vector<Seen> seen(KDialogMetaMap::kVenues);
    int venue = 1, phase = 0, at = 0;
    auto toLevel = std::make_unique<MenuToLevel>(10, true);
    auto shop = std::make_unique<game_run::ShopPass>();
    level_player::MessageCloser closeMessage;
    const auto hard = [] { return WindowCast<KUpgradesButton>(Find("hard")); };
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs * 3)) return false;
            const std::string top = TopName();
            Seen& now = seen[size_t(venue - 1)];
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    if (toLevel->step(n)) phase = 1;
                    return true;
                case 1:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    StartFromTheIntro();
                    phase = 2;
                    at = n;
                    return true;
                case 2: {
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (n < at + 20 || !stage) return true;
                    if (!stage->isPlaying()) {
                        // The shop between the intro and play, passed with clicks.
                        TVec2 click;
                        bool due = false;
                        if (shop->next(FindGameMain(), &click, &due) && due && click.x >= 0) {
                            PlayerHands(int(click.x), int(click.y));
                        }
                        return true;
                    }
                    Act(
                        "the win key", [] { PressKey('W'); }, WinTaken);
                    phase = 3;
                    at = n;
                    return true;
                }
                case 3:
                    // The venue's last level: the message first, then the win card.
                    if (closeMessage()) now.message = true;
                    if (!PopUpAt("WIN", kDialogX, kDialogY) &&
                        !PopUpAt("WIN_LEVEL50", kDialogX, kDialogY)) {
                        return n < at + 3000;
                    }
                    EXPECT_EQ(luaL_dostring(game::GameScriptState(), "doTransition(\"goMain\")"),
                              0);
                    phase = 4;
                    return true;
                case 4:
                    if (top == "mainmenu") {
                        PressAct("the main menu's Play", kPlayX, kPlayY,
                                 [] { return TopName() != "mainmenu"; });
                        return true;
                    }
                    if (top != "metamap" || !Map()) return true;
                    at = n;
                    phase = 5;
                    return true;
                case 5: {
                    KDialogMetaMap* map = Map();
                    if (!map || n < at + 20) return true;
                    // The map opens where the player goes on: the next venue (the last one
                    // after level 50).
                    const int next = std::min(venue + 1, KDialogMetaMap::kVenues);
                    if (next != venue && map->getVenue() == next) {
                        now.nextShut = hard() && hard()->isGreyed() && !Enabled(hard());
                    }
                    if (next == venue) now.nextShut = true;
                    Shoot("map_after_venue" + std::to_string(venue));
                    ExpectPadlocksOnSigns(ReadFrame(),
                                          "the map after venue " + std::to_string(venue));
                    const std::shared_ptr<KGameSprite> sign = map->getVenueSprite(venue);
                    if (!sign) return false;
                    const TVec2 middle = sign->getWorldPosition();
                    const int finished = venue;
                    PressAct("the finished venue's sign", int(middle.x), int(middle.y),
                             [finished] { return Map() && Map()->getVenue() == finished; });
                    phase = 6;
                    at = n;
                    return true;
                }
                case 6: {
                    KDialogMetaMap* map = Map();
                    if (!map || n < at + 10) return true;
                    if (map->getVenue() != venue) return n < at + 300;
                    now.open = hard() && !hard()->isGreyed() && Enabled(hard());
                    Shoot("map_hard_open_venue" + std::to_string(venue));
                    ExpectPadlocksOnSigns(ReadFrame(),
                                          "the map on finished venue " + std::to_string(venue));
                    if (!now.open) return false;
                    PressAct("the map's \"hard\"", 150 + 71, 720 + 17,
                             [] { return KDialogMetaMap::scriptNumber("gDiff") == 1 && Map(); });
                    phase = 7;
                    at = n;
                    return true;
                }
                case 7: {
                    if (n < at + 10) return true;
                    if (KDialogMetaMap::scriptNumber("gDiff") != 1 || !Map()) {
                        return n < at + 300;
                    }
                    // The hard map itself: the finished venue is open on it (its sign without
                    // a padlock, as the frame below is held to) with its first stone open.
                    KDialogMetaMap* map = Map();
                    now.hardMap = KDialogMetaMap::selectedDifficulty() == 1 &&
                                  map->isVenueOpen(venue) && map->isLevelOpen(venue, 1, 1);
                    Shoot("map_hard_venue" + std::to_string(venue));
                    ExpectPadlocksOnSigns(ReadFrame(),
                                          "the hard map after venue " + std::to_string(venue));
                    // Back to normal mode for the next venue.
                    PressAct("the map's \"hard\" again", 150 + 71, 720 + 17,
                             [] { return KDialogMetaMap::scriptNumber("gDiff") == 0 && Map(); });
                    phase = 8;
                    at = n;
                    return true;
                }
                case 8:
                    if (n < at + 10) return true;
                    if (KDialogMetaMap::scriptNumber("gDiff") != 0) return n < at + 300;
                    if (venue == KDialogMetaMap::kVenues) return false;
                    ++venue;
                    shop = std::make_unique<game_run::ShopPass>();
                    EXPECT_EQ(luaL_dostring(game::GameScriptState(), "doTransition(\"goMain\")"),
                              0);
                    phase = 9;
                    at = n;
                    return true;
                case 9:
                    // The way to the next venue's last level: the main menu's Play, at rest.
                    if (top != "mainmenu") at = n;
                    if (n < at + 30) return true;
                    PressAct("the main menu's Play", kPlayX, kPlayY,
                             [] { return TopName() != "mainmenu"; });
                    phase = 10;
                    at = n;
                    return true;
                case 10: {
                    // On the map, settled: the levels before the venue's last are won, and its
                    // stone is clicked until the map has chosen it.
                    if (top != "metamap" || !Map()) return true;
                    if (n < at + 40) return true;
                    const int last = venue * 10;
                    if (KDialogMetaMap::scriptNumber("gCurrentLevel") != last) {
                        for (int level = 1; level < last; ++level) {
                            KGameGlobal::setUserInt(VR50::str::Format("win_level%d", level), 1);
                        }
                        // The earlier venues' hard levels too: the hard map then opens this
                        // venue's first stone, and only its unlock opens the venue there.
                        for (int level = 1; level <= last - 10; ++level) {
                            KGameGlobal::setUserInt(VR50::str::Format("win_level_hard%d", level),
                                                    1);
                        }
                        const int shown = venue;
                        Act(
                            "the venue's last stone",
                            [shown] {
                                if (Map()) Map()->selectVenue(shown);
                                Click(MenuToLevel::kStones[9][0], MenuToLevel::kStones[9][1]);
                            },
                            [last] {
                                return KDialogMetaMap::scriptNumber("gCurrentLevel") == last;
                            });
                        return true;
                    }
                    PressAct("the map's Play", MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY,
                             [] { return TopName() != "metamap"; });
                    phase = 11;
                    at = n;
                    return true;
                }
                case 11:
                    if (top == "game") phase = 1;
                    return true;
            }
            return false;
        },
        "--cheat " + code);
    for (int v = 1; v <= KDialogMetaMap::kVenues; ++v) {
        SCOPED_TRACE("venue " + std::to_string(v));
        const Seen& s = seen[size_t(v - 1)];
        EXPECT_TRUE(s.message) << "the game says the venue's hard mode is unlocked";
        EXPECT_TRUE(s.nextShut) << "the next venue's hard mode is still shut";
        EXPECT_TRUE(s.open) << "the finished venue shows its hard mode open";
        EXPECT_TRUE(s.hardMap) << "\"hard\" brings the hard map with the venue open on it";
    }
}

// A new player's map shows which venues are still closed: their signs dimmed with a padlock, the
// pointer over one offering no click (the normal kind, not "over"), and a click on one chooses
// nothing. Once every level is open (U, the developer's unlock) the padlocks go, the signs show
// their colours again and the pointer offers each of them.
TEST_F(GameRun, AClosedVenuesSignLooksClosedUntilTheVenueOpens) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    MenuToLevel toLevel(0, "Maren");
    int phase = 0, at = 0;
    // Per venue 1 to 4: the padlock shown, the sign dimmed; before and after the unlock.
    std::vector<bool> lockedBefore(4), dimmedBefore(4), lockedAfter(4, true), dimmedAfter(4, true);
    // Per venue 1 to 4: the pointer's kind over its sign, before and after the unlock.
    std::vector<int> pointerBefore, pointerAfter;
    int hovered = 0;
    // The pointer over each sign of venues 1 to 4 in turn, each kind noted a few frames after its
    // move: true once all four are noted.
    const auto hover = [&](int n, std::vector<int>& kinds) {
        if (hovered > 0 && n < at + 5) return false;
        if (hovered > 0) kinds.push_back(KGameCursor::getRequestedKind());
        if (hovered == 4) {
            hovered = 0;
            return true;
        }
        ++hovered;
        const TVec2 sign = Map()->getVenueSprite(hovered)->getWorldPosition();
        const int x = int(sign.x), y = int(sign.y);
        Act(
            "the pointer over venue " + std::to_string(hovered) + "'s sign",
            [x, y] { MoveMouse(x, y); }, Taken);
        at = n;
        return false;
    };
    int venueAfterClosedClick = 0;
    const auto look = [](KDialogMetaMap* map, int v, std::vector<bool>& locked,
                         std::vector<bool>& dimmed) {
        const std::shared_ptr<KGameSprite> sign = map->getVenueSprite(v);
        ASSERT_NE(sign, nullptr);
        locked[size_t(v - 1)] = sign->findChild("lock", 2) != nullptr;
        dimmed[size_t(v - 1)] = sign->getDrawSpec().tint.r < 1.0f;
    };
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0: {
                    (void)toLevel.step(n);
                    KDialogMetaMap* map = Map();
                    if (!toLevel.onMap() || TopName() != "metamap" || !map ||
                        KDialogMetaMap::scriptNumber("gCurrentLevel") < 1) {
                        return true;
                    }
                    for (int v = 1; v <= 4; ++v) look(map, v, lockedBefore, dimmedBefore);
                    Shoot("map_closed_venues");
                    ExpectPadlocksOnSigns(ReadFrame(), "a new player's map");
                    phase = 4;
                    return true;
                }
                case 4: {
                    if (!hover(n, pointerBefore)) return true;
                    const TVec2 sign = Map()->getVenueSprite(2)->getWorldPosition();
                    // A click that must choose nothing: there is no answer to wait for.
                    const int x = int(sign.x), y = int(sign.y);
                    Act(
                        "a click on closed venue 2's sign", [x, y] { Click(x, y); }, Taken);
                    phase = 1;
                    at = n;
                    return true;
                }
                case 1:
                    if (n < at + 10) return true;
                    venueAfterClosedClick = int(KDialogMetaMap::scriptNumber("gCurrentVenue"));
                    // The map's sky, for the keyboard focus, then U.
                    Act(
                        "the map's sky, then U",
                        [] {
                            Click(980, 60);
                            PressKey('U');
                        },
                        [] { return Map() && Map()->isAllUnlocked(); });
                    phase = 3;
                    at = n;
                    return true;
                case 3: {
                    KDialogMetaMap* map = Map();
                    if (n < at + 5 || !map) return true;
                    if (!map->isAllUnlocked()) return n < at + 300;
                    for (int v = 1; v <= 4; ++v) look(map, v, lockedAfter, dimmedAfter);
                    Shoot("map_every_venue_open");
                    ExpectPadlocksOnSigns(ReadFrame(), "the map with every level unlocked");
                    phase = 5;
                    return true;
                }
                case 5:
                    return !hover(n, pointerAfter);
            }
            return false;
        },
        "--cheat " + code);
    EXPECT_EQ(lockedBefore, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(dimmedBefore, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(venueAfterClosedClick, 1) << "a click on a closed venue chooses nothing";
    EXPECT_EQ(pointerBefore, (std::vector<int>{1, 0, 0, 0}))
        << "the pointer offers a click on the open venue's sign alone";
    EXPECT_EQ(pointerAfter, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(lockedAfter, (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(dimmedAfter, (std::vector<bool>{false, false, false, false}));
}

// A click on a venue's picture chooses that venue: the pictures are hit where the map shows
// them (placed from the map's centre), in window coordinates. With every level unlocked (U in
// cheat mode) the backyard's neighbours are open; a click in the corner where the pictures' own
// placements would lie without the map's position chooses nothing.
TEST_F(GameRun, AClickOnAVenuesPictureChoosesThatVenue) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    struct Click_ {
        int x, y;
        int venue;  // the venue chosen after the click
    };
    // The venue pictures' middles: the map's centre (512, 384) and their placements.
    const std::vector<Click_> clicks = {{512, 168, 3}, {312, 168, 2}, {45, 45, 2}, {712, 168, 4}};
    MenuToLevel toLevel(0, "Maren");
    int phase = 0, at = 0;
    size_t next = 0;
    std::vector<int> chosen;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    (void)toLevel.step(n);
                    if (!toLevel.onMap() || TopName() != "metamap" || !Map() ||
                        KDialogMetaMap::scriptNumber("gCurrentLevel") < 1) {
                        return true;
                    }
                    // The map's sky, for the keyboard focus, then U.
                    Act(
                        "the map's sky, then U",
                        [] {
                            Click(980, 60);
                            PressKey('U');
                        },
                        [] { return Map() && Map()->isAllUnlocked(); });
                    phase = 2;
                    at = n;
                    return true;
                case 2: {
                    if (n < at + 5) return true;
                    if (next > 0) {
                        chosen.push_back(int(KDialogMetaMap::scriptNumber("gCurrentVenue")));
                    }
                    if (next == clicks.size()) return false;
                    const Click_ click = clicks[next];
                    PressAct("a click on the map", click.x, click.y, [click] {
                        return int(KDialogMetaMap::scriptNumber("gCurrentVenue")) == click.venue;
                    });
                    ++next;
                    at = n;
                    return true;
                }
            }
            return false;
        },
        "--cheat " + code);
    std::vector<int> expected;
    for (const Click_& click : clicks) expected.push_back(click.venue);
    EXPECT_EQ(chosen, expected);
}

// The developer's level check (A on the map, in cheat mode) sets up every level of the first two
// venues and leaves the map as it was: its tutorial is still the one the game answers, its level
// choice stands, and Play then starts the level it shows.
TEST_F(GameRun, TheLevelCheckOnTheMapLeavesItsChoiceAndPlayStartsIt) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    int phase = 0, at = 0;
    double choiceBefore = -1, choiceAfter = -1;
    bool checked = false, tutorialKept = false;
    int started = 0;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kRunLimitMs)) return false;
            const std::string top = TopName();
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    if (n == 1) GainFocus();
                    if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
                    if (n == 10) {
                        EXPECT_EQ(
                            luaL_dostring(game::GameScriptState(), "doTransition(\"goMetaMap\")"),
                            0);
                    }
                    if (top != "metamap" || !Map()) return true;
                    at = n;
                    phase = 1;
                    return true;
                case 1:
                    // The map has selected its level once it is built.
                    if (n < at + 20) return true;
                    choiceBefore = KDialogMetaMap::scriptNumber("gCurrentLevel");
                    // The map's sky, for the keyboard focus, then A.
                    Act(
                        "the map's sky, then A",
                        [] {
                            Click(980, 60);
                            PressKey('A');
                        },
                        TopIs("ok"));
                    phase = 3;
                    return true;
                case 3:
                    if (top != "ok") return true;
                    checked = true;
                    choiceAfter = KDialogMetaMap::scriptNumber("gCurrentLevel");
                    phase = 4;
                    at = n;
                    return true;
                case 4:
                    if (n < at + 10) return true;
                    if (top == "metamap" && Map()) {
                        tutorialKept = Map()->getTutorial() &&
                                       Map()->getTutorial() == KTutorial::getInstance();
                        PressAct("the map's Play", MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY,
                                 [] { return TopName() != "metamap"; });
                        phase = 5;
                        return true;
                    }
                    if (top == "ok") {
                        PressAct("the message's OK", 512, 540, [] { return TopName() != "ok"; });
                    }
                    return true;
                case 5: {
                    if (top == "DialogLoad") KGameLogic::getDefault()->setSpeed(5.0f);
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (top != "game" || !stage) return true;
                    started = stage->getCurrentLevel();
                    return false;
                }
            }
            return false;
        },
        "--cheat " + code);
    EXPECT_TRUE(checked) << "the check's message that the levels are good";
    EXPECT_EQ(choiceBefore, 1.0);
    EXPECT_EQ(choiceAfter, choiceBefore) << "the check moved the map's level choice";
    EXPECT_TRUE(tutorialKept) << "the check took the map's tutorial from the game";
    EXPECT_EQ(started, 1) << "Play starts the level the map shows";
}

// Windows of that name below the window, at any depth.
int CountNamed(TWindow* window, const char* name) {
    int n = 0;
    for (TWindow* child : window->GetChildren()) {
        n += child->GetName() == str(name) ? 1 : 0;
        n += CountNamed(child, name);
    }
    return n;
}

// However often the player picks a level, the map shows one set of its outlined labels: each
// selection replaces the twenty windows of the one before.
TEST_F(GameRun, ManyLevelSelectionsLeaveOneSetOfLabels) {
    static const char* const kLabels[] = {
        "venuelab", "venuelabup", "venuelabdown", "venuelabright", "venuelableft",
        "levelab",  "levelabup",  "levelabdown",  "levelabright",  "levelableft",
        "bscore",   "bscoreup",   "bscoredown",   "bscoreright",   "bscoreleft",
        "bscore2",  "bscore2up",  "bscore2down",  "bscore2right",  "bscore2left",
    };
    std::map<std::string, int> counts;
    int at = 0;
    bool selected = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        if (n == 1) GainFocus();
        if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
        if (n == 10) {
            EXPECT_EQ(luaL_dostring(game::GameScriptState(), "doTransition(\"goMetaMap\")"), 0);
        }
        if (TopName() != "metamap" || !Map()) return true;
        if (at == 0) at = n;
        if (n < at + 20) return true;
        if (!selected) {
            // Through the script functions, as the level buttons call them.
            EXPECT_EQ(luaL_dostring(game::GameScriptState(),
                                    "for i = 1, 12 do selectLevel(i % 3 + 1) end "
                                    "selectVenue(1) selectLevel(2)"),
                      0);
            selected = true;
            return true;
        }
        TModalWindow* top = TWindowManager::Instance()->GetTopModal();
        if (top == nullptr) return false;
        for (const char* name : kLabels) counts[name] = CountNamed(top, name);
        return false;
    });
    ASSERT_TRUE(selected) << "the map never showed";
    for (const char* name : kLabels) EXPECT_EQ(counts[name], 1) << name;
}

// The details of a level in hard mode show its hard results, all seven as the player reads them:
// a player who won the first venue switches the map to hard with its button and opens the
// details of her last hard level, whose normal results differ in every value.
TEST_F(GameRun, TheDetailsInHardModeShowTheHardResults) {
    struct Value {
        const char* normal;
        const char* hard;
        int normalValue, hardValue;
        const char* window;
        const char* shown;
    };
    const Value values[] = {
        {"score_level", "score_level_hard", 1111, 4321, "value1", "4321"},
        {"tokens_level", "tokens_level_hard", 5, 17, "value2", "17"},
        {"time_left_level", "time_left_level_hard", 71, 38, "value3", "38 %"},
        {"Color_sec", "Color_sec_hard", 60, 250, "value4", "250"},
        {"Customer_sec", "Customer_sec_hard", 4, 12, "value5", "12"},
        {"Chaining_sec", "Chaining_sec_hard", 2, 9, "value6", "9"},
    };
    constexpr int kLevel = 3;
    int phase = 0, at = 0;
    std::map<std::string, std::string> shown;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        const std::string top = TopName();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        switch (phase) {
            case 0:
                if (n == 1) GainFocus();
                if (n == 5) {
                    KScriptInterface::getInstance()->CreateNewUser("Robin");
                    // The first venue won: its hard mode is open, and level 3 is the last hard
                    // one played.
                    KGameGlobal::setUserInt("win_level10", 1);
                    KGameGlobal::setUserInt("level_result10", 2);
                    KGameGlobal::setUserInt("unlocked_handy_1", 1);
                    KGameGlobal::setUserInt("win_level_hard1", 1);
                    KGameGlobal::setUserInt("win_level_hard2", 1);
                    KGameGlobal::setUserInt("last_level_played_hard", kLevel);
                    for (const Value& v : values) {
                        KGameGlobal::setUserInt(str::Format("%s%d", v.normal, kLevel),
                                                v.normalValue);
                        KGameGlobal::setUserInt(str::Format("%s%d", v.hard, kLevel), v.hardValue);
                    }
                }
                if (n == 10) {
                    EXPECT_EQ(luaL_dostring(game::GameScriptState(), "doTransition(\"goMetaMap\")"),
                              0);
                }
                if (top != "metamap" || !Map() || !Enabled(Find("hard"))) return true;
                at = n;
                phase = 1;
                return true;
            case 1:
                if (n < at + 20) return true;
                PressAct("the map's \"hard\"", 150 + 71, 720 + 17,
                         [] { return KGameGlobal::getUserInt("selected_difficulty", 0) == 1; });
                phase = 2;
                return true;
            case 2:
                // The map opens again in hard mode on the last hard level.
                if (top != "metamap" || !Map() ||
                    KDialogMetaMap::scriptNumber("gCurrentLevel") != kLevel ||
                    KGameGlobal::getUserInt("selected_difficulty", 0) != 1 ||
                    !Shown(Find("seeDet")))
                    return true;
                PressAct("the map's Details", 12 + 71, 670 + 17, TopIs("details"));
                phase = 3;
                at = n;
                return true;
            case 3:
                if (top != "details" || n < at + 10) return true;
                for (const char* name :
                     {"levelname", "value1", "value2", "value3", "value4", "value5", "value6"}) {
                    if (auto* text = WindowCast<TText>(Find(name))) {
                        shown[name] = text->GetLabel().c_str();
                    }
                }
                Shoot("map_details_hard");
                return false;
        }
        return false;
    });
    EXPECT_EQ(shown["levelname"], "Level 3");
    for (const Value& v : values) EXPECT_EQ(shown[v.window], v.shown) << v.hard;
}

// The chooser keeps at most five players: a sixth name is refused with a message and the five
// plates stay; deleting asks first, and the answer yes removes the chosen player.
TEST_F(GameRun, TheChooserHoldsFivePlayersAndDeletesOnlyAfterAsking) {
    const char* names[] = {"Ann", "Bo", "Cy", "Dee", "Eve", "Fay"};
    int phase = 0, at = 0, added = 0;
    int countAfterSix = -1, countAfterDelete = -1;
    std::string hint;
    bool sixthSlotMissing = true;
    std::vector<std::string> plates;
    bool asked = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        const std::string top = TopName();
        KScriptInterface* settings = KScriptInterface::getInstance();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        switch (phase) {
            case 0:
                if (OpenChooserFromMenu(n)) {
                    phase = 1;
                    at = n;
                }
                return true;
            case 1:  // type a name, then Add
                if (n < at + 5) return true;
                {
                    const std::string name = names[added];
                    // Typed text is taken at once: nothing to give again.
                    Act(
                        "a name typed", [name] { Type(name); }, Taken);
                }
                phase = 2;
                at = n;
                return true;
            case 2:
                if (n < at + 5) return true;
                {
                    // The sixth is refused: its press shows nothing the run could wait for.
                    const int before = settings->GetNumUsers();
                    PressAct("the chooser's Add", MenuToLevel::kAddX, MenuToLevel::kAddY, [before] {
                        return before >= 5 ||
                               KScriptInterface::getInstance()->GetNumUsers() > before;
                    });
                }
                ++added;
                at = n;
                phase = added < 6 ? 1 : 3;
                return true;
            case 3:
                if (n < at + 10) return true;
                countAfterSix = settings->GetNumUsers();
                if (auto* text = WindowCast<TText>(Find("hint"))) hint = text->GetLabel().c_str();
                sixthSlotMissing = Find("button5") == nullptr;
                for (int k = 0; k < 5; ++k) {
                    auto* text = WindowCast<TText>(Find(str::Format("buttonsh%d", k).c_str()));
                    plates.push_back(text ? text->GetLabel().c_str() : "");
                }
                Shoot("chooser_five_players");
                PressAct("the third plate, \"Cy\"", 362 + 150, 196 + 2 * 62 + 28,
                         [] { return ChosenPlate() == 2; });
                phase = 4;
                at = n;
                return true;
            case 4:
                if (n < at + 5) return true;
                PressAct("the chooser's Delete", 520 + 71, 606 + 18, TopIs("yesnoplayer"));
                phase = 5;
                at = n;
                return true;
            case 5:
                if (top != "yesnoplayer") return n < at + 200;
                asked = settings->GetNumUsers() == 5;
                Shoot("chooser_delete_asks");
                PressAct("yes on the question", 362 + 150, 420 + 38, TopIs("chooseplayer"));
                phase = 6;
                at = n;
                return true;
            case 6:
                if (top != "chooseplayer" || n < at + 10) return n < at + 200;
                countAfterDelete = settings->GetNumUsers();
                return false;
        }
        return false;
    });
    EXPECT_EQ(countAfterSix, 5);
    EXPECT_EQ(hint, "Five players is the most: delete one to add a new player.");
    EXPECT_TRUE(sixthSlotMissing);
    EXPECT_EQ(plates, (std::vector<std::string>{"Ann", "Bo", "Cy", "Dee", "Eve"}));
    EXPECT_TRUE(asked);
    EXPECT_EQ(countAfterDelete, 4);
}

// The name field takes at most twelve characters, drops the ones that are not allowed in a
// name, and shows Add only while it holds text.
TEST_F(GameRun, TheNameFieldKeepsItsLimitAndItsCharacters) {
    int phase = 0, at = 0;
    std::string typed, cut;
    bool addHiddenFirst = false, addShownAfterTyping = false, addHiddenAfterErasing = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        switch (phase) {
            case 0:
                if (OpenChooserFromMenu(n)) {
                    phase = 1;
                    at = n;
                }
                return true;
            case 1:
                if (n < at + 5) return true;
                addHiddenFirst = !Shown(Find("add"));
                // Typed text is taken at once: nothing to give again.
                Act(
                    "a name with characters a name refuses", [] { Type("Ma'r<e>n \"[x]"); }, Taken);
                phase = 2;
                at = n;
                return true;
            case 2:
                if (n < at + 5) return true;
                typed = WindowCast<TText>(Find("newname"))->GetLabel().c_str();
                addShownAfterTyping = Shown(Find("add"));
                Act(
                    "a name past the limit", [] { Type("abcdefghijklmnop"); }, Taken);
                phase = 3;
                at = n;
                return true;
            case 3:
                if (n < at + 5) return true;
                cut = WindowCast<TText>(Find("newname"))->GetLabel().c_str();
                Act(
                    "twenty backspaces",
                    [] {
                        for (int i = 0; i < 20; ++i) {
                            route_hands::PostEvent(kEventChar, 8, 0, 0, 0);
                        }
                    },
                    Taken);
                phase = 4;
                at = n;
                return true;
            case 4:
                if (n < at + 5) return true;
                addHiddenAfterErasing = !Shown(Find("add"));
                return false;
        }
        return false;
    });
    EXPECT_TRUE(addHiddenFirst);
    EXPECT_EQ(typed, "Maren x");
    EXPECT_TRUE(addShownAfterTyping);
    EXPECT_EQ(cut, "Maren xabcde") << "twelve characters at most";
    EXPECT_TRUE(addHiddenAfterErasing);
}

// The credits scroll the credits file: the pairs in two columns, headers in the header colour,
// and after the intro pause the text moves up. No line is cut at the card's edge: a line fades
// out before it reaches the scroll window's top edge, so the rows along that edge stay paper.
TEST_F(GameRun, TheCreditsScrollTheCreditsFile) {
    int phase = 0;
    float early = -1, later = -1;
    int loop = 0, looks = 0, worstAtEdge = -1;
    Uint32 shown = 0;
    bool asked = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        if (n >= 10 && !asked && TopName() == "mainmenu") {
            PressAct("the menu's Credits", 362 + 150, 384 + 38, TopIs("credits"));
            asked = true;
        }
        if (n < 20 || route_.Waiting()) return true;
        auto* credits = WindowCast<TCredits>(Find("scroll"));
        if (!credits) return n < 300;
        if (phase == 0) {
            early = credits->scrollOffset(1000);
            later = credits->scrollOffset(6000);
            loop = credits->getLoopHeight();
            shown = SDL_GetTicks();
            phase = 1;
            return true;
        }
        // Scrolling: the scroll window's top rows, frame after frame, across several lines.
        if (SDL_GetTicks() - shown < 2500) return true;
        const d3d9test::Pixels frame = ReadFrame();
        const TRect at = credits->GetScreenRect();
        const uint32_t paper = frame.argb[size_t(at.top + 40) * frame.width + size_t(at.left + 4)];
        for (int y = at.top; y < at.top + 3; ++y) {
            for (int x = at.left + 10; x < at.right - 10; ++x) {
                const uint32_t pixel = frame.argb[size_t(y) * frame.width + size_t(x)];
                worstAtEdge = std::max(worstAtEdge, d3d9test::ColorDistance(pixel, paper));
            }
        }
        if (++looks == 20) Shoot("credits_scrolling", frame);
        return looks < 60;
    });
    EXPECT_EQ(early, 0.0f) << "the text stands during the intro pause";
    EXPECT_GT(later, 0.0f);
    EXPECT_GT(loop, 300) << "one copy of the credits is taller than the window";
    EXPECT_EQ(looks, 60);
    EXPECT_LT(worstAtEdge, 60) << "a line is cut at the scroll window's top edge";
}

}  // namespace
