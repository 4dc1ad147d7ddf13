// Pop-up entities: self-closing on running time only, closing by the owner's action, presses
// passed through, the shadow rule and the pixel-exact hit test on the offscreen GL driver.
#include <gtest/gtest.h>

#include <memory>

#include "game/entity/KEntityInput.h"
#include "game/hud/KPopUp.h"
#include "game/hud/KPopUpMessage.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/SpriteTestSupport.h"

namespace {

// The game logic's root, with a stage under it that pauses, and a pop-up on the stage.
struct Tree {
    std::shared_ptr<KEntityInput> root = std::make_shared<KEntityInput>();
    std::shared_ptr<KEntityInput> stage = std::make_shared<KEntityInput>();
    std::shared_ptr<KPopUp> popUp;

    explicit Tree(std::shared_ptr<KPopUp> p) : popUp(std::move(p)) {
        root->addChild(stage, 0);
        stage->addChild(popUp, 10);
    }
    bool attached() const { return popUp->getParent() == stage; }
};

TEST(PopUp, ClosesItselfOnlyWithAPositiveDuration) {
    struct Case {
        int duration;
        int lastTickAttached;  // 0: never leaves by itself
    };
    const Case cases[] = {
        // 2500 ms: the timer fires on the first tick past 2500 ms (157 x 16 = 2512).
        {2500, 156},
        {16, 1},
        {0, 0},
        {-1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Tree tree(std::make_shared<KPopUp>(c.duration));
        int leftOn = 0;
        for (int tick = 1; tick <= 400 && leftOn == 0; ++tick) {
            tree.root->update(16);
            if (!tree.attached()) leftOn = tick;
        }
        EXPECT_EQ(leftOn, c.lastTickAttached == 0 ? 0 : c.lastTickAttached + 1);
        if (c.lastTickAttached != 0) {
            EXPECT_TRUE(tree.stage->getUpdateChildren()->empty());
            EXPECT_TRUE(tree.stage->getInputChildren()->empty());
        }
    }
}

TEST(PopUp, ItsTimerStopsWhileTheGameIsPaused) {
    Tree tree(std::make_shared<KPopUp>(2500));
    for (int tick = 0; tick < 100; ++tick) tree.root->update(16);
    tree.stage->getGameState()->setState(1);
    for (int tick = 0; tick < 1000; ++tick) tree.root->update(16);
    EXPECT_TRUE(tree.attached());
    tree.stage->getGameState()->setState(0);
    // 1600 ms ran before the pause; 56 more ticks make 2496, the 57th 2512.
    for (int tick = 0; tick < 56; ++tick) tree.root->update(16);
    EXPECT_TRUE(tree.attached());
    tree.root->update(16);
    EXPECT_FALSE(tree.attached());
}

TEST(PopUp, ClosingCancelsTheTimerAndAnUnattachedPopUpStaysWhole) {
    int closes = 0;
    struct Counting : KPopUp {
        explicit Counting(int* n) : KPopUp(100), count(n) {}
        void close() override {
            ++*count;
            KPopUp::close();
        }
        int* count;
    };
    auto loose = std::make_shared<Counting>(&closes);
    loose->close();
    for (int tick = 0; tick < 20; ++tick) loose->update(16);
    // Closed once by hand; the cancelled timer never closes it again.
    EXPECT_EQ(closes, 1);
}

TEST(PopUpMessage, ClosingOnlyTellsTheOwner) {
    auto message = std::make_shared<KPopUpMessage>("", 160);
    Tree tree(message);
    message->close();  // no action yet: nothing at all
    int told = 0;
    message->setCloseCallback([&told] { ++told; });
    for (int tick = 0; tick < 40; ++tick) tree.root->update(16);
    // Its own timer asked to close it: the owner was told once and the pop-up is still there.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(tree.attached());
}

TEST(PopUpMessage, APressIsNeverTakenByThePopUpItself) {
    struct Button : KEntityInput {
        bool onMouseDown(int x, int) override { return x < 50; }
    };
    auto tutorial = std::make_shared<KPopUpTutorial>("", -1);
    Tree tree(tutorial);
    EXPECT_FALSE(tutorial->onMouseDown(10, 10));
    EXPECT_FALSE(tree.root->dispatchMouseDown(10, 10));
    tutorial->addChild(std::make_shared<Button>(), 0);
    EXPECT_TRUE(tree.root->dispatchMouseDown(10, 10));
    EXPECT_FALSE(tree.root->dispatchMouseDown(90, 10));
}

// ---- pictures on the GL device

using sprite_test::GameSpriteTest;

constexpr uint32_t kPanel = 0xFFFFF8E6u;
constexpr uint32_t kShade = 0x80000000u;

class PopUpPictures : public GameSpriteTest {
protected:
    void SetUp() override {
        GameSpriteTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // A 40 x 30 panel with a fully transparent 10 x 10 window in its middle.
        WritePng("backgrounds/panel.png", 40, 30, [](int x, int y) -> uint32_t {
            return x >= 15 && x < 25 && y >= 10 && y < 20 ? 0x00000000u : kPanel;
        });
        WritePng("backgrounds/win.png", 40, 30, [](int, int) { return kPanel; });
        WritePng("backgrounds/dialogshadow.png", 4, 4, [](int, int) { return kShade; });
        WriteText("assets.csv",
                  "* test catalogue\nbackgrounds/panel,image\nbackgrounds/win,image\n"
                  "backgrounds/Win,image\nbackgrounds/dialogshadow,image\n");
        Scan();
        library_ = KGameLibrary::getInstance();
        EXPECT_TRUE(library_->loadAssetList("assets.csv", ""));
        for (const char* name :
             {"backgrounds/panel", "backgrounds/win", "backgrounds/dialogshadow"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(name))) << name;
        }
    }

    std::shared_ptr<KGameLibrary> library_;
};

TEST_F(PopUpPictures, OnlyTheFramedDialogBackgroundsGoWithoutShadow) {
    struct Case {
        const char* background;
        bool shadow;
    };
    const Case cases[] = {
        {"backgrounds/win", false},
        // The same file under another spelling still dims: names are compared exactly.
        {"backgrounds/Win", true},
        {"backgrounds/panel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        auto message = std::make_shared<KPopUpMessage>(c.background, -1);
        message->createBackground();
        ASSERT_TRUE(message->getSprite() && message->getSprite()->getSprite()->GetTexture());
        EXPECT_EQ(bool(message->getShadow()), c.shadow);
        if (c.shadow) {
            EXPECT_EQ(message->getShadow()->getParent(), message);
            EXPECT_EQ(message->getSprite()->getParent(), message->getShadow());
            const VR50::TMat3& m = message->getShadow()->getDrawSpec().transform;
            EXPECT_FLOAT_EQ(m[0][0], 10000.0f);
            EXPECT_FLOAT_EQ(m[1][1], 10000.0f);
        } else {
            EXPECT_EQ(message->getSprite()->getParent(), message);
        }
    }
}

TEST_F(PopUpPictures, AMissingBackgroundLeavesAPopUpThatHitsNothing) {
    auto message = std::make_shared<KPopUpMessage>("backgrounds/missing", -1);
    message->createBackground();
    EXPECT_FALSE(message->getSprite());
    EXPECT_FALSE(message->hitTest(0, 0));
}

TEST_F(PopUpPictures, TheShadowDimsTheWholeScreenUnderThePanel) {
    auto root = std::make_shared<KEntityInput>();
    auto message = std::make_shared<KPopUpMessage>("backgrounds/panel", -1);
    message->createBackground();
    root->addChild(message, 0);
    message->setPositionXY(30, 20);
    root->savePreviousPosition();
    const d3d9test::Pixels drawn = DrawFrame(root);
    // Far corners: the dark screen at half strength; the panel on top at its place.
    for (const auto& corner : {std::make_pair(0u, 0u), std::make_pair(127u, 95u)}) {
        SCOPED_TRACE(corner.first);
        EXPECT_LE(d3d9test::ColorDistance(drawn.At(corner.first, corner.second), 0xFF101010u), 3);
    }
    d3d9test::ExpectMatchesReference(drawn, "popup_shadow", 3, 0);
    // The panel is centred on the pop-up's position; its transparent window shows the shade.
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(12, 7), kPanel), 3);
    EXPECT_LE(d3d9test::ColorDistance(drawn.At(30, 20), 0xFF101010u), 3);
}

