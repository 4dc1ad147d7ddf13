// A seeded random player over every screen of the real game: the main menu, its options and high
// scores, the player chooser, the venue map, the intro card, level 3's shop with its lesson and
// after it, the level, its pause menu, its results, and level 4 after them. Each level played is
// left for a shop again in turn by the pause card's main menu and Play (the same level from the
// map), by the lost level's retry and by the won level's next level, so the shop is reached from a
// level as well as from the map. On each screen it
// gives a burst of random input, one event every 20 to 50 ms of the game's own frame time: left
// clicks at random points, drags, moves and keys (space, Return, Escape, letters, digits, arrows,
// Tab, BackSpace, F1); then it goes on to the next screen the way a player would (the screen's
// own buttons). After every burst it checks what must hold whatever the hands did: the game runs;
// in the shop every pot and decoration of the garden stands inside the picture, on cells of its
// own, and can be taken where a press lifts it; Continue either leaves or the pot it asks for waits
// on the tab on show; the money is what the level left less what was bought; and from any screen
// the pause or back buttons lead to the main menu.
//
// Each run plays a fixed seed and a fresh one (a new seed every run, printed), so a trap cannot
// hide from the seeds that happen to pass. VR50_RANDOM_SEED picks the seed instead (the fresh run
// then stays out) and VR50_RANDOM_EVENTS the number of events; a failure prints both, the way to
// repeat the run, and the events of its last bursts. The same seed gives the same events in the
// same order (the game's frames still follow the machine's clock, so a repeat may go otherwise).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/MapItemType.h"
#include "game/level/KGameData.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/Platform.h"
#include "support/Waiting.h"

namespace {

using namespace game_run;

// Engine key codes of the keys a player's hands find besides letters and digits.
constexpr int kKeyUp = -128, kKeyDown = -127, kKeyLeft = -126, kKeyRight = -125, kKeyF1 = -100;

// The screens' buttons (their middles).
constexpr int kMenuOptionsX = 362 + 71, kMenuOptionsY = 604 + 18;
constexpr int kMenuScoresX = 520 + 71, kMenuScoresY = 604 + 18;
constexpr int kOptionsDoneX = 362 + 150, kOptionsDoneY = 506 + 38;
constexpr int kScoresBackX = 622 + 71, kScoresBackY = 606 + 18;
constexpr int kQuitNoX = 362 + 150, kQuitNoY = 502 + 38;
constexpr int kMapBackX = 12 + 71, kMapBackY = 720 + 18;
constexpr int kPauseX = 726 + 71, kPauseY = 12 + 18;
constexpr int kPauseContinueX = 362 + 150, kPauseContinueY = 420 + 38;
constexpr int kPauseMenuX = 362 + 150, kPauseMenuY = 502 + 38;
// The chooser's name field, near its right end, and the characters it holds.
constexpr int kChooserFieldX = 380 + 250, kChooserFieldY = 548 + 20;
constexpr int kChooserNameLength = 12;
// Steering steps (a button pressed every ten frames) a screen may take before the run counts it
// as stuck: far more than any screen needs. The loading dialog waits on the loader thread, whose
// work takes wall time however many frames pass meanwhile, so it is held to the hang limit.
constexpr int kStuckSteps = 400;
// Steering steps (ten frames each) a screen's way out has to answer in: a second of the game.
constexpr int kLeaveSteps = 6;
// Steering steps CI's run may take, its events given, to come back to a shop from a level with
// the hands at rest: a seed whose hands had undone every shop's pass took 629 (the pass tries the
// garden's cells one by one for the pot).
constexpr int kFinishSteps = 3000;

enum Screen {
    kOnMenu,
    kOnOptions,
    kOnScores,
    kOnChooser,
    kOnQuitBox,
    kOnMap,
    kOnLoading,
    kOnIntro,
    kOnShop,
    kOnLevel,
    kOnPause,
    kOnResults,
    kOnOther,
    kScreenCount
};
const char* const kScreenNames[kScreenCount] = {
    "menu",  "options", "high scores", "chooser", "quit box", "map",  "loading",
    "intro", "shop",    "level",       "pause",   "results",  "other"};

Screen CurrentScreen() {
    const std::string top = game::topModalName().c_str();
    if (top == "mainmenu") return kOnMenu;
    if (top == "optionsmenu") return kOnOptions;
    if (top == "hiscorescreen") return kOnScores;
    if (top == "chooseplayer") return kOnChooser;
    if (top == "yesnobox") return kOnQuitBox;
    if (top == "metamap") return kOnMap;
    if (top == "DialogLoad") return kOnLoading;
    if (top == "pausemenu") return kOnPause;
    if (top != "game") return kOnOther;
    const std::shared_ptr<KGameMain> main = FindGameMain();
    if (!main || !RunningStage()) return kOnLoading;
    if (PopUp("INTRO")) return kOnIntro;
    if (RunningShop(main)) return kOnShop;
    if (PopUp("WIN") || PopUp("LOSE")) return kOnResults;
    return kOnLevel;
}

// Where the object's picture is drawn: its click rectangle, or its picture's size from its
// position for one hit on its picture.
VR50::TRect PictureOf(const std::shared_ptr<KMapObject>& object) {
    const VR50::TRect click = object->getScreenRect();
    if (click.left != -1 || click.right != -1) return click;
    const VR50::TVec2 at = object->getPosition();
    const VR50::TVec2 size = (object->getImageCentre() - at) * 2.0f;
    return VR50::TRect(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
}

// The first button of the open tutorial box of that kind, when there is one.
std::shared_ptr<KButton> BoxButton(const std::shared_ptr<KEntityDisplay>& box) {
    if (!box) return nullptr;
    for (const auto& child : *box->getChildren()) {
        if (const auto button = std::dynamic_pointer_cast<KButton>(child.second)) return button;
    }
    return nullptr;
}

// What stands between a player in the game screen and its pause button: a box waiting for its
// button (a question, Continue's refusal, a lesson's box), then a running lesson, which the skip
// button ends. Empty when the pause button is free.
std::shared_ptr<KButton> InTheWay(const std::shared_ptr<KGameMain>& main) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    for (const char* kind : {"CONFIRM", KGameEditorUser::kPlaceAllPopUp}) {
        if (const auto button = BoxButton(PopUp(kind))) return button;
    }
    if (tutorial) {
        if (const auto button = BoxButton(tutorial->findPopUp(tutorial->getState()))) {
            return button;
        }
    }
    const auto skip = std::dynamic_pointer_cast<KButton>(
        main ? main->findChild(KGameMain::kSkipButtonName, -1) : nullptr);
    return skip && skip->isVisible() ? skip : nullptr;
}

// One input event and the game time (ms of frames) it waits for after the one before.
struct Event {
    int type = 0;
    int code = 0;
    int x = 0, y = 0;
    int delay = 0;
    std::string text;
};

class RandomPlayer {
public:
    explicit RandomPlayer(uint32_t seed) : rng_(seed) {}

