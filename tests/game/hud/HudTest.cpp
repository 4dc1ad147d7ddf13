// The in-level HUD on a real stage: fixture levels given as memory files under "levels/", the
// game's own placements and built pictures on the GL device (SDL offscreen), a real preferences
// database and a Lua state. The stage hangs under a plain layer entity that stands in for the
// tutorial overlay, as in the game's level tree.
#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>

#include "core/files/PrefsDB.h"
#include "core/text/TextLayout.h"
#include "game/core/KGameInput.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/TestFiles.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/HudView.h"
#include "game/hud/KButton.h"
#include "game/hud/KHud.h"
#include "game/hud/KProgressAnim.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sPlantData.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KAnimSp.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "game/stage/KStage.h"
#include "platform/text/TextRenderer.h"
#include "support/Waiting.h"

namespace {

using garden_test::MapObjectTest;
using hud_view::Count;
using hud_view::Face;
using hud_view::IsPaperOf;
using VR50::str;
using VR50::TVec2;

const char* const kPlants = R"(
    <plants>
        <p id="grape"><color>green</color><customer>0</customer><request/></p>
        <p id="basil"><color>red</color><customer>3</customer><request/></p>
        <p id="rose"><color>blue</color><customer>4</customer><request/></p>
    </plants>
    <potdata>
        <pot id="small"><capacity>1</capacity><plants><all/></plants></pot>
        <pot id="large"><capacity>2</capacity><plants><all/></plants></pot>
    </potdata>
)";

// An upgrade unlocked by harvests, as the upgrades handler would hand it over.
class FakeUpgrade : public KHudUpgrade {
public:
    explicit FakeUpgrade(int plant) : plant_(plant) {}
    int getPlantKind() const override { return plant_; }
    int getRequiredHarvest() const override { return 5; }
    int getRemainingHarvest() const override { return remaining; }
    str getImageName() const override { return "none"; }
    int remaining = 5;

private:
    int plant_;
};

// The tutorial as the HUD sees it, standing in for the game's: the stage's parent layer carries
// the blinkers, and the shade holds the stage (its run state 1) for its time, then pays.
class LayerTutorial : public KHudTutorial {
public:
    LayerTutorial(std::shared_ptr<KStage> stage, std::shared_ptr<KEntityInput> layer)
        : stage_(std::move(stage)), layer_(std::move(layer)) {}
    std::shared_ptr<KEntityUpdate> getEntity() override { return layer_.lock(); }
    void showShadeWithCallback(int ms, std::function<void()> done) override {
        const std::shared_ptr<KStage> stage = stage_.lock();
        const std::shared_ptr<KEntityInput> layer = layer_.lock();
        if (!stage || !layer) return;
        stage->getGameState()->setState(1);
        layer->addMessage(
            [stage = stage_, done = std::move(done)] {
                if (const std::shared_ptr<KStage> held = stage.lock()) {
                    held->getGameState()->setState(0);
                }
                done();
            },
            ms, 1, "");
    }
    void setState(const str& state) override { states.push_back(state.c_str()); }
    void onEvent(const str& event) override { events.push_back(event.c_str()); }
    std::vector<std::string> states, events;

private:
    std::weak_ptr<KStage> stage_;
    std::weak_ptr<KEntityInput> layer_;
};

class HudTest : public MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript("gCommandQueue = {}\nfunction showPopUp() end\n");
        VR50::TTextRenderer::Install();
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        KGameInput::getInstance()->getRandom().Seed(1234);
    }

    void TearDown() override {
        hud_.reset();
        tutorial_.reset();
        layer_.reset();
        stage_.reset();
        // The bonus's and the goals' effects leave particle systems in the pool; they go with
        // this test's script states, not at the program's exit.
        KFxFactory::clear();
        if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
            (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
            delete task;
        }
        ClearPlacements();
        CloseProfileAndScript();
        KGameInput::releaseInstance();
        VR50::TTextRenderer::Uninstall();
        MapObjectTest::TearDown();
    }

    void AddLevel(int level, const std::string& goals) {
        AddFile("levels/level" + std::to_string(level) + ".xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue>" +
                    std::string(kPlants) + "<goal>300</goal><expert>450</expert><duration>240" +
                    "</duration><durationExpert>60</durationExpert><goalHarvest>" + goals +
                    "</goalHarvest></Level>");
    }

    // Starts the level under a stand-in tutorial layer; the HUD's elements are made with play.
    void Start(int level, int goals, bool play = true) {
        std::string list;
        const char* plants[] = {"grape", "basil", "rose", "grape", "basil"};
        for (int i = 0; i < goals; ++i) {
            list += "<" + std::string(plants[i]) + " count=\"2\" scores=\"100\" time=\"0\"/>";
        }
        StartWith(level, list, play);
    }

    // The same with the level's "goalHarvest" records as given.
    void StartWith(int level, const std::string& list, bool play = true) {
        AddLevel(level, list);
        layer_ = std::make_shared<KEntityInput>();
        stage_ = MakeStage(level, layer_);
        GiveTutorial();
        ASSERT_TRUE(stage_->startLevel(false));
        ASSERT_FALSE(stage_->isLevelFailed());
        hud_ = stage_->getHud();
        ASSERT_TRUE(hud_);
        // Level data of the relax meter and the bonuses (the level load clears the globals).
        for (int rank = 1; rank <= 15; ++rank) {
            garden_test::SetGlobal(("tokenslevel" + std::to_string(rank)).c_str(),
                                   rank == 15 ? "40" : "10");
        }
        garden_test::SetGlobal("haltTimeDoneRequest", "1.5");
        garden_test::SetGlobal("haltTimePowerTokens", "10");
        garden_test::SetGlobal("incrementHeartsStressClock", "2");
        if (play) stage_->startPlay();
    }

    // The stage's HUD gets the stand-in tutorial over the layer; before the level starts.
    void GiveTutorial() {
        tutorial_ = std::make_shared<LayerTutorial>(stage_, layer_);
        KStage::Hooks hooks;
        hooks.hudTutorial = tutorial_;
        stage_->setHooks(hooks);
    }

    void Tick(int ms, int step = 16) {
        for (int done = 0; done < ms; done += step) layer_->update(std::min(step, ms - done));
    }

    std::vector<std::shared_ptr<sGoalharvest>> Goals() const {
        return stage_->getGameData()->getHarvestGoals();
    }
    static TVec2 Spec(const char* name) { return GetSpecPosition(name); }
    int CountNamed(const char* name) const {
        int count = 0;
        for (const auto& child : *layer_->getChildren()) {
            if (child.second->getName() == name) ++count;
        }
        return count;
    }

    // ---- what the HUD shows: the stage's tree as the engine draws it ----

    // The HUD's element placed (and named) by the placement, on the stage.
    template <class T>
    std::shared_ptr<T> Shown(const char* placement) const {
        return std::dynamic_pointer_cast<T>(stage_->findChild(placement, 2));
    }
    std::shared_ptr<KProgressBar> TokenBar() const {
        return Shown<KProgressBar>("hud_stress_clock_bar");
    }
    std::shared_ptr<KGameTextSprite> TokensText() const {
        return Shown<KGameTextSprite>("tokens_number_hud");
    }
    // The bonus button's place holds the armed button and its inactive look, told apart by
    // their pictures.
    std::shared_ptr<KButton> BonusButton(const char* picture) const {
        const std::shared_ptr<VR50::TTexture> texture = GetAssetTexture(picture);
        for (const auto& child : *stage_->getChildren()) {
            const auto button = std::dynamic_pointer_cast<KButton>(child.second);
            if (!button || button->getName() != "token_button") continue;
            const auto image = button->getStateImage(KButton::kNormal);
            if (texture && image && image->getSprite() &&
                image->getSprite()->GetTexture() == texture) {
                return button;
            }
        }
        return nullptr;
    }
    std::shared_ptr<KButton> ArmedButton() const { return BonusButton("hud/bonusbutton/up"); }
    std::shared_ptr<KButton> InactiveButton() const { return BonusButton("hud/bonusbutton/off"); }

    std::shared_ptr<KEntityDisplay> SlotPaper(int slot) const {
        return hud_view::SlotPaper(stage_, slot);
    }
    std::shared_ptr<KGameSpriteReBuild> QueueImage() const { return hud_view::QueueImage(stage_); }
    std::vector<std::shared_ptr<KEntityDisplay>> Queue() const {
        return hud_view::QueuePapers(stage_);
    }

    std::shared_ptr<KEntityInput> layer_;
    std::shared_ptr<KStage> stage_;
    std::shared_ptr<KHud> hud_;
    std::shared_ptr<LayerTutorial> tutorial_;
};

