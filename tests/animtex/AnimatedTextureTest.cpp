// Animated textures read through the asset manager (at once, and queued on the loader thread)
// from XML and ".anm" descriptions of the same frames; frame proxies, options and failures.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "AnimTexSupport.h"
#include "core/files/Settings.h"
#include "core/script/Script.h"
#include "platform/sprite/AnimationInstance.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/TextureProxy.h"
#include "system/ManualTimer.h"

namespace animtex_test {
namespace {

using namespace VR50;
using texture_test::TextureTest;

// Loads animated textures from descriptions written by each test and checks frames, load states,
// names and timelines without drawing. SetUp puts one picture into the scratch folder. A test then
// fills a TAnimFileData, writes it as XML or ".anm" and asks for the texture by path, so each
// check covers writer and reader together. Options after "?" in the path change how the same file
// is loaded. The last test runs timelines on a manual clock, which the instances follow at each
// Update.
class AnimatedTextureTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before anything more is built on it.
        if (HasFatalFailure()) return;
        RegisterAnimatedTextureAssetFactory();
        // One test turns a setting on and others rely on it being off, so cached values are
        // dropped before and after each test.
        TAnimFile::ResetCachedSettings();
        folder_ = MakeAnimFolder(root_);
        WritePng("anims/walk.png", MakeImage(kSourceW, kSourceH, Picture));
    }
    void TearDown() override {
        TextureTest::TearDown();
        TAnimFile::ResetCachedSettings();
    }
    // Gives the engine path, such as "user:anims/walk.xml", not the path on disk.
    str Path(const char* name) const { return str((folder_ + name).c_str()); }

    std::string folder_;
};

// Expects a loaded texture and leaves its last frame current. A fatal failure ends only this
// function; the calling test goes on.
void ExpectSameFrames(const TAnimatedTextureHandle& texture, const TAnimFileData& data) {
    ASSERT_TRUE(texture);
    // Has to be fatal, because the loop below asks the texture for every index in the data.
    ASSERT_EQ(texture->GetFrameCount(), int(data.frames.size()));
    for (int i = 0; i < int(data.frames.size()); ++i) {
        SCOPED_TRACE(i);
        const auto& f = data.frames[size_t(i)];
        const TRect r = texture->GetFrameRect(i);
        EXPECT_EQ(r.left, f.x);
        EXPECT_EQ(r.top, f.y);
        EXPECT_EQ(r.right, f.x + f.width);
        EXPECT_EQ(r.bottom, f.y + f.height);
        int32_t rx = 0;
        int32_t ry = 0;
        texture->GetRegistrationPoint(i, rx, ry);
        EXPECT_EQ(rx, f.regX);
        EXPECT_EQ(ry, f.regY);
        // Width, height and frame texture are answers for the current frame, so it has to be set
        // before they are asked for.
        texture->SetCurrentFrame(i);
        EXPECT_EQ(texture->GetWidth(), uint32_t(f.width));
        EXPECT_EQ(texture->GetHeight(), uint32_t(f.height));
        TTextureHandle frame = texture->GetFrameTexture();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->GetWidth(), uint32_t(f.width));
    }
    // Holds even for data written without timelines: the texture then has a "main" of its own.
    EXPECT_TRUE(texture->GetAnimation("main"));
}

TEST_F(AnimatedTextureTest, XmlAndAnmDescriptionsGiveTheSameFrames) {
    // Set before the first load, since ".anm" files are read only while this setting is on.
    SetSetting("animreadoldscript", "1");
    const TAnimFileData data = MakeData("walk.png", false);
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), data));
    ASSERT_TRUE(TAnimFileWriter::WriteAnm(Path("run.anm"), data, 2));
    // A ".anm" name needs an XML file beside it to be found at all; the ".anm" file is read.
    TAnimFileData decoy = MakeData("walk.png", false);
    // With a single frame in the decoy, a texture wrongly read from the XML would report 1 frame
    // instead of 3.
    decoy.frames.resize(1);
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("run.anm.xml"), decoy));

    TAnimatedTextureHandle fromXml =
        CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml"), true));
    TAnimatedTextureHandle fromAnm =
        CastToAnimatedTexture(TAnimatedTexture::Get(Path("run.anm"), true));
    ExpectSameFrames(fromXml, data);
    ExpectSameFrames(fromAnm, data);
    EXPECT_EQ(fromXml->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(fromAnm->GetLoadState(), TAsset::kLoaded);
    // Both read the whole picture as their surface; the timelines belong to the texture.
    auto main = std::dynamic_pointer_cast<TKeyFramedAnimation>(fromXml->GetAnimation("main"));
    ASSERT_TRUE(main);
    // The timeline's owner is the very texture it was asked from, not merely an equal one.
    EXPECT_EQ(main->GetOwner(), fromXml);
    // Locking reaches the whole picture (the surface), whatever frame shows.
    uint32_t* pixels = nullptr;
    uint32_t row = 0;
    ASSERT_TRUE(fromAnm->Lock(&pixels, &row, kLockReadOnly));
    // The row value counts texels, not bytes. Texel (50, 3) lies in none of the three frames (the
    // third begins at y = 8), so it can be read only if the whole picture is locked.
    EXPECT_EQ(pixels[3 * row + 50], Picture(50, 3));
    fromAnm->Unlock();
}

