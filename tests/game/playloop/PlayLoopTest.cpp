// Level 1 of the backyard played through with mouse clicks only, from the main menu's Play to
// the win dialog: first its lesson, followed as a new player follows it, then free play; the same
// run recorded by the game's input recorder replays to the same end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/KTokenPlant.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/hud/HudView.h"
#include "game/hud/KHud.h"
#include "game/hud/KPopUpScore.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KRequest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/sprite/SpriteFactory.h"

namespace play_loop {

using namespace game_run;
using level_player::Carries;
using VR50::TVec2;

// The game started through its own callbacks with the built asset tree, and a player who clicks
// through level 1 like a person would: each step waits until the gardener stands idle and the
// object it needs is ready, then clicks it.
class PlayLoopTest : public ReplayRun {
protected:
    void ReplaysToTheSameEnd(const std::string& name);
};

std::shared_ptr<KMapObject> FindObject(const std::shared_ptr<KStage>& stage, int type) {
    const auto map = stage ? stage->getMap() : nullptr;
    return map ? map->findObject(type, -1) : nullptr;
}

// A point of the object that takes the click: the middle of the points its hit test accepts.
bool ClickPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) {
    const TVec2 at = object->getWorldPosition();
    long sx = 0, sy = 0, count = 0;
    for (int y = int(at.y) - 150; y <= int(at.y) + 150; y += 4) {
        for (int x = int(at.x) - 150; x <= int(at.x) + 150; x += 4) {
            if (object->hitTest(x, y)) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    }
    if (count == 0) return false;
    *point = TVec2(float(sx / count), float(sy / count));
    return object->hitTest(int(point->x), int(point->y));
}

int PlantsInHands(const std::shared_ptr<KPlayerMaren>& maren) {
    int plants = 0;
    for (int h = 0; h < 2; ++h) {
        const auto item = maren->getHand(h);
        plants += item && item->getType() == kItemPlant ? 1 : 0;
    }
    return plants;
}

// One click of the player, chosen from what the garden shows while the gardener stands idle:
// a landed token first, a harvest to deliver, a plant's request, then the next pot to sow.
// Answers false when nothing is to be done yet.
// A quick player (fillHands) picks a second ripe plant before walking to the basket.
bool NextClick(const std::shared_ptr<KStage>& stage, TVec2* point, std::string* what,
               std::shared_ptr<KPot>* picked = nullptr, bool fillHands = false) {
    const auto maren = Gardener(stage);
    const auto map = stage->getMap();
    bool ripe = false;
    for (const auto& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        const auto plant = pot ? pot->getPlant() : nullptr;
        ripe = ripe || (plant && plant->getState() == KPlant::stDone);
    }
    const bool handFree = !maren->getHand(0) || !maren->getHand(1);
    for (const auto& object : map->getAllObjects()) {
        const auto token = std::dynamic_pointer_cast<KTokenPlant>(object);
        if (token && token->isLanded() && !token->isClicked() && ClickPoint(token, point)) {
            *what = "token";
            return true;
        }
    }
    if (Carries(maren, kItemPlant) && !(fillHands && ripe && handFree)) {
        *what = "basket";
        return ClickPoint(FindObject(stage, kItemPlantDispenser), point);
    }
    std::shared_ptr<KPot> empty;
    std::shared_ptr<KPot> ready;
    for (const auto& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        if (!pot) continue;
        const auto plant = pot->getPlant();
        if (plant && plant->getState() == KPlant::stDone) {
            *what = "harvest";
            if (picked) *picked = pot;
            return ClickPoint(pot, point);
        }
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (request && request->type == KPlant::kWater) {
            *what = Carries(maren, kItemWater) ? "care" : "water";
            return ClickPoint(Carries(maren, kItemWater) ? std::shared_ptr<KMapObject>(pot)
                                                         : FindObject(stage, kItemWater),
                              point);
        }
        if (request && request->type == KPlant::kHarvest) {
            *what = "harvest request";
            return ClickPoint(pot, point);
        }
        // The pot for two plants first: after the lesson one customer still wants two grapes.
        if (pot->getState() == KPot::stEmpty &&
            (!empty || pot->getCapacity() > empty->getCapacity())) {
            empty = pot;
        }
        if (pot->getState() == KPot::stSoilReady && !ready) ready = pot;
    }
    if (ready) {
        *what = Carries(maren, kItemSeedBag) ? "sow" : "seeds";
        return ClickPoint(Carries(maren, kItemSeedBag) ? std::shared_ptr<KMapObject>(ready)
                                                       : FindObject(stage, kItemSeedBag),
                          point);
    }
    if (empty) {
        *what = Carries(maren, kItemSoil) ? "soil pot" : "soil";
        return ClickPoint(Carries(maren, kItemSoil) ? std::shared_ptr<KMapObject>(empty)
                                                    : FindObject(stage, kItemSoil),
                          point);
    }
    return false;
}

// What a run of level 1 came to, read when the win dialog has come to rest.
struct RunEnd {
    bool won = false;
    int score = -1;
    int deliveries = -1;
    int tokens = -1;

    std::string text() const {
        std::ostringstream out;
        out << "won " << won << "\nscore " << score << "\ndeliveries " << deliveries << "\ntokens "
            << tokens << "\n";
        return out.str();
    }
};

RunEnd ReadEnd(const std::shared_ptr<KStage>& stage) {
    RunEnd end;
    end.won = stage && stage->isLevelWon();
    if (!stage) return end;
    end.score = stage->getGameData()->getScore();
    end.deliveries = stage->getGameData()->getTotalHarvest(0);
    end.tokens = stage->getGameData()->getLevelTokens();
    return end;
}

// A stuck run's way out, in the game's own time (PlayedLongerThan): a busy machine's few, long
// frames bring a slow run no nearer it.
constexpr Uint32 kPlayLimitMs = 180000;
// The level runs three times as fast as the wall clock: the logic still steps tick by tick.
constexpr float kSpeed = 3.0f;

// The scripted player: Play, the intro's "Start!", then a click whenever the gardener stands
// idle and the garden needs one, until the win dialog rests. It watches the loop as it goes:
// each basket delivery and when it was counted, and where the collected tokens flew.
TEST_F(PlayLoopTest, ClicksThroughLevelOneToTheWin) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    int started = 0;
    int at = 0;
    RunEnd end;
    std::vector<std::string> clicks;
    std::string saved;
    // Deliveries: the logic time the harvest left her hands, and when the basket counted it.
    std::vector<int> dropped, counted;
    int plantsHeld = 0;
    int lastCount = 0;
    // Collected tokens fly on the stage itself; one kept past its removal from there shows
    // where its flight ended.
    std::set<std::shared_ptr<KTokenPlant>> tokens;
    std::vector<TVec2> flightEnds;
    // Pick-ups per pot: the pot of the last harvest click gets the next carried plant.
    std::shared_ptr<KPot> harvesting;
    std::map<std::shared_ptr<KPot>, int> pickUps;
    MenuToLevel toLevel;
    lesson::Follower lessonPlayer("loop_lesson");
    RunGame([&](int n) {
        const bool late = PlayedLongerThan(kPlayLimitMs);
        if (!toLevel.step(n) || late) return !late;
        const auto stage = RunningStage();
        if (started == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            Shoot("loop_intro");
            StartFromTheIntro();
            started = at = n;
            return true;
        }
        if (!stage) return true;
        if (PopUpAt("WIN", kDialogX, kDialogY)) {
            end = ReadEnd(stage);
            Shoot("loop_win");
            if (update) {
                KGameInput::getInstance()->saveRecord();
                VR50::TFile file;
                if (file.Open("user:record1.txt", 0)) {
                    saved.resize(size_t(file.Length()));
                    if (!saved.empty()) saved.resize(size_t(file.Read(&saved[0], file.Length())));
                }
            }
            return false;
        }
        if (PopUpAt("LOSE", kDialogX, kDialogY)) return false;
        KGameLogic::getDefault()->setSpeed(kSpeed);
        const int now = KGameLogic::getDefault()->getLogicTime();
        const auto maren = Gardener(stage);
        if (!maren) return true;
        // Each plant that left her hands is one delivery, each one taken up one pick-up (the
        // lesson has her carry two at once).
        const int plants = PlantsInHands(maren);
        for (int i = plants; i < plantsHeld; ++i) dropped.push_back(now);
        if (plants > plantsHeld && harvesting) {
            if (pickUps.empty()) Shoot("loop_pickup");
            if (harvesting->getCapacity() == 2 && pickUps.count(harvesting) == 0) {
                Shoot("loop_pickup_pair");
            }
            pickUps[harvesting] += plants - plantsHeld;
        }
        plantsHeld = plants;
        const int count = stage->getGameData()->getTotalHarvest(0);
        for (; lastCount < count; ++lastCount) counted.push_back(now);
        std::set<std::shared_ptr<KTokenPlant>> flying;
        for (const auto& child : *stage->getChildren()) {
            if (const auto token = std::dynamic_pointer_cast<KTokenPlant>(child.second)) {
                flying.insert(token);
            }
        }
        for (auto it = tokens.begin(); it != tokens.end();) {
            if (flying.count(*it) != 0) {
                ++it;
                continue;
            }
            flightEnds.push_back((*it)->getPosition());
            it = tokens.erase(it);
        }
        tokens.insert(flying.begin(), flying.end());
        // A new player: the lesson first, as it shows itself.
        if (lessonPlayer.Step(
                n, stage, [](int x, int y) { PlayerHands(x, y); },
                [](const std::string& name) { Shoot(name); })) {
            at = n;
            return true;
        }
        // Free play waits for the lesson, which shows itself a second of play after the intro:
        // a fast machine's first frames come well before that, and a pot readied then would pass
        // the lesson's soil step before it is shown.
        if (lessonPlayer.walked.empty()) return true;
        const bool idle = maren->getActionState() == KPlayerMaren::kIdle &&
                          (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
        if (n < at + 10 || !idle) return true;
        TVec2 point;
        std::string what;
        std::shared_ptr<KPot> picked;
        if (!NextClick(stage, &point, &what, &picked)) return true;
        if (picked) harvesting = picked;
        if (what == "basket" && clicks.back() != "basket") Shoot("loop_basket");
        if (what == "harvest" && std::count(clicks.begin(), clicks.end(), "harvest") == 0) {
            Shoot("loop_ripe");
        }
        if (what == "care" && std::count(clicks.begin(), clicks.end(), "care") == 0) {
            Shoot("loop_request");
        }
        if (what == "sow" && std::count(clicks.begin(), clicks.end(), "sow") == 0) {
            Shoot("loop_soil_seed");
        }
        clicks.push_back(what);
        PlayerHands(int(point.x), int(point.y));
        at = n;
        return true;
    });
    ASSERT_TRUE(end.won) << "no win within the time limit; clicks: " << clicks.size();
    EXPECT_GE(end.score, 300) << "the level's goal";
    EXPECT_GE(end.deliveries, 4) << "the three customers want 1 + 1 + 2 grapes";
    EXPECT_GE(end.tokens, 4) << "every harvested plant drops its relax token";
    for (const char* step : {"soil", "soil pot", "seeds", "sow", "water", "care", "harvest request",
                             "harvest", "basket"}) {
        EXPECT_NE(std::find(clicks.begin(), clicks.end(), step), clicks.end()) << step;
    }
    // Each delivery is counted 1.5 s after it left her hands (within the frames seen).
    ASSERT_EQ(dropped.size(), counted.size());
    for (size_t i = 0; i < dropped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(counted[i] - dropped[i], 1500 - 5 * 16 * int(kSpeed));
        EXPECT_LE(counted[i] - dropped[i], 1500 + 5 * 16 * int(kSpeed));
    }
    EXPECT_FALSE(flightEnds.empty());
    for (const TVec2& p : flightEnds) {
        EXPECT_LT(std::hypot(p.x - KTokenPlant::kHudX, p.y - KTokenPlant::kHudY), 0.5f)
            << "collected tokens fly to the token display";
    }
    EXPECT_EQ(lessonPlayer.walked, lesson::LevelOneSteps())
        << "the lesson came first, step by step";
    if (update) {
        ASSERT_FALSE(saved.empty());
        std::ofstream(std::string(VR50_TEST_DIR) + "/record1.txt", std::ios::binary) << saved;
        std::ofstream(std::string(VR50_TEST_DIR) + "/record1_expected.txt") << end.text();
    }
}

// A committed record replays level 1 tick for tick on the logic alone: with the replay flag on,
// the level alone leads through the whole lesson to the same score, deliveries and tokens and
// the same win.
void PlayLoopTest::ReplaysToTheSameEnd(const std::string& name) {
    std::vector<std::string> walked;
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/" + name + ".txt";
    replay.level = 1;
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const std::string state = tutorial->getState().c_str();
        if (tutorial->isActive() && (walked.empty() || walked.back() != state)) {
            walked.push_back(state);
        }
        return LevelResultShown() ? ReadEnd(stage).text() : std::string();
    };
    EXPECT_EQ(Replay(replay), ReadText(std::string(VR50_TEST_DIR) + "/" + name + "_expected.txt"));
    EXPECT_EQ(walked, lesson::LevelOneSteps()) << "the recorded player took the whole lesson";
}

