// The garden editor over a real level stage: the placement check against cell fixtures (free,
// blocked by an object, off the map, on a path), the screen it builds, its shelf scrolling, the
// snap of dragging, the continue question, and a pot deployed in one level standing in the garden
// of the next.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/Color.h"
#include "game/core/KEconomyHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/SceneLoader.h"
#include "game/editor/EditorView.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KEditorOwner.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KGameData.h"
#include "game/results/StageTestSupport.h"
#include "game/stage/KLoadGame.h"
#include "platform/texture/Texture.h"

namespace stage_test {
namespace {

using VR50::TRect;

constexpr uint32_t kGreen = 0xFF7CFC00u;
constexpr uint32_t kRed = 0xFFFF0000u;

// Where a map object's picture is drawn: its click rectangle, or its own size from its position.
TRect PictureRect(const std::shared_ptr<KMapObject>& object) {
    const TRect click = object->getScreenRect();
    if (click.left != -1 || click.right != -1) return click;
    const VR50::TVec2 at = object->getPosition();
    const VR50::TVec2 size = (object->getImageCentre() - at) * 2.0f;
    return TRect(int(at.x), int(at.y), int(at.x + size.x), int(at.y + size.y));
}

class FakeOwner : public KEditorOwner {
public:
    void setEditMode(bool on, bool userEditor) override { modes.push_back({on, userEditor}); }
    void updateSkipButton(bool enabled) override { skip.push_back(enabled); }
    std::shared_ptr<KEntityInput> getTutorialLayer() override { return nullptr; }
    std::shared_ptr<KEntityDisplay> showTutorialPopUp(const VR50::str&) override { return nullptr; }
    void closeTutorialPopUp(const VR50::str&) override {}
    void setTutorialPopUpShown(bool) override {}
    std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const VR50::str&) override {
        return nullptr;
    }
    void startTutorial(const VR50::str&) override {}
    std::vector<std::pair<bool, bool>> modes;
    std::vector<bool> skip;
};

class EditorTest : public StageTest {
protected:
    EditorTest() { withStrings_ = true; }

    void TearDown() override {
        KGameEditor::setHooks({});
        if (editor_) tutorial_->entity->removeChild(editor_);
        editor_.reset();
        stage_.reset();
        StageTest::TearDown();
    }

    // The level's stage held by a plain editor with its screen, editing on, as between the
    // level's intro and its play.
    void OpenEditor(int level) {
        stage_ = Start(level);
        tutorial_->entity->removeChild(stage_);
        editor_ = std::make_shared<KGameEditor>(owner_);
        editor_->attachStage(stage_);
        editor_->buildUi();
        tutorial_->entity->addChild(editor_, 0);
        editor_->startShopPhase();
    }

    std::shared_ptr<KButtonEditSet> Slot(const char* item) {
        const auto shelf = editor_view::TabSlots(*editor_)[0];
        for (const auto& slot : shelf) {
            if (slot->getItemName() == item) return slot;
        }
        ADD_FAILURE() << "no slot " << item;
        return nullptr;
    }

    // A pot from the shelf, held at the point.
    std::shared_ptr<KMapObject> TakePot(int x, int y) {
        editor_->dragTo(x, y);
        editor_->takeFromSlot(Slot("pot1"));
        EXPECT_NE(editor_view::HeldObject(*editor_), nullptr);
        return editor_view::HeldObject(*editor_);
    }

    // The colour of each tile of the held object's grid, column by column.
    std::vector<uint32_t> Tiles() { return Tiles(editor_view::DeployRect(*editor_)); }
    static std::vector<uint32_t> Tiles(const std::shared_ptr<KRectDeploy>& rect) {
        std::vector<uint32_t> tiles;
        const VR50::TTextureHandle texture = rect->getGridSprite()->getSprite()->GetTexture();
        uint32_t* pixels = nullptr;
        uint32_t row = 0;
        if (!texture->Lock(&pixels, &row, VR50::kLockReadOnly)) return tiles;
        const int w = int(rect->getSecondCorner().x - rect->getFirstCorner().x);
        const int h = int(rect->getSecondCorner().y - rect->getFirstCorner().y);
        for (int i = 0; i <= w; ++i) {
            for (int j = 0; j <= h; ++j) {
                const int x = KRectDeploy::kMarginX + KRectDeploy::kCellWidth * i + 20;
                const int y = KRectDeploy::kMarginY + KRectDeploy::kCellHeight * j + 13;
                tiles.push_back(pixels[size_t(y) * row + size_t(x)]);
            }
        }
        texture->Unlock();
        return tiles;
    }

