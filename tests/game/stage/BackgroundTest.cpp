// The input backdrop under the tutorial: moves reset the cursor and go on to the other entities,
// clicks pass through.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/entity/KEntityInput.h"
#include "game/sprite/KGameCursor.h"
#include "game/stage/KBackground.h"

namespace {

// An entity under the backdrop that records what reaches it.
class Below : public KEntityInput {
public:
    bool onMouseDown(int, int) override {
        seen.push_back("down");
        return true;
    }
    bool onMouseMove(int, int) override {
        seen.push_back("move");
        // The cursor kind it finds shows the backdrop ran first.
        cursorSeen = KGameCursor::getRequestedKind();
        return false;
    }
    std::vector<std::string> seen;
    int cursorSeen = -1;
};

class Backdrop : public ::testing::Test {
protected:
    void SetUp() override {
        KGameCursor::resetCursors();
        // As the tutorial holds it: the backdrop at depth 5 over the level at 0.
        root_->addChild(below_, 0);
        root_->addChild(std::make_shared<KBackground>(), 5);
    }
    void TearDown() override { KGameCursor::releaseAll(); }

    std::shared_ptr<KEntityInput> root_ = std::make_shared<KEntityInput>();
    std::shared_ptr<Below> below_ = std::make_shared<Below>();
};

TEST_F(Backdrop, AMoveSetsTheNormalCursorWhateverWasShown) {
    for (int before : {1, 2, 3, 4, 0}) {
        SCOPED_TRACE(before);
        KGameCursor::setCursor(before);
        below_->cursorSeen = -1;
        EXPECT_FALSE(root_->dispatchMouseMove(300, 200));
        EXPECT_EQ(KGameCursor::getRequestedKind(), 0);
        EXPECT_EQ(below_->cursorSeen, 0);
    }
    EXPECT_EQ(below_->seen.size(), 5u);
}

TEST_F(Backdrop, AClickIsPassedOnUntouched) {
    KGameCursor::setCursor(2);
    EXPECT_TRUE(root_->dispatchMouseDown(300, 200));
    EXPECT_EQ(below_->seen, std::vector<std::string>{"down"});
    EXPECT_EQ(KGameCursor::getRequestedKind(), 2);
}

}  // namespace