TEST_F(PlayLoopTest, TheRecordReplaysToTheSameEnd) {
    ReplaysToTheSameEnd("record1");
}

TEST_F(PlayLoopTest, TheQuickPlayersRecordReplaysToTheSameEnd) {
    ReplaysToTheSameEnd("record2");
}

// A quick player: clicks what the garden needs next as soon as the click before it has been
// taken up, without waiting for the gardener to stand idle, and fills both hands before the
// basket. Deliveries follow each other within seconds, while the earlier ones are still on their
// way to the papers; every customer is still served and the level won. With
// VR50_UPDATE_REFERENCES set, the run is recorded as record2; it runs only then.
TEST_F(PlayLoopTest, AQuickPlayerWinsLevelOne) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    // The live quick player spends minutes of wall time on its per-frame look-ups; CI replays
    // its record instead (TheQuickPlayersRecordReplaysToTheSameEnd), which reaches the same end.
    if (!update) GTEST_SKIP() << "records record2 with VR50_UPDATE_REFERENCES set";
    int started = 0, at = 0;
    RunEnd end;
    std::vector<std::string> clicks;
    std::string saved;
    std::string lastClick;
    MenuToLevel toLevel;
    // The most plants she held at once.
    int mostPlantsHeld = 0;
    lesson::Follower lessonPlayer("quick_lesson");
    RunGame([&](int n) {
        const bool late = PlayedLongerThan(kPlayLimitMs);
        if (!toLevel.step(n) || late) return !late;
        const auto stage = RunningStage();
        if (started == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            StartFromTheIntro();
            started = at = n;
            return true;
        }
        if (!stage) return true;
        if (PopUpAt("WIN", kDialogX, kDialogY)) {
            end = ReadEnd(stage);
            if (update) {
                KGameInput::getInstance()->saveRecord();
                VR50::TFile file;
                if (file.Open("user:record1.txt", 0)) {
                    saved.resize(size_t(file.Length()));
                    if (!saved.empty()) saved.resize(size_t(file.Read(&saved[0], file.Length())));
                }
            }
            return false;
        }
        if (PopUpAt("LOSE", kDialogX, kDialogY)) return false;
        KGameLogic::getDefault()->setSpeed(kSpeed);
        const auto maren = Gardener(stage);
        if (!maren) return true;
        mostPlantsHeld = std::max(mostPlantsHeld, PlantsInHands(maren));
        if (lessonPlayer.Step(
                n, stage, [](int x, int y) { PlayerHands(x, y); }, [](const std::string&) {})) {
            at = n;
            return true;
        }
        // A click is taken up once it runs: at most the running action is queued.
        const int queued = maren->getActionsQueue() ? maren->getActionsQueue()->size() : 0;
        if (n < at + 6 || queued > 1) return true;
        TVec2 point;
        std::string what;
        std::shared_ptr<KPot> picked;
        if (!NextClick(stage, &point, &what, &picked, true)) return true;
        // The same object again only once the gardener has done with it.
        const std::string click =
            what + " " + std::to_string(int(point.x)) + "," + std::to_string(int(point.y));
        if (click == lastClick && queued > 0) return true;
        lastClick = click;
        clicks.push_back(what);
        PlayerHands(int(point.x), int(point.y));
        at = n;
        return true;
    });
    ASSERT_TRUE(end.won) << "no win within the time limit; clicks: " << clicks.size();
    EXPECT_GE(end.score, 300);
    EXPECT_GE(end.deliveries, 4) << "the three customers want 1 + 1 + 2 grapes";
    EXPECT_EQ(mostPlantsHeld, 2) << "both hands full on the way to the basket";
    if (update) {
        ASSERT_FALSE(saved.empty());
        std::ofstream(std::string(VR50_TEST_DIR) + "/record2.txt", std::ios::binary) << saved;
        std::ofstream(std::string(VR50_TEST_DIR) + "/record2_expected.txt") << end.text();
    }
}