    // The map cells under tile (0, 0) of the held object at its place, as the check counts them.
    std::pair<int, int> FirstCell() {
        const auto rect = editor_view::DeployRect(*editor_);
        const VR50::TVec2 c = stage_->getMap()->pixelToCell(rect->getWorldPosition());
        return {int(c.x) + int(rect->getFirstCorner().x),
                int(c.y + 1.0f) + int(rect->getFirstCorner().y)};
    }

    // A pot of our own put down on the first free place of the lawn; its position.
    VR50::TVec2 PlaceOwnPot() {
        const std::shared_ptr<KMapObject> pot = TakePot(0, 0);
        if (!pot) return VR50::TVec2(-1, -1);
        for (int y = 390; y < 560; y += KGameEditor::kSnapY) {
            for (int x = 200; x < 800; x += KGameEditor::kSnapX) {
                editor_->dragTo(x, y);
                if (editor_->place()) {
                    WaitTreeLoaded(pot);
                    return pot->getPosition();
                }
            }
        }
        return VR50::TVec2(-1, -1);
    }

    std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
    std::shared_ptr<KStage> stage_;
    std::shared_ptr<KGameEditor> editor_;
};

// Where a held pot goes with the pointer at the point: snapped to the grid or not.
bool Snaps(KGameEditor& editor) {
    const auto held = editor_view::HeldObject(editor);
    if (!held) return false;
    editor.dragTo(119, 51);
    const bool snapped = held->getPosition() == VR50::TVec2(80, 26);
    editor.dragTo(400, 390);
    return snapped;
}

TEST_F(EditorTest, ThePlacementCheckRefusesObjectsPathsAndTheMapsEdgeAndPaintsItsTiles) {
    OpenEditor(3);
    const std::shared_ptr<KMap> map = stage_->getMap();
    // A clear garden: the fixtures below block exactly the cells they name.
    map->freeAllCells();
    TakePot(400, 390);
    const auto rect = editor_view::DeployRect(*editor_);
    ASSERT_NE(rect, nullptr);
    // Named copies, not bindings: the cases' lambdas capture them.
    const int cx = FirstCell().first, cy = FirstCell().second;
    const size_t tiles = Tiles().size();
    ASSERT_GT(tiles, 0u);

    struct Case {
        const char* name;
        std::function<void()> fixture;
        VR50::TVec2 at;  // where the pot is dragged
        bool refused;
        // Tiles painted red; -1 all of them: a place refused by its cells shows those cells red,
        // one refused by any other rule shows every cell red.
        int red;
        // The sign shows: with every refusal.
        bool sign;
    };
    const VR50::TVec2 here(400, 390);
    // Another pot of the garden, for the cases that put one in the way.
    std::shared_ptr<KMapObject> other;
    const auto potAt = [&](VR50::TVec2 at) {
        other = map->getLoaderMapObjects()->createPot(at, VR50::str(), 0, 0);
    };
    const std::vector<Case> cases = {
        {"free", [] {}, here, false, 0, false},
        {"blocked by an object",
         [&] { map->blockCells(VR50::TVec2(cx, cy), VR50::TVec2(cx, cy), KMap::kOwnerObject); },
         here, true, 1, true},
        {"on a path",
         [&] {
             map->addEditObstacle(VR50::TVec2(cx, cy), VR50::TVec2(cx + 10, cy + 10), 1);
             map->applyEditObstacles(true);
         },
         here, true, -1, true},
        {"a walk obstacle",
         [&] { map->blockCells(VR50::TVec2(cx, cy), VR50::TVec2(cx, cy), KMap::kOwnerWalk); }, here,
         true, 1, true},
        {"off the map", [] {}, VR50::TVec2(0, 390), true, -1, true},
        {"above the map", [] {}, VR50::TVec2(400, -30), true, -1, true},
        // The pointer's last column: the pot's cells and picture would hang over the garden's
        // right edge, where nothing keeps another object off it.
        {"over the right edge", [] {}, VR50::TVec2(1000, 390), true, -1, true},
        // One row in front of another pot, whose picture it would hide, even where the grid
        // holds none of that pot's cells.
        {"in front of a pot",
         [&] {
             potAt(here - VR50::TVec2(0, KGameEditor::kSnapY));
             map->freeAllCells();
         },
         here, true, -1, true},
        {"beside a pot", [&] { potAt(here - VR50::TVec2(3 * KGameEditor::kSnapX, 0)); }, here,
         false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->freeAllCells();
        editor_view::HeldObject(*editor_)->setPosition(here);
        ASSERT_FALSE(rect->checkPlacement());  // all green to start from
        c.fixture();
        editor_view::HeldObject(*editor_)->setPosition(c.at);
        EXPECT_EQ(rect->checkPlacement(), c.refused);
        const std::vector<uint32_t> colours = Tiles();
        const int red = int(std::count(colours.begin(), colours.end(), kRed));
        EXPECT_EQ(red, c.red == -1 ? int(tiles) : c.red);
        EXPECT_EQ(red + int(std::count(colours.begin(), colours.end(), kGreen)), int(tiles));
        EXPECT_EQ(rect->getForbiddenSign()->isVisible(), c.sign);
        if (other) map->removeObject(other);
        other.reset();
    }
    // After a refusal, an allowed place hides the sign and turns every tile green again.
    map->freeAllCells();
    map->blockCells(VR50::TVec2(cx, cy), VR50::TVec2(cx, cy), KMap::kOwnerObject);
    editor_view::HeldObject(*editor_)->setPosition(here);
    ASSERT_TRUE(rect->checkPlacement());
    map->freeAllCells();
    EXPECT_FALSE(rect->checkPlacement());
    EXPECT_FALSE(rect->getForbiddenSign()->isVisible());
    const std::vector<uint32_t> after = Tiles();
    EXPECT_EQ(size_t(std::count(after.begin(), after.end(), kGreen)), tiles);
}

// An object at the garden's top row whose stand area reaches a row over the grid's edge: the cell
// off the grid is a place when it lies outside the object's obstacle area, and refused (red,
// with the sign) when the obstacle area reaches it too.
TEST_F(EditorTest, TheStandAreaMayReachOverTheGridsEdgeButTheObstacleAreaMayNot) {
    OpenEditor(3);
    const std::shared_ptr<KMap> map = stage_->getMap();
    map->freeAllCells();
    struct Case {
        const char* name;
        TRect obstacle;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"only the stand area", TRect(1, 0, 0, 0), false},
        {"the obstacle area too", TRect(1, -1, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = std::make_shared<KMapObject>();
        // Three rows: the top one lies above the grid when the object stands in its first row.
        object->setStandRect(0, -2, 0, 0);
        object->setObstacleRect(c.obstacle.left, c.obstacle.top, c.obstacle.right,
                                c.obstacle.bottom);
        editor_->addChild(object, KGameEditor::kHeldDepth);
        editor_->createDeployRect(object);
        std::shared_ptr<KRectDeploy> rect;
        for (const auto& child : *object->getChildren()) {
            if (auto found = std::dynamic_pointer_cast<KRectDeploy>(child.second)) rect = found;
        }
        ASSERT_NE(rect, nullptr);
        object->setPosition(VR50::TVec2(400, 0));
        ASSERT_LT(map->pixelToCell(rect->getWorldPosition()).y - 2.0f + 1.0f, 0.0f)
            << "the stand area's top row is off the grid";
        EXPECT_EQ(rect->checkPlacement(), c.refused);
        EXPECT_EQ(rect->getForbiddenSign()->isVisible(), c.refused);
        const std::vector<uint32_t> tiles = Tiles(rect);
        ASSERT_EQ(tiles.size(), 3u);
        EXPECT_EQ(tiles[0], c.refused ? kRed : kGreen) << "the cell off the grid";
        EXPECT_EQ(tiles[1], kGreen);
        EXPECT_EQ(tiles[2], kGreen);
        rect->detach();
        editor_->removeChild(object);
    }
}

TEST_F(EditorTest, AOneCellStandRectangleMakesOneTileWithItsMargins) {
    OpenEditor(3);
    auto object = std::make_shared<KMapObject>();
    object->setStandRect(0, 0, 0, 0);
    editor_->addChild(object, KGameEditor::kHeldDepth);
    editor_->createDeployRect(object);
    const auto texture =
        editor_view::DeployRect(*editor_)->getGridSprite()->getSprite()->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 60u);
    EXPECT_EQ(texture->GetHeight(), 39u);
}

TEST_F(EditorTest, TheScreenShowsTabOneWithItsHighlightAndRemembersTheTab) {
    OpenEditor(3);
    ASSERT_EQ(editor_view::TabButtons(*editor_).size(), 2u);
    EXPECT_EQ(editor_view::CurrentTab(*editor_), 0);
    // One page on the screen, the first tab's, with its slots.
    const auto pages = editor_view::TabPages(*editor_);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_FALSE(editor_view::TabSlots(*editor_)[0].empty());
    EXPECT_EQ(editor_view::TabSlots(*editor_)[0].front()->getParent(), pages.front());
    EXPECT_EQ(KGameGlobal::getUserInt("currenttab", -1), 0);
    const VR50::TVec2 tab1 = GetSpecPosition("edit_button_tab1");
    EXPECT_EQ(editor_view::TabHighlight(*editor_)->getPosition().x, tab1.x);
    EXPECT_EQ(editor_view::TabHighlight(*editor_)->getPosition().y, tab1.y);
    // The second tab's active picture stays until that tab has been shown and left once.
    EXPECT_TRUE(
        editor_view::TabButtons(*editor_)[1]->findChild("tab_upgrade_active_bt", -1)->isVisible());
    editor_->selectTab(1);
    editor_->selectTab(0);
    EXPECT_FALSE(
        editor_view::TabButtons(*editor_)[1]->findChild("tab_upgrade_active_bt", -1)->isVisible());
    EXPECT_EQ(KGameGlobal::getUserInt("currenttab", -1), 0);
    // The plain editor offers every item of the loader, free, on tab 1; the gardener is hidden.
    EXPECT_EQ(editor_view::TabSlots(*editor_)[0].size(),
              stage_->getMap()->getLoaderMapObjects()->getItemNames().size());
    EXPECT_TRUE(editor_view::TabSlots(*editor_)[1].empty());
    TakePot(400, 390);
    EXPECT_TRUE(Snaps(*editor_));
}

TEST_F(EditorTest, TheArrowsScrollTheShelfOnePositionAtATime) {
    OpenEditor(3);
    const auto slots = editor_view::CurrentSlots(*editor_);
    ASSERT_GT(slots.size(), 6u);
    const auto indexes = [&slots] {
        std::vector<int> out;
        for (const auto& slot : slots) out.push_back(slot->getSlotIndex());
        return out;
    };
    const std::vector<int> start = indexes();
    // Six positions in the layout: the seventh slot starts hidden, the arrows show.
    EXPECT_TRUE(std::next(slots.begin(), 5)->get()->isVisible());
    EXPECT_FALSE(std::next(slots.begin(), 6)->get()->isVisible());
    EXPECT_TRUE(
        editor_view::ControlLayer(*editor_)->findChild("edit_button_nextO", -1)->isVisible());
    EXPECT_FALSE(editor_->canScrollBack());
    editor_->scrollBack();
    EXPECT_EQ(indexes(), start);

    int clicks = 0;
    while (editor_->canScrollForward()) {
        editor_->scrollForward();
        ++clicks;
    }
    EXPECT_EQ(clicks, int(slots.size()) - 6);
    EXPECT_EQ(slots.back()->getSlotIndex(), 6);
    EXPECT_TRUE(slots.back()->isVisible());
    EXPECT_FALSE(slots.front()->isVisible());
    editor_->scrollForward();  // nothing further
    EXPECT_EQ(slots.back()->getSlotIndex(), 6);
    for (int i = 0; i < clicks; ++i) editor_->scrollBack();
    EXPECT_EQ(indexes(), start);
}

TEST_F(EditorTest, DraggingSnapsToTheCellGridTowardZero) {
    OpenEditor(3);
    const auto pot = TakePot(400, 390);
    editor_->dragTo(119, 51);
    EXPECT_EQ(pot->getPosition().x, 80.0f);
    EXPECT_EQ(pot->getPosition().y, 26.0f);
    editor_->dragTo(-5, -5);
    EXPECT_EQ(pot->getPosition().x, 0.0f);
    EXPECT_EQ(pot->getPosition().y, 0.0f);
    EXPECT_TRUE(Snaps(*editor_)) << "the editor's screen always snaps";
}

TEST_F(EditorTest, ASecondItemDropsTheFirstAndTheBasketThrowsAwayWhatIsHeld) {
    OpenEditor(3);
    const auto first = TakePot(400, 390);
    const auto second = TakePot(440, 390);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), editor_);
    editor_->onRecycle();
    EXPECT_EQ(editor_view::HeldObject(*editor_), nullptr);
    EXPECT_EQ(second->getParent(), nullptr);
    editor_->onRecycle();  // nothing held: nothing happens
    EXPECT_EQ(editor_view::HeldObject(*editor_), nullptr);
}

