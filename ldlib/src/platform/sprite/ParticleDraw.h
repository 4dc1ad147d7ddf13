// Device side of the 2D particle renderer: gives the renderer's 2D effect the particles' texture
// and blend mode and submits the batched quads through TRenderer, and tells the portable
// renderer the pixel size of its texture. Installed once for the process; main thread only.
#pragma once

#include "core/particles/ParticleRenderer.h"

namespace VR50 {

class TParticleDraw : public T2dParticleBackend {
public:
    // Particles per submitted batch: 4 vertices each, so a batch's vertex numbers stay far below
    // the 16-bit limit and its 6 indices each fit the draw cache's index buffer.
    static constexpr int kMaxBatchParticles = 8192;
    // The first batch of a draw: each later one is twice the one before, up to the largest. The
    // device starts drawing a batch once it has it, while the next is built (see DrawInBatches).
    static constexpr int kFirstBatchParticles = 1024;

    // Draws inside a 2D block; outside one the renderer logs and draws nothing. The 2D effect's
    // blend mode is back to normal afterwards; its texture stays the particles' (for an
    // animated texture, the texture of the last frame drawn).
    //
    // With an animated texture every particle shows the frame its pFrame member names: one
    // draw per run of consecutive particles (in live-list order) on the same frame, each
    // placed by its frame's registration point relative to frame 0's and sized to the frame.
    // Particles naming no frame of the texture are not drawn; the texture's own current frame
    // is the same afterwards.
    void Draw(T2dParticleRenderer& renderer, const float* origin, float alphaFactor,
              const TLdLinkList<float*>& liveList, int capacity) override;
    bool GetTextureSize(const TAssetHandle& texture, TVec2* size) const override;
};

// Makes every 2D particle renderer draw through the device; repeated calls change nothing.
// Programs that link this file get it at start-up as well.
void InstallParticleDraw();

}  // namespace VR50