TEST_F(PopUpPictures, HitsOnlyVisiblePixelsOfTheBackground) {
    auto root = std::make_shared<KEntityInput>();
    auto message = std::make_shared<KPopUpMessage>("backgrounds/win", -1);
    message->createBackground();
    message->getSprite()->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    root->addChild(message, 0);
    message->setPositionXY(30, 20);
    // The panel without its transparent window would hit everywhere: use the one with it.
    auto holed = std::make_shared<KPopUpMessage>("backgrounds/panel", -1);
    holed->createBackground();
    holed->getSprite()->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    root->addChild(holed, 1);
    holed->setPositionXY(70, 50);
    root->savePreviousPosition();
    (void)DrawFrame(root);

    struct Case {
        const char* what;
        int x;
        int y;
        bool solid;
        bool holedHit;
    };
    const Case cases[] = {
        {"corner of the panel", 70, 50, true, true},
        {"last pixel of the panel", 109, 79, true, true},
        {"transparent window inside the bounds", 90, 65, true, false},
        {"just outside", 110, 65, false, false},
        {"on the other pop-up", 35, 25, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(holed->hitTest(c.x, c.y), c.holedHit);
        if (c.x >= 70) continue;
        EXPECT_EQ(message->hitTest(c.x, c.y), c.solid);
    }
    EXPECT_TRUE(message->hitTest(30, 20));
    EXPECT_FALSE(message->hitTest(29, 20));
}

}  // namespace