// The game's Pause button while the first customer's paper slides to its slot: under the pause
// screen the papers stand still, on the screen as in the entity tree, and Continue lets the
// paper go on to its slot.
TEST_F(PlayLoopTest, ThePauseScreenHoldsTheGoalPapersStill) {
    constexpr int kPauseX = 726 + 71, kPauseY = 12 + 17;
    constexpr int kContinueX = 512, kContinueY = 453;
    constexpr int kPausedFrames = 40;
    // The papers' corner of the screen: the slots 0 to 3 and the queue.
    const auto papersArea = [] {
        const std::vector<uint32_t> frame = ReadFrame().argb;
        std::vector<uint32_t> area;
        for (int y = 0; y < 130 && frame.size() == size_t(kWidth * kHeight); ++y) {
            area.insert(area.end(), frame.begin() + y * kWidth, frame.begin() + y * kWidth + 480);
        }
        return area;
    };
    // The papers as the tree draws them: in the slots, then in the queue's picture.
    const auto positions = [](const std::shared_ptr<KStage>& stage) {
        std::vector<TVec2> at;
        for (int slot = 0; slot < KHud::kGoalSlots; ++slot) {
            if (const auto paper = hud_view::SlotPaper(stage, slot)) {
                at.push_back(paper->getPosition());
            }
        }
        for (const auto& queued : hud_view::QueuePapers(stage)) at.push_back(queued->getPosition());
        return at;
    };
    int started = 0, arrived = 0, pausedAt = 0, resumedAt = 0;
    std::vector<TVec2> held;
    std::vector<uint32_t> heldArea;
    int stillFrames = 0;
    bool movedOn = false, pausing = false;
    TVec2 endedAt;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        const bool late = PlayedLongerThan(kPlayLimitMs);
        if (!toLevel.step(n) || late) return !late;
        if (started == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            StartFromTheIntro();
            started = n;
            return true;
        }
        const auto stage = RunningStage();
        EndLesson();
        if (!stage || !stage->getHud()) return true;
        const auto first = hud_view::SlotPaper(stage, 0);
        if (arrived == 0) {
            if (first) arrived = n;
            return true;
        }
        if (pausedAt == 0) {
            if (n < arrived + 6) return true;
            if (!pausing) {
                PressAct("Pause", kPauseX, kPauseY, TopIs("pausemenu"));
                pausing = true;
            }
            // Counted from the frame the pause screen is there.
            if (!route_.Waiting()) pausedAt = n;
            return true;
        }
        if (resumedAt == 0) {
            // The pause screen has a few frames to open; then every frame must be the same.
            if (n < pausedAt + 5) return true;
            if (n == pausedAt + 5) {
                held = positions(stage);
                heldArea = papersArea();
                Shoot("pause_papers");
                return true;
            }
            if (positions(stage) == held && papersArea() == heldArea) ++stillFrames;
            if (n < pausedAt + 5 + kPausedFrames) return true;
            PressAct("the pause screen's Continue", kContinueX, kContinueY, TopIs("game"));
            resumedAt = n;
            return true;
        }
        movedOn = movedOn || positions(stage) != held;
        endedAt = first ? first->getPosition() : TVec2();
        return first && endedAt != GetSpecPosition("goalpaper0");
    });
    ASSERT_GT(pausedAt, 0) << "the first customer did not arrive";
    ASSERT_GT(resumedAt, 0);
    EXPECT_EQ(held.size(), 3u) << "one paper in its slot and two in the queue";
    EXPECT_NE(held.front(), GetSpecPosition("goalpaper0")) << "paused on its way";
    EXPECT_EQ(stillFrames, kPausedFrames);
    EXPECT_TRUE(movedOn);
    EXPECT_EQ(endedAt, GetSpecPosition("goalpaper0"));
}