// Every count a customer's paper can show ("0/1" to "3/3") stands inside the paper's speech
// bubble, right of the plant's picture and left of the bubble's coloured ring, in the game's font.
TEST_F(HudTest, EveryCountFitsInsideItsPapersBubble) {
    Start(1, 1);
    const auto queue = Queue();
    ASSERT_FALSE(queue.empty());
    const auto text = Count(queue.front());
    ASSERT_TRUE(text);
    const auto paper = std::dynamic_pointer_cast<KGameSprite>(text->getParent());
    ASSERT_TRUE(paper);
    // The bubble's ring in the paper's picture (100 wide): its inside ends 38 px right of the
    // centre; the plant's picture is 36 px wide about its placement.
    const float ringInside = paper->getWorldPosition().x + 38.0f;
    std::shared_ptr<KEntityDisplay> ticket;
    for (const auto& child : *paper->getChildren()) {
        if (child.second->getName() == "hud_goalHarvest") ticket = child.second;
    }
    ASSERT_TRUE(ticket);
    const float ticketRight = ticket->getWorldPosition().x + 18.0f;
    for (const char* count : {"0/1", "1/1", "0/2", "1/2", "2/2", "0/3", "2/3", "3/3"}) {
        SCOPED_TRACE(count);
        text->setText(count);
        ASSERT_TRUE(text->getTextGraphic());
        const VR50::TRect bounds = text->getTextGraphic()->GetTextBounds(1.0f);
        const float boxLeft = text->getWorldPosition().x - 32.0f;
        EXPECT_GE(boxLeft + float(bounds.left), ticketRight - 2.0f) << "clear of the plant";
        EXPECT_LE(boxLeft + float(bounds.right), ringInside) << "inside the ring";
    }
}

TEST_F(HudTest, QueueIsStackedThenMovesUpOneSpacing) {
    // The level's customers are not due for a minute: only the one given to the slot leaves.
    StartWith(1,
              "<grape count=\"2\" scores=\"100\" time=\"60\"/>"
              "<basil count=\"2\" scores=\"100\" time=\"60\"/>"
              "<rose count=\"2\" scores=\"100\" time=\"60\"/>");
    std::vector<std::shared_ptr<KEntityDisplay>> queue = Queue();
    ASSERT_EQ(queue.size(), 3u);
    const TVec2 base = Spec("goalpaper3");
    const float built[] = {0, 12, 24};
    int i = 0;
    for (const auto& paper : queue) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paper->getPosition(), base + TVec2(built[i], 0));
        EXPECT_EQ(Face(paper)->isVisible(), i == 0) << "only the paper on goalpaper3 shows a face";
        ++i;
    }
    ASSERT_EQ(stage_->getHudLayer()->getChildren()->size(), 1u) << "the queue is one image";
    // The picture's render target, drawn again at every change of the queue (made anew, its
    // first draw at every customer's arrival cost a slow frame).
    const auto queueTexture = [this]() -> std::shared_ptr<VR50::TTexture> {
        const auto children = stage_->getHudLayer()->getChildren();
        if (children->size() != 1) return nullptr;
        const auto image = std::dynamic_pointer_cast<KGameSprite>(children->begin()->second);
        return image && image->getSprite() ? image->getSprite()->GetTexture() : nullptr;
    };
    const std::shared_ptr<VR50::TTexture> target = queueTexture();
    ASSERT_TRUE(target && target->IsRenderTarget());

    const auto first = queue.front();
    ASSERT_EQ(hud_->findFreeGoalSlot(), 0);
    hud_->addGoal(Goals()[0]);
    EXPECT_EQ(SlotPaper(0), first);
    EXPECT_EQ(first->getParent(), stage_);
    queue = Queue();
    ASSERT_EQ(queue.size(), 2u);
    Tick(KHud::kQueueTweenMs + 32);
    ASSERT_EQ(Queue(), queue) << "no other customer came";
    const float moved[] = {12, 24};
    i = 0;
    for (const auto& paper : queue) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paper->getPosition(), base + TVec2(moved[i], 0));
        EXPECT_TRUE(Face(paper)->isVisible()) << "the next two papers show their faces";
        ++i;
    }
    Tick(KHud::kSlotTweenMs);
    EXPECT_EQ(first->getPosition(), Spec("goalpaper0"));
    EXPECT_EQ(stage_->getHudLayer()->getChildren()->size(), 1u) << "the image is replaced";
    EXPECT_EQ(queueTexture(), target) << "drawn again into the same render target";
}

