// The gardener in the running game, read off the level's real score and token count: what she
// throws in the trash scores; a plant lost while she works on it or walks to it, and a token
// that vanished before she came, are neither served nor counted; a lost plant drops no token.
#include <lua.hpp>

#include <functional>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/KTokenPlant.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/SpriteFactory.h"

namespace {

using namespace game_run;
using VR50::TVec2;

class GardenerScoreRunTest : public GameRun {
protected:
    // RunGame drawing only the first frames and then every 16th: the logic steps tick by tick
    // whatever is drawn, and the level runs many times faster.
    void RunGameDrawingSeldom(const std::function<bool(int frame)>& step) {
        StartPlayedClock();
        int frames = 0;
        game_.draw = [&] {
            CountPlayed();
            ++frames;
            if (frames < 40 || frames % 16 == 0) game::onAppDraw();
            if (!step(frames)) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(""), 0);
    }
};

// A stuck play's way out, in the game's own time (PlayedLongerThan).
constexpr Uint32 kPlayLimitMs = 120000;

std::shared_ptr<KRequest> Request(int type, int subtype = -1) {
    return std::make_shared<KRequest>(type, subtype, 0, "", 0);
}

std::shared_ptr<KCarryingItem> Water() {
    return std::make_shared<KCarryingItem>(
        kItemWater, -1, CreateSpriteFromAsset("playermaren/carryingitems/water"), -1);
}

int TokensOnMap(const std::shared_ptr<KMap>& map) {
    int count = 0;
    for (const auto& object : map->getAllObjects()) {
        count += std::dynamic_pointer_cast<KTokenPlant>(object) != nullptr;
    }
    return count;
}

// One step of the scripted play: runs each frame until it answers true.
using Step = std::function<bool(const std::shared_ptr<KStage>&)>;

TEST_F(GardenerScoreRunTest, LostObjectsAreNotServedAndTheTrashScores) {
    std::shared_ptr<KPot> potA, potB;
    int fern = -1;  // a plant kind whose only request is water: answering it completes the plant
    int score = 0, tokens = 0, tokensOnMap = 0;
    std::shared_ptr<KTokenPlant> token;
    struct Outcome {
        int trash = -1000, lostAtWork = -1000, lostOnTheWay = -1000, vanishedToken = -1000;
        int tokensDroppedByLost = -1, waterKept = -1;
        bool sawWork = false, sawWalk = false, sawTokenWalk = false;
    } out;
    const auto idle = [](const std::shared_ptr<KPlayerMaren>& maren) {
        return maren->getActionState() == KPlayerMaren::kIdle &&
               (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
    };
    const auto scoreNow = [](const std::shared_ptr<KStage>& stage) {
        return stage->getGameData()->getScore();
    };
    // A pot ready for a seed, then sown with the fern: its water shows at once.
    const auto sowFern = [&](const std::shared_ptr<KPot>& pot) {
        if (pot->getState() == KPot::stEmpty) pot->doAction(Request(KPot::kRequestSoil));
        if (pot->getState() == KPot::stSoilReady) pot->doAction(Request(KPot::kRequestSeed, fern));
        return pot->getPlant() != nullptr;
    };
    const auto showsWater = [](const std::shared_ptr<KPot>& pot) {
        const auto plant = pot->getPlant();
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        return request && request->type == KPlant::kWater;
    };
    std::vector<Step> steps = {
        // Level 3 runs; two pots are put in and the fern joins the plant definitions.
        [&](const std::shared_ptr<KStage>& stage) {
            const auto map = stage->getMap();
            KGameLogic::getDefault()->setSpeed(30.0f);
            // A score that the losses below cannot take under 0 (the level's score stops there).
            stage->getGameData()->setScore(1000);
            KGameGlobal::getInstance()->setValue("timeTakesRequestWater", "2");
            auto fernDef = std::make_shared<sPlantData>();
            fernDef->id = "fern";
            fernDef->color = 2;
            fernDef->patience = 120000;
            fernDef->startCountHearts = 4;
            fernDef->requests.push_back(std::make_shared<KRequest>(KPlant::kWater, -1, 0, "", 0));
            stage->getPlantHandler()->addPlantDef(fernDef);
            fern = stage->getPlantHandler()->getPlantDefCount() - 1;
            const auto loader = map->getLoaderMapObjects();
            potA = std::dynamic_pointer_cast<KPot>(
                loader->createPot(TVec2(330.0f, 330.0f), VR50::str(), 0, 0));
            potB = std::dynamic_pointer_cast<KPot>(
                loader->createPot(TVec2(700.0f, 300.0f), VR50::str(), 0, 0));
            return potA && potB;
        },
        // The trash: she carries water there; both hands empty, 5 points.
        [&](const std::shared_ptr<KStage>& stage) {
            const auto maren = Gardener(stage);
            if (!idle(maren)) return false;
            score = scoreNow(stage);
            EXPECT_TRUE(maren->carryItem(Water()));
            stage->getMap()->findObject(kItemTrash, -1)->onClicked();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            const auto maren = Gardener(stage);
            if (!idle(maren) || maren->getHand(0) || maren->getHand(1)) return false;
            out.trash = scoreNow(stage) - score;
            return true;
        },
        // A fern lost while she waters it: its loss counts, her watering does not.
        [&](const std::shared_ptr<KStage>& stage) {
            if (!sowFern(potA) || !showsWater(potA)) return false;
            const auto maren = Gardener(stage);
            if (!idle(maren)) return false;
            EXPECT_TRUE(maren->carryItem(Water()));
            tokensOnMap = TokensOnMap(stage->getMap());
            tokens = stage->getGameData()->getLevelTokens();
            score = scoreNow(stage);
            potA->onClicked();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            if (Gardener(stage)->getActionState() != KPlayerMaren::kWorking) return false;
            out.sawWork = true;
            potA->blowPlantAway();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            const auto maren = Gardener(stage);
            if (!idle(maren) || potA->getPlant()) return false;
            out.lostAtWork = scoreNow(stage) - score;
            out.tokensDroppedByLost = TokensOnMap(stage->getMap()) - tokensOnMap +
                                      stage->getGameData()->getLevelTokens() - tokens;
            return true;
        },
        // A fern lost while she walks to it: nothing served on arrival.
        [&](const std::shared_ptr<KStage>& stage) {
            if (!sowFern(potB) || !showsWater(potB)) return false;
            const auto maren = Gardener(stage);
            if (!idle(maren)) return false;
            score = scoreNow(stage);
            potB->onClicked();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            if (Gardener(stage)->getActionState() != KPlayerMaren::kWalking) return false;
            out.sawWalk = true;
            potB->removePlant(true);
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            const auto maren = Gardener(stage);
            if (!idle(maren)) return false;
            out.lostOnTheWay = scoreNow(stage) - score;
            out.waterKept = maren->isCarrying(kItemWater, -1) ? 1 : 0;
            return true;
        },
        // A token that vanishes while she walks to it is not counted.
        [&](const std::shared_ptr<KStage>&) {
            if (!sowFern(potA) || !showsWater(potA)) return false;
            potA->getPlant()->dropTokens();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            for (const auto& object : stage->getMap()->getAllObjects()) {
                const auto candidate = std::dynamic_pointer_cast<KTokenPlant>(object);
                if (candidate && candidate->isLanded() && !candidate->isClicked())
                    token = candidate;
            }
            if (!token || !idle(Gardener(stage))) return false;
            tokens = stage->getGameData()->getLevelTokens();
            token->onClicked();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            if (Gardener(stage)->getActionState() != KPlayerMaren::kWalking) return false;
            out.sawTokenWalk = true;
            token->disappear();
            return true;
        },
        [&](const std::shared_ptr<KStage>& stage) {
            if (!idle(Gardener(stage))) return false;
            out.vanishedToken = stage->getGameData()->getLevelTokens() - tokens;
            return true;
        },
    };
    size_t next = 0;
    int started = 0;
    ShopPass shop;
    RunGameDrawingSeldom([&](int n) {
        if (n == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, 3);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
        // The play's way out is the game's own time: a fast machine's frames, most of them not
        // drawn, come many to a logic tick.
        if (PlayedLongerThan(kPlayLimitMs)) return false;
        if (n < 30) return true;
        const auto stage = RunningStage();
        if (!started) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            StartFromTheIntro();
            started = n;
            return true;
        }
        if (!stage || !stage->isPlaying()) {
            // The shop between the intro and play, passed with clicks.
            VR50::TVec2 click;
            bool due = false;
            if (shop.next(FindGameMain(), &click, &due) && due && click.x >= 0) {
                PlayerHands(int(click.x), int(click.y));
            }
            return true;
        }
        if (!Gardener(stage)) return true;
        if (next < steps.size() && steps[next](stage)) ++next;
        return next < steps.size();
    });
    ASSERT_EQ(next, steps.size()) << "the play stopped at step " << next;
    EXPECT_EQ(out.trash, 5) << "the trash's points of the scores file";
    EXPECT_TRUE(out.sawWork);
    EXPECT_EQ(out.lostAtWork, -50) << "the loss alone; no +15 for watering a lost plant";
    EXPECT_EQ(out.tokensDroppedByLost, 0) << "a lost plant drops no token";
    EXPECT_TRUE(out.sawWalk);
    EXPECT_EQ(out.lostOnTheWay, -50);
    EXPECT_EQ(out.waterKept, 1);
    EXPECT_TRUE(out.sawTokenWalk);
    EXPECT_EQ(out.vanishedToken, 0) << "a vanished token is not counted";
}

}  // namespace
