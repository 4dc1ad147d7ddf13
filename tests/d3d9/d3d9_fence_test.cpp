// The GL backend's fences, watched at the driver's fence calls: this program defines
// glFenceSync, glClientWaitSync and glDeleteSync itself, notes each call and passes it on to
// the driver's own function.
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "d3d9_test_util.h"

namespace d3d9test {
namespace {

// What happened to each fence the program made, in the order of the calls: the step of each
// call is its place in that order.
struct FenceRecord {
    std::uint64_t made = 0;
    std::uint64_t finished = 0;  // the first wait that answered it signalled; 0: none did
    std::uint64_t deleted = 0;
};

struct FenceLog {
    std::mutex mutex;
    bool watching = false;
    std::uint64_t step = 0;
    std::vector<FenceRecord> records;
    std::unordered_map<GLsync, std::size_t> live;  // a handle may come back once deleted
};

FenceLog& Log() {
    static FenceLog log;
    return log;
}

// The driver's function of that name. Looked up without a static guard: the lookup never calls
// back here.
template <class Fn>
Fn Real(std::atomic<Fn>& cache, const char* name) {
    Fn fn = cache.load();
    if (fn == nullptr) {
        fn = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
        cache.store(fn);
    }
    return fn;
}

using FenceSyncFn = GLsync(APIENTRY*)(GLenum, GLbitfield);
using ClientWaitSyncFn = GLenum(APIENTRY*)(GLsync, GLbitfield, GLuint64);
using DeleteSyncFn = void(APIENTRY*)(GLsync);
std::atomic<FenceSyncFn> gFenceSync{nullptr};
std::atomic<ClientWaitSyncFn> gClientWaitSync{nullptr};
std::atomic<DeleteSyncFn> gDeleteSync{nullptr};

}  // namespace
}  // namespace d3d9test

extern "C" GLsync APIENTRY glFenceSync(GLenum condition, GLbitfield flags) {
    using namespace d3d9test;
    const GLsync fence = Real(gFenceSync, "glFenceSync")(condition, flags);
    FenceLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.watching && fence != nullptr) {
        FenceRecord record;
        record.made = ++log.step;
        log.live[fence] = log.records.size();
        log.records.push_back(record);
    }
    return fence;
}

extern "C" GLenum APIENTRY glClientWaitSync(GLsync fence, GLbitfield flags, GLuint64 timeout) {
    using namespace d3d9test;
    const GLenum result = Real(gClientWaitSync, "glClientWaitSync")(fence, flags, timeout);
    FenceLog& log = Log();
    std::lock_guard<std::mutex> lock(log.mutex);
    auto it = log.live.find(fence);
    if (it != log.live.end() &&
        (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED)) {
        FenceRecord& record = log.records[it->second];
        if (record.finished == 0) record.finished = ++log.step;
    }
    return result;
}

extern "C" void APIENTRY glDeleteSync(GLsync fence) {
    using namespace d3d9test;
    {
        FenceLog& log = Log();
        std::lock_guard<std::mutex> lock(log.mutex);
        auto it = log.live.find(fence);
        if (it != log.live.end()) {
            log.records[it->second].deleted = ++log.step;
            log.live.erase(it);
        }
    }
    Real(gDeleteSync, "glDeleteSync")(fence);
}

namespace d3d9test {
namespace {

class Fences : public DeviceTest {
protected:
    void Watch(bool on) {
        FenceLog& log = Log();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.watching = on;
        if (on) {
            log.step = 0;
            log.records.clear();
            log.live.clear();
        }
    }
    std::vector<FenceRecord> Records() {
        FenceLog& log = Log();
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.records;
    }
};

// llvmpipe answers a wait on a fence while the rasteriser thread that signalled it may still
// be unlocking the fence's mutex; deleting the fence then lets that unlock write into freed
// heap memory. A fence the device made therefore stays until a later one has finished: every
// rasteriser thread has left the earlier one's signal by then. Scenes here end at read-backs
// of a render target, each under a fence of the backend's, as hit tests end them.
TEST_F(Fences, AFenceIsDeletedOnlyOnceALaterOneHasFinished) {
    IDirect3DTexture9* rt = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                     D3DPOOL_DEFAULT, &rt, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &screen), D3D_OK);
    constexpr int kReads = 12;
    Watch(true);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (int read = 0; read < kReads; ++read) {
        ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
        Plain2d();
        ASSERT_EQ(DrawQuad(device_, 0, 0, 4, 4, 0xFF000000u | std::uint32_t(read)), D3D_OK);
        ASSERT_EQ(device_->GetRenderTargetData(level, copy), D3D_OK);
        ASSERT_EQ(device_->SetRenderTarget(0, screen), D3D_OK);
    }
    device_->EndScene();
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Watch(false);
    const std::vector<FenceRecord> records = Records();
    EXPECT_GE(records.size(), std::size_t(kReads)) << "each read-back ends a scene under a fence";
    std::size_t deleted = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].deleted == 0) continue;
        ++deleted;
        bool laterFinished = false;
        for (std::size_t j = i + 1; j < records.size(); ++j) {
            laterFinished = laterFinished ||
                            (records[j].finished != 0 && records[j].finished < records[i].deleted);
        }
        EXPECT_TRUE(laterFinished) << "fence " << i << " of " << records.size()
                                   << " deleted before a later one had finished";
    }
    // The device keeps a few scenes queued; the rest of the run's fences must have gone.
    EXPECT_GE(deleted + 4, records.size()) << "fences kept past their scenes";
    screen->Release();
    copy->Release();
    level->Release();
    rt->Release();
}

}  // namespace
}  // namespace d3d9test
