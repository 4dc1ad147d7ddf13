// What a frame draws: the modal levels from the topmost opaque full-screen level upward, the top
// windows over them, and only the top level when the top-modal-only flag is set.
#include <algorithm>

#include "ManagerTestSupport.h"

using namespace manager_test;
using Journal = std::vector<std::string>;

namespace {

int IndexOf(const Journal& journal, const std::string& line) {
    auto it = std::find(journal.begin(), journal.end(), line);
    return it == journal.end() ? -1 : static_cast<int>(it - journal.begin());
}

class Drawing : public ManagerTest {
protected:
    // The screen with a window, and three levels above it, each with a window; the middle
    // level's window can cover it.
    void Build() {
        TWindowManager* wm = Manager();
        (void)wm->GetRootWindow()->AddChild(new TProbe(&journal_, "s1", TRect(0, 0, 10, 10)),
                                            false);
        a_ = PushLevel("a");
        (void)a_->AddChild(new TProbe(&journal_, "a1", TRect(0, 0, 10, 10)), false);
        b_ = PushLevel("b");
        cover_ = new TProbe(&journal_, "cover", TRect(0, 0, 10, 10));
        (void)b_->AddChild(cover_, false);
        c_ = PushLevel("c");
        (void)c_->AddChild(new TProbe(&journal_, "c1", TRect(0, 0, 10, 10)), false);
        Take();
    }
    Journal Frame() {
        Manager()->Draw();
        return Take();
    }

    TRecordingModal* a_ = nullptr;
    TRecordingModal* b_ = nullptr;
    TRecordingModal* c_ = nullptr;
    TProbe* cover_ = nullptr;
};

TEST_F(Drawing, TransparentLevelsAreAllDrawnBottomToTop) {
    WithScreen([&] {
        Build();
        const Journal frame = Frame();
        ASSERT_TRUE(Has(frame, "s1 draw")) << "the renderer must draw in this run";
        EXPECT_LT(IndexOf(frame, "s1 draw"), IndexOf(frame, "a draw"));
        EXPECT_LT(IndexOf(frame, "a1 draw"), IndexOf(frame, "b draw"));
        EXPECT_LT(IndexOf(frame, "cover draw"), IndexOf(frame, "c draw"));
        EXPECT_LT(IndexOf(frame, "c draw"), IndexOf(frame, "c1 draw"));
        EXPECT_FALSE(Manager()->IsLayoutChanged());
    });
}

TEST_F(Drawing, OpaqueFullScreenLevelHidesTheLevelsBelow) {
    WithScreen([&] {
        Build();
        cover_->SetFlag(kWindowOpaque, true);
        cover_->SetSize(640, 480);
        ASSERT_NE(b_->GetFlags() & kWindowOpaque, 0u) << "the covered level is opaque";
        Journal frame = Frame();
        EXPECT_FALSE(Has(frame, "s1 draw"));
        EXPECT_FALSE(Has(frame, "a draw"));
        EXPECT_FALSE(Has(frame, "a1 draw"));
        EXPECT_TRUE(Has(frame, "b draw"));
        EXPECT_TRUE(Has(frame, "cover draw"));
        EXPECT_TRUE(Has(frame, "c1 draw"));

        // A cover smaller than the level leaves it transparent again.
        cover_->SetSize(100, 100);
        EXPECT_EQ(b_->GetFlags() & kWindowOpaque, 0u);
        frame = Frame();
        EXPECT_TRUE(Has(frame, "s1 draw"));
        EXPECT_TRUE(Has(frame, "a1 draw"));
    });
}

TEST_F(Drawing, TopModalOnlyDrawsJustTheTopLevelThenTheTopWindows) {
    WithScreen([&] {
        Build();
        Manager()->AddTopWindow(new TProbe(&journal_, "console", TRect(0, 0, 10, 10)));
        Take();
        EXPECT_TRUE(Manager()->SetTopModalOnly(true));
        Journal frame = Frame();
        EXPECT_FALSE(Has(frame, "s1 draw"));
        EXPECT_FALSE(Has(frame, "a1 draw"));
        EXPECT_FALSE(Has(frame, "cover draw"));
        EXPECT_TRUE(Has(frame, "c1 draw"));
        EXPECT_GT(IndexOf(frame, "console draw"), IndexOf(frame, "c1 draw"));
        EXPECT_FALSE(Manager()->SetTopModalOnly(false));
        frame = Frame();
        EXPECT_TRUE(Has(frame, "s1 draw"));
    });
}

}  // namespace
