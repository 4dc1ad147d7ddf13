// Every level's shop, normal and hard, during its lesson and after it: every object the player can
// lift (the garden's pots, the level's gift pot once it stands, the bought objects, the lesson's
// pot) goes back down on the cells it came from when the player puts it there; and with
// anything in the hand (lifted off the garden or taken out of a slot), Continue, Escape and a
// right click each leave the shop with a way forward: nothing in the hand, the object back where
// it came from (or put down), and Continue goes on to its question. The events go in at the root
// of the game's entities, as the game sends them. Then the same in the running game, as a player
// met it: level 3's gift pot, put on the lawn in the lesson, lifted again.
#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/EditorRunSupport.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KGameMain.h"
#include "game/screen/LevelPlayer.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameCursor.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradesHandler.h"

// The engine's key code of Escape.
constexpr char kKeyEscape = 27;

namespace stage_test {
namespace {

using VR50::TVec2;

// The game main's side of the shop: pop-ups are boxes, lessons are started by name.
class SweepOwner : public KEditorOwner {
public:
    explicit SweepOwner(std::shared_ptr<KEntityInput> layer) : layer_(std::move(layer)) {}
    void setEditMode(bool, bool) override {}
    void updateSkipButton(bool) override {}
    std::shared_ptr<KEntityInput> getTutorialLayer() override { return layer_; }
    std::shared_ptr<KEntityDisplay> showTutorialPopUp(const str& name) override {
        shown.push_back(name.c_str());
        return std::make_shared<KEntityInput>();
    }
    void closeTutorialPopUp(const str&) override {}
    void setTutorialPopUpShown(bool) override {}
    std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const str&) override { return nullptr; }
    void startTutorial(const str&) override {}

    std::vector<std::string> shown;

private:
    std::shared_ptr<KEntityInput> layer_;
};

// The lesson steps a shop runs through, in order; "" is the shop after its lesson (or without
// one).
std::vector<const char*> LessonSteps(int level) {
    if (level == 2) return {"TUTORIAL_UPGRADE_WELCOME2", "TUTORIAL_UPGRADE_DONE", ""};
    if (level == 3) {
        return {"TUTORIAL_CHECK_MOVE_POT", "TUTORIAL_CLICK_POT_TAB", "TUTORIAL_UPGRADE_DRAG_POT",
                "TUTORIAL_POTS_DONE", ""};
    }
    return {""};
}

// What the player can do with something in the hand instead of putting it down.
enum class Way { kContinue, kEscape, kRightClick };

const char* WayName(Way way) {
    switch (way) {
        case Way::kContinue:
            return "Continue";
        case Way::kEscape:
            return "Escape";
        case Way::kRightClick:
            return "a right click";
    }
    return "";
}

// The whole cell an object stands on.
TVec2 Cell(const std::shared_ptr<KMap>& map, TVec2 at) {
    const TVec2 cell = map->pixelToCell(at);
    return TVec2(std::floor(cell.x), std::floor(cell.y));
}

class ShopLiftSweep : public StageTest {
protected:
    ShopLiftSweep() { withStrings_ = true; }

    void TearDown() override {
        CloseShop();
        KGameCursor::releaseAll();
        StageTest::TearDown();
    }

    void OpenShop(const level_player::LevelCase& c) {
        level_player::BringGarden(c);
        KGameGlobal::setUserInt("selected_difficulty", c.hard ? 1 : 0);
        stage_ = Start(c.level);
        tutorial_->entity->removeChild(stage_);
        KGameEditor::Hooks hooks;
        hooks.confirm = [this](const str& text, KGameEditor::Action yes, KGameEditor::Action no) {
            asked_.push_back(text.c_str());
            yes_ = std::move(yes);
            no_ = std::move(no);
            return true;
        };
        KGameEditor::setHooks(hooks);
        KStage::Hooks stageHooks;
        stageHooks.tutorialActive = [this] { return step_[0] != '\0'; };
        stageHooks.tutorialState = [this] { return str(step_[0] ? step_ : "IDLE"); };
        stage_->setHooks(stageHooks);
        owner_ = std::make_shared<SweepOwner>(tutorial_->entity);
        shop_ = std::make_shared<KGameEditorUser>(owner_);
        shop_->attachStage(stage_);
        shop_->buildUi();
        tutorial_->entity->addChild(shop_, 0);
        shop_->startShopPhase();
        if (tutorial_->entity->findChild(KGameEditorUser::kPotChoiceName, 2)) {
            shop_->onPotChoiceDone();
        }
        Run(50);
    }