    int pick(int n) { return int(rng_() % uint32_t(n)); }

    // The events of one gesture: a click, a drag (press, moves, release), a move or a key.
    std::vector<Event> gesture() {
        std::vector<Event> out;
        const int x = pick(kWidth), y = pick(kHeight);
        const int roll = pick(100);
        const auto add = [&](int type, int code, int ex, int ey, std::string text) {
            Event e;
            e.type = type;
            e.code = code;
            e.x = ex;
            e.y = ey;
            e.delay = 20 + pick(31);
            e.text = std::move(text);
            out.push_back(e);
        };
        const std::string at = std::to_string(x) + "," + std::to_string(y);
        if (roll < 62) {
            add(VR50::kEventMouseMove, 0, x, y, "click " + at);
            add(VR50::kEventLeftDown, 0, x, y, "");
            add(VR50::kEventLeftUp, 0, x, y, "");
            out[1].delay = out[2].delay = 0;
        } else if (roll < 70) {
            const int tx = pick(kWidth), ty = pick(kHeight);
            add(VR50::kEventMouseMove, 0, x, y,
                "drag " + at + " to " + std::to_string(tx) + "," + std::to_string(ty));
            add(VR50::kEventLeftDown, 0, x, y, "");
            const int steps = 2 + pick(4);
            for (int i = 1; i <= steps; ++i) {
                add(VR50::kEventMouseMove, 0, x + (tx - x) * i / steps, y + (ty - y) * i / steps,
                    "");
            }
            add(VR50::kEventLeftUp, 0, tx, ty, "");
        } else if (roll < 80) {
            add(VR50::kEventMouseMove, 0, x, y, "move " + at);
        } else {
            static const char kPrintable[] =
                " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
            static const int kSpecial[] = {13,       27,       9,         8,     kKeyUp,
                                           kKeyDown, kKeyLeft, kKeyRight, kKeyF1};
            const int which = pick(10);
            int code = 0;
            std::string name;
            if (which < 5) {
                code = kPrintable[pick(int(sizeof(kPrintable)) - 1)];
                name = std::string("key '") + char(code) + "'";
            } else {
                code = kSpecial[pick(int(sizeof(kSpecial) / sizeof(kSpecial[0])))];
                name = "key " + std::to_string(code);
            }
            add(VR50::kEventKeyDown, code, 0, 0, name);
            // The keyboard sends a character with each key that types one, Escape, Return, Tab
            // and BackSpace among them: the screens' Escape and Return answer the character.
            if ((code >= 32 && code < 127) || code == 27 || code == 13 || code == 9 || code == 8) {
                add(VR50::kEventChar, code, 0, 0, "");
            }
            add(VR50::kEventKeyUp, code, 0, 0, "");
            for (size_t i = 1; i < out.size(); ++i) out[i].delay = 0;
        }
        return out;
    }

private:
    std::mt19937 rng_;
};

// What the shop must keep, read from what the player sees and the shop's public state.
class ShopWatch {
public:
    // A fresh shop: its money and pots are read once the pot choice is over.
    void reset() {
        started_ = false;
        startMoney_ = -1;
        startPots_ = -1;
    }

    // The first fault, or the empty text.
    std::string check(const std::shared_ptr<KGameEditorUser>& shop) {
        const std::shared_ptr<KMap> map = shop ? shop->getMap() : nullptr;
        const std::shared_ptr<KStage> stage = shop ? shop->getStage() : nullptr;
        if (!map || !stage || !editor_view::EditEnabled(*shop) || editor_view::DialogOpen(*shop)) {
            return "";
        }
        // A question, a held object or one flying home: the hands are not free yet. (An object
        // sent home is hidden until its picture lands, and the shop takes no press meanwhile.)
        if (editor_view::HeldObject(*shop) || PopUp("CONFIRM") ||
            shop->findChild(KGameEditorUser::kFlyingName, 2)) {
            return "";
        }
        const std::shared_ptr<KUpgradesHandler> upgrades = stage->getUpgradesHandler();
        if (!started_) {
            started_ = true;
            startMoney_ = shop->getMoney() + spent(shop, upgrades);
            startPots_ = int(map->getObjects(KGameEditor::kTypePot, -1).size()) - placed(shop);
            initial_.clear();
            for (const auto& object : map->getAllObjects()) initial_.insert(object.get());
        }
        std::ostringstream fault;
        const int pots = int(map->getObjects(KGameEditor::kTypePot, -1).size());
        if (pots != startPots_ + placed(shop)) {
            fault << "the garden has " << pots << " pots, the shop began with " << startPots_
                  << " and " << placed(shop) << " were placed from slots";
            return fault.str();
        }
        const int money = shop->getMoney();
        if (money != startMoney_ - spent(shop, upgrades)) {
            fault << "money " << money << " is not " << startMoney_ << " less "
                  << spent(shop, upgrades) << " spent";
            return fault.str();
        }
        const std::list<std::shared_ptr<KMapObject>> all = map->getAllObjects();
        std::vector<std::shared_ptr<KMapObject>> owned;
        for (const auto& object : all) {
            const int type = object->getType();
            if (type == kItemNone || type == kItemPlant) continue;
            const VR50::TVec2 at = object->getPosition();
            if (at.x < 0 || at.x >= kWidth || at.y < 0 || at.y >= kHeight) {
                fault << name(object) << " stands at " << at.x << "," << at.y
                      << ", outside the picture";
                return fault.str();
            }
            if (object->isSavedInMapFile() || type == kItemDecoration) owned.push_back(object);
        }
        for (const auto& object : owned) {
            const VR50::TRect rect = PictureOf(object);
            if (rect.left < 0 || rect.right > kWidth || rect.bottom > kHeight) {
                fault << name(object) << "'s picture " << rect.left << "," << rect.top << " to "
                      << rect.right << "," << rect.bottom << " leaves the picture";
                return fault.str();
            }
            // Never half under another: the pictures of two objects share at most a third of
            // the smaller one.
            for (const auto& other : owned) {
                // The venue's own decorations stand where the venue put them.
                if (other == object ||
                    (!object->isSavedInMapFile() && !other->isSavedInMapFile() &&
                     initial_.count(object.get()) && initial_.count(other.get()))) {
                    continue;
                }
                const VR50::TRect o = PictureOf(other);
                const int w = std::min(rect.right, o.right) - std::max(rect.left, o.left);
                const int h = std::min(rect.bottom, o.bottom) - std::max(rect.top, o.top);
                const int area = std::min((rect.right - rect.left) * (rect.bottom - rect.top),
                                          (o.right - o.left) * (o.bottom - o.top));
                if (w > 0 && h > 0 && 3 * w * h > area) {
                    fault << name(object) << " and " << name(other) << " cover each other";
                    return fault.str();
                }
            }
            // A press where the object alone shows lifts it.
            VR50::TVec2 point;
            if (!object->isSavedInMapFile()) continue;
            if (!level_player::ClickPoint(object, &point) ||
                KGameEditor::objectAt(map, int(point.x), int(point.y)) != object) {
                fault << name(object) << " shows nowhere a press would lift it";
                return fault.str();
            }
        }
        return "";
    }