// The queue's picture drawn ahead of play (KHud::prepareGoalQueue: its render target a step,
// the papers and their drawing the next) is what play shows: the same papers in the same order
// and the same pixels, and nothing of it is shown or queued before play. With the level's goals
// changed since, play builds the queue again from them.
TEST_F(HudTest, TheQueueDrawnAheadOfPlayShowsWhatPlayWouldHaveDrawn) {
    struct Case {
        const char* name;
        int steps;       // prepareGoalQueue calls before play
        bool goalAdded;  // a goal added to the level after them
    };
    const Case cases[] = {
        {"drawn at play", 0, false},
        {"target made ahead", 1, false},
        {"drawn ahead", 2, false},
        {"drawn at play, a goal added", 0, true},
        {"drawn ahead, a goal added since", 2, true},
    };
    std::map<bool, d3d9test::Pixels> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hud_.reset();
        tutorial_.reset();
        stage_.reset();
        layer_.reset();
        Start(1, 3, false);
        for (int step = 0; step < c.steps; ++step) {
            EXPECT_EQ(hud_->prepareGoalQueue(), step + 1 < 2) << "step " << step;
        }
        if (c.steps == 2) {
            EXPECT_FALSE(hud_->prepareGoalQueue()) << "nothing is left to do";
        }
        EXPECT_TRUE(stage_->getHudLayer()->getChildren()->empty()) << "nothing is shown";
        if (c.goalAdded) {
            stage_->getGameData()->addHarvestGoal(Goals()[1]->plantKind, 3, 100, -1, 0, 0);
        }
        stage_->startPlay();
        EXPECT_FALSE(hud_->prepareGoalQueue()) << "play has begun";

        // The picture draws every paper of the level's goals in their order, and no other
        // (none left over from the papers built ahead).
        const auto goals = Goals();
        const auto queue = Queue();
        ASSERT_EQ(queue.size(), goals.size()) << "no paper left over";
        for (size_t i = 0; i < queue.size(); ++i) {
            EXPECT_TRUE(IsPaperOf(queue[i], goals[i])) << "paper " << i;
        }
        const auto image = QueueImage();
        ASSERT_TRUE(image && image->getSprite() && image->getSprite()->GetTexture());
        EXPECT_TRUE(image->getSprite()->GetTexture()->IsRenderTarget());

        const d3d9test::Pixels drawn = DrawFrame(stage_->getHudLayer(), 0xFF000000u);
        const auto first = expected.find(c.goalAdded);
        if (first == expected.end()) {
            expected[c.goalAdded] = drawn;
            continue;
        }
        ASSERT_EQ(drawn.argb.size(), first->second.argb.size());
        int different = 0;
        for (size_t p = 0; p < drawn.argb.size(); ++p) {
            different += drawn.argb[p] != first->second.argb[p] ? 1 : 0;
        }
        EXPECT_EQ(different, 0) << "pixels differ from the queue drawn at play";
    }
    int apart = 0;
    for (size_t p = 0; p < expected[false].argb.size(); ++p) {
        apart += expected[false].argb[p] != expected[true].argb[p] ? 1 : 0;
    }
    EXPECT_GT(apart, 0) << "the added goal's paper shows";
}

// The stage's preloads in the intro card's wait (a step a frame, 8 ms apart at least) end with
// the HUD's queue: its picture is drawn before play begins, and play shows it.
TEST_F(HudTest, TheStagesPreloadsEndWithTheHudsQueue) {
    Start(1, 3, false);
    stage_->queuePreloads(false);
    // Every step preloads one picture at least (more while they go quickly), and the queue then
    // takes two steps of its own: so once the loader thread has the HUD's pictures in, one frame
    // for each picture the stage may have queued and three more end the preloads, however slow
    // a busy machine makes each step. Frames go 9 ms apart, past the steps' gap.
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    const auto pictures = library->getPictures("hud/");
    ASSERT_FALSE(pictures.empty());
    size_t queued = pictures.size() + library->getPictures("misc/colormatch.xml").size();
    for (const auto& goal : Goals()) {
        const auto plant = stage_->getLevelSchedule()->getPlantDef(goal->plantKind);
        ASSERT_TRUE(plant);
        queued += library->getPictures(str::Format("customers/%d/anim", plant->customer)).size();
        queued +=
            library->getPictures(str::Format("mapitems/plants/%d/ico_ticket", goal->plantKind))
                .size();
    }
    const auto frame = std::chrono::milliseconds(9);
    ASSERT_TRUE(test_support::WaitUntil(
        [&] {
            Tick(16);
            for (const auto& picture : pictures) {
                if (picture->GetLoadState() == VR50::TAsset::kNotLoaded) return false;
            }
            return true;
        },
        frame));
    for (size_t step = 0; step < queued + 3; ++step) {
        std::this_thread::sleep_for(frame);
        Tick(16);
    }
    EXPECT_TRUE(stage_->getHudLayer()->getChildren()->empty()) << "nothing shown before play";
    EXPECT_FALSE(hud_->prepareGoalQueue()) << "the preloads left nothing to draw ahead";
    stage_->startPlay();
    EXPECT_EQ(Queue().size(), 3u) << "play shows the papers";
}