TEST_F(EditorTest, TheContinueButtonAsksAndOnlyYesLeavesEditMode) {
    std::vector<std::string> asked;
    KGameEditor::Action yes, no;
    KGameEditor::Hooks hooks;
    hooks.confirm = [&](const VR50::str& text, KGameEditor::Action y, KGameEditor::Action n) {
        asked.emplace_back(text.c_str());
        yes = std::move(y);
        no = std::move(n);
        return true;
    };
    KGameEditor::setHooks(hooks);
    OpenEditor(3);
    const auto button = editor_->getContinueButton();
    const VR50::TVec2 at = button->getWorldPosition();
    WaitTreeLoaded(button);
    ASSERT_TRUE(button->onMouseDown(int(at.x), int(at.y)));
    ASSERT_TRUE(button->onMouseUp(int(at.x), int(at.y)));
    ASSERT_EQ(asked, std::vector<std::string>{"Are you ready to start the level?"});
    // While the box is open the editor and the stage stand still.
    EXPECT_EQ(editor_->getGameState()->getCurrent(), 1);
    Run(100);
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 1);
    no();
    EXPECT_EQ(editor_->getGameState()->getCurrent(), 0);
    EXPECT_TRUE(owner_->modes.empty());
    ASSERT_TRUE(button->onMouseDown(int(at.x), int(at.y)));
    ASSERT_TRUE(button->onMouseUp(int(at.x), int(at.y)));
    yes();
    ASSERT_EQ(owner_->modes.size(), 1u);
    EXPECT_FALSE(owner_->modes[0].first);
    // Leaving from the box: the garden runs again and the gardener shows.
    editor_->endShopPhase();
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 0);
}

