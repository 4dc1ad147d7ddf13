// The level loading dialog on its own, over the built asset catalogue: how long it waits before
// it loads or closes, the catalogue group it drops and the one it loads, and the pause on focus
// loss it holds off from set-up until it closes.
#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/script/LuaTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/garden/KMap.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/KDialogLoad.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KTextureMap.h"
#include "game/stage/KStage.h"
#include "oslayer/d3d9/d3d9.h"
#include "platform/sprite/AnimatedSprite.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowStyle.h"

namespace {

// A sound of the catalogue, registered in a venue group of a fresh catalogue to see that group
// go.
const char* const kVenueAsset = "audio/sfx/ui_rollover";

class DialogLoadTest : public stage_test::StageWorldTest {
protected:
    // What a dialog made ahead for a level's scenery goes with the device.
    void TearDown() override {
        KMap::dropSceneryAhead();
        StageWorldTest::TearDown();
    }
    // The dialog as the screen script opens it, with the script's globals set so.
    std::unique_ptr<KDialogLoad> Open(int loadAssets, int level, const std::string& lastGroup,
                                      int doneGeneral) {
        SetScriptNumber("gLoadAssets", loadAssets);
        SetScriptNumber("gCurrentLevel", level);
        SetScriptNumber("gDoneLoadGeneral", doneGeneral);
        EXPECT_EQ(luaL_dostring(state_, ("gLastLevelLoad = '" + lastGroup + "'").c_str()), 0);
        KGameGlobal::getInstance()->setPauseOnEvent(true);
        std::unique_ptr<KDialogLoad> dialog(static_cast<KDialogLoad*>(KDialogLoad::Create()));
        EXPECT_EQ(luaL_dostring(state_, "return {}"), 0);
        VR50::TLuaTable table(state_);
        VR50::TWindowStyle style(&table);
        dialog->PostChildrenInit(style);
        return dialog;
    }
    // The game logic and the dialog's 16 ms timer for about ms.
    static void Run(KDialogLoad& dialog, int ms) {
        for (int done = 0; done < ms; done += 16) {
            KGameLogic::getDefault()->update(16);
            (void)dialog.OnTimer();
        }
    }
    static bool PauseOnFocusLoss() { return KGameGlobal::getInstance()->getPauseOnEvent(); }
};

TEST_F(DialogLoadTest, WithNothingToLoadItClosesAfterItsWait) {
    struct Case {
        const char* what;
        int loadAssets, level;
        const char* lastGroup;
        int doneGeneral;
        int closesAfterMs;
    };
    const Case cases[] = {
        {"the general assets loaded before", 0, 1, "", 1, 700},
        {"the level's venue loaded last", 1, 12, "venue2", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KDialogLoad> dialog =
            Open(c.loadAssets, c.level, c.lastGroup, c.doneGeneral);
        EXPECT_FALSE(PauseOnFocusLoss()) << "held off from set-up";
        // A timer of the logic's own, due when the dialog should close: the dialog's timer also
        // moves the logic on by the wall time since its set-up (slow under the sanitizers), so
        // its close is compared with the logic's clock, not with the test's count.
        bool due = false;
        KGameLogic::getDefault()->addMessage([&due] { due = true; }, c.closesAfterMs, 1, "");
        int runs = 0;
        bool dueBefore = false;
        while (!PauseOnFocusLoss() && runs < 300) {
            dueBefore = due;
            Run(*dialog, 16);
            ++runs;
        }
        EXPECT_FALSE(dueBefore) << "still open once its wait was over";
        EXPECT_TRUE(due) << "closed before its wait was over";
        EXPECT_TRUE(PauseOnFocusLoss()) << "closed";
        EXPECT_FALSE(dialog->isLoading());
    }
}

TEST_F(DialogLoadTest, ANewVenueDropsTheLastOneLoadsItsRowsThenClosesASecondLater) {
    KGameLibrary::releaseInstance();
    KGameLibrary::getInstance()->registerAsset(kVenueAsset, "sound", "venue1");
    ASSERT_TRUE(KGameLibrary::getInstance()->getAsset(kVenueAsset));
    std::unique_ptr<KDialogLoad> dialog = Open(1, 12, "venue1", 1);
    EXPECT_EQ(dialog->getGroup(), VR50::str("venue2"));
    Run(*dialog, 980);
    EXPECT_FALSE(dialog->isLoading()) << "it waits a second first";
    EXPECT_TRUE(KGameLibrary::getInstance()->getAsset(kVenueAsset));
    Run(*dialog, 32);
    EXPECT_TRUE(dialog->isLoading());
    EXPECT_FALSE(KGameLibrary::getInstance()->getAsset(kVenueAsset)) << "venue 1's group went";
    int ms = 0;
    while (dialog->isLoading() && ms < 60000) {
        Run(*dialog, 16);
        ms += 16;
    }
    ASSERT_FALSE(dialog->isLoading());
    EXPECT_FALSE(PauseOnFocusLoss()) << "the run goes on for a second after the last row";
    Run(*dialog, 970);
    EXPECT_FALSE(PauseOnFocusLoss());
    Run(*dialog, 48);
    EXPECT_TRUE(PauseOnFocusLoss()) << "closed";
}

// The level's load draws its venue's scenery page and the intro card's page first; making their
// device copies (storage faulted in, pixels uploaded) is done in the dialog's last wait instead,
// late enough that the level's load keeps them.
TEST_F(DialogLoadTest, ItHandsTheLevelsPagesToTheDeviceInItsLastWait) {
    std::unique_ptr<KDialogLoad> dialog = Open(1, 12, "venue1", 1);
    Run(*dialog, 1000);
    int ms = 0;
    while (dialog->isLoading() && ms < 60000) {
        Run(*dialog, 16);
        ms += 16;
    }
    ASSERT_FALSE(dialog->isLoading());
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    std::vector<std::shared_ptr<VR50::TTexture>> pages;
    for (const VR50::str& name : KDialogLoad::pagesFor(12)) {
        SCOPED_TRACE(name.c_str());
        std::shared_ptr<VR50::TTexture> page = library->getPicture(name);
        ASSERT_TRUE(page);
        page->EnsureLoaded();
        ASSERT_EQ(page->GetLoadState(), VR50::TAsset::kLoaded);
        pages.push_back(std::move(page));
    }
    // The game screen's backdrop, asked for at the dialog's set-up (loaded here as the loader's
    // thread loads it meanwhile).
    std::shared_ptr<VR50::TTexture> backdrop = VR50::TTexture::Find(KDialogLoad::kGameBackdrop);
    ASSERT_TRUE(backdrop);
    backdrop->EnsureLoaded();
    ASSERT_EQ(backdrop->GetLoadState(), VR50::TAsset::kLoaded);
    pages.push_back(backdrop);
    const int before = d3d9::UploadCount(device_);
    d3d9::SetRecording(device_, true);
    // On the logic's clock, as the dialog's own waits (its timer moves the logic by wall time).
    bool early = false;
    KGameLogic::getDefault()->addMessage([&early] { early = true; },
                                         1000 - KDialogLoad::kPageLeadMs - 200, 1, "");
    while (!early && ms < 60000) {
        Run(*dialog, 16);
        ms += 16;
    }
    EXPECT_EQ(d3d9::UploadCount(device_), before) << "not while the level's load would drop them";
    while (!PauseOnFocusLoss() && ms < 60000) {
        Run(*dialog, 16);
        ms += 16;
    }
    ASSERT_TRUE(PauseOnFocusLoss()) << "closed";
    EXPECT_EQ(d3d9::UploadCount(device_), before + int(pages.size()));
    for (const std::shared_ptr<VR50::TTexture>& page : pages) {
        const int uploads = d3d9::UploadCount(device_);
        page->PreLoad();
        EXPECT_EQ(d3d9::UploadCount(device_), uploads) << "its device copy was made already";
    }
    // The scenery picture's two render targets, made (and cleared) for the level's bake.
    int targets = 0;
    for (const d3d9::RecordedCall& call : d3d9::RecordedCalls(device_)) {
        // Render targets are the device's own (its default pool); the catalogue's pictures
        // loading meanwhile are managed.
        if (call.name == "CreateTexture" && call.args[0] == 1024 && call.args[1] == 768 &&
            call.args[3] == d3d9::D3DPOOL_DEFAULT) {
            ++targets;
        }
    }
    d3d9::SetRecording(device_, false);
    EXPECT_EQ(targets, 2);
    EXPECT_FALSE(KMap::makeSceneryTargetAhead()) << "both are made";
    // The backdrop stays for the level's screen past the dialog, until the scenery takes it.
    const VR50::TTexture* const held = backdrop.get();
    pages.clear();
    backdrop.reset();
    dialog.reset();
    EXPECT_EQ(VR50::TTexture::Find(KDialogLoad::kGameBackdrop).get(), held);
    KMap::dropSceneryAhead();
}

// The intro card's page the load hands the device holds the level's own card only (one sheet of
// all fifty, 1,414 x 1,929, held 10.9 MB in the driver at the level's peak for a card of 280 x
// 190); every level's card is there, the picture it has always shown (some levels show another's),
// drawn at the same place.
TEST_F(DialogLoadTest, EachLevelsLoadHandsTheDeviceItsOwnIntroCardOnly) {
    constexpr int kCardWidth = 280;
    constexpr int kCardHeight = 190;
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    const std::pair<int, int> shown[] = {{10, 13}, {13, 10}, {14, 17},
                                         {17, 14}, {16, 27}, {27, 16}};
    for (int level = 1; level <= 50; ++level) {
        SCOPED_TRACE(level);
        int picture = level;
        for (const auto& s : shown) {
            if (s.first == level) picture = s.second;
        }
        const std::vector<VR50::str> pages = KDialogLoad::pagesFor(level);
        ASSERT_EQ(pages.size(), 2u);
        const VR50::str map = VR50::str::Format("introlevel/lvl%d", picture);
        EXPECT_STREQ(pages[1].c_str(), map.c_str());
        EXPECT_STREQ(KStage::getIntroCardMap(level).c_str(), map.c_str());
        const auto asset = std::dynamic_pointer_cast<KGameAssetMap>(library->getAsset(map));
        ASSERT_TRUE(asset && asset->textureMap);
        ASSERT_TRUE(asset->textureMap->findFrame(KStage::kIntroCardFrame));
        const VR50::TDrawSpec card = asset->textureMap->getFrameSpec(KStage::kIntroCardFrame);
        EXPECT_EQ(card.sourceRect.Width(), kCardWidth);
        EXPECT_EQ(card.sourceRect.Height(), kCardHeight);
        EXPECT_EQ(card.center.x, -182.0f);
        EXPECT_EQ(card.center.y, -229.0f);
        const std::shared_ptr<VR50::TTexture> page = library->getPicture(pages[1]);
        ASSERT_TRUE(page);
        page->EnsureLoaded();
        uint32_t width = 0;
        uint32_t height = 0;
        page->GetTextureSize(&width, &height);
        EXPECT_GE(width * height, uint32_t(kCardWidth * kCardHeight));
        EXPECT_LE(width * height, uint32_t(2 * kCardWidth * kCardHeight))
            << width << " x " << height << ": more than the level's card";
    }
}

// While the rows load, the gardener runs on the spot: each tick shows the next frame of her walk
// to the right, whatever the frame numbers of the walk in her animation file.
TEST_F(DialogLoadTest, WhileItLoadsTheGardenerRunsThroughHerWalkRightFrames) {
    std::unique_ptr<KDialogLoad> dialog = Open(1, 12, "venue1", 1);
    // The dialog's holder under the fresh logic's root, and her sprite in it.
    std::shared_ptr<KGameAnimatedSprite> runner;
    for (const auto& holder : *KGameLogic::getDefault()->getChildren()) {
        for (const auto& child : *holder.second->getChildren()) {
            if (auto sprite = std::dynamic_pointer_cast<KGameAnimatedSprite>(child.second)) {
                runner = sprite;
            }
        }
    }
    ASSERT_TRUE(runner);
    const std::shared_ptr<VR50::TAnimatedSprite> sprite = runner->getAnimatedSprite();
    ASSERT_TRUE(sprite);
    const auto* texture = dynamic_cast<const VR50::TAnimatedTexture*>(sprite->GetTexture().get());
    ASSERT_NE(texture, nullptr);
    const auto& frames = texture->GetData().file.frames;
    const auto frameName = [&] {
        const int frame = sprite->GetFrame();
        return frame >= 0 && size_t(frame) < frames.size() ? std::string(frames[frame].name.c_str())
                                                           : std::string("?");
    };
    EXPECT_EQ(frameName(), "walkright01");
    Run(*dialog, 1000);
    std::vector<std::string> shown;
    for (int ms = 0; dialog->isLoading() && ms < 60000; ms += 16) {
        Run(*dialog, 16);
        if (shown.empty() || shown.back() != frameName()) shown.push_back(frameName());
    }
    ASSERT_GE(shown.size(), 2u) << "the venue's rows take more than one tick";
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].rfind("walkright", 0), 0u) << shown[i];
        EXPECT_EQ(shown[i].size(), std::string("walkright01").size()) << shown[i];
    }
}

TEST_F(DialogLoadTest, TakenDownBeforeItClosedItGivesThePauseBack) {
    std::unique_ptr<KDialogLoad> dialog = Open(1, 12, "venue1", 1);
    EXPECT_FALSE(PauseOnFocusLoss());
    dialog.reset();
    EXPECT_TRUE(PauseOnFocusLoss());
}

}  // namespace