// The customers come in the order of the level file, each its own time after the one before
// (here the third waits less than the second): the paper on top of the queue, drawn last and the
// only one with its count in sight, is always the next customer's, and each arrival takes it.
TEST_F(HudTest, TheNextCustomerDueLiesOnTopOfTheQueue) {
    StartWith(1,
              "<grape count=\"1\" scores=\"100\" time=\"0\"/>"
              "<basil count=\"2\" scores=\"100\" time=\"10\"/>"
              "<rose count=\"3\" scores=\"100\" time=\"2\"/>");
    const auto data = stage_->getGameData();
    const auto goals = Goals();
    ASSERT_EQ(goals.size(), 3u);
    const TVec2 base = Spec("goalpaper3");
    struct Step {
        int ms;             // time run before the look
        size_t arrived;     // customers in the slots by then
        float topOffset;    // where the top paper lies along x from goalpaper3
        const char* count;  // the top paper's count
        bool countShown;    // false while the paper that left still slides over the queue
    };
    const Step steps[] = {
        {0, 0, 0, "0/1", true},
        {KHud::kQueueTweenMs + 32, 1, 12, "0/2", false},
        {KHud::kSlotTweenMs, 1, 12, "0/2", true},
        {10000, 2, 12, "0/3", true},
        {2000 + KHud::kQueueTweenMs, 3, 0, "", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.arrived) + " arrived");
        Tick(step.ms);
        ASSERT_EQ(data->getActiveGoals().size(), step.arrived);
        for (size_t i = 0; i < step.arrived; ++i) {
            ASSERT_TRUE(SlotPaper(int(i))) << "slot " << i;
            EXPECT_TRUE(IsPaperOf(SlotPaper(int(i)), goals[i])) << "slot " << i;
        }
        // Queue() lists the papers as drawn, the last drawn first.
        const auto queue = Queue();
        const auto pending = data->getPendingGoals();
        ASSERT_EQ(queue.size(), pending.size());
        size_t i = 0;
        for (const auto& paper : queue) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(IsPaperOf(paper, pending[i]))
                << "the queue is in the order the customers come";
            EXPECT_EQ(Count(paper)->isVisible(), i == 0 && step.countShown);
            ++i;
        }
        if (queue.empty()) continue;
        const auto top = queue.front();
        EXPECT_EQ(top->getPosition(), base + TVec2(step.topOffset, 0));
        EXPECT_TRUE(Face(top)->isVisible());
        EXPECT_EQ(Count(top)->getText(), str(step.count));
    }
}

// Whatever holds the level - a dialog's shade pausing the stage, the relax bonus freezing the
// tutorial, the pause screen pausing the whole game - the papers stand still where they are: the
// two arriving papers mid-way to their slots, the queue mid-way up, a completed paper in its
// slot. Once the level runs again they go on from there.
TEST_F(HudTest, GoalPapersHoldStillWhileTheLevelIsPausedOrFrozen) {
    struct Case {
        const char* what;
        bool wholeTree;  // the state is set on the layer above the stage
        int state;
    };
    const Case cases[] = {
        {"stage paused", false, 1},
        {"tutorial frozen", true, 4},
        {"game paused", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartWith(1,
                  "<grape count=\"1\" scores=\"100\" time=\"0\"/>"
                  "<basil count=\"1\" scores=\"100\" time=\"0\"/>"
                  "<rose count=\"1\" scores=\"100\" time=\"30\"/>"
                  "<grape count=\"2\" scores=\"100\" time=\"30\"/>");
        const auto goals = Goals();
        Tick(200);
        const std::shared_ptr<KEntityDisplay> slots[] = {SlotPaper(0), SlotPaper(1)};
        ASSERT_TRUE(slots[0] && slots[1]);
        hud_->completeGoal(goals[0]);
        Tick(100);
        const auto positions = [this, &slots] {
            std::vector<TVec2> at = {slots[0]->getPosition(), slots[1]->getPosition()};
            for (const auto& queued : Queue()) at.push_back(queued->getPosition());
            return at;
        };
        const std::vector<TVec2> before = positions();
        ASSERT_EQ(before.size(), 4u);
        const TVec2 queueTop = Spec("goalpaper3") + TVec2(KHud::kQueueSpacing, 0);
        EXPECT_NE(before[0], Spec("goalpaper0")) << "on its way";
        EXPECT_NE(before[1], Spec("goalpaper1")) << "on its way";
        EXPECT_LT(queueTop.x, before[2].x) << "on its way up";
        EXPECT_LT(before[2].x, queueTop.x + KHud::kQueueSpacing) << "on its way up";
        const auto image = stage_->getHudLayer()->getChildren()->begin()->second;
        const auto holder = c.wholeTree ? std::static_pointer_cast<KEntityUpdate>(layer_)
                                        : std::static_pointer_cast<KEntityUpdate>(stage_);

        holder->getGameState()->setState(c.state);
        Tick(5000);
        EXPECT_EQ(positions(), before);
        EXPECT_EQ(hud_->indexOfGoalRecord(goals[0]), 0) << "the completed paper waits too";
        EXPECT_EQ(stage_->getTimeBonus(), 0.0f);
        EXPECT_EQ(stage_->getHudLayer()->getChildren()->begin()->second, image)
            << "the queue image is not made again";

        // 1400 ms of the completed paper's 1500 are left.
        holder->getGameState()->setState(0);
        Tick(1360);
        EXPECT_EQ(hud_->indexOfGoalRecord(goals[0]), 0);
        EXPECT_EQ(slots[0]->getPosition(), Spec("goalpaper0"));
        EXPECT_EQ(slots[1]->getPosition(), Spec("goalpaper1"));
        ASSERT_FALSE(Queue().empty());
        EXPECT_EQ(Queue().front()->getPosition(), queueTop);
        Tick(80);
        EXPECT_EQ(hud_->indexOfGoalRecord(goals[0]), -1);
        EXPECT_GT(stage_->getTimeBonus(), 0.0f);
    }
}

TEST_F(HudTest, FreedSlotIsFilledFromAboveAndTheCompletedGoalLeavesWithATimeBonus) {
    Start(1, 5);
    const auto goals = Goals();
    for (int i = 0; i < 4; ++i) hud_->addGoal(goals[size_t(i)]);
    EXPECT_EQ(hud_->findFreeGoalSlot(), -1);
    Tick(KHud::kSlotTweenMs + 32);
    std::vector<std::shared_ptr<KEntityDisplay>> slots;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        slots.push_back(SlotPaper(i));
        ASSERT_TRUE(slots.back());
        EXPECT_TRUE(IsPaperOf(slots.back(), goals[size_t(i)]));
        EXPECT_EQ(hud_->findGoal(goals[size_t(i)])->paper, slots.back());
        EXPECT_EQ(hud_->indexOfGoalRecord(goals[size_t(i)]), i);
    }

    hud_->setGoalCount(goals[1], 1);
    EXPECT_EQ(Count(slots[1])->getText(), str("1/2"));
    hud_->completeGoal(goals[1]);
    EXPECT_EQ(stage_->getCompletedGoals(), 1);
    EXPECT_EQ(Face(slots[1])->getCurrentSequence(), str("check"));
    // The paper stays for 1500 ms of the HUD's running time.
    Tick(1490, 1);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[1]), 1);
    EXPECT_EQ(stage_->getTimeBonus(), 0.0f);
    Tick(20, 1);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[1]), -1);
    EXPECT_FLOAT_EQ(stage_->getTimeBonus(), 1.5f);
    EXPECT_FLOAT_EQ(stage_->getGameData()->getHaltTotal(0), 1.5f);

    // Slots 0, 2, 3 close up to 0, 1, 2, each paper named after its new slot and moved there.
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[0]), 0);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[2]), 1);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[3]), 2);
    EXPECT_EQ(hud_->findFreeGoalSlot(), 3);
    EXPECT_EQ(slots[2]->getName(), str("goalpaper1"));
    EXPECT_EQ(slots[3]->getName(), str("goalpaper2"));
    Tick(KHud::kSlotTweenMs + 32);
    EXPECT_EQ(slots[2]->getPosition(), Spec("goalpaper1"));
    EXPECT_EQ(slots[3]->getPosition(), Spec("goalpaper2"));
    EXPECT_EQ(SlotPaper(1), slots[2]);
    EXPECT_EQ(SlotPaper(2), slots[3]);
    EXPECT_FALSE(slots[1]->getParent()) << "the finished paper left the stage";
}

