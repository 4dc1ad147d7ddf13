// The developer's layout overlay: picking the named object under the mouse (through unnamed
// pictures, never a hidden one), dragging it on the grid or freely, its depth and grid keys, the
// grid picture and the info panel; and writing placements: only in cheat mode, only a scene file
// inside the assets folder, and a failed write leaves the old file whole. Pictures come from the
// built content on SDL's offscreen GL driver; the writing tests use a scratch assets folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/CheatMode.h"
#include "game/core/SceneLoader.h"
#include "game/core/TestFiles.h"
#include "game/editor/KStageEdit.h"
#include "game/entity/KScenePlacements.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStageFlow.h"
#include "platform/text/TextRenderer.h"
#include "support/WriteFaults.h"

namespace {

namespace fs = std::filesystem;
using VR50::str;
using VR50::TVec2;

constexpr char kShift = char(KStageEdit::kKeyShift);
constexpr char kControl = char(KStageEdit::kKeyControl);

// The tutorial's pop-ups as the overlay sees them: each kind a box with the overlay's two texts.
class PopUps : public KStageTutorial {
public:
    std::shared_ptr<KEntityUpdate> getEntity() override { return entity; }
    std::shared_ptr<KEntityDisplay> showPopUp(const str& kind) override {
        std::shared_ptr<KEntityInput>& box = boxes[kind.c_str()];
        if (!box) {
            box = std::make_shared<KEntityInput>();
            for (const char* name : {KStageEdit::kInfoText, KStageEdit::kMessageText}) {
                box->addChildNamed(
                    CreateTextSprite("", "fonts/default.mvec", 16, VR50::TRect(0, 0, 300, 90), 0,
                                     VR50::TColorF(0, 0, 0, 1), false, 0,
                                     VR50::TColorF(0, 0, 0, 0)),
                    name, 0);
            }
        }
        return box;
    }
    void closePopUp(const str&) override {}
    void setStateCallback(const str&, std::function<void()>) override {}
    void onEvent(const str&) override {}
    void runLevelTutorial(int) override {}

    std::string text(const char* kind, const char* child) {
        auto label =
            std::dynamic_pointer_cast<KGameTextSprite>(showPopUp(kind)->findChild(child, 2));
        return label ? label->getText().c_str() : "<none>";
    }

    std::shared_ptr<KEntityInput> entity = std::make_shared<KEntityInput>();
    std::map<std::string, std::shared_ptr<KEntityInput>> boxes;
};

class StageEditTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        game_test::SetCheatMode(true);
        VR50::TTextRenderer::Install();
        tree_ = std::make_shared<KEntityInput>();
    }

    void TearDown() override {
        overlay_.reset();
        tree_.reset();
        ClearPlacements();
        VR50::TTextRenderer::Uninstall();
        game_test::SetCheatMode(false);
        MapObjectTest::TearDown();
    }

    // A named, built entity at the position, carrying an unnamed picture.
    std::shared_ptr<KEntityDisplay> AddObject(const char* name, float x, float y,
                                              const char* picture = "editor/confirm") {
        auto object = std::make_shared<KEntityDisplay>();
        tree_->addChild(object, 10);
        object->build();
        object->setName(name);
        object->setPosition(TVec2(x, y));
        if (picture) {
            EXPECT_TRUE(WaitLoaded(picture));
            object->addChild(CreateSpriteFromAsset(picture), 0);
        }
        return object;
    }

    void Open(const char* sceneFile = "drawspecification.xml") {
        overlay_ = std::make_shared<KStageEdit>(tree_, sceneFile, popUps_);
        // Pictures answer hit tests where they were last drawn, as in the running game.
        (void)DrawFrame(tree_, 0xFF000000u);
        // The key that opens the overlay also reaches it and makes it active: it takes the
        // mouse from the game under it.
        EXPECT_FALSE(overlay_->onKeyDown('E'));
        EXPECT_TRUE(overlay_->onMouseMove(0, 0));
    }

    // The red pixels of the overlay drawn alone: its grid's lines.
    int RedPixels() {
        const d3d9test::Pixels frame = DrawFrame(overlay_, 0xFF000000u);
        int red = 0;
        for (const uint32_t argb : frame.argb) {
            red += ((argb >> 16) & 0xFF) > 200 && ((argb >> 8) & 0xFF) < 40 && (argb & 0xFF) < 40;
        }
        return red;
    }

    void Key(char key) { (void)overlay_->onKeyDown(key); }
    void KeyUp(char key) { (void)overlay_->onKeyUp(key); }

    // A scratch assets folder holding the placement file and one include.
    void UseScratchAssets() {
        assets_ = fs::path(root_) / "assets";
        fs::create_directories(assets_ / "placements");
        std::ofstream(assets_ / "drawspecification.xml")
            << "<version>\n  <includes><file>placements/hud</file></includes>\n"
               "  <specification id=\"bed\"><position_x>1</position_x><position_y>2</position_y>"
               "</specification>\n</version>\n";
        std::ofstream(assets_ / "placements" / "hud.xml")
            << "<version>\n  <specification id=\"clock\"><position_x>3</position_x>"
               "<position_y>4</position_y></specification>\n</version>\n";
        std::ofstream(fs::path(root_) / "outside.xml")
            << "<version><specification id=\"bed\"/></version>\n";
        VR50::SetAssetsFolder(str(assets_.string().c_str()));
        VR50::ScanFolder(str(assets_.string().c_str()), str(""));
        ClearPlacements();
    }

    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<PopUps> popUps_ = std::make_shared<PopUps>();
    std::shared_ptr<KEntityInput> tree_;
    std::shared_ptr<KStageEdit> overlay_;
    fs::path assets_;
};