    void CloseShop() {
        KGameEditor::setHooks({});
        if (shop_) tutorial_->entity->removeChild(shop_);
        shop_.reset();
        stage_.reset();
        owner_.reset();
        asked_.clear();
        yes_ = no_ = nullptr;
        step_ = "";
    }

    // ---- the player's hand, through the root of the game's entities ----
    // (The logic's own dispatch, no platform input: nothing waits for a frame to take it.)
    void MoveTo(TVec2 p) { (void)logic_->dispatchMouseMove(int(p.x), int(p.y)); }
    void DispatchClick(TVec2 p) {
        MoveTo(p);
        (void)logic_->dispatchMouseDown(int(p.x), int(p.y));
        (void)logic_->dispatchMouseUp(int(p.x), int(p.y));
        Run(KGameLogic::kTickLength);
    }

    std::shared_ptr<KMapObject> Held() const { return editor_view::HeldObject(*shop_); }

    // A point of the object where a press reaches it and nothing else: on its picture, off the
    // other objects and above the shelf (whose slots take the presses under them).
    bool PressPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) const {
        const std::shared_ptr<KMap> map = stage_->getMap();
        const TVec2 at = object->getWorldPosition();
        float sx = 0, sy = 0;
        std::vector<TVec2> points;
        for (int y = int(at.y) - 150; y < KGameEditorUser::kDescriptionTop; y += 6) {
            for (int x = int(at.x) - 150; x <= int(at.x) + 250; x += 6) {
                if (y < KGameEditor::kDragTopLine || !object->hitTest(x, y) ||
                    KGameEditor::objectAt(map, x, y) != object) {
                    continue;
                }
                points.push_back(TVec2(float(x), float(y)));
                sx += float(x);
                sy += float(y);
            }
        }
        if (points.empty()) return false;
        const TVec2 middle(sx / float(points.size()), sy / float(points.size()));
        *point = *std::min_element(points.begin(), points.end(), [&](TVec2 a, TVec2 b) {
            return (a - middle).Length() < (b - middle).Length();
        });
        return true;
    }

    // The pointer that carries the held object onto the cells it stood on: a pot hangs three
    // rows above the pointer.
    static TVec2 HomePointer(const std::shared_ptr<KMapObject>& object, TVec2 start) {
        const int rows = object->getType() == KGameEditor::kTypePot ? 3 : 0;
        const int column = int(std::floor(start.x / float(KGameEditor::kSnapX)));
        const int row = int(std::floor(start.y / float(KGameEditor::kSnapY))) + rows;
        return TVec2(float(column * KGameEditor::kSnapX + KGameEditor::kSnapX / 2),
                     float(row * KGameEditor::kSnapY + KGameEditor::kSnapY / 2));
    }

    // Lifted with a press as the player lifts it; false when the shop does not let it go.
    bool Lift(const std::shared_ptr<KMapObject>& object) {
        TVec2 point;
        if (!PressPoint(object, &point)) return false;
        lastPress_ = point;
        DispatchClick(point);
        return Held() == object;
    }

    // Puts it down where it came from and expects it to stand there.
    void PutBack(const std::shared_ptr<KMapObject>& object, TVec2 start) {
        const TVec2 pointer = HomePointer(object, start);
        DispatchClick(pointer);
        // A pointer on a shelf's slot gives the press to the slot; the object goes home too.
        Run(KGameEditorUser::kFlyBackMs + 100);
        const std::shared_ptr<KMap> map = stage_->getMap();
        EXPECT_FALSE(Held()) << "the drop at (" << pointer.x << ", " << pointer.y
                             << ") on its own cells is refused";
        EXPECT_EQ(object->getParent(), map) << "not back on the garden";
        EXPECT_EQ(Cell(map, object->getPosition()), Cell(map, start)) << "not on its own cells";
        if (Held()) CancelHeld();
    }