TEST_F(EditorTest, APotDeployedInALevelStandsInTheGardenOfTheNextLevel) {
    OpenEditor(1);
    // Somewhere free on the lawn: the first allowed place of a row across the garden.
    const std::shared_ptr<KMapObject> pot = TakePot(0, 0);
    ASSERT_NE(pot, nullptr);
    VR50::TVec2 placed(-1, -1);
    for (int y = 390; y < 560 && placed.x < 0; y += KGameEditor::kSnapY) {
        for (int x = 200; x < 800 && placed.x < 0; x += KGameEditor::kSnapX) {
            editor_->dragTo(x, y);
            if (editor_->place()) placed = pot->getPosition();
        }
    }
    ASSERT_GE(placed.x, 0.0f) << "no free place for a pot";
    EXPECT_EQ(pot->getParent(), stage_->getMap());
    EXPECT_EQ(editor_view::HeldObject(*editor_), nullptr);
    EXPECT_TRUE(pot->isSavedInMapFile());
    EXPECT_EQ(pot->getLevel(), 1);
    // Its cells are taken: another pot at the same place is refused.
    TakePot(int(placed.x), int(placed.y));
    EXPECT_FALSE(editor_->place());
    editor_->onRecycle();

    // The level is won and saved; the next level's garden has the pot where it was put.
    stage_->transitionWin();
    stage_->saveGameData();
    tutorial_->entity->removeChild(editor_);
    editor_.reset();
    stage_.reset();
    const auto next = Start(2);
    bool found = false;
    for (const auto& object : next->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        const VR50::TVec2 at = object->getPosition();
        if (at.x == placed.x && at.y == placed.y) found = true;
    }
    EXPECT_TRUE(found) << "no pot at (" << placed.x << ", " << placed.y << ") in level 2";
    tutorial_->entity->removeChild(next);
}

