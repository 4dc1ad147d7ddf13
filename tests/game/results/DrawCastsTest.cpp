// A level's frame is drawn without a dynamic_cast: the entity tree's draw, the sprites' and the
// device's way to a texture's data. The program counts the casts made while it draws (it
// provides the cast entry itself and hands each call on to the C++ runtime's).
#include <cxxabi.h>
#include <dlfcn.h>

#include <atomic>
#include <cstddef>

#include "game/core/KGameLogic.h"
#include "game/results/StageTestSupport.h"
#include "platform/render/Renderer.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCasts{0};
}  // namespace

namespace __cxxabiv1 {
extern "C" void* __dynamic_cast(const void* object, const __class_type_info* from,
                                const __class_type_info* to, std::ptrdiff_t hint) {
    using Cast =
        void* (*)(const void*, const __class_type_info*, const __class_type_info*, std::ptrdiff_t);
    static const Cast runtime = reinterpret_cast<Cast>(dlsym(RTLD_NEXT, "__dynamic_cast"));
    if (gCounting.load(std::memory_order_relaxed)) gCasts.fetch_add(1);
    return runtime(object, from, to, hint);
}
}  // namespace __cxxabiv1

namespace stage_test {
namespace {

class DrawCasts : public StageTest {
protected:
    long CastsInOneDraw() {
        gCasts = 0;
        EXPECT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(renderer_->Begin2d());
        gCounting = true;
        logic_->draw();
        gCounting = false;
        renderer_->End2d();
        renderer_->EndDraw(1);
        return gCasts.load();
    }
};

TEST_F(DrawCasts, ALevelsFrameIsDrawnWithoutADynamicCast) {
    // The counter sees the casts of this program: a cast made outside a draw is counted there.
    gCounting = true;
    const long before = gCasts.load();
    volatile bool yes = true;
    std::shared_ptr<KEntityDisplay> entity =
        yes ? std::make_shared<KEntityInput>() : std::make_shared<KEntityDisplay>();
    EXPECT_TRUE(std::dynamic_pointer_cast<KEntityInput>(entity));
    gCounting = false;
    ASSERT_GT(gCasts.load(), before) << "the cast entry is not this program's";

    for (int level : {5, 12, 50}) {
        SCOPED_TRACE(level);
        SetLevel(level);
        std::shared_ptr<KStage> stage = Start(level);
        ASSERT_TRUE(stage);
        Run(2000);
        (void)CastsInOneDraw();  // the first draw may make what later ones reuse
        EXPECT_EQ(CastsInOneDraw(), 0);
        Drop(stage);
    }
}

}  // namespace
}  // namespace stage_test