    // After Continue was refused: the pot it asks for is one the player can take, on the tab on
    // show.
    static std::string checkRefusal(const std::shared_ptr<KGameEditorUser>& shop) {
        if (!shop || shop->areAllPotsPlaced()) return "";
        for (const auto& slot : editor_view::CurrentSlots(*shop)) {
            if (slot->isMustPlace() && slot->getRemainingCount() > 0 && !slot->isPurchased() &&
                slot->getPrice() <= shop->getMoney() && slot->isVisible()) {
                return "";
            }
        }
        // Where the pots it could ask for are, for the report.
        std::ostringstream where;
        where << "Continue asks to place a pot no slot on show offers (tab on show "
              << editor_view::CurrentTab(*shop) << ", pages shown "
              << editor_view::TabPages(*shop).size() << ", money " << shop->getMoney();
        const std::vector<editor_view::Slots> tabs = editor_view::TabSlots(*shop);
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            for (const auto& slot : tabs[tab]) {
                if (!slot->isMustPlace()) continue;
                where << "; tab " << tab << " slot '" << slot->getItemName().c_str() << "' left "
                      << slot->getRemainingCount() << " bought " << slot->isPurchased() << " price "
                      << slot->getPrice() << " place " << slot->getSlotIndex() << " shown "
                      << slot->isVisible();
            }
        }
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        where << "; lesson step " << (tutorial ? tutorial->getState().c_str() : "-") << ", held "
              << (editor_view::HeldObject(*shop) ? 1 : 0) << ")";
        return where.str();
    }

private:
    static std::string name(const std::shared_ptr<KMapObject>& object) {
        const VR50::TRect r = object->getScreenRect();
        return std::string("'") + object->getName().c_str() + "' (type " +
               std::to_string(object->getType()) + ", at " + std::to_string(r.left) + "," +
               std::to_string(r.top) + ")";
    }

    // Pots put in the garden out of the level's slots.
    static int placed(const std::shared_ptr<KGameEditorUser>& shop) {
        int n = 0;
        for (const auto& list : editor_view::TabSlots(*shop)) {
            for (const auto& slot : list) {
                n += slot->isMustPlace() && slot->getRemainingCount() == 0 ? 1 : 0;
            }
        }
        return n;
    }

    // What the purchases of this shop cost: the upgrades queued and the objects paid through
    // their slots.
    static int spent(const std::shared_ptr<KGameEditorUser>& shop,
                     const std::shared_ptr<KUpgradesHandler>& upgrades) {
        int total = 0;
        if (upgrades) {
            for (const VR50::str& bought : upgrades->getPendingPurchases()) {
                if (const auto upgrade = upgrades->findUpgrade(bought)) {
                    total += std::max(0, upgrade->price);
                }
            }
        }
        for (const auto& list : editor_view::TabSlots(*shop)) {
            for (const auto& slot : list) {
                if (slot->isPurchased() && !slot->getUpgrade().lock()) total += slot->getPrice();
            }
        }
        return total;
    }

    bool started_ = false;
    // The objects the garden had when the shop's hands were first free.
    std::set<const KMapObject*> initial_;
    int startMoney_ = -1;
    int startPots_ = -1;
};

// Continue's refusal, looked at once each time it comes up: the pot it asks for must then wait
// on the tab on show (ShopWatch::checkRefusal). Later hands may turn the tab while it stays open;
// a refusal still open when the shop comes back from the pause menu (or any screen over it) is the
// same refusal, not a new one, so it is not looked at again.
class RefusalWatch {
public:
    // Called once a frame: the fault of a refusal that has just come up, or the empty text.
    std::string frame(Screen screen) {
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(FindGameMain());
        if (!shop) {
            open_ = false;
            return std::string();
        }
        // Under another screen (the pause menu) the shop and its refusal stay as they were.
        if (screen != kOnShop) return std::string();
        const bool open = PopUp(KGameEditorUser::kPlaceAllPopUp) != nullptr;
        const bool fresh = open && !open_;
        open_ = open;
        return fresh ? ShopWatch::checkRefusal(shop) : std::string();
    }

private:
    bool open_ = false;
};

// The seed VR50_RANDOM_SEED gives, or none.
const char* SeedFromEnvironment() {
    const char* text = std::getenv("VR50_RANDOM_SEED");
    return text && *text ? text : nullptr;
}

class RandomInputRun : public EditorGameRun {
protected:
    void PlayRandomHands(uint32_t seed);