    // What a test does to go on after a failed check: the hand emptied as the shop empties it.
    void CancelHeld() {
        shop_->flyBack();
        Run(KGameEditorUser::kFlyBackMs + 100);
    }

    // One way out with something in the hand; the hand ends empty and the shop goes on.
    void TakeWayOut(Way way) {
        const size_t asked = asked_.size();
        const size_t shown = owner_->shown.size();
        switch (way) {
            case Way::kContinue: {
                const std::shared_ptr<KButton> button = shop_->getContinueButton();
                ASSERT_TRUE(button && button->isVisible());
                DispatchClick(button->getWorldPosition());
                break;
            }
            case Way::kEscape:
                (void)logic_->dispatchKeyDown(kKeyEscape);
                (void)logic_->dispatchKeyUp(kKeyEscape);
                break;
            case Way::kRightClick: {
                const TVec2 at = lastPointer_;
                (void)logic_->dispatchMouseRightDown(int(at.x), int(at.y));
                (void)logic_->dispatchMouseRightUp(int(at.x), int(at.y));
                break;
            }
        }
        Run(KGameEditorUser::kFlyBackMs + 100);
        EXPECT_FALSE(Held()) << WayName(way) << " leaves it in the hand";
        if (way == Way::kContinue) {
            // The ready question, or the reminder of a pot still in its slot.
            EXPECT_TRUE(asked_.size() > asked || owner_->shown.size() > shown)
                << "Continue does not go on";
        }
        if (no_) no_();
        yes_ = no_ = nullptr;
        if (Held()) CancelHeld();
    }

    // Every object on the garden the shop lets the player lift: back on its own cells, then
    // each way out with it in the hand.
    int SweepGarden() {
        const std::shared_ptr<KMap> map = stage_->getMap();
        int lifted = 0;
        for (const std::shared_ptr<KMapObject>& object : map->getAllObjects()) {
            if (!shop_->canPickUp(object)) continue;
            SCOPED_TRACE(object->getName().c_str() +
                         std::string(KGameEditorUser::isLessonPot(object) ? " (lesson's)" : "") +
                         " at " + std::to_string(int(object->getPosition().x)) + "," +
                         std::to_string(int(object->getPosition().y)));
            const TVec2 start = object->getPosition();
            if (!Lift(object)) continue;
            ++lifted;
            PutBack(object, start);
            // A second press where it was lifted, the pointer never having left that cell.
            if (Lift(object)) {
                DispatchClick(lastPress_);
                EXPECT_FALSE(Held()) << "a second press where it was lifted is refused";
                EXPECT_EQ(object->getPosition(), start) << "not back on its place";
                if (Held()) CancelHeld();
            } else {
                ADD_FAILURE() << "cannot be lifted again";
            }
            for (const Way way : {Way::kContinue, Way::kEscape, Way::kRightClick}) {
                SCOPED_TRACE(WayName(way));
                if (!Lift(object)) {
                    ADD_FAILURE() << "cannot be lifted again";
                    break;
                }
                // Carried a few cells away first, where it may or may not go down.
                lastPointer_ = HomePointer(object, start) + TVec2(80, -52);
                MoveTo(lastPointer_);
                TakeWayOut(way);
                EXPECT_EQ(object->getParent(), map) << "not on the garden";
                EXPECT_TRUE(object->isVisible());
            }
        }
        return lifted;
    }