// The last slot's paper lies over the queue's top paper, which hides its count. When a goal
// below it is done, that paper slides off the queue and the top count shows again, though the
// next customer is not due for a minute.
TEST_F(HudTest, TheQueuesTopCountShowsOnceTheLastSlotsPaperHasSlidOff) {
    StartWith(1,
              "<grape count=\"1\" scores=\"100\" time=\"0\"/>"
              "<basil count=\"1\" scores=\"100\" time=\"0\"/>"
              "<rose count=\"1\" scores=\"100\" time=\"0\"/>"
              "<grape count=\"2\" scores=\"100\" time=\"0\"/>"
              "<basil count=\"3\" scores=\"100\" time=\"60\"/>");
    const auto goals = Goals();
    ASSERT_EQ(goals.size(), 5u);
    for (int ms = 0; ms < 10000 && hud_->findFreeGoalSlot() >= 0; ms += 500) Tick(500);
    Tick(KHud::kSlotTweenMs + 32);
    ASSERT_EQ(hud_->findFreeGoalSlot(), -1);
    ASSERT_EQ(Queue().size(), 1u);
    const auto top = Queue().front();
    EXPECT_FALSE(Count(top)->isVisible()) << "the last slot's paper covers it";

    hud_->completeGoal(goals[1]);
    Tick(KHud::kPaperLeavesMs + KHud::kSlotTweenMs + 100);
    ASSERT_EQ(Queue().size(), 1u) << "the next customer is not due yet";
    EXPECT_EQ(Queue().front(), top);
    EXPECT_EQ(hud_->findFreeGoalSlot(), 3);
    EXPECT_TRUE(Count(top)->isVisible());
    EXPECT_EQ(Count(top)->getText(), str("0/3"));
}

// While the gardener carries a harvested plant a waiting customer wants, that customer's face
// greets her; a seed bag of the same plant is not what the customer waits for.
TEST_F(HudTest, ACustomerGreetsTheGardenerCarryingHerPlant) {
    Start(1, 2);
    const auto goals = Goals();
    for (int i = 0; i < 2; ++i) hud_->addGoal(goals[size_t(i)]);
    Tick(KHud::kSlotTweenMs + 32);
    const std::shared_ptr<KAnimSp> faces[] = {SlotPaper(0) ? Face(SlotPaper(0)) : nullptr,
                                              SlotPaper(1) ? Face(SlotPaper(1)) : nullptr};
    ASSERT_TRUE(faces[0] && faces[1]);
    const std::shared_ptr<KPlayerMaren> maren = stage_->getPlayerHandler()->getPlayer();
    ASSERT_TRUE(maren);
    const int basil = goals[1]->plantKind;
    const auto carry = [&](int type) {
        auto item =
            std::make_shared<KCarryingItem>(type, basil, std::make_shared<KGameSprite>(), -1);
        if (type == 0) item->setHarvested(1);
        ASSERT_TRUE(maren->carryItem(item));
        Tick(32);
    };
    carry(1);
    EXPECT_EQ(faces[1]->getCurrentSequence(), str("idle")) << "a seed bag";
    (void)maren->dropItems(false, false);
    carry(0);
    EXPECT_EQ(faces[1]->getCurrentSequence(), str("hey"));
    EXPECT_EQ(faces[0]->getCurrentSequence(), str("idle")) << "the grape's customer";
    (void)maren->dropItems(false, false);
    Tick(32);
    EXPECT_EQ(faces[1]->getCurrentSequence(), str("idle"));
}