// The shop's gift pot is put on the first free place it finds, but not where the plant grown in
// it would stand over a station (its picture would hide the station and take its clicks): with
// the watering can moved right above the first place, the next pot goes elsewhere.
TEST_F(EditorTest, TheShopsGiftPotIsNotPutWhereItsPlantWouldCoverAStation) {
    stage_ = Start(2);
    tutorial_->entity->removeChild(stage_);
    auto shop = std::make_shared<KGameEditorUser>(owner_);
    editor_ = shop;
    shop->attachStage(stage_);
    shop->buildUi();
    tutorial_->entity->addChild(editor_, 0);
    const std::shared_ptr<KMap> map = stage_->getMap();
    // What a grown plant covers: the pot's picture and the 125 px above it.
    const auto plantRect = [&](const std::shared_ptr<KMapObject>& pot) {
        TRect r = PictureRect(pot);
        r.top -= 125;
        return r;
    };
    const auto overlap = [](const TRect& a, const TRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const auto newPot = [&](const std::vector<std::shared_ptr<KMapObject>>& before) {
        std::shared_ptr<KMapObject> found;
        for (const auto& pot : map->getObjects(kItemPot, -1)) {
            if (std::find(before.begin(), before.end(), pot) == before.end()) found = pot;
        }
        return found;
    };
    const auto potsNow = [&] {
        const auto list = map->getObjects(kItemPot, -1);
        return std::vector<std::shared_ptr<KMapObject>>(list.begin(), list.end());
    };

    auto before = potsNow();
    shop->addPot(1);
    const std::shared_ptr<KMapObject> first = newPot(before);
    ASSERT_NE(first, nullptr);
    const TRect firstPlace = plantRect(first);
    const std::shared_ptr<KMapObject> can = map->findObject(kItemWater, -1);
    ASSERT_NE(can, nullptr);
    // The can's picture moved into the plant's room above the first place; the cells stay free.
    const TRect canRect = PictureRect(can);
    can->setPosition(can->getPosition() + VR50::TVec2(float(firstPlace.left - canRect.left),
                                                      float(firstPlace.top - canRect.top)));
    ASSERT_TRUE(overlap(plantRect(first), PictureRect(can)));
    map->removeObject(first);

    before = potsNow();
    shop->addPot(1);
    const std::shared_ptr<KMapObject> second = newPot(before);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->getPosition(), first->getPosition());
    EXPECT_FALSE(overlap(plantRect(second), PictureRect(can)));
}