    // Level 3's shop reached from its intro and its lesson skipped at its first step's box (which
    // puts the gift in the garden), as the player's clicks do it: one step each call, while the
    // route waits for no answer; true once the shop's hands are free.
    bool SkipToFreeShop() {
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        switch (skipStep_) {
            case kSkipIntro:
                if (!IntroAtRest()) return false;
                StartFromTheIntro();
                skipStep_ = kSkipLesson;
                return false;
            case kSkipLesson: {
                if (tutorial &&
                    std::string(tutorial->getState().c_str()) == "TUTORIAL_CHECK_MOVE_POT" &&
                    tutorial->findPopUp(tutorial->getState()) && shop) {
                    const auto skip = std::dynamic_pointer_cast<KButton>(
                        main->findChild(KGameMain::kSkipButtonName, -1));
                    if (!skip) return false;
                    const VR50::TVec2 point = FreePointOn(skip, nullptr);
                    PressAct("the lesson's Skip", int(point.x), int(point.y),
                             [] { return PopUp("CONFIRM") != nullptr; });
                    skipStep_ = kSkipAsked;
                    return false;
                }
                VR50::TVec2 click;
                bool due = false;
                if (lesson_.next(main, &click, &due) && due && click.x >= 0) {
                    PlayerHands(int(click.x), int(click.y));
                }
                return false;
            }
            case kSkipAsked:
                AnswerOkAct();
                skipStep_ = kSkipDone;
                return false;
            default:
                return shop && tutorial && !tutorial->isActive() &&
                       editor_view::EditEnabled(*shop) && !editor_view::DialogOpen(*shop);
        }
    }

private:
    enum SkipStep { kSkipIntro, kSkipLesson, kSkipAsked, kSkipDone };
    int skipStep_ = kSkipIntro;
    ShopPass lesson_;
};

// The fixed run's seed.
constexpr uint32_t kFixedSeed = 1;

// The fresh run's seed: a new one each run, never the fixed run's.
uint32_t FreshSeed() {
    std::random_device device;
    uint32_t seed = kFixedSeed;
    while (seed == kFixedSeed) seed = device();
    return seed;
}

// Whether the fresh run plays, from VR50_RANDOM_SEED and VR50_CI (CI's runs set it: test.sh).
// A chosen seed keeps the fresh run out, except in CI, where it would leave every run on the
// seeds that happened to pass: there it is a fault, told with its cause.
struct FreshRunPlan {
    bool play;
    std::string fault;  // empty when none
};

FreshRunPlan PlanFreshRun(const char* seedText, const char* ciText) {
    const bool chosen = seedText != nullptr && *seedText != '\0';
    const bool ci = ciText != nullptr && *ciText != '\0' && std::string(ciText) != "0";
    if (ci && chosen) {
        return {false, std::string("CI's random-input run must take a fresh seed, but "
                                   "VR50_RANDOM_SEED=") +
                           seedText + " fixes it: unset it in CI"};
    }
    return {!chosen, ""};
}

TEST(RandomInputSeeds, CiAlwaysPlaysAFreshSeed) {
    struct Case {
        const char* seed;
        const char* ci;
        bool play;
        bool fault;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, false}, {"", nullptr, true, false},  {"7", nullptr, false, false},
        {"7", "0", false, false},        {nullptr, "1", true, false}, {"7", "1", false, true},
        {"", "1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seed ? c.seed : "(unset)") + " / " + (c.ci ? c.ci : "(unset)"));
        const FreshRunPlan plan = PlanFreshRun(c.seed, c.ci);
        EXPECT_EQ(plan.play, c.play);
        EXPECT_EQ(!plan.fault.empty(), c.fault) << plan.fault;
    }
}

TEST(RandomInputSeeds, EachFreshRunPlaysASeedOfItsOwn) {
    std::set<uint32_t> seeds;
    for (int i = 0; i < 8; ++i) seeds.insert(FreshSeed());
    EXPECT_GE(seeds.size(), size_t(7)) << "a seed that repeats finds nothing new";
    EXPECT_EQ(seeds.count(kFixedSeed), size_t(0));
}

TEST_F(RandomInputRun, EveryScreenHoldsUnderRandomHands) {
    const char* seedText = SeedFromEnvironment();
    PlayRandomHands(seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : kFixedSeed);
}

TEST_F(RandomInputRun, EveryScreenHoldsUnderFreshRandomHands) {
    const FreshRunPlan plan = PlanFreshRun(SeedFromEnvironment(), std::getenv("VR50_CI"));
    ASSERT_TRUE(plan.fault.empty()) << plan.fault;
    if (!plan.play) GTEST_SKIP() << "VR50_RANDOM_SEED chooses the one seed to play";
    PlayRandomHands(FreshSeed());
}

