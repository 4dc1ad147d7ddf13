// Ink outlines: TSilhouette finds, inside each triangle of a lit mesh, where the surface turns
// from facing the camera to facing away and lays a screen-space strip of a given width along
// that line, as 2D vertices in viewport pixels (six per segment). The vertex and facing buffers
// are shared by all silhouettes and only grow, so drawing an outline every frame allocates
// nothing once they have reached the largest mesh. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "platform/render/VertexSet.h"

namespace VR50 {

class TSilhouette {
public:
    // Captures the renderer's world x view x projection now; the viewport is read when the
    // outline is built.
    TSilhouette(float thickness, const TColorF& colour);
    virtual ~TSilhouette();

    // Vertices are 32-byte mesh vertices (position, normal, texture coordinate), indices three
    // per triangle (none: consecutive vertices). Answers the shared outline vertices (valid
    // until the next Build) and their count; null, count untouched, without vertices.
    const TVertex2* Build(const void* vertices, unsigned vertexCount, const uint16_t* indices,
                          unsigned indexCount, unsigned* quadVertexCount);

    // Frees the shared buffers (platform teardown); a later Build starts them again.
    static void ReleaseBuffers();

private:
    void AddSegment(const TVec3& p, const TVec3& q, unsigned at, float width, float height);

    float thickness_;
    TMat4 transform_;
    TMat4 worldView_;
    uint32_t colour_;
};

}  // namespace VR50