// No place the editor takes for a pot leaves a station or a seed packet behind the plant that
// grows in it: the cells a pot stands on may be free right in front of one (level 3's lesson
// pot stood before the watering can, a pot could hide a packet). The open lawn still takes it.
TEST_F(EditorTest, APotIsNotPutDownWhereItsPlantWouldHideAStationOrAPacket) {
    OpenEditor(3);
    const std::shared_ptr<KMap> map = stage_->getMap();
    WaitTreeLoaded(map);
    std::vector<std::shared_ptr<KMapObject>> kept;  // what a plant must not hide
    int packets = 0;
    for (const auto& object : map->getAllObjects()) {
        const int type = object->getType();
        if (type == kItemSeedBag || type == kItemWater || type == kItemSoil || type == kItemTrash ||
            type == kItemPlantDispenser || type == kItemScissors) {
            kept.push_back(object);
            packets += type == kItemSeedBag;
        }
    }
    ASSERT_GE(packets, 3) << "level 3's three plant kinds have their packets";
    const std::shared_ptr<KMapObject> pot = TakePot(0, 0);
    ASSERT_NE(pot, nullptr);
    WaitTreeLoaded(pot);
    int taken = 0;
    for (int y = 0; y < 768; y += KGameEditor::kSnapY) {
        for (int x = 0; x < 1024; x += KGameEditor::kSnapX) {
            editor_->dragTo(x, y);
            if (editor_view::DeployRect(*editor_)->checkPlacement()) {
                continue;
            }
            ++taken;
            // What the grown plant covers: the pot's picture and the 125 px above it.
            TRect plant = PictureRect(pot);
            plant.top -= 125;
            for (const auto& station : kept) {
                const TRect r = PictureRect(station);
                EXPECT_FALSE(r.left < plant.right && plant.left < r.right && r.top < plant.bottom &&
                             plant.top < r.bottom)
                    << "a pot at " << x << "," << y << " hides " << station->getName().c_str()
                    << " at " << r.left << "," << r.top;
            }
        }
    }
    EXPECT_GT(taken, 20) << "the lawn has room for a pot";
}

