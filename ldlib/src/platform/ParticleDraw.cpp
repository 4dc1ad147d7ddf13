/*
 * Draws 2D particles: the particle renderer turns its live list into vertices in shared arrays,
 * and Draw sends these through the target's 2D effect in batches. The single backend object
 * registers itself during static initialisation.
 */
#include "platform/ParticleDraw.h"

#include <algorithm>

#include "core/Log.h"
#include "platform/Effect.h"
#include "platform/Renderer.h"
#include "platform/Texture.h"
#include "platform/VertexSet.h"

namespace VR50 {

namespace {

constexpr int kTriangleList = 4;

static_assert(sizeof(T2dParticleVertex) == sizeof(TVertex2),
              "particle vertices are drawn as 2D vertices");

}  // namespace

void TParticleDraw::Draw(T2dParticleRenderer& renderer, const float* origin, float alphaFactor,
                         const TLdLinkList<float*>& liveList, int capacity) {
    if (capacity <= 0 || origin == nullptr) return;
    TRenderer* target = TRenderer::Existing();
    if (target == nullptr) return;
    const TEffectHandle& handle = target->Get2dEffect();
    // The downcast below is unchecked, so the kind is tested first; with another effect nothing is
    // drawn.
    if (!handle || !handle->IsKindOf(TBasicEffect::ClassId())) return;
    auto* effect = static_cast<TBasicEffect*>(handle.get());
    if (!renderer.EnsureVertexCapacity(capacity)) {
        LogError(__func__, "no room for the vertices of %d particles", capacity);
        return;
    }

    effect->SetTexture(CastToAsset<TTexture>(renderer.GetTexture()));
    effect->SetBlendMode(renderer.GetBlendMode());

    // The result counts vertices, not particles, and the loop below steps in the same unit.
    const int written = renderer.BuildQuads(origin, alphaFactor, liveList, capacity);
    const T2dParticleVertex* vertices = T2dParticleRenderer::GetSharedVertices();
    const uint16_t* indices = T2dParticleRenderer::GetSharedIndices();
    const bool indexed = !renderer.HasNoIndexList();
    // A quad needs four corners with indices, or six vertices as two separate triangles. Ten
    // indexed particles give 40 vertices, and 40 / 4 * 6 = 60 indices.
    const int perParticle = indexed ? 4 : 6;
    const int batchVertices = kMaxBatchParticles * perParticle;
    // Every batch starts at a whole particle and reuses the front of the shared index array,
    // whose vertex numbers would wrap past 16,384 quads.
    for (int start = 0; start < written; start += batchVertices) {
        const int count = std::min(batchVertices, written - start);
        TVertexSet set = TVertexSet::MakeType2(vertices + start, unsigned(count));
        if (indexed && indices != nullptr) {
            target->DrawIndexedVertices(kTriangleList, set, indices, count / 4 * 6);
        } else if (!indexed) {
            target->DrawVertices(kTriangleList, set);
        }
    }

    // The effect is shared with other 2D drawing, which would otherwise inherit the particles'
    // blend mode. The early returns come before the mode is changed.
    effect->SetBlendMode(kBlendAlpha);
}

bool TParticleDraw::GetTextureSize(const TAssetHandle& texture, TVec2* size) const {
    const std::shared_ptr<TTexture> t = CastToAsset<TTexture>(texture);
    // On failure the caller's size stays untouched.
    if (!t || size == nullptr) return false;
    *size = TVec2(float(t->GetWidth()), float(t->GetHeight()));
    return true;
}

void InstallParticleDraw() {
    // Static, because the pointer handed over must outlive this call.
    static TParticleDraw backend;
    T2dParticleRenderer::SetBackend(&backend);
}

namespace {
const bool kParticleDrawInstalled = (InstallParticleDraw(), true);
}  // namespace

}  // namespace VR50