// Both files are there and valid, so only the setting can be the reason for the failure.
TEST_F(AnimatedTextureTest, AnAnmNameFailsToLoadWithTheOldScriptSettingOff) {
    const TAnimFileData data = MakeData("walk.png", false);
    ASSERT_TRUE(TAnimFileWriter::WriteAnm(Path("run.anm"), data, 2));
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("run.anm.xml"), data));
    TAnimatedTextureHandle texture =
        CastToAnimatedTexture(TAnimatedTexture::Get(Path("run.anm"), true));
    // A failed load still gives a texture; the failure shows in its state, in a frame count of 0
    // and in the missing frame texture.
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLoadState(), TAsset::kLoadFailed);
    EXPECT_EQ(texture->GetFrameCount(), 0);
    EXPECT_FALSE(texture->GetFrameTexture());
}

TEST_F(AnimatedTextureTest, TheAssetManagerQueuesTheLoadOnItsLoaderThread) {
    const TAnimFileData data = MakeData("walk.png", true);
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), data));
    // Returns before the file has been read, so frames and states may be checked only after the
    // wait below.
    TAssetHandle asset = manager_->LoadAsset(Path("walk.xml"), false, false);
    TAnimatedTextureHandle texture = CastToAnimatedTexture(CastToTexture<TTexture>(asset));
    ASSERT_TRUE(texture);
    ASSERT_TRUE(WaitLoaded(texture));
    ExpectSameFrames(texture, data);
    // The texture keeps its names after its frame proxies were registered.
    EXPECT_EQ(manager_->FindAsset(Path("walk.xml")), asset);
    // The name without its extension leads to the same asset.
    EXPECT_EQ(manager_->FindAsset(Path("walk")), asset);
    EXPECT_EQ(TAnimatedTexture::Find(Path("walk.xml")), texture);
    // Frame proxies are registered under names of their own, with options and the frame index in
    // brackets; here the last of the three is looked up.
    EXPECT_TRUE(TProxyTexture::Find(Path("walk.xml?proxyload,slow[2]")));
    // A second request answers the same texture.
    EXPECT_EQ(TAnimatedTexture::Get(Path("walk.xml"), false), texture);
}

// A handle made anew from a plain pointer would start a second count and destroy the texture
// twice. The cast must join the existing count instead.
TEST_F(AnimatedTextureTest, TheCastFromAPointerSharesTheTexturesOwnership) {
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), MakeData("walk.png", true)));
    const TTextureHandle texture = TAnimatedTexture::Get(Path("walk.xml"), true);
    ASSERT_TRUE(texture);
    const TTextureHandle frame = CastToAnimatedTexture(texture)->GetFrameTexture();
    ASSERT_TRUE(frame);
    struct Case {
        const char* name;
        TTexture* pointer;
        bool animated;
    };
    const Case cases[] = {
        {"the animated texture", texture.get(), true},
        {"one of its frames", frame.get(), false},
        {"no texture", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken just before the cast, so the difference below is due to the new handle alone.
        const long owners = texture.use_count();
        const TAnimatedTextureHandle cast = CastToAnimatedTexture(c.pointer);
        EXPECT_EQ(cast.get() != nullptr, c.animated);
        if (!cast) continue;
        EXPECT_EQ(static_cast<TTexture*>(cast.get()), c.pointer);
        // A handle with a separate count would leave this number unchanged.
        EXPECT_EQ(texture.use_count(), owners + 1);
    }
}