    // Every object on the garden under the pointer says whether a press lifts it: the drag sign
    // ("Drag me to a new place!", named "pop") shows exactly over what the press then lifts.
    void CheckLiftSigns() {
        // A purchase's question that came after the last answer is answered first: while it is
        // open the moves are the question's.
        Run(200);
        if (yes_) yes_();
        yes_ = no_ = nullptr;
        const std::shared_ptr<KMap> map = stage_->getMap();
        const std::list<std::shared_ptr<KMapObject>> objects = map->getAllObjects();
        for (const std::shared_ptr<KMapObject>& object : objects) {
            TVec2 point;
            if (!object || object->getParent() != map || !PressPoint(object, &point)) continue;
            SCOPED_TRACE("sign of " + std::string(object->getName().c_str()) + " at " +
                         std::to_string(int(point.x)) + "," + std::to_string(int(point.y)));
            MoveTo(TVec2(point.x + 1, point.y));
            MoveTo(point);
            Run(KGameLogic::kTickLength);
            const bool sign = shop_->findChild("pop", 2) != nullptr;
            DispatchClick(point);
            const bool lifted = Held() == object;
            EXPECT_EQ(sign, lifted) << (lifted ? "lifted without a sign" : "a sign, not lifted");
            if (Held()) CancelHeld();
            if (no_) no_();
            yes_ = no_ = nullptr;
        }
        MoveTo(TVec2(1000, 200));
    }

    // The lesson's move: its pot lifted and put on the marked place, which ends the step.
    void MoveLessonPot() {
        std::shared_ptr<KMapObject> pot;
        for (const auto& object : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
            if (KGameEditorUser::isLessonPot(object)) pot = object;
        }
        ASSERT_NE(pot, nullptr);
        ASSERT_TRUE(Lift(pot));
        DispatchClick(
            TVec2(float(KGameEditorUser::kTargetLeft + KGameEditorUser::kTargetRight) / 2,
                  float(KGameEditorUser::kTargetTop + KGameEditorUser::kTargetBottom) / 2));
        EXPECT_FALSE(Held()) << "the marked place refuses the lesson's pot";
    }

    // The slots whose objects wait to be put in the garden (a level's gift pot).
    std::vector<std::shared_ptr<KButtonEditSet>> WaitingSlots() const {
        std::vector<std::shared_ptr<KButtonEditSet>> slots;
        for (const auto& list : editor_view::TabSlots(*shop_)) {
            for (const auto& slot : list) {
                if (slot->isMustPlace() && slot->getRemainingCount() > 0 && !slot->isPurchased())
                    slots.push_back(slot);
            }
        }
        return slots;
    }

    void TakeFrom(const std::shared_ptr<KButtonEditSet>& slot) {
        const auto tabs = editor_view::TabSlots(*shop_);
        for (size_t tab = 0; tab < tabs.size(); ++tab) {
            if (std::find(tabs[tab].begin(), tabs[tab].end(), slot) != tabs[tab].end() &&
                editor_view::CurrentTab(*shop_) != int(tab)) {
                DispatchClick(editor_view::TabButtons(*shop_)[tab]->getWorldPosition());
            }
        }
        DispatchClick(slot->getWorldPosition());
    }

    // The waiting objects, each taken out of its slot: every way out with it in the hand, then
    // put on the first lawn cell that takes it.
    void SweepAndPlaceWaiting() {
        for (const auto& slot : WaitingSlots()) {
            SCOPED_TRACE(std::string("slot ") + slot->getItemName().c_str());
            for (const Way way : {Way::kContinue, Way::kEscape, Way::kRightClick}) {
                SCOPED_TRACE(WayName(way));
                TakeFrom(slot);
                if (!Held()) {
                    ADD_FAILURE() << "its slot gives nothing";
                    return;
                }
                lastPointer_ = TVec2(480, 520);
                MoveTo(lastPointer_);
                TakeWayOut(way);
                EXPECT_FALSE(slot->isPurchased()) << "not back in its slot";
            }
            TakeFrom(slot);
            bool placed = false;
            for (int y = 400; y < 640 && !placed && Held(); y += KGameEditor::kSnapY) {
                for (int x = 100; x < 920 && !placed; x += KGameEditor::kSnapX) {
                    shop_->dragTo(x, y);
                    if (!shop_->isPlacementAllowed()) continue;
                    DispatchClick(TVec2(float(x), float(y)));
                    if (yes_) yes_();
                    yes_ = no_ = nullptr;
                    placed = !Held();
                }
            }
            EXPECT_TRUE(placed) << "no place on the lawn";
            if (Held()) CancelHeld();
        }
    }