TEST_F(HudTest, RecordsWithoutAPaperAreNotFoundAndChangeNothing) {
    Start(1, 3);
    const auto goals = Goals();
    hud_->addGoal(goals[0]);
    const auto stray = KGameData::makeHarvestGoal();
    EXPECT_EQ(hud_->indexOfGoalRecord(stray), -1);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[1]), -1) << "queued, not in a slot";
    EXPECT_FALSE(hud_->findGoal(stray));
    hud_->setGoalCount(stray, 2);
    hud_->completeGoal(stray);
    hud_->completeGoal(goals[1]);
    EXPECT_EQ(stage_->getCompletedGoals(), 0);
    Tick(KHud::kPaperLeavesMs + 100);
    EXPECT_EQ(hud_->indexOfGoalRecord(goals[0]), 0) << "the real paper stays in slot 0";
    EXPECT_EQ(stage_->getTimeBonus(), 0.0f);
}

TEST_F(HudTest, SeventhUpgradePaperIsLeftOutNotPutOverSlotZero) {
    Start(1, 1);
    const game_test::LogCapture log;
    std::vector<std::shared_ptr<FakeUpgrade>> upgrades;
    for (int i = 0; i < 7; ++i) {
        upgrades.push_back(std::make_shared<FakeUpgrade>(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(hud_->findFreeUpgradeGoalSlot(), i < 6 ? i : -1);
        hud_->showUpgradeGoal(upgrades.back());
    }
    // Each upgrade's note by its plant, as the stage finds it.
    std::vector<std::shared_ptr<sHudGoalUpgrade>> slots;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        slots.push_back(hud_->findUpgradeGoalByPlant(i));
        ASSERT_TRUE(slots.back());
        EXPECT_EQ(slots.back()->upgrade, upgrades[size_t(i)]);
        EXPECT_EQ(hud_->indexOfUpgradeGoal(slots.back()), i);
        EXPECT_EQ(slots.back()->paper->getParent(), stage_);
        // From the right, clear of the customers' notes that fill the places from the left.
        EXPECT_EQ(slots.back()->paper->getName(), VR50::str::Format("goalpaper%d", 5 - i));
    }
    EXPECT_FALSE(hud_->findUpgradeGoalByPlant(6));
    EXPECT_TRUE(log.Contains("every upgrade slot is taken")) << "the seventh is refused aloud";
    // Harvesting the last plant of slot 2's kind takes its paper away; the others stay.
    upgrades[2]->remaining = 0;
    const auto paper = slots[2]->paper;
    hud_->updateUpgradeGoal(2);
    EXPECT_FALSE(hud_->findUpgradeGoalByPlant(2));
    EXPECT_EQ(hud_->indexOfUpgradeGoal(slots[2]), -1);
    EXPECT_FALSE(paper->getParent());
    EXPECT_EQ(hud_->indexOfUpgradeGoal(slots[3]), 3);
    hud_->updateUpgradeGoal(42);  // no paper of that kind: nothing happens
}

TEST_F(HudTest, RelaxMeterFollowsTheTokenSteps) {
    struct Case {
        const char* steps;  // tokenslevel1..14 ("" leaves them missing), 15 is 40
        int tokens, extra;
        float value;
        const char* text;
        bool blinking;
    };
    const Case cases[] = {
        {"10", 0, 0, 0.0f, "0/10", false},
        {"10", 4, 0, 0.4f, "4/10", true},
        {"10", 10, 0, 0.0f, "0/10", true},  // the first record of the level is step 2
        {"10", 25, 0, 0.5f, "5/10", true},
        {"10", 190, 20, 0.5f, "20/40", true},  // beyond the fifteenth step: extra of its size
        {"0", 0, 0, 0.0f, "0/0", false},       // steps of size 0 from data: an empty meter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tokens) + " tokens, steps " + c.steps);
        KGameGlobal::setUserInt("tokens_venue1", c.tokens);
        Start(1, 1, false);
        for (int rank = 1; rank <= 15; ++rank) {
            garden_test::SetGlobal(("tokenslevel" + std::to_string(rank)).c_str(),
                                   rank == 15 && *c.steps != '0' ? "40" : c.steps);
        }
        stage_->getGameData()->setExtraTokens(c.extra);
        stage_->startPlay();
        EXPECT_NEAR(TokenBar()->getValue(), c.value, 1e-5f);
        EXPECT_EQ(TokensText()->getText(), str(c.text));
        EXPECT_FALSE(hud_->isBonusReady());
        EXPECT_EQ(CountNamed("blink_token_hud"), c.blinking ? 1 : 0);
        EXPECT_EQ(CountNamed("blink_token_hud2"), 0);
    }
}

TEST_F(HudTest, ReachingTheNextStepArmsTheBonusAndTheClickPaysAfterTheShade) {
    KGameGlobal::setUserInt("tokens_venue1", 4);
    Start(1, 1);
    std::vector<std::pair<int, bool>> hearts;
    KHud::Hooks hooks;
    hooks.tutorial = tutorial_;
    hooks.addHeartsToAllPlants = [&hearts](int n, bool show) { hearts.push_back({n, show}); };
    hud_->setHooks(hooks);
    EXPECT_EQ(hud_->getRelaxLevel(), 1);
    hud_->blinkTokenBar(true);
    hud_->blinkTokenBar(true);
    EXPECT_EQ(CountNamed("blink_token_hud"), 1) << "a blinker is replaced, not doubled";

    // Five more tokens stay in step 1; seven more reach step 2 and arm the bonus.
    stage_->getGameData()->addTokens(5);
    EXPECT_FALSE(hud_->isBonusReady());
    EXPECT_NEAR(TokenBar()->getValue(), 0.9f, 1e-5f);
    stage_->getGameData()->addTokens(2);
    EXPECT_TRUE(hud_->isBonusReady());
    EXPECT_EQ(hud_->getRelaxLevel(), 1) << "the new level is recorded by the click";
    EXPECT_EQ(TokenBar()->getValue(), 1.0f);
    EXPECT_TRUE(ArmedButton()->isVisible());
    EXPECT_FALSE(InactiveButton()->isVisible());
    EXPECT_FALSE(TokensText()->isVisible());
    EXPECT_EQ(CountNamed("blink_token_hud2"), 1);
    hud_->blinkTokenBarFull(true);
    EXPECT_EQ(CountNamed("blink_token_hud2"), 1);
    const int before = stage_->getGameData()->getLevelTokens();
    stage_->getGameData()->addTokens(3);
    EXPECT_EQ(stage_->getGameData()->getLevelTokens(), before) << "no tokens while armed";

    // The click, through the input tree at the button's place.
    ASSERT_TRUE(WaitLoaded("hud/bonusbutton/up"));
    const TVec2 at = Spec("token_button");
    EXPECT_TRUE(layer_->dispatchMouseDown(int(at.x), int(at.y)));
    EXPECT_TRUE(layer_->dispatchMouseUp(int(at.x), int(at.y)));
    EXPECT_FALSE(hud_->isBonusReady());
    EXPECT_EQ(hud_->getRelaxLevel(), 2);
    EXPECT_EQ(TokenBar()->getValue(), 0.0f);
    EXPECT_FALSE(ArmedButton()->isVisible());
    EXPECT_TRUE(InactiveButton()->isVisible());
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 1) << "the shade holds the stage";
    // A second click finds the armed button gone.
    EXPECT_FALSE(layer_->dispatchMouseDown(int(at.x), int(at.y)));

    Tick(3984);
    EXPECT_TRUE(hearts.empty());
    EXPECT_EQ(stage_->getTimeBonus(), 0.0f);
    Tick(32);
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 0);
    ASSERT_EQ(hearts.size(), 1u);
    EXPECT_EQ(hearts[0], std::make_pair(2, true));
    EXPECT_FLOAT_EQ(stage_->getTimeBonus(), 10.0f);
    EXPECT_TRUE(TokensText()->isVisible());
    Tick(32);
    EXPECT_EQ(CountNamed("blink_token_hud2"), 0);
    EXPECT_EQ(CountNamed("blink_token_hud"), 0);
    EXPECT_FALSE(hud_->isBonusReady());
    EXPECT_EQ(hud_->getRelaxLevel(), 2);
}