// Valid values run from -1, for no frame, up to the count minus 1. Others are ignored and do not
// pull the index to the nearest end, so 3 and -2 both leave frame 2 current.
TEST_F(AnimatedTextureTest, CurrentFrameAcceptsOnlyFramesAndNone) {
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), MakeData("walk.png", true)));
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml"), true));
    ASSERT_TRUE(texture);
    texture->SetCurrentFrame(2);
    texture->SetCurrentFrame(3);  // the frame count: ignored
    EXPECT_EQ(texture->GetCurrentFrame(), 2);
    texture->SetCurrentFrame(-2);
    EXPECT_EQ(texture->GetCurrentFrame(), 2);
    texture->SetCurrentFrame(-1);
    EXPECT_EQ(texture->GetCurrentFrame(), -1);
    EXPECT_EQ(texture->GetWidth(), 0u);
    EXPECT_FALSE(texture->GetFrameTexture());
    const TRect outside = texture->GetFrameRect(3);
    // An index past the end gives an empty rectangle instead of that of a neighbouring frame.
    EXPECT_EQ(outside.right - outside.left, 0);
    // Outside the frames the registration point is the origin, never a read past them.
    for (int index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        // Starts at 7 so that the zeros below must have been written by the call; untouched
        // variables would fail.
        int32_t x = 7, y = 7;
        texture->GetRegistrationPoint(index, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
    }
    EXPECT_FALSE(texture->GetAnimation("nosuch"));
}

TEST_F(AnimatedTextureTest, NamesWithoutFilesOrMasksMakeNothing) {
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), MakeData("walk.png", true)));
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"nosuch.xml", false},
        {"walk.xml?mask=user:anims/nomask.png", false},
        {"walk.xml?mask=user:anims/walk.png", true},
        {"walk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTextureHandle texture = TAnimatedTexture::Get(Path(c.name), true);
        // A missing description or mask gives no texture at all. This differs from a missing
        // image, where a texture comes back in the failed state.
        EXPECT_EQ(bool(texture), c.found);
    }
}

TEST_F(AnimatedTextureTest, TheImageOptionReplacesTheFilesImage) {
    // The image named in the file does not exist, so the load can succeed only if the option takes
    // its place.
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), MakeData("missing.png", true)));
    auto plain = CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml"), true));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetLoadState(), TAsset::kLoadFailed);
    auto withImage =
        CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml?image=walk.png"), true));
    // The path with the option is a texture of its own, so the earlier failure under the plain
    // path does not carry over.
    ASSERT_TRUE(withImage);
    EXPECT_EQ(withImage->GetLoadState(), TAsset::kLoaded);
    EXPECT_TRUE(withImage->GetFrameTexture());
}

TEST_F(AnimatedTextureTest, ProxyloadLeavesTheFramesToAnAtlas) {
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), MakeData("walk.png", true)));
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml?proxyload"), false));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetLoadState(), TAsset::kNotLoaded);  // not started by Create
    EXPECT_EQ(texture->GetFrameCount(), 3);                  // loaded on first need
    // The description has been read by now, but under "?proxyload" the texture makes no frame
    // proxies itself.
    EXPECT_FALSE(texture->GetFrameTexture());
    // An atlas registers its frames under the plain name and hands them over.
    TTextureHandle page = TTexture::Create(64, 64, true, kTextureManaged);
    std::vector<TTextureHandle> atlasFrames;  // the atlas keeps its frames alive
    for (int i = 0; i < 3; ++i) {
        // Uses the name without "?proxyload", since this is where the texture looks for its frames
        // although it was loaded with that option.
        const std::string name = "user:anims/walk.xml[" + std::to_string(i) + "]";
        atlasFrames.push_back(
            TProxyTexture::Create(str(name.c_str()), texture->GetFrameRect(i), page, false));
        ASSERT_TRUE(atlasFrames.back());
    }
    // Must follow the registration of the frames, as it looks them up by name.
    texture->AdoptFrameProxies();
    texture->SetCurrentFrame(1);
    ASSERT_TRUE(texture->GetFrameTexture());
    // 24 is the width of frame 1, so each proxy has landed at its own index.
    EXPECT_EQ(texture->GetFrameTexture()->GetWidth(), 24u);
    // Without "keepsurface" the atlas drops the source image; locking then reaches the frame.
    EXPECT_TRUE(texture->GetData().surface);
    texture->ReleaseSurface();
    EXPECT_FALSE(texture->GetData().surface);
    auto kept =
        CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml?keepsurface,proxyload"), true));
    ASSERT_TRUE(kept);
    // The same call as above, but with "keepsurface" it leaves the source image in place.
    kept->ReleaseSurface();
    EXPECT_TRUE(kept->GetData().surface);
}

}  // namespace
}  // namespace animtex_test