    // The objects on sale that stand on places of their own, bought where their place is free.
    void BuyObjects() {
        SetMoney(100000);
        for (const auto& list : editor_view::TabSlots(*shop_)) {
            for (const auto& slot : list) {
                const auto upgrade = slot->getUpgrade().lock();
                if (!upgrade || upgrade->kind != KUpgrade::kObject || slot->isPurchased() ||
                    !slot->isVisible() || slot->getState() >= KButton::kSelected) {
                    continue;
                }
                slot->processEvent(KButton::kEnter);
                slot->processEvent(KButton::kPress);
                slot->processEvent(KButton::kRelease);
                Run(100);
                if (yes_) yes_();
                yes_ = no_ = nullptr;
            }
        }
    }

    void SetMoney(int amount) {
        const auto economy = stage_->getGameData()->getEconomy();
        economy->spend(economy->getBalance() - amount);
        shop_->updateMoneyText();
        shop_->refreshSlotLocks();
    }

    std::shared_ptr<KStage> stage_;
    std::shared_ptr<SweepOwner> owner_;
    std::shared_ptr<KGameEditorUser> shop_;
    std::vector<std::string> asked_;
    KGameEditor::Action yes_, no_;
    const char* step_ = "";
    TVec2 lastPointer_;
    TVec2 lastPress_;
};

TEST_F(ShopLiftSweep, EveryLiftedObjectGoesBackDownAndTheHandAlwaysHasAWayOut) {
    int shops = 0, lifts = 0;
    for (const level_player::LevelCase& c : level_player::kLevelCases) {
        if (!KGameMain::opensShop(c.level)) continue;
        SCOPED_TRACE("level " + c.name());
        OpenShop(c);
        ++shops;
        for (const char* step : LessonSteps(c.level)) {
            SCOPED_TRACE(step[0] ? step : "after the lesson");
            step_ = step;
            Run(50);
            lifts += SweepGarden();
            if (std::string(step) == "TUTORIAL_CHECK_MOVE_POT") MoveLessonPot();
            // The level's gift goes in during its lesson's drag step, or at once without one.
            if (std::string(step) == "TUTORIAL_UPGRADE_DRAG_POT" || !step[0]) {
                SweepAndPlaceWaiting();
            }
        }
        // The objects the shop sells, put in the garden, then lifted like the rest.
        BuyObjects();
        CheckLiftSigns();
        const int lifted = SweepGarden();
        if (c.level >= KGameEditor::kFirstLiftLevel) {
            EXPECT_GT(lifted, 0) << "nothing to lift";
        }
        lifts += lifted;
        if (HasFailure()) {
            CloseShop();
            break;  // one level's faults say enough
        }
        CloseShop();
    }
    EXPECT_EQ(shops, 90);
    EXPECT_GT(lifts, 0);
}