// A pot of the garden lifted by a press, carried and put down by the next press: from level 3 on,
// and not on levels 1 and 2.
TEST_F(EditorTest, APressLiftsAPotFromLevelThreeOnAndTheNextPressPutsItDown) {
    for (int level : {2, 3}) {
        SCOPED_TRACE(level);
        OpenEditor(level);
        const std::shared_ptr<KMap> map = stage_->getMap();
        // A pot of our own on a free part of the lawn.
        const std::shared_ptr<KMapObject> pot = TakePot(0, 0);
        VR50::TVec2 home(-1, -1);
        for (int y = 390; y < 560 && home.x < 0; y += KGameEditor::kSnapY) {
            for (int x = 200; x < 800 && home.x < 0; x += KGameEditor::kSnapX) {
                editor_->dragTo(x, y);
                if (editor_->place()) home = pot->getPosition();
            }
        }
        ASSERT_GE(home.x, 0.0f);
        WaitTreeLoaded(pot);
        const int px = int(home.x) + 60, py = int(home.y) + 60;  // on the pot's body
        ASSERT_EQ(KGameEditor::objectAt(map, px, py), pot);
        EXPECT_TRUE(editor_->onMouseDown(px, py));
        if (level < KGameEditor::kFirstLiftLevel) {
            EXPECT_EQ(editor_view::HeldObject(*editor_), nullptr) << "no lifting before level 3";
            EXPECT_EQ(pot->getParent(), map);
        } else {
            ASSERT_EQ(editor_view::HeldObject(*editor_), pot);
            EXPECT_EQ(pot->getParent(), editor_);
            // Its own cells are free while it is carried: putting it back where it was works.
            const VR50::TVec2 cell = map->pixelToCell(home);
            EXPECT_FALSE(map->isCellBlocked(int(cell.x), int(cell.y) + 1));
            editor_->dispatchMouseMove(px + 200, py);
            EXPECT_TRUE(editor_->onMouseDown(int(home.x), int(home.y)));
            EXPECT_EQ(editor_view::HeldObject(*editor_), nullptr);
            EXPECT_EQ(pot->getParent(), map);
            EXPECT_EQ(pot->getPosition(), home);
        }
        tutorial_->entity->removeChild(editor_);
        editor_.reset();
        Drop(stage_);
    }
}

// The pointer over a pot shows the drag hint beside it, from level 3 on.
TEST_F(EditorTest, APotUnderThePointerShowsTheDragHintFromLevelThreeOn) {
    for (int level : {2, 3}) {
        SCOPED_TRACE(level);
        OpenEditor(level);
        const VR50::TVec2 home = PlaceOwnPot();
        ASSERT_GE(home.x, 0.0f);
        EXPECT_TRUE(editor_->dispatchMouseMove(int(home.x) + 60, int(home.y) + 60));
        const auto hint = editor_->findChild("pop", 2);
        if (level < KGameEditor::kFirstLiftLevel) {
            EXPECT_EQ(hint, nullptr);
        } else {
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->getWorldPosition(), home + VR50::TVec2(100, 24));
            if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
                WaitTreeLoaded(tutorial_->entity, stage_);
                d3d9test::WritePng(std::string(folder) + "/editor_hint.png",
                                   DrawFrame(tutorial_->entity, 0xFF000000u));
            }
            // Away from the pot the hint goes.
            EXPECT_TRUE(editor_->dispatchMouseMove(900, 100));
            EXPECT_EQ(editor_->findChild("pop", 2), nullptr);
        }
        tutorial_->entity->removeChild(editor_);
        editor_.reset();
        Drop(stage_);
    }
}

// The editor's screen over the level as it draws: the shelf with its tabs, slots, arrows, basket
// and continue button, and a pot held half over another, its grid green where free and red
// where taken, with the no-entry sign.
TEST_F(EditorTest, TheEditorScreenDrawsItsShelfAndAHeldPotsGrid) {
    OpenEditor(3);
    const VR50::TVec2 home = PlaceOwnPot();
    ASSERT_GE(home.x, 0.0f);
    TakePot(int(home.x) + KGameEditor::kSnapX, int(home.y));
    ASSERT_TRUE(editor_view::DeployRect(*editor_)->checkPlacement());
    const std::vector<uint32_t> tiles = Tiles();
    EXPECT_GT(std::count(tiles.begin(), tiles.end(), kRed), 0);
    EXPECT_GT(std::count(tiles.begin(), tiles.end(), kGreen), 0);
    stage_->getPlayerHandler()->getPlayer()->setVisible(false);
    WaitTreeLoaded(tutorial_->entity, stage_);
    const d3d9test::Pixels frame = DrawFrame(tutorial_->entity, 0xFF000000u);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/editor_screen.png", frame);
    }
    d3d9test::ExpectMatchesReference(frame, "editor_screen", 4, 600);
}