// The same click with the game's own tutorial over the stage: the bonus freezes the tutorial and
// the stage under it for the shade's time, then pays once.
TEST_F(HudTest, TheRelaxBonusFreezesTheGamesTutorialThenPays) {
    KGameGlobal::setUserInt("tokens_venue1", 4);
    Start(1, 1);
    const std::shared_ptr<KTutorial> tutorial = KTutorial::make();
    layer_->removeChild(stage_);
    tutorial->addChild(stage_, 0);
    tutorial->addShadeSprite(stage_);
    layer_->addChild(tutorial, 0);
    std::vector<std::pair<int, bool>> hearts;
    KHud::Hooks hooks;
    hooks.tutorial = tutorial->makeHudTutorial();
    hooks.addHeartsToAllPlants = [&hearts](int n, bool show) { hearts.push_back({n, show}); };
    hud_->setHooks(hooks);
    stage_->getGameData()->addTokens(7);
    ASSERT_TRUE(hud_->isBonusReady());
    ASSERT_TRUE(WaitLoaded("hud/bonusbutton/up"));
    const TVec2 at = Spec("token_button");
    EXPECT_TRUE(layer_->dispatchMouseDown(int(at.x), int(at.y)));
    EXPECT_TRUE(layer_->dispatchMouseUp(int(at.x), int(at.y)));
    EXPECT_TRUE(tutorial->isFreezePending()) << "the tutorial holds the stage";
    Tick(3984);
    EXPECT_TRUE(hearts.empty());
    EXPECT_EQ(stage_->getTimeBonus(), 0.0f);
    Tick(32);
    EXPECT_FALSE(tutorial->isFreezePending());
    ASSERT_EQ(hearts.size(), 1u);
    EXPECT_EQ(hearts[0], std::make_pair(2, true));
    EXPECT_FLOAT_EQ(stage_->getTimeBonus(), 10.0f);
    Tick(32);
    EXPECT_EQ(hearts.size(), 1u) << "paid once";
    layer_->removeChild(tutorial);
    KTutorial::destroyInstance();
}

TEST_F(HudTest, BonusArmedAtTheEndOfTheLastLevelCarriesOver) {
    KGameGlobal::setUserInt("last_level_full_tokenbar", 1);
    KGameGlobal::setUserInt("tokens_venue1", 3);
    Start(1, 1);
    EXPECT_TRUE(hud_->isBonusReady());
    EXPECT_EQ(TokenBar()->getValue(), 1.0f);
    EXPECT_TRUE(ArmedButton()->isVisible());
    EXPECT_EQ(CountNamed("blink_token_hud2"), 1);
    EXPECT_EQ(KGameGlobal::getUserInt("last_level_full_tokenbar", -1), 0);
    // A refresh while armed changes nothing.
    hud_->updateTokenBar(8);
    EXPECT_EQ(TokenBar()->getValue(), 1.0f);
    EXPECT_EQ(CountNamed("blink_token_hud2"), 1);
    // Leaving the level with the bonus still armed carries it on again.
    hud_.reset();
    layer_.reset();
    stage_.reset();
    EXPECT_EQ(KGameGlobal::getUserInt("last_level_full_tokenbar", -1), 1);
}