void RandomInputRun::PlayRandomHands(uint32_t seed) {
    const char* eventsText = std::getenv("VR50_RANDOM_EVENTS");
    // CI's run: about a minute of CPU in the optimised build, a few minutes under the sanitizers,
    // then the steering alone until the shop is reached again from a level. VR50_RANDOM_SEED
    // alone repeats it.
    const bool ciRun = !(eventsText && *eventsText);
    const int events = ciRun ? 2000 : std::atoi(eventsText);
    const std::string repeat = "VR50_RANDOM_SEED=" + std::to_string(seed) +
                               (ciRun ? "" : " VR50_RANDOM_EVENTS=" + std::to_string(events));
    std::printf("random input run: seed %u, %d events (repeat with %s)\n", seed, events,
                repeat.c_str());
    // Out at once: a run that dies later still names its seed.
    std::fflush(stdout);
    RandomPlayer player(seed);
    // VR50_RANDOM_TRACE=1 prints the screens as the run reaches them.
    const bool trace = std::getenv("VR50_RANDOM_TRACE") != nullptr;

    std::deque<Event> pending;
    std::deque<std::string> trail;
    int given = 0, bursts = 0, checks = 0;
    std::vector<int> perScreen(kScreenCount, 0);
    float clock = 0, due = 0;
    Screen screen = kOnOther, last = kOnOther;
    int burstLeft = 0, steerAt = 0, checkAt = 0, sinceScreen = 0, menuTrips = 0, level = 3;
    // Rotations of where the steering goes next from the menu, the level and the pause menu.
    int menuTurn = 0, levelTurn = 0, pauseTurn = 0, chooserStep = 0, mapStep = 0, otherTurn = 0;
    bool toMenu = false;
    RefusalWatch refusals;
    int toMenuSteps = 0, lessonHolds = 0, finishSteps = 0;
    // The chooser's way out last given (Back or Escape), its step and the hands' count then.
    const char* leaveAct = nullptr;
    int leaveStep = 0, leaveGiven = -1, chooserVisits = 0;
    // How each level is left for the shop again, in turn: the pause card's main menu and Play
    // (the same level from the map), the lost level's retry, the won level's next one. A shop
    // counts as reached from a level when a level was played since the shop before.
    enum WayBack { kByMenu, kByRetry, kByNext, kWayCount };
    const char* const kWayNames[kWayCount] = {"pause, menu and Play", "retry", "next level"};
    int wayTurn = 0, shopsFromLevel[kWayCount] = {};
    WayBack way = kByNext;
    bool levelSinceShop = false;
    auto loadingSince = std::chrono::steady_clock::now();
    ShopPass pass;
    ShopWatch watch;
    std::string fault;

    const auto post = [](const Event& e) {
        const bool mouse = e.type == VR50::kEventMouseMove || e.type == VR50::kEventLeftDown ||
                           e.type == VR50::kEventLeftUp;
        route_hands::PostEvent(e.type, e.code, 0, mouse ? e.x : VR50::kCurrentCursor,
                               mouse ? e.y : VR50::kCurrentCursor);
    };
    const auto press = [&](int x, int y) {
        if (x < 0) return;
        Click(x, y);
        trail.push_back("steer " + std::to_string(x) + "," + std::to_string(y));
    };
    // A key as the keyboard sends it: its character comes with it when it types one.
    const auto key = [&](int code) {
        route_hands::PostEvent(VR50::kEventKeyDown, code, 0, 0, 0);
        if (code >= 0) route_hands::PostEvent(VR50::kEventChar, code, 0, 0, 0);
        route_hands::PostEvent(VR50::kEventKeyUp, code, 0, 0, 0);
        trail.push_back("steer key " + std::to_string(code));
    };
    const auto fail = [&](const std::string& what) {
        if (!fault.empty()) return;
        fault = what;
        std::string path;
        for (const auto& t : trail) path += t + "; ";
        ADD_FAILURE() << "seed " << seed << ", event " << given << " of " << events << ", screen "
                      << kScreenNames[screen] << ": " << what << " (repeat with " << repeat
                      << ")\nlast input: " << path;
    };

    // One steering step towards the next screen; the pace of steps is the caller's.
    const auto steer = [&]() {
        const std::shared_ptr<KGameMain> main = FindGameMain();
        switch (screen) {
            case kOnQuitBox:
                press(kQuitNoX, kQuitNoY);
                break;
            case kOnMenu:
                if (toMenu) break;
                switch (menuTurn++ % 3) {
                    case 0:
                        press(kMenuOptionsX, kMenuOptionsY);
                        break;
                    case 1:
                        press(kMenuScoresX, kMenuScoresY);
                        break;
                    default:
                        press(kPlayX, kPlayY);
                        break;
                }
                break;
            case kOnOptions:
                press(kOptionsDoneX, kOptionsDoneY);
                break;
            case kOnScores:
                press(kScoresBackX, kScoresBackY);
                break;
            case kOnChooser:
                // Every third visit the chooser is left as it came, so its ways out are tried
                // on every run and not only on a trip to the menu.
                if (toMenu || chooserVisits % 3 == 1) {
                    // A way out given and no hand since: the chooser must leave by itself. One
                    // that does nothing would pass unseen, as the other way out still leaves.
                    if (leaveAct && leaveGiven == given) {
                        if (sinceScreen - leaveStep < kLeaveSteps) break;
                        fail(std::string("the chooser's ") + leaveAct + " does nothing");
                        break;
                    }
                    // Back, or Escape, from whatever the hands left in the chooser.
                    if (chooserStep++ % 2 == 0) {
                        press(MenuToLevel::kChooserBackX, MenuToLevel::kChooserBackY);
                        leaveAct = "Back";
                    } else {
                        key(27);
                        leaveAct = "Escape";
                    }
                    leaveStep = sinceScreen;
                    leaveGiven = given;
                    break;
                }
                // The name field emptied of the random keys' letters (the caret taken to its
                // end first), then "Robin" (her own name or a new player's) and OK; every other
                // time OK with the field empty, which plays as the chosen plate when five other
                // players leave Robin no room.
                press(kChooserFieldX, kChooserFieldY);
                for (int i = 0; i < kChooserNameLength; ++i) key(kKeyRight);
                for (int i = 0; i < kChooserNameLength; ++i) key(8);
                if (chooserStep++ % 2 == 0) {
                    for (char c : std::string("Robin")) {
                        route_hands::PostEvent(VR50::kEventChar, c, 0, 0, 0);
                    }
                }
                press(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY);
                break;
            case kOnMap:
                if (toMenu) {
                    press(kMapBackX, kMapBackY);
                    break;
                }
                // The player has won the levels before the one played, and brings their garden.
                KGameGlobal::setUserInt("selected_difficulty", 0);
                for (int n = 1; n < level; ++n) {
                    KGameGlobal::setUserInt(VR50::str::Format("win_level%d", n), 1);
                    if (KGameGlobal::getUserString(VR50::str::Format("maplevel%d.xml", n), "")
                            .IsEmpty()) {
                        KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", n),
                                                   kGardenOfLevelOne);
                    }
                }
                if (mapStep++ % 2 == 0) {
                    VR50::TModalWindow* modal = VR50::TWindowManager::Instance()->GetTopModal();
                    auto* map = VR50::WindowCast<KDialogMetaMap>(
                        modal ? modal->FindChildWindow("map", -1) : nullptr);
                    if (map != nullptr) map->selectVenue(1);
                    press(MenuToLevel::kStones[level - 1][0], MenuToLevel::kStones[level - 1][1]);
                } else {
                    press(MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY);
                }
                break;
            case kOnIntro:
                // The card's Start! is the only way on (the pause button waits for it).
                if (IntroAtRest()) press(kIntroStartX, kIntroStartY);
                break;
            case kOnShop: {
                // Continue's refusal waits for its "Got it!", a question for its answer.
                for (const char* kind : {KGameEditorUser::kPlaceAllPopUp, "CONFIRM"}) {
                    if (const auto button = BoxButton(PopUp(kind))) {
                        press(int(button->getWorldPosition().x), int(button->getWorldPosition().y));
                        return;
                    }
                }
                if (toMenu) {
                    // The pause button waits while a box or a lesson is open.
                    if (const auto button = InTheWay(main)) {
                        const VR50::TVec2 at = FreePointOn(button, nullptr);
                        press(int(at.x), int(at.y));
                    } else {
                        press(kPauseX, kPauseY);
                    }
                    break;
                }
                VR50::TVec2 click;
                bool now = false;
                // The pass paces itself by its calls; a steering step is one of its clicks.
                for (int i = 0; i < ShopPass::kPace && pass.next(main, &click, &now); ++i) {
                    if (now) {
                        press(int(click.x), int(click.y));
                        break;
                    }
                }
                break;
            }
            case kOnLevel: {
                const std::shared_ptr<KStage> stage = RunningStage();
                VR50::TWindow* pause = KStage::findPauseButton();
                const bool pauseOpen =
                    pause != nullptr && (pause->GetFlags() & VR50::kWindowEnabled) != 0;
                if (const auto button = InTheWay(main)) {
                    const VR50::TVec2 at = FreePointOn(button, nullptr);
                    press(int(at.x), int(at.y));
                } else if (!pauseOpen && KTutorial::getInstance()->isActive()) {
                    // A newcomer's lesson without a skip button holds the pause button until
                    // its steps are done: the way out is the level's end.
                    if (toMenu) {
                        toMenu = false;
                        trail.push_back("a lesson holds the pause button");
                        ++lessonHolds;
                    }
                    levelTurn = 1;
                    --sinceScreen;
                    if (stage && !stage->isLevelEndShown()) {
                        if (way == kByRetry) {
                            stage->endLevel();
                            trail.push_back("level lost");
                        } else {
                            stage->getGameData()->addScore(stage->getGameData()->getGoal(), false);
                            stage->checkHardModeUnlock();
                            trail.push_back("level won");
                        }
                    }
                } else if (toMenu || levelTurn % 2 == 0) {
                    press(kPauseX, kPauseY);
                } else if (stage && !stage->isLevelEndShown()) {
                    // The level played to its goal and won, or run out of time and lost: its
                    // results come up. The way back to the shop decides which.
                    if (way == kByNext || (way != kByRetry && levelTurn % 4 == 1)) {
                        stage->getGameData()->addScore(stage->getGameData()->getGoal(), false);
                        stage->checkHardModeUnlock();
                        trail.push_back("level won");
                    } else {
                        stage->endLevel();
                        trail.push_back("level lost");
                    }
                }
                ++levelTurn;
                break;
            }
            case kOnPause:
                press(toMenu || pauseTurn % 3 == 2 ? kPauseMenuX : kPauseContinueX,
                      toMenu || pauseTurn % 3 == 2 ? kPauseMenuY : kPauseContinueY);
                ++pauseTurn;
                break;
            case kOnResults:
                if (LevelResultShown()) {
                    const auto box = PopUp(PopUp("WIN") ? "WIN" : "LOSE");
                    const auto button = BoxButton(box);
                    if (PopUp("WIN") || !button) {
                        press(kContinueX, kContinueY);
                    } else {
                        const VR50::TVec2 at = FreePointOn(button, nullptr);
                        press(int(at.x), int(at.y));
                    }
                }
                break;
            case kOnLoading:
                // The dialog's waits run on its own logic: five ticks a frame keep them short.
                KGameLogic::getDefault()->setSpeed(5.0f);
                break;
            default: {
                // A box the random input opened (a note, a question, the credits, the score
                // form): its OK or No, its Cancel, Escape, Return in turn.
                static const int kBoxButtons[][2] = {{362 + 150, 502 + 38}, {520 + 71, 530 + 18}};
                const int turn = otherTurn++ % 4;
                if (turn < 2) {
                    press(kBoxButtons[turn][0], kBoxButtons[turn][1]);
                    break;
                }
                key(turn == 2 ? 27 : 13);
                break;
            }
        }
    };

    game_.update = [&](float elapsed) {
        game::onAppUpdate(elapsed);
        clock += elapsed * 1000.0f;
    };
    RunGame([&](int frame) {
        if (frame < 12) {
            if (frame == 10) GainFocus();
            return true;
        }
        // CI's run goes on past its events until it has come back to a shop from a level, with
        // the hands at rest and the steering alone: a seed's bursts can undo every shop's pass
        // halfway (a pot dragged off its cell), and how far the hands get follows the machine's
        // pace, as the screens' animations run on the wall clock.
        const bool backFromLevel =
            shopsFromLevel[kByMenu] + shopsFromLevel[kByRetry] + shopsFromLevel[kByNext] > 0;
        const bool handsAtRest = ciRun && given >= events && !backFromLevel;
        if (!fault.empty() ||
            (given >= events && (!ciRun || backFromLevel || finishSteps > kFinishSteps))) {
            // The screen the hands left, for a look (under VR50_SCREENSHOT_DIR).
            Shoot("random_run_seed" + std::to_string(seed) + "_" + kScreenNames[screen]);
            return false;
        }
        screen = CurrentScreen();
        // Continue's refusal is looked at on the frame it comes up: later hands may turn the tab.
        const std::string refusal = refusals.frame(screen);
        if (!refusal.empty()) fail(refusal);
        if (screen != last) {
            trail.push_back(std::string("[") + kScreenNames[screen] + " " +
                            game::topModalName().c_str() + "]");
            if (trace) std::printf("%s\n", trail.back().c_str());
            if (screen == kOnShop && last != kOnShop) {
                pass = ShopPass();
                watch.reset();
                if (levelSinceShop) {
                    ++shopsFromLevel[way];
                    trail.push_back(std::string("the shop again by ") + kWayNames[way]);
                    if (trace) std::printf("%s\n", trail.back().c_str());
                }
                levelSinceShop = false;
            }
            if (screen == kOnLevel && !levelSinceShop) {
                // A level begun: the way it will be left for the shop again.
                levelSinceShop = true;
                way = WayBack(wayTurn++ % kWayCount);
                if (way == kByMenu) {
                    toMenu = true;
                    toMenuSteps = 0;
                }
                trail.push_back(std::string("back to the shop by ") + kWayNames[way]);
            }
            if (screen == kOnMenu && toMenu) {
                toMenu = false;
                ++menuTrips;
            }
            // Only a won level moves the map's choice on: the menu and the retry come back.
            if (screen == kOnResults && last == kOnLevel && PopUp("WIN")) {
                level = level == 3 ? 4 : 3;
            }
            last = screen;
            sinceScreen = 0;
            leaveAct = nullptr;
            if (screen == kOnChooser) ++chooserVisits;
            loadingSince = std::chrono::steady_clock::now();
            // The shop, where a player's hands do the most, gets the longest bursts.
            burstLeft = screen == kOnLoading || handsAtRest ? 0
                        : screen == kOnOther                ? 1 + player.pick(5)
                        : screen == kOnShop                 ? 40 + player.pick(80)
                                                            : 5 + player.pick(20);
        }
        if (toMenu && toMenuSteps > kStuckSteps) {
            fail("no way back to the main menu");
            return true;
        }
        if (sinceScreen > kStuckSteps ||
            (screen == kOnLoading &&
             std::chrono::steady_clock::now() - loadingSince > test_support::kHangLimit)) {
            fail("the screen answers none of its buttons");
            return true;
        }
        while (trail.size() > 60) trail.pop_front();
        // The events of the gesture under way, each at its time.
        if (!pending.empty()) {
            if (clock < due) return true;
            const Event e = pending.front();
            pending.pop_front();
            post(e);
            if (!e.text.empty()) trail.push_back(e.text);
            ++given;
            ++perScreen[screen];
            if (!pending.empty()) due = clock + float(pending.front().delay);
            return true;
        }
        // The quit box's yes would end the program: the player says no to it.
        if (burstLeft > 0 && !handsAtRest && screen != kOnLoading && screen != kOnQuitBox) {
            const std::vector<Event> gesture = player.gesture();
            pending.assign(gesture.begin(), gesture.end());
            due = clock + float(pending.front().delay);
            if (--burstLeft == 0) checkAt = frame;
            return true;
        }
        // The burst is over: the checks, a few frames after its last event was taken.
        if (checkAt > 0) {
            if (frame < checkAt + 3) return true;
            checkAt = 0;
            ++bursts;
            ++checks;
            if (screen == kOnShop) {
                // The shop as the hands left it, for a look (under VR50_SCREENSHOT_DIR).
                Shoot("random_run_seed" + std::to_string(seed) + "_shop_last_burst");
                const std::shared_ptr<KGameEditorUser> shop = RunningShop(FindGameMain());
                const std::string shopFault = watch.check(shop);
                if (!shopFault.empty()) fail(shopFault);
            }
            // Now and then the way back to the menu is taken from where the hands left off.
            if (!toMenu && screen != kOnMenu && player.pick(screen == kOnShop ? 25 : 8) == 0) {
                toMenu = true;
                toMenuSteps = 0;
                trail.push_back("to the menu");
            }
            steerAt = frame;
            return true;
        }
        if (frame - steerAt >= 10) {
            steerAt = frame;
            // The loader's wall time is not the screen's: its frames count toward no step limit.
            if (screen != kOnLoading) {
                ++sinceScreen;
                if (toMenu) ++toMenuSteps;
            }
            if (handsAtRest) ++finishSteps;
            steer();
            if (trace && screen == kOnShop) {
                const auto shop = RunningShop(FindGameMain());
                const auto tutorial = KTutorial::getInstance();
                std::string slots;
                for (const auto& list :
                     shop ? editor_view::TabSlots(*shop) : std::vector<editor_view::Slots>()) {
                    for (const auto& slot : list) {
                        if (slot->isMustPlace()) {
                            slots += " slot(state " + std::to_string(slot->getState()) + " left " +
                                     std::to_string(slot->getRemainingCount()) + " vis " +
                                     std::to_string(slot->isVisible()) + ")";
                        }
                    }
                }
                std::printf(
                    "  shop step: %s active %d held %d placed %d confirm %d placeall %d "
                    "tab %d edit %d%s trail %s\n",
                    tutorial ? tutorial->getState().c_str() : "-",
                    shop && shop->getStage()->isTutorialActive(),
                    shop && editor_view::HeldObject(*shop) ? 1 : 0,
                    shop && shop->areAllPotsPlaced() ? 1 : 0, PopUp("CONFIRM") ? 1 : 0,
                    PopUp(KGameEditorUser::kPlaceAllPopUp) ? 1 : 0,
                    shop ? editor_view::CurrentTab(*shop) : -1,
                    shop && editor_view::EditEnabled(*shop), slots.c_str(), trail.back().c_str());
            }
            // Another short burst once the screen has had its steering.
            if (handsAtRest) return true;
            if (screen == kOnShop && player.pick(2) == 0) {
                burstLeft = 10 + player.pick(30);
            } else if (screen != kOnShop && screen != kOnLoading && player.pick(4) == 0) {
                burstLeft = 1 + player.pick(6);
            }
        }
        return true;
    });
    std::printf(
        "random input run: seed %u, %d events given in %d bursts, %d checks, %d trips "
        "to the menu, %d held by a lesson, %d steering steps with the hands at rest; the shop "
        "reached again from a level by %s %d, %s %d, %s %d\n",
        seed, given, bursts, checks, menuTrips, lessonHolds, finishSteps, kWayNames[kByMenu],
        shopsFromLevel[kByMenu], kWayNames[kByRetry], shopsFromLevel[kByRetry], kWayNames[kByNext],
        shopsFromLevel[kByNext]);
    for (int s = 0; s < kScreenCount; ++s) {
        std::printf("  %-12s %d events\n", kScreenNames[s], perScreen[s]);
    }
    EXPECT_TRUE(fault.empty());
    EXPECT_GE(given, events) << "the game ended before the run's events were given";
    if (ciRun) {
        EXPECT_GE(shopsFromLevel[kByMenu] + shopsFromLevel[kByRetry] + shopsFromLevel[kByNext], 1)
            << "the run never came back to a shop from a level, not even steered with the hands at "
               "rest";
    }
}

}  // namespace

