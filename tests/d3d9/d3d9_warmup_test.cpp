// The GL backend's warm-up: a run builds ahead the draw states an earlier run drew (its record
// in $VR50_CACHE_HOME), draws nothing the device's targets or the window show, and leaves
// the draws after it drawing what they draw without it.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "d3d9_test_util.h"
#include "oslayer/d3d9/d3d9_device.h"

namespace d3d9test {
namespace {

class WarmUp : public DeviceTest {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_warmup_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        cache_ = pattern;
        ::setenv("VR50_CACHE_HOME", cache_.c_str(), 1);
        DeviceTest::SetUp();
    }
    void TearDown() override {
        DeviceTest::TearDown();
        (void)std::system(("rm -rf '" + cache_ + "'").c_str());
    }
    // The program ends and starts again (the record stays).
    void NextRun() {
        DeviceTest::TearDown();
        DeviceTest::SetUp();
    }
    std::string Record() const { return cache_ + "/gl-draw-states"; }

    // Blending, a texture of sides that are not powers of two, and a render target with alpha
    // and depth drawn from: states whose code differs from one another.
    Pixels DrawScene() {
        IDirect3DTexture9* picture = nullptr;
        EXPECT_EQ(device_->CreateTexture(24, 20, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture,
                                         nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        EXPECT_EQ(picture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 20; ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch);
            for (UINT x = 0; x < 24; ++x)
                row[x] = 0x80000000u | (x * 10) << 16 | (y * 12) << 8 | 0x40;
        }
        picture->UnlockRect(0);
        IDirect3DTexture9* layer = nullptr;
        EXPECT_EQ(device_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &layer, nullptr),
                  D3D_OK);
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* layerSurface = nullptr;
        device_->GetRenderTarget(0, &back);
        layer->GetSurfaceLevel(0, &layerSurface);

        device_->BeginScene();
        Plain2d();
        // The back buffer first: the draw after a warm-up finds the viewport it last set.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
        DrawQuad(device_, 6, 34, 18, 60, 0xFFE0C000u);
        device_->SetRenderTarget(0, layerSurface);
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        DrawQuad(device_, 2, 2, 30, 30, 0xC0FF8020u);
        device_->SetTexture(0, picture);
        device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        DrawQuad(device_, 4, 8, 28, 28, 0xFFFFFFFFu);

        device_->SetRenderTarget(0, back);
        DrawQuad(device_, 0, 0, 40, 30, 0xFFFFFFFFu);
        device_->SetTexture(0, layer);
        DrawQuad(device_, 20, 24, 52, 56, 0xFFFFFFFFu);
        device_->SetTexture(0, nullptr);
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        DrawQuad(device_, 50, 4, 60, 14, 0xFF10E040u);
        device_->EndScene();
        Pixels shown = ReadTarget(device_);
        layerSurface->Release();
        back->Release();
        layer->Release();
        picture->Release();
        return shown;
    }