namespace animtex_test {
namespace {

using namespace VR50;
using texture_test::TextureTest;

// Builds a timeline from finished key frames. Names in jumps are not resolved here, and the tables
// below contain none; only the duration is computed.
std::shared_ptr<TKeyFramedAnimation> NamedTimeline(const char* name,
                                                   std::initializer_list<T2dKeyFrame> keys) {
    auto timeline = std::make_shared<TKeyFramedAnimation>(name, 50);
    for (const T2dKeyFrame& k : keys) EXPECT_TRUE(timeline->GetKeyFrames().PushBack(k));
    timeline->ComputeDuration();
    return timeline;
}

// Takes the time before the frame number, which is easy to swap without notice because both are
// plain integers.
T2dKeyFrame Kf(int kind, int time, int frame, const char* argument = "") {
    T2dKeyFrame k;
    k.kind = kind;
    k.time = time;
    k.frame = frame;
    k.argument = argument;
    return k;
}

TEST_F(AnimatedTextureTest, InstancesSwitchToTimelinesOfTheirOwnAndOtherTextures) {
    using K = T2dKeyFrame;
    // Each timeline shows frame 0 for 100 ms and then switches: to a timeline of the same texture,
    // to one of another texture written as "file<timeline>", or through a script.
    TAnimFileData walk = MakeData("walk.png", false);
    walk.timelines["main"] =
        NamedTimeline("main", {Kf(K::kFrame, 100, 0), Kf(K::kSwitchToTimeline, 0, 0, "other")});
    walk.timelines["other"] =
        NamedTimeline("other", {Kf(K::kFrame, 100, 2), Kf(K::kFrame, 100, 1)});
    walk.timelines["away"] = NamedTimeline(
        "away",
        {Kf(K::kFrame, 100, 0), Kf(K::kSwitchToTimeline, 0, 0, "user:anims/run.xml<dash>")});
    walk.timelines["lua"] = NamedTimeline(
        "lua",
        {Kf(K::kFrame, 100, 0),
         Kf(K::kLua, 0, 0, "gName = thisAnim.current.a; thisAnim.switchtotimeline = 'other'")});
    TAnimFileData run = MakeData("walk.png", false);
    run.timelines["dash"] = NamedTimeline("dash", {Kf(K::kFrame, 100, 1)});
    // Both files must exist before playing starts, because "away" loads run.xml by name only when
    // it reaches the switch.
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("walk.xml"), walk));
    ASSERT_TRUE(TAnimFileWriter::WriteXml(Path("run.xml"), run));
    auto texture = CastToAnimatedTexture(TAnimatedTexture::Get(Path("walk.xml"), true));
    ASSERT_TRUE(texture);

    test::TManualTimer timer;
    TClockHandle clock = TClock::Create();
    clock->Resume();
    timer.Advance(10);
    TScript script;
    // Shared by all instances and given as a plain pointer, so it has to be cleared again before
    // the local script is destroyed.
    T2dAnimationInstance::SetLuaScript(&script);

    // In "main" the switch comes at 100 ms, and "other" then shows frame 2 and, from 200 ms, frame
    // 1. In "away" the timeline "dash" is over at 200 ms and stays on its only frame, 1.
    struct Case {
        const char* timeline;
        int frames[3];  // at 0, 100 and 200 ms
        bool pending;
    } cases[] = {
        {"main", {0, 2, 1}, false},
        {"away", {0, 1, 1}, true},
        {"lua", {0, 2, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeline);
        auto instance = T2dAnimationInstance::Create(texture->GetAnimation(c.timeline), clock);
        for (int step = 0; step < 3; ++step) {
            // An instance moves only when updated, so each frame is read after the update and
            // before the clock goes on.
            instance->Update();
            EXPECT_EQ(instance->GetFrame(), c.frames[step]);
            timer.Advance(100);
        }
        // Only a switch to another texture leaves something here, so that whoever draws the
        // instance can change textures too.
        TTextureHandle pending = instance->TakePendingTexture();
        EXPECT_EQ(bool(pending), c.pending);
        if (pending) {
            EXPECT_EQ(pending->GetName(), Path("run.xml"));
        }
        EXPECT_FALSE(instance->TakePendingTexture());  // handed out once
    }
    // The script ran before the switch took effect, so the name it stored is that of the timeline
    // it was called from, with the texture's path in front.
    EXPECT_EQ(script.GetGlobalString("gName"), Path("walk.xml<lua>"));
    T2dAnimationInstance::SetLuaScript(nullptr);
}

}  // namespace
}  // namespace animtex_test
