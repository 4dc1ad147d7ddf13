#include "platform/sprite/ParticleDraw.h"

#include <algorithm>

#include "core/base/Log.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"

namespace VR50 {

namespace {

constexpr int kTriangleList = 4;

// The renderer's shading models (RenderStateCache).
constexpr int kShadeFlat = 1;
constexpr int kShadeSmooth = 2;
constexpr int kShadeWireframe = 4;

static_assert(sizeof(T2dParticleVertex) == sizeof(TVertex2),
              "particle vertices are drawn as 2D vertices");

// Draws the first `written` vertices of the shared array in batches of whole particles. Every
// batch reuses the front of the shared index array, whose vertex numbers would wrap past
// 16,384 quads.
void Submit(TRenderer& target, const T2dParticleRenderer& renderer, int written) {
    const T2dParticleVertex* vertices = T2dParticleRenderer::GetSharedVertices();
    const uint16_t* indices = T2dParticleRenderer::GetSharedIndices();
    const bool indexed = !renderer.HasNoIndexList();
    if (vertices == nullptr || (indexed && indices == nullptr)) return;
    const int perParticle = indexed ? 4 : 6;
    const int batchVertices = TParticleDraw::kMaxBatchParticles * perParticle;
    for (int start = 0; start < written; start += batchVertices) {
        const int count = std::min(batchVertices, written - start);
        TVertexSet set = TVertexSet::MakeType2(vertices + start, unsigned(count));
        if (indexed) {
            target.DrawIndexedVertices(kTriangleList, set, indices, count / 4 * 6);
        } else {
            target.DrawVertices(kTriangleList, set);
        }
    }
}

// Builds and submits the quads one batch at a time, each from the front of the shared array:
// the device has the first batch while the next is built, and the array's front stays in the
// cache instead of the whole collection's quads being written before anything is drawn. The
// first batch is small and each later one twice the one before: the rasteriser starts after a
// thousand quads instead of eight thousand, and a large collection still goes out in few draws
// (each a scene of llvmpipe's, with a cost of its own). Each batch leaves the draw cache at once,
// which would otherwise join them into one draw.
void DrawInBatches(TRenderer& target, T2dParticleRenderer& renderer, const float* origin,
                   float alphaFactor, const TLdLinkList<float*>& liveList) {
    const TVec3 base(origin[0] - 0.5f, origin[1] - 0.5f, origin[2]);
    const int perParticle = renderer.HasNoIndexList() ? 6 : 4;
    const int largest = TParticleDraw::kMaxBatchParticles * perParticle;
    int batchVertices = TParticleDraw::kFirstBatchParticles * perParticle;
    int k = 0;
    for (auto it = liveList.Begin(); it.Get() != nullptr; ++it) {
        const int next = renderer.AppendQuad(*it, base, alphaFactor, k);
        if (next == k) break;
        k = next;
        if (k >= batchVertices) {
            Submit(target, renderer, k);
            target.GetData()->FlushDrawCache();
            batchVertices = std::min(2 * batchVertices, largest);
            k = 0;
        }
    }
    Submit(target, renderer, k);
}

// A frame number truncated toward zero; NaN and values out of range name no frame.
int32_t FrameOf(float x) {
    if (!(x > -2147483648.0f && x < 2147483647.0f)) return -1;
    return static_cast<int32_t>(x);
}

void DrawAnimated(TRenderer& target, TBasicEffect& effect, T2dParticleRenderer& renderer,
                  TAnimatedTexture& animated, const float* origin, float alphaFactor,
                  const TLdLinkList<float*>& liveList) {
    const int frames = animated.GetFrameCount();
    const int previousFrame = animated.GetCurrentFrame();
    int32_t r0x = 0;
    int32_t r0y = 0;
    animated.GetRegistrationPoint(0, r0x, r0y);
    const TRect f0 = animated.GetFrameRect(0);
    const float f0Width = float(f0.right - f0.left);
    const float f0Height = float(f0.bottom - f0.top);
    const TVec3 base(origin[0] - 0.5f, origin[1] - 0.5f, origin[2]);

    int current = -1;
    bool shown = false;
    float dx = 0.0f;
    float dy = 0.0f;
    int k = 0;
    for (auto it = liveList.Begin(); it.Get() != nullptr; ++it) {
        const float* record = *it;
        const int f = FrameOf(record[T2dParticleRenderer::kFrame]);
        if (f != current) {
            Submit(target, renderer, k);
            k = 0;
            current = f;
            shown = f >= 0 && f < frames;
            if (shown) {
                animated.SetCurrentFrame(f);
                // The device draws a frame through its own texture (a window onto the source
                // image), not through the animated texture.
                effect.SetTexture(animated.GetFrameTexture());
                int32_t rx = 0;
                int32_t ry = 0;
                animated.GetRegistrationPoint(f, rx, ry);
                dx = float(r0x - rx);
                dy = float(r0y - ry);
                renderer.SetFrameSize(
                    TVec2(float(animated.GetWidth()), float(animated.GetHeight())));
            }
        }
        if (!shown) continue;
        const float s = record[T2dParticleRenderer::kScale];
        const TVec2& size = renderer.GetFrameSize();
        const TVec3 at(base.x + s * dx + s * (size.x - f0Width) / 2.0f,
                       base.y + s * dy + s * (size.y - f0Height) / 2.0f, 1.0f);
        k = renderer.AppendQuad(record, at, alphaFactor, k);
    }
    Submit(target, renderer, k);
    animated.SetCurrentFrame(previousFrame);
}

}  // namespace

void TParticleDraw::Draw(T2dParticleRenderer& renderer, const float* origin, float alphaFactor,
                         const TLdLinkList<float*>& liveList, int capacity) {
    if (capacity <= 0 || origin == nullptr) return;
    TRenderer* target = TRenderer::Existing();
    if (target == nullptr) return;
    const TEffectHandle& handle = target->Get2dEffect();
    if (!handle || !handle->IsKindOf(TBasicEffect::ClassId())) return;
    auto* effect = static_cast<TBasicEffect*>(handle.get());
    if (!renderer.EnsureVertexCapacity(capacity)) {
        LogError(__func__, "no room for the vertices of %d particles", capacity);
        return;
    }

    const TTextureHandle texture = CastToAsset<TTexture>(renderer.GetTexture());
    // Flat shading: the corners of a particle share its colour, so its pixels are the same, and
    // llvmpipe interpolates no colour across them (3 % of a 10,000-particle frame's
    // instructions). The draws before and after keep their own shading.
    TRendererImpl* impl = target->GetImpl();
    const int shading = impl->GetShadingModel();
    target->GetData()->FlushDrawCache();
    impl->SetShadingModel(kShadeFlat);
    effect->SetBlendMode(renderer.GetBlendMode());
    if (const TAnimatedTextureHandle animated = CastToAnimatedTexture(texture)) {
        DrawAnimated(*target, *effect, renderer, *animated, origin, alphaFactor, liveList);
    } else {
        effect->SetTexture(texture);
        DrawInBatches(*target, renderer, origin, alphaFactor, liveList);
    }
    target->GetData()->FlushDrawCache();
    // Never set (the device's own smooth shading) comes back as smooth: a request of "none"
    // would leave the device flat.
    impl->SetShadingModel(shading >= kShadeFlat && shading <= kShadeWireframe ? shading
                                                                              : kShadeSmooth);
    effect->SetBlendMode(kBlendAlpha);
}

bool TParticleDraw::GetTextureSize(const TAssetHandle& texture, TVec2* size) const {
    const std::shared_ptr<TTexture> t = CastToAsset<TTexture>(texture);
    if (!t || size == nullptr) return false;
    *size = TVec2(float(t->GetWidth()), float(t->GetHeight()));
    return true;
}

void InstallParticleDraw() {
    static TParticleDraw backend;
    T2dParticleRenderer::SetBackend(&backend);
}

namespace {
const bool kParticleDrawInstalled = (InstallParticleDraw(), true);
}  // namespace

}  // namespace VR50
