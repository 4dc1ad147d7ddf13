// The texture tracker's model of video memory.
#include <gtest/gtest.h>

#include "TextureTestSupport.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureTracker.h"

namespace texture_test {
namespace {

using VR50::TTexture;
using VR50::TTextureHandle;

constexpr int kMiB = 1048576;

class TextureTrackerTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        tracker_.Reset();
    }
    // A 512 x 512 texture: 1 MiB of device memory.
    static TTextureHandle OneMiB() { return TTexture::Create(512, 512, true, 0); }
    void Frame(const char* capacity) {
        VR50::SetSetting("virtualvram", capacity);
        tracker_.BeginFrame();
    }
    TTextureTracker tracker_;
};

TEST_F(TextureTrackerTest, WithoutCapacityEveryDrawCountsInFull) {
    TTextureHandle a = OneMiB();
    for (const char* capacity : {"0", ""}) {
        SCOPED_TRACE(capacity);
        Frame(capacity);
        tracker_.Touch(a);
        tracker_.Touch(a);
        EXPECT_EQ(tracker_.GetFrameThrash(), 2 * kMiB);
        EXPECT_EQ(tracker_.GetEntryCount(), 0u);
    }
}

TEST_F(TextureTrackerTest, ATextureThatStaysInTheModelCountsOnce) {
    TTextureHandle a = OneMiB();
    Frame("1048576");
    tracker_.Touch(a);
    EXPECT_EQ(tracker_.GetFrameThrash(), kMiB);
    for (int frame = 0; frame < 3; ++frame) {
        Frame("1048576");
        tracker_.Touch(a);
        tracker_.Touch(a);
        EXPECT_EQ(tracker_.GetFrameThrash(), 0);
    }
}

TEST_F(TextureTrackerTest, TheLeastRecentlyUsedTextureIsPushedOut) {
    TTextureHandle a = OneMiB();
    TTextureHandle b = OneMiB();
    TTextureHandle c = OneMiB();
    Frame("2097152");
    tracker_.Touch(a);
    tracker_.Touch(b);
    tracker_.Touch(a);
    EXPECT_EQ(tracker_.GetFrameThrash(), 2 * kMiB);
    tracker_.Touch(c);  // pushes b out: a was used more recently
    EXPECT_EQ(tracker_.GetFrameThrash(), 3 * kMiB);
    EXPECT_EQ(tracker_.GetTotal(), 2 * kMiB);
    tracker_.Touch(a);
    EXPECT_EQ(tracker_.GetFrameThrash(), 3 * kMiB);
    tracker_.Touch(b);
    EXPECT_EQ(tracker_.GetFrameThrash(), 4 * kMiB);
}

TEST_F(TextureTrackerTest, ChangingTheCapacityEmptiesTheModel) {
    TTextureHandle a = OneMiB();
    Frame("4194304");
    tracker_.Touch(a);
    Frame("4194304");
    tracker_.Touch(a);
    EXPECT_EQ(tracker_.GetFrameThrash(), 0);
    Frame("8388608");
    EXPECT_EQ(tracker_.GetEntryCount(), 0u);
    tracker_.Touch(a);
    EXPECT_EQ(tracker_.GetFrameThrash(), kMiB);
}

TEST_F(TextureTrackerTest, SizesAreThoseOfTheDeviceTexture) {
    Frame("54525952");
    // Proxies count as their page: two frames of one page are one texture.
    TTextureHandle page = TTexture::Create(256, 128, true, 0);
    auto first = VR50::TProxyTexture::Create("f1.png", VR50::TRect(0, 0, 16, 16), page, false);
    auto second = VR50::TProxyTexture::Create("f2.png", VR50::TRect(16, 0, 32, 16), page, false);
    tracker_.Touch(first);
    tracker_.Touch(second);
    tracker_.Touch(page);
    EXPECT_EQ(tracker_.GetFrameThrash(), 256 * 128 * 4);
    // An empty handle changes nothing; the null texture counts 0 bytes.
    tracker_.Touch(TTextureHandle());
    tracker_.Touch(VR50::GetNullTexture());
    EXPECT_EQ(tracker_.GetFrameThrash(), 256 * 128 * 4);
    EXPECT_EQ(tracker_.GetEntryCount(), 2u);
}

TEST_F(TextureTrackerTest, AnImageInALargerDeviceTextureCountsTheDeviceTexture) {
    // This device takes any size, so a 100 x 30 image fills a 100 x 30 texture; the sizes come
    // from the texture data, which the rounding for other devices would make 128 x 32.
    TTextureHandle t = TTexture::Create(100, 30, true, 0);
    auto* data = VR50::CastToSurfaceTexture(t.get())->GetData();
    data->textureWidth = 128;
    data->textureHeight = 32;
    Frame("54525952");
    tracker_.Touch(t);
    EXPECT_EQ(tracker_.GetFrameThrash(), 16384);
}

TEST_F(TextureTrackerTest, DestroyedTexturesNeverHandTheirEntryOn) {
    Frame("2097152");
    TTextureHandle a = OneMiB();
    tracker_.Touch(a);
    a.reset();
    TTextureHandle b = OneMiB();
    tracker_.Touch(b);
    EXPECT_EQ(tracker_.GetFrameThrash(), 2 * kMiB);
    EXPECT_EQ(tracker_.GetEntryCount(), 2u);
    EXPECT_EQ(&TTextureTracker::Instance(), &TTextureTracker::Instance());
}

}  // namespace
}  // namespace texture_test