TEST_F(HudTest, HintsBlinkOnceAndTheGoalBarSurvivesAZeroGoal) {
    Start(1, 1);
    hud_->blinkClock(true, 4, false, 300);
    EXPECT_EQ(CountNamed("blink_clock"), 0) << "without the start sign nothing blinks";
    hud_->blinkClock(true, 100, true, 1000);
    hud_->blinkClock(true, 100, true, 1000);
    EXPECT_EQ(CountNamed("blink_clock"), 1);
    hud_->blinkClock(false, 4, false, 300);
    Tick(16);
    EXPECT_EQ(CountNamed("blink_clock"), 0);

    const size_t children = hud_->getChildren()->size();
    hud_->blinkExpert(true, "hud/clock1");
    hud_->blinkExpert(true, "hud/clock1");
    EXPECT_EQ(CountNamed("blink_expert"), 1);
    EXPECT_EQ(hud_->getChildren()->size(), children + 1);
    hud_->blinkExpert(false, "");
    hud_->blinkExpert(true, "hud/clock2");
    Tick(16);
    EXPECT_EQ(CountNamed("blink_expert"), 1);
    EXPECT_EQ(hud_->getChildren()->size(), children + 2) << "a second sprite after off and on";

    // The score with a goal of 0 from data shows the bar at its first frame (empty), and with an
    // expert goal above the goal.
    const auto barFrame = [&] {
        const auto sprite = hud_->getGoalBar() ? hud_->getGoalBar()->getSprite() : nullptr;
        const auto animated = sprite ? sprite->getAnimatedSprite() : nullptr;
        return animated ? animated->GetFrame() : -2;
    };
    ASSERT_NE(barFrame(), -2);
    hud_->setExpertGoal(0);
    hud_->setGoal(0);
    hud_->setScore(120, true);
    EXPECT_EQ(Shown<KGameTextSprite>("hud_score_text")->getText(), str("120"));
    EXPECT_EQ(barFrame(), hud_->getGoalBar()->getFromFrame()) << "a zero goal's bar is empty";
    hud_->setGoal(300);
    hud_->setScore(150, true);
    EXPECT_GT(barFrame(), hud_->getGoalBar()->getFromFrame())
        << "half the goal fills the bar halfway";
    hud_->setGoal(300);
    hud_->setExpertGoal(0);
    hud_->setScore(450, true);
    EXPECT_EQ(Shown<KGameTextSprite>("hud_goal_text")->getText(), str("300"));
    hud_->setExpertGoal(600);
    hud_->enterExpertMode();
    EXPECT_EQ(Shown<KGameTextSprite>("hud_goal_text")->getText(), str("600"));
}

TEST_F(HudTest, ScoreBeforeTheElementsAndASecondCreationChangeNothing) {
    Start(1, 2, false);
    hud_->setScore(50, true);
    EXPECT_FALSE(Shown<KGameTextSprite>("hud_score_text"));
    hud_->setGoal(300);
    stage_->startPlay();
    EXPECT_EQ(Shown<KGameTextSprite>("hud_score_text")->getText(), str("0"));
    const size_t stageChildren = stage_->getChildren()->size();
    const auto image = QueueImage();
    const auto queue = Queue();
    ASSERT_EQ(queue.size(), 2u);
    hud_->createElements();
    EXPECT_EQ(stage_->getChildren()->size(), stageChildren);
    EXPECT_EQ(QueueImage(), image);
    EXPECT_EQ(Queue(), queue);
    EXPECT_EQ(Shown<KGameTextSprite>("hud_goal_text")->getText(), str("300"));
}

}  // namespace

namespace {

// Level 1 of venue 1 as the game loads it, with its HUD once the first customer has arrived:
// compared with reference/level1_hud.png.
TEST_F(HudTest, LevelOneOfVenueOneWithItsHud) {
    const char* pictures[] = {"hud/clockbase",
                              "hud/start",
                              "hud/tokenback",
                              "hud/tokenbar",
                              "hud/tokenframe",
                              "hud/hlbar",
                              "hud/bonusbutton/off",
                              "hud/bonusbutton/up",
                              "hud/bonusbutton/hl",
                              "hud/bar/paper",
                              "hud/bar/dialog",
                              "hud/bar/dialog_color",
                              "mapitems/plants/0/ico_ticket",
                              "hud/simulatorclock/clock_piece",
                              "hud/simulatorclock/clock_piece2",
                              "hud/simulatorclock/arrow",
                              "hud/simulatorclock/stroke",
                              "mapitems/pots/venue1/0/pot1",
                              "mapitems/water",
                              "mapitems/soil",
                              "mapitems/trash"};
    for (const char* name : pictures) {
        SCOPED_TRACE(name);
        // The loader thread starts slowly on a busy machine: a second wait for the first picture.
        EXPECT_TRUE(WaitLoaded(name) || WaitLoaded(name));
    }
    for (const char* map : {"map/venue1", "customers/0/anim"}) {
        const auto asset =
            std::dynamic_pointer_cast<KGameAssetMap>(KGameLibrary::getInstance()->getAsset(map));
        ASSERT_TRUE(asset && asset->textureMap) << map;
        (void)test_support::WaitUntil([&] {
            return asset->textureMap->getTexture()->GetLoadState() != VR50::TAsset::kNotLoaded;
        });
    }
    layer_ = std::make_shared<KEntityInput>();
    stage_ = MakeStage(1, layer_);
    GiveTutorial();
    ASSERT_TRUE(stage_->startLevel(false));
    ASSERT_FALSE(stage_->isLevelFailed());
    stage_->getMap()->rebuildScenery();
    stage_->startPlay();
    const auto data = stage_->getGameData();
    data->setLevelDuration(240000);
    data->scheduleNextGoal();
    data->addTokens(5);
    Tick(1600);
    data->advanceClock(60000.0f);
    ASSERT_EQ(stage_->getHud()->indexOfGoalRecord(data->getHarvestGoals()[0]), 0);

    // The gardener's idle animation runs on the wall clock; her own frame test covers her.
    stage_->getPlayerHandler()->getPlayer()->setVisible(false);
    const d3d9test::Pixels frame = DrawFrame(layer_, 0xFF000000u);
    const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
    if (folder && *folder) d3d9test::WritePng(std::string(folder) + "/level1_hud.png", frame);
    d3d9test::ExpectMatchesReference(frame, "level1_hud", 4, 400);
}

}  // namespace