// The gardener must reach a moved object: one on the open lawn has a reachable stand point; one
// outside the screen's working area never does.
TEST_F(EditorTest, AnObjectOnTheLawnIsReachableAndOneAtTheScreensEdgeIsNot) {
    OpenEditor(3);
    const VR50::TVec2 home = PlaceOwnPot();
    ASSERT_GE(home.x, 0.0f);
    std::shared_ptr<KMapObject> pot;
    for (const auto& object : stage_->getMap()->getObjects(KGameEditor::kTypePot, -1)) {
        if (object->getPosition() == home) pot = object;
    }
    ASSERT_NE(pot, nullptr);
    // The check walks the play grid (the editor's grid also blocks the paths she stands on).
    EXPECT_TRUE(editor_->checkReachability(pot));
    const int reached = editor_->isReachable(pot);
    EXPECT_GE(reached, 0);
    EXPECT_LT(reached, KGameEditor::kNoStandPoint);
    EXPECT_EQ(pot->getStandPos(), reached);
    for (const VR50::TVec2 edge : {VR50::TVec2(49.9f, 300), VR50::TVec2(400, 700.5f)}) {
        pot->setPosition(edge);
        EXPECT_EQ(editor_->isReachable(pot), KGameEditor::kNoStandPoint);
        EXPECT_FALSE(editor_->checkReachability(pot));
    }
}

// Shift and Control held while a slot is pressed: the new object is for this level only and is
// not written to the player's map; released, the next object is ordinary again.
TEST_F(EditorTest, ShiftAndControlMarkOnlyTheObjectsTakenWhileTheyAreDown) {
    OpenEditor(3);
    const char shift = char(KGameEditor::kKeyShift);
    const char control = char(KGameEditor::kKeyControl);
    EXPECT_FALSE(editor_->onKeyDown(shift));
    EXPECT_FALSE(editor_->onKeyDown(control));
    const auto marked = TakePot(400, 390);
    EXPECT_FALSE(marked->isAllLevels());
    EXPECT_FALSE(marked->isSavedInMapFile());
    EXPECT_EQ(marked->getLevel(), 3);
    EXPECT_FALSE(editor_->onKeyUp(shift));
    EXPECT_FALSE(editor_->onKeyUp(control));
    const auto plain = TakePot(400, 390);
    EXPECT_TRUE(plain->isAllLevels());
    EXPECT_TRUE(plain->isSavedInMapFile());
    // R frees the grid and turns the snap off.
    EXPECT_FALSE(editor_->onKeyDown('R'));
    EXPECT_FALSE(Snaps(*editor_));
}

// A locked slot the level's money cannot pay for answers a press with the money note and
// stops the editor until the note's script lets it go on; one the money covers does nothing.
TEST_F(EditorTest, ATooDearLockedSlotStopsEditingUntilTheNoteIsClosed) {
    OpenEditor(3);
    const auto slot = editor_view::CurrentSlots(*editor_).front();
    WaitTreeLoaded(slot);
    const VR50::TVec2 at = slot->getWorldPosition();
    const int balance = stage_->getGameData()->getEconomy()->getBalance();
    for (int price : {balance, balance + 100}) {
        SCOPED_TRACE(price);
        slot->setPrice(price);
        slot->processEvent(KButton::kSelect);  // the locked look
        slot->processEvent(KButton::kEnter);
        ASSERT_TRUE(editor_->onMouseDown(int(at.x), int(at.y)));
        EXPECT_EQ(slot->getState(), KButton::kSelectedPressed);
        EXPECT_EQ(editor_view::EditEnabled(*editor_), price <= balance);
        EXPECT_EQ(owner_->skip, price <= balance ? std::vector<bool>{} : std::vector<bool>{false});
        slot->processEvent(KButton::kDeselect);
    }
    // The note's script calls the editor's global.
    ASSERT_EQ(luaL_dostring(state_, "enableEdit(true)"), 0);
    EXPECT_TRUE(editor_view::EditEnabled(*editor_));
}

}  // namespace
}  // namespace stage_test