    // A picture of the size and format, texel (x, y) 0xFF, 7x, 9y, 0 (alpha 0 in the picture
    // without alpha), drawn at the origin over black.
    Pixels DrawPicture(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* picture = nullptr;
        EXPECT_EQ(
            device_->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &picture, nullptr),
            D3D_OK);
        if (!picture) return Pixels();
        const std::uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0u : 0xFF000000u;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(picture->LockRect(0, &lr, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < height; ++y) {
            auto* row =
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(lr.pBits) + y * lr.Pitch);
            for (UINT x = 0; x < width; ++x) row[x] = alpha | (x * 7) << 16 | (y * 9) << 8;
        }
        picture->UnlockRect(0);
        device_->BeginScene();
        Plain2d();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device_->SetTexture(0, picture);
        DrawQuad(device_, 0, 0, float(width), float(height), 0xFFFFFFFFu);
        device_->SetTexture(0, nullptr);
        device_->EndScene();
        Pixels shown = ReadTarget(device_);
        picture->Release();
        return shown;
    }
    // The states in the record file.
    int Recorded() const {
        std::ifstream in(Record(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return bytes.size() < 12 ? 0 : int((bytes.size() - 12) / 160);
    }

    std::string cache_;
};

TEST_F(WarmUp, ALaterRunBuildsWhatAnEarlierOneDrewAndItsDrawsLookTheSame) {
    // A first run has nothing to warm up; asking turns its record on.
    EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
    const Pixels first = DrawScene();
    NextRun();
    struct stat info {};
    ASSERT_EQ(::stat(Record().c_str(), &info), 0) << "the first run left no record";

    // One state a call when the budget is spent at once; nothing reaches the back buffer. (The
    // clear is drawn first, so that the backend has bound its target and viewport before.)
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    (void)ReadTarget(device_);
    int calls = 1;
    while (WarmUpDraws(device_, 0.0)) ++calls;
    EXPECT_GE(calls, 4) << "the scene's states were not all recorded";
    const Pixels cleared = ReadTarget(device_);
    ASSERT_EQ(cleared.argb.size(), std::size_t(kWidth) * kHeight);
    for (std::uint32_t c : cleared.argb)
        ASSERT_EQ(c, 0xFF336699u) << "the warm-up drew into the back buffer";
    const Pixels second = DrawScene();
    ASSERT_EQ(second.argb.size(), first.argb.size());
    int differ = 0;
    for (std::size_t i = 0; i < first.argb.size(); ++i) differ += first.argb[i] != second.argb[i];
    EXPECT_EQ(differ, 0) << "the draws after the warm-up drew other pixels";

    // A run that drew every recorded state already has only their other shape classes left.
    NextRun();
    (void)DrawScene();
    int left = 1;
    while (WarmUpDraws(device_, 0.0)) ++left;
    EXPECT_LT(left, calls);
}

TEST_F(WarmUp, ARecordThatDoesNotReadWholeGivesNothingAndIsWrittenAgain) {
    const std::string cases[] = {"", "VWR1", std::string(4096, '\x7f')};
    for (const std::string& bytes : cases) {
        std::ofstream(Record(), std::ios::binary) << bytes;
        NextRun();
        EXPECT_FALSE(WarmUpDraws(device_, 1000.0)) << bytes.size() << " bytes";
        (void)DrawScene();
    }
    NextRun();
    EXPECT_TRUE(WarmUpDraws(device_, 0.0)) << "the run after a bad record wrote none";
}

// The record goes through the engine's writer: kept behind a link (one whose target is missing
// too), it is written where the link points and the link stays; a folder in its place is left.
TEST_F(WarmUp, ARecordBehindALinkIsWrittenWhereTheLinkPoints) {
    const std::string elsewhere = cache_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    struct Case {
        const char* what;
        bool targetExists;
        bool folder;
    };
    const Case cases[] = {
        {"a link", true, false}, {"a dangling link", false, false}, {"a folder", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = elsewhere + "/" + c.what;
        (void)std::remove(Record().c_str());
        if (c.folder) {
            ASSERT_EQ(::mkdir(Record().c_str(), 0755), 0);
        } else {
            if (c.targetExists) std::ofstream(target, std::ios::binary) << "old";
            ASSERT_EQ(::symlink(target.c_str(), Record().c_str()), 0);
        }
        NextRun();
        EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
        (void)DrawScene();
        NextRun();
        struct stat info {};
        ASSERT_EQ(::lstat(Record().c_str(), &info), 0);
        if (c.folder) {
            EXPECT_TRUE(S_ISDIR(info.st_mode)) << "the folder was replaced";
            EXPECT_EQ(::rmdir(Record().c_str()), 0);
            continue;
        }
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link became a plain file";
        std::ifstream in(target, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_GT(written.size(), 12u) << "the link's target holds no record";
        EXPECT_TRUE(WarmUpDraws(device_, 0.0)) << "the record was not read back through the link";
    }
}

TEST_F(WarmUp, AFirstRunEverBuildsTheStatesOfTheRecordTheProgramShips) {
    EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
    (void)DrawScene();
    NextRun();
    std::ifstream in(Record(), std::ios::binary);
    const std::string shipped((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(shipped.size(), 12u);
    // A shipped record cut short gives nothing; a whole one is built when the user has none.
    const std::string cases[] = {shipped.substr(0, shipped.size() - 1), shipped};
    for (const std::string& seed : cases) {
        ASSERT_EQ(std::remove(Record().c_str()), 0);
        SeedWarmUpDraws(device_, seed);
        int calls = 0;
        while (WarmUpDraws(device_, 0.0)) ++calls;
        EXPECT_EQ(calls >= 3, seed == shipped) << seed.size() << " bytes, " << calls << " calls";
        (void)DrawScene();
        NextRun();
    }
    // The user's own record, written again by that run, comes before the shipped one.
    SeedWarmUpDraws(device_, std::string());
    EXPECT_TRUE(WarmUpDraws(device_, 0.0)) << "the user's record was not read";
}

// A first run ever (no record of the user's own) has a thread of the backend's draw the given
// record's states from the second to the count-th on a context of its own while the device
// draws: the device's pixels are those of a run without it, and the device may go while it runs.
// Once the threads have ended, the given record is the user's, so a later run starts none, even
// after a run that never warmed up.
TEST_F(WarmUp, AFirstRunEverBuildsTheRecordsNextStatesOnAThreadOfItsOwn) {
    EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
    const Pixels alone = DrawScene();
    NextRun();
    std::string shipped;
    {
        std::ifstream in(Record(), std::ios::binary);
        shipped.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t states = (shipped.size() - 12) / 160;
    ASSERT_GE(states, 4u) << "the scene's states were not all recorded";
    ASSERT_EQ(std::remove(Record().c_str()), 0);

    struct Case {
        unsigned count;
        unsigned built;  // the states the thread draws
    };
    const Case cases[] = {{1000, unsigned(states - 1)}, {3, 2}, {2, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(BuildDrawsAhead(device_, shipped, c.count), c.built > 0);
        const Pixels drawn = DrawScene();
        ASSERT_EQ(drawn.argb.size(), alone.argb.size());
        int differ = 0;
        for (std::size_t i = 0; i < drawn.argb.size(); ++i)
            differ += drawn.argb[i] != alone.argb[i];
        EXPECT_EQ(differ, 0) << "the device drew other pixels beside the thread";
        EXPECT_EQ(DrawsBuiltAhead(device_), c.built);
        std::ifstream in(Record(), std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept == shipped, c.built > 0) << "the threads kept no record, or another one";
        NextRun();
        (void)std::remove(Record().c_str());
    }
    // The device goes while the thread draws (which keeps the record only if it ended first).
    EXPECT_TRUE(BuildDrawsAhead(device_, shipped, 1000));
    NextRun();
    (void)std::remove(Record().c_str());
    // A run that draws nothing, then a later run.
    EXPECT_TRUE(BuildDrawsAhead(device_, shipped, 1000));
    (void)DrawsBuiltAhead(device_);
    NextRun();
    EXPECT_FALSE(BuildDrawsAhead(device_, shipped, 1000));
    EXPECT_EQ(DrawsBuiltAhead(device_), 0u);
}

// What the first run's threads draw: the states in the record's order over the threads in
// turn, the present's copy after the first state on a second thread; with one thread the device
// builds the copy itself.
TEST(DrawsAhead, TheThreadsDrawTheStatesInTurnAndTheCopyAfterTheFirst) {
    using d3d9::detail::kAheadCopy;
    struct Case {
        const char* what;
        std::size_t count;
        std::size_t threads;
        std::vector<std::vector<int>> plan;
    };
    const Case cases[] = {
        {"the menu's four states, three threads", 4, 3, {{0, 2}, {kAheadCopy, 3}, {1}}},
        {"two threads", 4, 2, {{0, 1, 3}, {kAheadCopy, 2}}},
        {"one thread", 4, 1, {{0, 1, 2, 3}}},
        {"one state", 1, 3, {{0}, {kAheadCopy}}},
        {"no state", 0, 3, {}},
        {"no thread", 4, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d3d9::detail::PlanDrawsAhead(c.count, c.threads), c.plan) << c.what;
    }
}

// Which code a state needs follows from its pictures' shape class too (sides a power of two or
// not), so a run builds each recorded state's other classes after it: a level's picture of
// another class drawn with a recorded state finds its code built. Only drawn states are recorded.
TEST_F(WarmUp, ALaterRunBuildsARecordedStateForPicturesOfEveryShape) {
    EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
    // One picture of sides that are not powers of two; then one whose width is.
    (void)DrawPicture(24, 20);
    NextRun();
    ASSERT_EQ(Recorded(), 1) << "the run drew one state";

    // One state a call: the recorded one and its three other shape classes.
    int calls = 1;
    while (WarmUpDraws(device_, 0.0)) ++calls;
    EXPECT_EQ(calls, 4);
    const Pixels shown = DrawPicture(32, 20);
    ASSERT_EQ(shown.width, UINT(kWidth));
    EXPECT_EQ(shown.At(3, 5), 0xFF000000u | (3 * 7) << 16 | (5 * 9) << 8)
        << "the draw after the warm-up drew other pixels";
    NextRun();
    EXPECT_EQ(Recorded(), 2) << "the record holds the states drawn, not the ones built ahead";
}

// A picture without alpha is sampled with its alpha read as one, which llvmpipe compiles into
// the state's code: the record keeps it, so that a state built ahead is the one the device
// draws (a first start's backdrop was built again by the device after a thread had built it
// with alpha read from the picture).
TEST_F(WarmUp, APictureWithoutAlphaIsAStateOfItsOwn) {
    EXPECT_FALSE(WarmUpDraws(device_, 1000.0));
    const Pixels shown = DrawPicture(24, 20, D3DFMT_X8R8G8B8);
    ASSERT_EQ(shown.width, UINT(kWidth));
    EXPECT_EQ(shown.At(3, 5), 0xFF000000u | (3 * 7) << 16 | (5 * 9) << 8);
    (void)DrawPicture(24, 20, D3DFMT_A8R8G8B8);
    NextRun();
    EXPECT_EQ(Recorded(), 2) << "the pictures with and without alpha drew one state";
}

}  // namespace
}  // namespace d3d9test
