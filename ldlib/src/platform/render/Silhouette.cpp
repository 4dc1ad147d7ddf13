/*
 * Finds the edge between the camera-facing and turned-away parts of a mesh and lays it out as
 * screen-space strips of triangles. The constructor captures the renderer's matrices, so later
 * matrix changes do not reach an existing object. Build rates each vertex against the camera,
 * finds where the sign flips inside each triangle, and has AddSegment widen that line into six
 * vertices. The working buffers are shared by all instances, so a returned pointer holds only
 * until the next Build or ReleaseBuffers.
 */
#include "platform/render/Silhouette.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/render/Renderer.h"

namespace VR50 {

namespace {

std::vector<float>& FacingBuffer() {
    static std::vector<float> buffer;
    return buffer;
}

std::vector<TVertex2>& QuadBuffer() {
    static std::vector<TVertex2> buffer;
    return buffer;
}

struct TMeshVertex {
    TVec3 position;
    TVec3 normal;
    float u, v;
};
// Build casts the caller's raw vertex pointer to this layout, so the stride must stay at eight
// packed floats.
static_assert(sizeof(TMeshVertex) == 32, "mesh vertices are 32 bytes");

}  // namespace

TSilhouette::TSilhouette(float thickness, const TColorF& colour)
    : thickness_(thickness), colour_(TColor(colour).GetARGB()) {
    if (TRenderer* renderer = TRenderer::Existing()) {
        worldView_ = renderer->WorldMatrix() * renderer->ViewMatrix();
        transform_ = worldView_ * renderer->ProjectionMatrix();
    }
}

TSilhouette::~TSilhouette() = default;

void TSilhouette::ReleaseBuffers() {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap(FacingBuffer());
    std::vector<TVertex2>().swap(QuadBuffer());
}

const TVertex2* TSilhouette::Build(const void* vertices, unsigned vertexCount,
                                   const uint16_t* indices, unsigned indexCount,
                                   unsigned* quadVertexCount) {
    std::vector<float>& facing = FacingBuffer();
    if (facing.size() < vertexCount) facing.resize(size_t(vertexCount) * 3 / 2);
    if (vertexCount == 0 || vertices == nullptr) return nullptr;
    const auto* mesh = static_cast<const TMeshVertex*>(vertices);
    // The camera in the mesh's space.
    const TVec4 eye = TVec4(0, 0, 0, 1) * worldView_.Inverse();
    const TVec3 e(eye.x, eye.y, eye.z);
    for (unsigned i = 0; i < vertexCount; ++i) {
        const TVec3 sight = mesh[i].position - e;
        const float length = sight.Length();
        // Negative means the normal points back towards the camera. A vertex exactly at the eye
        // gets 0 and counts as turned away.
        facing[i] = length > 0.0f ? Dot(sight, mesh[i].normal) / length : 0.0f;
    }
    // The strips are laid in the viewport in force when the outline is built.
    float width = 0.0f;
    float height = 0.0f;
    if (TRenderer* renderer = TRenderer::Existing()) {
        const TRect& viewport = renderer->GetViewport();
        width = float(viewport.right - viewport.left);
        height = float(viewport.bottom - viewport.top);
    }
    const unsigned triangles = indices ? indexCount / 3 : vertexCount / 3;
    unsigned written = 0;
    for (unsigned t = 0; t < triangles; ++t) {
        unsigned c[3];
        for (unsigned k = 0; k < 3; ++k) c[k] = indices ? indices[3 * t + k] : 3 * t + k;
        // An index past the vertices makes the triangle unusable.
        if (c[0] >= vertexCount || c[1] >= vertexCount || c[2] >= vertexCount) continue;
        TVec3 points[3];
        int found = 0;
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned a = c[k], b = c[(k + 1) % 3];
            const float fa = facing[a], fb = facing[b];
            // Going round three corners the sign changes either twice or not at all, so a triangle
            // yields two points or none. One value is strictly negative here, so sum cannot be
            // zero.
            if ((fa < 0.0f) == (fb < 0.0f)) continue;
            const float sum = std::fabs(fa) + std::fabs(fb);
            // Linear zero crossing, each end weighted by the other's value: with fa = -1 and fb =
            // 3 the point is 0.25 b + 0.75 a, nearer to a.
            points[found++] =
                (std::fabs(fa) / sum) * mesh[b].position + (std::fabs(fb) / sum) * mesh[a].position;
        }
        if (found != 2) continue;
        AddSegment(points[0], points[1], written, width, height);
        written += 6;
    }
    *quadVertexCount = written;
    return QuadBuffer().data();
}

void TSilhouette::AddSegment(const TVec3& p, const TVec3& q, unsigned at, float width,
                             float height) {
    std::vector<TVertex2>& quads = QuadBuffer();
    if (quads.empty()) quads.resize(50, TVertex2{0, 0, 0, colour_, 0, 0});
    // Growing may move the storage, so callers pass an index and Build takes the pointer last. At
    // 48 of 50 entries, 54 does not fit and the size becomes 81.
    if (at + 6 >= quads.size()) quads.resize(size_t(at + 6) * 3 / 2, TVertex2{0, 0, 0, 0, 0, 0});
    auto project = [this, width, height](const TVec3& point) {
        TVec4 h = TVec4(point.x, point.y, point.z, 1.0f) * transform_;
        if (h.w != 0.0f) h = h / h.w;
        // Clip space to pixels with y flipped: at width 640, x = 0.5 lands on 480.
        return TVec3((h.x + 1.0f) * 0.5f * width, (1.0f - h.y) * 0.5f * height, h.z);
    };
    const TVec3 ps = project(p), qs = project(q);
    float dx = ps.x - qs.x, dy = ps.y - qs.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    } else {
        dx = dy = 0.0f;
    }
    // The true perpendicular, so that the strip keeps its width at every angle.
    const TVec3 n(-dy * thickness_ * 0.5f, dx * thickness_ * 0.5f, 0.0f);
    const TVec3 corners[6] = {qs - n, qs + n, ps + n, ps + n, ps - n, qs - n};
    for (int k = 0; k < 6; ++k) {
        TVertex2& v = quads[at + unsigned(k)];
        v.x = corners[k].x;
        v.y = corners[k].y;
        v.z = corners[k].z;
        v.color = colour_;  // each outline in its own colour
        v.u = v.v = 0.0f;
    }
}

}  // namespace VR50
