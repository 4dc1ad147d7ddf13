/*
 * Checks a container of four layers in which new children join the selected layer, and selecting
 * another layer shows its children and hides the others. Tests usually fill it through AddTo,
 * switch layers, and then read visibility flags, layer lists or the host's dirty mark. TearDown
 * deletes just the screen, which layered_ was handed to as a child, so a test that takes a child
 * out has to delete it.
 */
#include <gtest/gtest.h>

#include "platform/window/LayeredWindow.h"
#include "window/WindowTestSupport.h"

namespace window_test {
namespace {

class LayeredWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = new TScreen();
        host_.screen_ = screen_;
        screen_->SetSize(800, 600);
        layered_ = new TLayeredWindow(4);
        screen_->AddChild(layered_, true);
    }
    void TearDown() override {
        // Cleared before the delete, so that host_ does not point at a screen that is being
        // destroyed.
        host_.screen_ = nullptr;
        delete screen_;
    }
    // Leaves the given layer selected. AddTo(1) followed by AddTo(0) ends on layer 0 with the
    // first window hidden.
    TWindow* AddTo(int layer) {
        layered_->SelectLayer(layer);
        auto* w = new TWindow();
        layered_->AddChild(w, true);
        return w;
    }
    static bool Visible(const TWindow* w) { return (w->GetFlags() & kWindowVisible) != 0; }

    TTestHost host_;
    TScreen* screen_ = nullptr;
    TLayeredWindow* layered_ = nullptr;
};

TEST_F(LayeredWindowTest, SelectingALayerShowsOnlyItsChildren) {
    TWindow* w[4];
    for (int i = 0; i < 4; ++i) w[i] = AddTo(i);
    // Selecting layer 3 hid the children of the earlier layers; the newest stays visible.
    EXPECT_TRUE(Visible(w[3]));
    EXPECT_FALSE(Visible(w[0]));
    layered_->SelectLayer(2);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Visible(w[i]), i == 2);
    }
    EXPECT_STREQ(layered_->GetClassName(), "TLayeredWindow");
    EXPECT_EQ(WindowCast<TLayeredWindow>(layered_), layered_);
}

TEST_F(LayeredWindowTest, ChildrenKeepVisibilityUntilARealChange) {
    auto* a = new TWindow();
    auto* b = new TWindow();
    layered_->AddChild(a, true);
    layered_->AddChild(b, true);
    b->SetVisible(false);
    // A new container is already on layer 0, so this selects the current layer. If it applied
    // visibility again, b would reappear.
    layered_->SelectLayer(0);
    EXPECT_TRUE(Visible(a));
    EXPECT_FALSE(Visible(b));
}

TEST_F(LayeredWindowTest, SameLayerChangesNothing) {
    TWindow* a = AddTo(1);
    TWindow* b = AddTo(0);
    layered_->SelectLayer(1);
    a->SetVisible(false);
    // Reset after SetVisible, so that a dirty mark found below can come from the repeated
    // SelectLayer(1) alone.
    host_.ClearDirty();
    layered_->SelectLayer(1);
    EXPECT_FALSE(Visible(a));
    EXPECT_FALSE(Visible(b));
    EXPECT_FALSE(host_.IsDirty());
    // A window the script hid itself shows again when its layer is selected anew.
    layered_->SelectLayer(0);
    layered_->SelectLayer(1);
    EXPECT_TRUE(Visible(a));
    EXPECT_TRUE(host_.IsDirty());
}

TEST_F(LayeredWindowTest, AllLayersChildIsEverywhere) {
    TWindow* only0 = AddTo(0);
    TWindow* all = AddTo(kAllLayers);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        layered_->SelectLayer(i);
        EXPECT_TRUE(Visible(all));
        EXPECT_EQ(Visible(only0), i == 0);
    }
    // Layer 3 was selected last and had hidden only0; selecting all layers brings it back.
    layered_->SelectLayer(kAllLayers);
    EXPECT_TRUE(Visible(only0));
    EXPECT_TRUE(Visible(all));
}

TEST_F(LayeredWindowTest, RemoveChildLeavesEveryLayer) {
    TWindow* twice = AddTo(1);
    layered_->SelectLayer(3);
    // The window already has this parent, yet joins layer 3 as well, so one RemoveChild must clear
    // two lists.
    EXPECT_TRUE(layered_->AddChild(twice, true));
    EXPECT_EQ(layered_->GetLayer(1).size(), 1u);
    EXPECT_EQ(layered_->GetLayer(3).size(), 1u);
    EXPECT_TRUE(layered_->RemoveChild(twice));
    EXPECT_TRUE(layered_->GetLayer(1).empty());
    EXPECT_TRUE(layered_->GetLayer(3).empty());
    EXPECT_EQ(twice->GetParent(), nullptr);
    EXPECT_FALSE(layered_->RemoveChild(twice));
    delete twice;
}

TEST_F(LayeredWindowTest, ReAddingDoesNotDuplicateInLayer) {
    TWindow* w = AddTo(2);
    EXPECT_TRUE(layered_->AddChild(w, true));
    EXPECT_TRUE(layered_->AddChild(w, false));
    EXPECT_EQ(layered_->GetLayer(2).size(), 1u);
    EXPECT_EQ(layered_->GetChildren().size(), 1u);
    // One removal takes it out completely, so a later delete leaves no dangling entry.
    EXPECT_TRUE(layered_->RemoveChild(w));
    EXPECT_TRUE(layered_->GetLayer(2).empty());
    delete w;
    // Layer 2 was current, so both calls are real changes that hide and then show its children. A
    // leftover entry would be used here after its delete.
    layered_->SelectLayer(0);
    layered_->SelectLayer(2);
}

TEST_F(LayeredWindowTest, RefusedChildJoinsNoLayer) {
    std::vector<std::string> journal;
    auto* refused = new TProbe(&journal, "r");
    refused->attach_ = false;
    EXPECT_FALSE(layered_->AddChild(refused, true));
    EXPECT_TRUE(layered_->GetLayer(0).empty());
    host_.DeleteQueued();
}

TEST_F(LayeredWindowTest, LayerOutOfRangeIsRefused) {
    TLogCapture log;
    TWindow* a = AddTo(0);
    // Valid layers are 0 to 3. A refused selection keeps the old layer and its visibility, and
    // logs one line.
    layered_->SelectLayer(9);
    EXPECT_EQ(layered_->GetCurrentLayer(), 0);
    EXPECT_TRUE(Visible(a));
    EXPECT_EQ(log.Count("layer 9"), 1);
}

}  // namespace
}  // namespace window_test