// From the intro to the first score of a care action: the intro shows, Play starts the level,
// and the first answered request (the water) scores with its pop-up at the plant.
TEST_F(PlayLoopTest, TheIntroLeadsToTheFirstCareScore) {
    // The texts of the score pop-ups over the garden, each counted once, in the order they came.
    // A pop-up is new when the last look did not see it: a new one may take a gone one's address.
    std::vector<std::string> popUps;
    std::set<const KEntityDisplay*> seenPopUps;
    const auto notePopUps = [&](const std::shared_ptr<KStage>& stage) {
        std::set<const KEntityDisplay*> present;
        for (const auto& child : *stage->getChildren()) {
            const auto popUp = std::dynamic_pointer_cast<KPopUpScore>(child.second);
            if (!popUp || !popUp->getText()) continue;
            present.insert(popUp.get());
            if (seenPopUps.count(popUp.get()) == 0) {
                popUps.push_back(popUp->getText()->getText().c_str());
            }
        }
        seenPopUps = std::move(present);
    };
    bool intro = false;
    int started = 0, at = 0;
    int scoreBeforeCare = -1, scoreAfterCare = -1, shotAt = 0;
    size_t popUpsBeforeCare = 0;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        const bool late = PlayedLongerThan(kPlayLimitMs);
        if (!toLevel.step(n) || late) return !late;
        const auto stage = RunningStage();
        if (started == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            intro = true;
            StartFromTheIntro();
            started = at = n;
            return true;
        }
        if (!stage) return true;
        notePopUps(stage);
        EndLesson();
        KGameLogic::getDefault()->setSpeed(kSpeed);
        // The care score's pop-up over the lawn, a little into its rise.
        if (shotAt == 0 && scoreBeforeCare >= 0 && popUps.size() > popUpsBeforeCare) {
            shotAt = n + 8;
        }
        if (n == shotAt) Shoot("loop_care_popup");
        const auto maren = Gardener(stage);
        const bool idle = maren && maren->getActionState() == KPlayerMaren::kIdle &&
                          (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
        if (n < at + 10 || !idle || (shotAt != 0 && n <= shotAt)) return true;
        if (scoreBeforeCare >= 0) {
            // The score and its pop-up come in one update, which may end after this frame's look.
            notePopUps(stage);
            if (popUps.size() == popUpsBeforeCare && n < at + 120) return true;
            scoreAfterCare = stage->getGameData()->getScore();
            return false;
        }
        TVec2 point;
        std::string what;
        if (!NextClick(stage, &point, &what)) return true;
        if (what == "care") {
            scoreBeforeCare = stage->getGameData()->getScore();
            popUpsBeforeCare = popUps.size();
        }
        PlayerHands(int(point.x), int(point.y));
        at = n;
        return true;
    });
    EXPECT_TRUE(intro);
    ASSERT_GE(scoreBeforeCare, 0) << "no water request was answered";
    EXPECT_GT(scoreAfterCare, scoreBeforeCare);
    ASSERT_GT(popUps.size(), popUpsBeforeCare);
    // The pop-up's text says what was scored: the first answer starts a chain.
    EXPECT_NE(popUps[popUpsBeforeCare].find("Chain X1"), std::string::npos)
        << popUps[popUpsBeforeCare];
}

}  // namespace play_loop