// A pot that an earlier level or shop left on a place the placement check now refuses (on the
// path, over a station, beside another pot) goes back down where it stood when the player puts it
// there: the cell an object was lifted from always takes it back. The place is found here by the
// check itself, with another pot held over the lawn.
TEST_F(ShopLiftSweep, APotLeftWhereTheCheckRefusesGoesBackWhereItStood) {
    const level_player::LevelCase* level = nullptr;
    for (const level_player::LevelCase& c : level_player::kLevelCases) {
        if (c.level == 12 && !c.hard) level = &c;
    }
    ASSERT_NE(level, nullptr);
    OpenShop(*level);
    const std::shared_ptr<KMap> map = stage_->getMap();
    std::shared_ptr<KMapObject> probe;
    for (const auto& object : map->getObjects(KGameEditor::kTypePot, -1)) {
        if (shop_->canPickUp(object) && Lift(object)) {
            probe = object;
            break;
        }
    }
    ASSERT_NE(probe, nullptr) << "no pot to hold over the lawn";
    const TVec2 probeHome = probe->getPosition();
    // Cells (pot positions on the snap grid) the check refuses for a pot.
    std::vector<TVec2> refused;
    for (int row = KGameEditor::kDragTopLine / KGameEditor::kSnapY + 1;
         row * KGameEditor::kSnapY < KGameEditorUser::kDescriptionTop - 40; ++row) {
        for (int column = 1; column * KGameEditor::kSnapX < 960; ++column) {
            const TVec2 at(float(column * KGameEditor::kSnapX), float(row * KGameEditor::kSnapY));
            if (Cell(map, at) == Cell(map, probeHome)) continue;
            const TVec2 pointer = HomePointer(probe, at);
            shop_->dragTo(int(pointer.x), int(pointer.y));
            if (!shop_->isPlacementAllowed()) refused.push_back(at);
        }
    }
    PutBack(probe, probeHome);
    ASSERT_FALSE(refused.empty()) << "the check refuses no place on this garden";

    // The first refused place where a pot left there can be lifted.
    int tried = 0;
    for (const TVec2 at : refused) {
        const std::shared_ptr<KMapObject> pot =
            map->getLoaderMapObjects()->createObject("pot1", at, "", 0, 0);
        ASSERT_TRUE(pot);
        if (pot->getParent() != map) map->addObject(pot);
        Run(KGameLogic::kTickLength);
        if (!shop_->canPickUp(pot) || !Lift(pot)) {
            map->removeObject(pot);
            continue;
        }
        SCOPED_TRACE("a pot left at " + std::to_string(int(at.x)) + "," +
                     std::to_string(int(at.y)));
        ++tried;
        PutBack(pot, at);
        EXPECT_EQ(pot->getPosition(), at) << "it stands where it stood";
        break;
    }
    EXPECT_EQ(tried, 1) << "no refused place where a pot can be lifted";
}

}  // namespace
}  // namespace stage_test