// A click on a picture without a name picks its named parent; empty ground picks nothing and
// keeps the last pick; a picked object follows the mouse to the centre of the cell under it.
TEST_F(StageEditTest, AClickPicksTheNamedObjectAndTheDragSnapsToTheCellCentre) {
    const auto bed = AddObject("bed", 300, 200);
    Open();
    EXPECT_TRUE(overlay_->onMouseDown(300, 200));
    EXPECT_TRUE(overlay_->onMouseMove(95, 60));
    EXPECT_EQ(bed->getWorldPosition(), TVec2(100, 65)) << "the bed, not its picture, follows";
    EXPECT_TRUE(overlay_->onMouseUp(95, 60));
    EXPECT_TRUE(overlay_->onMouseMove(300, 300));
    EXPECT_EQ(bed->getWorldPosition(), TVec2(100, 65)) << "let go, it stays";
    EXPECT_TRUE(overlay_->onMouseDown(900, 700));
    EXPECT_TRUE(overlay_->onMouseMove(95, 60));
    EXPECT_EQ(bed->getWorldPosition(), TVec2(100, 65)) << "the ground picks nothing";
    // The panel still names the bed as the last pick.
    overlay_->onUpdate(16);
    EXPECT_EQ(popUps_->text(KStageEdit::kInfoPopUp, KStageEdit::kInfoText),
              "X = 95 Y = 60<br>gridX = 2 gridY = 2<br> Selected Items x = 100 y = 65<br> "
              "DrawSpec = bed");
}

// With snapping off (G) the object keeps its distance from the mouse.
TEST_F(StageEditTest, WithoutSnappingTheObjectKeepsItsOffsetFromTheMouse) {
    const auto bed = AddObject("bed", 300, 200);
    Open();
    Key('G');
    EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText), "move changed");
    ASSERT_TRUE(overlay_->onMouseDown(310, 204));
    (void)overlay_->onMouseMove(500, 404);
    EXPECT_EQ(bed->getWorldPosition(), TVec2(490, 400));
}

// Control and a click hide the object, which can then not be picked again; the hidden list
// empties with "s" but the object stays hidden.
TEST_F(StageEditTest, ControlAndAClickHideTheObjectForGood) {
    const auto bed = AddObject("bed", 300, 200);
    Open();
    Key(kControl);
    ASSERT_TRUE(overlay_->onMouseDown(300, 200));
    KeyUp(kControl);
    EXPECT_FALSE(bed->isVisible());
    EXPECT_TRUE(overlay_->isHidden(bed));
    // Nothing is dragged, nor named in the panel as picked.
    EXPECT_TRUE(overlay_->onMouseMove(500, 400));
    EXPECT_EQ(bed->getWorldPosition(), TVec2(300, 200));
    overlay_->onUpdate(16);
    EXPECT_EQ(popUps_->text(KStageEdit::kInfoPopUp, KStageEdit::kInfoText),
              "X = 500 Y = 400<br>gridX = 12 gridY = 15");
    overlay_->clearHidden();
    EXPECT_FALSE(overlay_->isHidden(bed));
    EXPECT_FALSE(bed->isVisible());
}

// "+" raises the dragged object by 500, "-" lowers it by one; with Shift only the cell width
// changes, with Control only the height, with both both; the cell never goes below one pixel.
// The cell shows where the dragged object snaps: the centre of the cell under the mouse.
TEST_F(StageEditTest, PlusAndMinusChangeTheDepthAndWithShiftOrControlTheCell) {
    const auto bed = AddObject("bed", 300, 200);
    Open();
    ASSERT_TRUE(overlay_->onMouseDown(300, 200));
    Key('+');
    EXPECT_EQ(bed->getDepth(), 510);
    EXPECT_EQ(bed->getParent(), tree_);
    Key('-');
    EXPECT_EQ(bed->getDepth(), 509);
    // The 40 x 26 cell: (95, 60) lies in cell (2, 2).
    (void)overlay_->onMouseMove(95, 60);
    EXPECT_EQ(bed->getWorldPosition(), TVec2(100, 65));

    struct Case {
        std::vector<char> held;
        char key;
        TVec2 snapped;  // where the bed lands with the mouse at (95, 60)
        const char* message;
    };
    const Case cases[] = {
        {{kShift}, '+', TVec2(102, 65), "Increase width grid 41"},
        {{kControl}, '+', TVec2(102, 67), "Increase height grid 27"},
        {{kShift, kControl}, '-', TVec2(100, 65), "Decrease height grid 26"},
    };
    for (const Case& c : cases) {
        for (char k : c.held) Key(k);
        Key(c.key);
        for (char k : c.held) KeyUp(k);
        EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText), c.message);
        (void)overlay_->onMouseMove(95, 60);
        EXPECT_EQ(bed->getWorldPosition(), c.snapped) << c.message;
    }
    Key(kShift);
    for (int i = 0; i < 60; ++i) Key('-');
    EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText),
              "Decrease width grid 1");
    // Snapping with the smallest cell still lands on whole pixels, each its own cell.
    (void)overlay_->onMouseMove(96, 60);
    EXPECT_EQ(bed->getWorldPosition().x, 96.0f);
}