namespace {

// The case a fresh seed found: Continue refused (the gift of level 3 waits on the Pots tab once
// its lesson is skipped),
// the hands turned to the Upgrades tab with the refusal still open, then paused and went back to
// the shop. The refusal is the same one, and the hands turned the tab themselves: the watch looks
// at a refusal once, as it comes up, and not again after the pause menu.
TEST_F(RandomInputRun, ARefusalStillOpenAfterThePauseMenuIsNotANewOne) {
    enum Phase { kToShop, kRefused, kTurned, kPaused, kBack, kDone };
    int phase = kToShop, at = 0, back = 0;
    RefusalWatch watch;
    std::vector<std::string> faults;
    bool openAfterPause = false;
    int tabAfterPause = -1;
    RunGame([&](int n) {
        if (PlayedLongerThan(300000)) return false;
        StartWithGarden(n, 3, level_player::kGardenWithLevelTwosPotForTwo);
        if (n < 30) return true;
        const std::string fault = watch.frame(CurrentScreen());
        if (!fault.empty()) faults.push_back(fault);
        if (route_.Waiting() || n < at + 8) return true;
        at = n;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        switch (phase) {
            case kToShop: {
                // The lesson skipped before the gift was placed: its slot waits on the Pots tab.
                if (!SkipToFreeShop()) return true;
                EXPECT_FALSE(shop->areAllPotsPlaced()) << "the gift waits in the shop";
                const auto cont = shop->getContinueButton();
                const VR50::TVec2 point = FreePointOn(cont, main);
                PressAct("the shop's Continue", int(point.x), int(point.y),
                         [] { return PopUp(KGameEditorUser::kPlaceAllPopUp) != nullptr; });
                phase = kRefused;
                return true;
            }
            case kRefused: {
                const auto tab = editor_view::TabButtons(*shop)[KGameEditorUser::kUpgradeTab];
                const VR50::TVec2 p = tab->getWorldPosition();
                const std::shared_ptr<KGameEditorUser> held = shop;
                PressAct("the Upgrades tab", int(p.x), int(p.y), [held] {
                    return editor_view::CurrentTab(*held) == KGameEditorUser::kUpgradeTab;
                });
                phase = kTurned;
                return true;
            }
            case kTurned:
                EXPECT_NE(PopUp(KGameEditorUser::kPlaceAllPopUp), nullptr)
                    << "the refusal stays open while the tab turns";
                PressAct("Pause", kPauseX, kPauseY, TopIs("pausemenu"));
                phase = kPaused;
                return true;
            case kPaused:
                PressAct("the pause menu's Continue", kPauseContinueX, kPauseContinueY,
                         TopIs("game"));
                phase = kBack;
                return true;
            case kBack:
                openAfterPause = PopUp(KGameEditorUser::kPlaceAllPopUp) != nullptr;
                tabAfterPause = shop ? editor_view::CurrentTab(*shop) : -1;
                if (++back < 3) return true;
                phase = kDone;
                return false;
            default:
                return false;
        }
    });
    EXPECT_EQ(phase, kDone) << route_.Report();
    EXPECT_TRUE(openAfterPause) << "the case: the refusal is still open after the pause menu";
    EXPECT_EQ(tabAfterPause, KGameEditorUser::kUpgradeTab);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The case a fresh seed found in level 3's shop: the bought lantern lifted, carried off and sent
// home with Escape is hidden while its picture flies back, and its hit test still reads where it
// was last drawn, in the hand: no press finds it then, and none is taken. The watch waits for the
// flight as for a held object; once landed, the lantern shows where a press lifts it.
TEST_F(RandomInputRun, ALanternFlyingHomeIsLookedAtOnceItHasLanded) {
    enum Phase { kToShop, kAsked, kBought, kCarry, kSent, kFlying, kDone };
    int phase = kToShop, at = 0, waited = 0;
    ShopWatch watch;
    std::vector<std::string> faults;
    std::shared_ptr<KMapObject> lantern;
    bool flew = false, liftable = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(300000)) return false;
        StartWithGarden(n, 3, level_player::kGardenWithLevelTwosPotForTwo);
        if (n < 30) return true;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        // Every frame of the flight is looked at.
        if (phase == kFlying && shop) {
            const std::string fault = watch.check(shop);
            if (!fault.empty()) faults.push_back(fault);
            if (shop->findChild(KGameEditorUser::kFlyingName, 2)) {
                flew = true;
                return true;
            }
            if (++waited < 5) return true;
            VR50::TVec2 point;
            liftable = level_player::ClickPoint(lantern, &point) &&
                       KGameEditor::objectAt(shop->getMap(), int(point.x), int(point.y)) == lantern;
            phase = kDone;
            return false;
        }
        if (route_.Waiting() || n < at + 8) return true;
        at = n;
        switch (phase) {
            case kToShop: {
                if (!SkipToFreeShop()) return true;
                // The lantern bought as its slot's press buys it; the question is answered below.
                std::shared_ptr<KButtonEditSet> slot;
                for (const auto& list : editor_view::TabSlots(*shop)) {
                    for (const auto& each : list) {
                        const auto upgrade = each->getUpgrade().lock();
                        if (upgrade && upgrade->name == "dec_light") slot = each;
                    }
                }
                if (!slot) {
                    ADD_FAILURE() << "no lantern on the shelf";
                    return false;
                }
                shop->getStage()->getGameData()->getEconomy()->spend(-(slot->getPrice() + 100));
                shop->onShopSlotPressed(slot, slot->getUpgrade().lock());
                phase = kAsked;
                return true;
            }
            case kAsked:
                if (!PopUp("CONFIRM")) return true;
                AnswerOkAct();
                phase = kBought;
                return true;
            case kBought: {
                for (const auto& object : shop->getMap()->getAllObjects()) {
                    if (object->getName() == "dec_light" && object->isSavedInMapFile()) {
                        lantern = object;
                    }
                }
                if (!lantern) return true;
                shop->selectTab(KGameEditorUser::kPotTab);
                VR50::TVec2 point;
                if (!level_player::ClickPoint(lantern, &point)) return true;
                const std::shared_ptr<KGameEditorUser> held = shop;
                const std::shared_ptr<KMapObject> object = lantern;
                PressAct("the lantern", int(point.x), int(point.y),
                         [held, object] { return editor_view::HeldObject(*held) == object; });
                phase = kCarry;
                return true;
            }
            case kCarry: {
                // Carried far from its place and drawn there in the hand.
                const std::shared_ptr<KGameEditorUser> held = shop;
                const std::shared_ptr<KMapObject> object = lantern;
                Act(
                    "the lantern carried off",
                    [] { route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, 300, 500); },
                    [held, object] {
                        return editor_view::HeldObject(*held) == object &&
                               object->getPosition().x <= 400;
                    });
                phase = kSent;
                return true;
            }
            case kSent: {
                const std::shared_ptr<KGameEditorUser> held = shop;
                const std::shared_ptr<KMapObject> object = lantern;
                Act(
                    "Escape sends the lantern home",
                    [] {
                        route_hands::PostEvent(VR50::kEventKeyDown, 27, 0, 0, 0);
                        route_hands::PostEvent(VR50::kEventChar, 27, 0, 0, 0);
                        route_hands::PostEvent(VR50::kEventKeyUp, 27, 0, 0, 0);
                    },
                    [held, object] { return editor_view::HeldObject(*held) != object; });
                phase = kFlying;
                return true;
            }
            default:
                return false;
        }
    });
    EXPECT_EQ(phase, kDone) << route_.Report();
    EXPECT_TRUE(flew) << "the case: the lantern flew home";
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    EXPECT_TRUE(liftable) << "landed, the lantern shows where a press lifts it";
}

}  // namespace