namespace {

using namespace game_run;

// The garden a player brought to level 3: the lantern bought in level 2 and three small pots.
const char* const kGardenOfTheReport =
    "<Version><mapobjects>"
    "<dec_light><loc><x>870</x><y>160</y></loc><standPos>0</standPos><type>23</type>"
    "<subtype>1</subtype></dec_light>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>560</x><y>572</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

class GiftPotRun : public EditorGameRun {
protected:
    // The hand let go of what it held: empty, or its picture flying home.
    static bool LetGo() {
        const auto shop = RunningShop(FindGameMain());
        return shop && (!editor_view::HeldObject(*shop) ||
                        shop->findChild(KGameEditorUser::kFlyingName, 2) != nullptr);
    }
};

// Level 3's lesson followed by clicks, its gift pot put on the lawn left of the path; then the
// gift pot lifted and: pressed again where it was lifted, Escape, a right click, Continue. Each
// leaves the hand empty and the pot where it stood; Continue asks whether the player is ready.
TEST_F(GiftPotRun, TheLessonsGiftPotLiftedAgainAlwaysGoesBack) {
    enum Phase { kIntro, kLesson, kLessonEnd, kLift, kLetGo, kAfterWay, kDone };
    enum Way { kPressAgain, kRightClick, kEscape, kContinue, kWays };
    int phase = kIntro, at = 0, tries = 0, way = kPressAgain, waited = 0;
    ShopPass lesson;
    std::shared_ptr<KMapObject> gift;
    VR50::TVec2 home, press;
    std::vector<std::string> outcomes;
    RunGame([&](int n) {
        if (++tries > 20000) {
            ADD_FAILURE() << "stuck in phase " << phase << " at way " << way;
            return false;
        }
        StartWithGarden(n, 3, kGardenOfTheReport, 500);
        // Each act waits for its answer before the run goes on.
        if (n < 30 || n < at + 8 || route_.Waiting()) return true;
        at = n;
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const std::shared_ptr<KGameEditorUser> shop = RunningShop(main);
        VR50::TVec2 click;
        bool due = false;
        switch (phase) {
            case kIntro:
                if (!IntroAtRest()) return true;
                StartFromTheIntro();
                phase = kLesson;
                return true;
            case kLesson:
                if (shop && tutorial && tutorial->getState() == "TUTORIAL_UPGRADE_DRAG_POT" &&
                    editor_view::HeldObject(*shop)) {
                    gift = editor_view::HeldObject(*shop);
                    Act(
                        "the gift pot put on the lawn",
                        [] {
                            MoveMouse(250, 560);
                            Click(250, 560);
                        },
                        LetGo);
                    phase = kLessonEnd;
                    return true;
                }
                if (lesson.next(main, &click, &due) && due && click.x >= 0) {
                    PlayerHands(int(click.x), int(click.y));
                }
                return true;
            case kLessonEnd:
                if (tutorial && tutorial->isActive()) {
                    if (lesson.next(main, &click, &due) && due && click.x >= 0) {
                        PlayerHands(int(click.x), int(click.y));
                    }
                    return true;
                }
                EXPECT_EQ(gift->getParent(), shop->getMap()) << "the gift pot stands on the lawn";
                home = gift->getPosition();
                phase = kLift;
                return true;
            case kLift:
                if (way == kWays) {
                    phase = kDone;
                    return true;
                }
                if (!ShopPass::abovePanel(gift, &press)) {
                    ADD_FAILURE() << "the gift pot is out of reach";
                    return false;
                }
                {
                    const std::shared_ptr<KMapObject> pot = gift;
                    PressAct("the gift pot lifted", int(press.x), int(press.y), [pot] {
                        const auto now = RunningShop(FindGameMain());
                        return now && editor_view::HeldObject(*now) == pot;
                    });
                }
                phase = kLetGo;
                waited = 0;
                return true;
            case kLetGo:
                if (editor_view::HeldObject(*shop) != gift) {
                    if (KeepWaiting(waited, 20)) return true;
                    ADD_FAILURE() << "the gift pot is not lifted for way " << way;
                    return false;
                }
                // Each way given again while the hand still holds the pot.
                switch (way) {
                    case kPressAgain:
                        PressAct("the gift pot pressed again", int(press.x), int(press.y), LetGo);
                        break;
                    case kEscape:
                        Act(
                            "Escape", [] { PressKey(kKeyEscape); }, LetGo);
                        break;
                    case kRightClick: {
                        const VR50::TVec2 at2 = press;
                        Act(
                            "a right click",
                            [at2] {
                                route_hands::PostEvent(VR50::kEventOtherButton,
                                                       VR50::kButtonRightDown, 0, int(at2.x),
                                                       int(at2.y));
                                route_hands::PostEvent(VR50::kEventOtherButton,
                                                       VR50::kButtonRightUp, 0, int(at2.x),
                                                       int(at2.y));
                            },
                            LetGo);
                        break;
                    }
                    case kContinue: {
                        const VR50::TVec2 button = FreePointOn(shop->getContinueButton(), main);
                        PressAct("the shop's Continue", int(button.x), int(button.y),
                                 [] { return LetGo() || PopUp("CONFIRM") != nullptr; });
                        break;
                    }
                }
                phase = kAfterWay;
                waited = 0;
                return true;
            case kAfterWay: {
                // After a way out: the hand empties once the pot's picture has flown home.
                const bool held = editor_view::HeldObject(*shop) != nullptr;
                const bool flying = shop->findChild(KGameEditorUser::kFlyingName, 2) != nullptr;
                const bool asked = PopUp("CONFIRM") != nullptr;
                if ((held || flying || (way == kContinue && !asked)) && KeepWaiting(waited, 60)) {
                    return true;
                }
                EXPECT_FALSE(held) << "way " << way << " leaves the pot in the hand";
                EXPECT_EQ(gift->getParent(), shop->getMap()) << "way " << way;
                EXPECT_EQ(gift->getPosition(), home) << "way " << way;
                if (way == kContinue) {
                    EXPECT_TRUE(asked) << "Continue asks whether the player is ready";
                    Shoot("gift_pot_continue_asked");
                    return false;
                }
                ++way;
                phase = kLift;
                return true;
            }
            default:
                break;
        }
        return phase != kDone;
    });
    EXPECT_EQ(way, kContinue);
}

}  // namespace