// H shows the grid drawn once, H again takes it away; while inactive, presses are used up,
// nothing is picked and the keys do nothing.
TEST_F(StageEditTest, TheGridComesAndGoesAndAnInactiveOverlayPicksNothing) {
    const auto bed = AddObject("bed", 300, 200);
    Open();
    EXPECT_EQ(RedPixels(), 0);
    Key('H');
    EXPECT_NE(overlay_->findChild("grid", 3), nullptr);
    // Lines a pixel wide over the whole screen, a cell 40 wide: a 25th of it at least.
    EXPECT_GT(RedPixels(), kWidth * kHeight / 25) << "the grid is drawn";
    Key('H');
    EXPECT_EQ(overlay_->findChild("grid", 3), nullptr);
    EXPECT_EQ(RedPixels(), 0) << "and taken away";
    Key('H');
    EXPECT_GT(RedPixels(), kWidth * kHeight / 25) << "and shown again";
    Key('H');
    Key('E');
    EXPECT_TRUE(overlay_->onMouseDown(300, 200));
    EXPECT_FALSE(overlay_->onMouseMove(400, 300)) << "the game under it gets the mouse";
    EXPECT_EQ(bed->getWorldPosition(), TVec2(300, 200));
    Key('H');
    EXPECT_EQ(RedPixels(), 0) << "no grid while inactive";
}

// Control and S write every named object into the file that knows it (the include first),
// report it and read the file again, so the store matches the file.
TEST_F(StageEditTest, ControlAndSSaveTheWholeTreeAndReadItBack) {
    UseScratchAssets();
    const auto bed = AddObject("bed", 120, 80, nullptr);
    const auto clock = AddObject("clock", 900, 40, nullptr);
    Open();
    Key(kControl);
    Key('S');
    EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText), "Saved all");
    EXPECT_NE(ReadAll(assets_ / "drawspecification.xml").find("<position_x>120</position_x>"),
              std::string::npos);
    EXPECT_NE(ReadAll(assets_ / "placements" / "hud.xml").find("<position_x>900</position_x>"),
              std::string::npos);
    EXPECT_EQ(SceneLoader::getInstance()->getPlacement("clock").position_y, 40);
    EXPECT_TRUE(VR50::test::TemporariesOf(assets_ / "drawspecification.xml").empty());
}

// What must never be written: anything outside cheat mode, a scene file that leaves the assets
// folder; and a write that fails leaves the old file as it was and is not reported as saved.
TEST_F(StageEditTest, NothingIsWrittenOutsideCheatModeOrTheAssetsFolderOrHalfway) {
    UseScratchAssets();
    AddObject("bed", 120, 80, nullptr);
    const std::string before = ReadAll(assets_ / "drawspecification.xml");
    const std::string outside = ReadAll(fs::path(root_) / "outside.xml");

    for (const char* escape : {"../outside.xml", "placements/../../outside.xml"}) {
        SCOPED_TRACE(escape);
        const game_test::LogCapture log;
        Open(escape);
        EXPECT_TRUE(log.Contains("lies outside the assets folder; nothing is saved"))
            << "refused when the overlay is made";
        EXPECT_FALSE(SceneLoader::getInstance()->hasPlacement("bed")) << "the file is not read";
        Key(kControl);
        Key('S');
        KeyUp(kControl);
        EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText), "Not saved");
        EXPECT_EQ(ReadAll(fs::path(root_) / "outside.xml"), outside);
    }

    Open();
    game_test::SetCheatMode(false);
    Key(kControl);
    EXPECT_FALSE(overlay_->onKeyDown('S'));
    EXPECT_FALSE(overlay_->onKeyDown('E'));
    EXPECT_TRUE(overlay_->onMouseMove(10, 10)) << "E does not close it either";
    EXPECT_EQ(ReadAll(assets_ / "drawspecification.xml"), before);

    // The disk takes no more: the write fails and the old file stays whole.
    game_test::SetCheatMode(true);
    {
        const VR50::test::TFilesCannotGrow full;
        Key(kControl);
        Key('S');
    }
    EXPECT_EQ(popUps_->text(KStageEdit::kMessagePopUp, KStageEdit::kMessageText), "Not saved");
    EXPECT_EQ(ReadAll(assets_ / "drawspecification.xml"), before);
    EXPECT_TRUE(VR50::test::TemporariesOf(assets_ / "drawspecification.xml").empty());
}

}  // namespace
