// Particle renderers: the interface the Lua particle system talks to, and the 2D renderer that
// shows every particle as a tinted, rotated quad. A renderer decides the first members of every
// particle record through its channel script and hands the system their default values.
//
// The 2D renderer's geometry is built here on the CPU (shared vertex and index arrays, grown on
// demand and shared by all 2D renderers); handing the batch to the device and reading texture
// sizes belong to a back end that the platform layer installs (T2dParticleBackend). Main thread
// only.
#pragma once

#include <cstdint>

#include "core/assets/Asset.h"
#include "core/base/LdList.h"
#include "core/base/Vector.h"
#include "core/base/str.h"

namespace VR50 {

class TParticleRenderer {
public:
    virtual ~TParticleRenderer() = default;
    // Draws the live records of a collection at an origin (three floats x, y, z).
    virtual void Draw(const float* origin, float alphaFactor, TLdLinkList<float*>* liveList,
                      int capacity) = 0;
    // The texture the particles show (may be empty).
    virtual void SetTexture(const TAssetHandle& texture) = 0;
    virtual void SetOption(const str& name, const TVec4& value) = 0;
    // Values copied over the first floats of every new record.
    virtual const float* GetDefaults() const = 0;
    virtual int GetDefaultCount() const = 0;
    // Lua text that allocates the members this renderer reads.
    virtual str GetInitScript() const = 0;
};

// One vertex of the batched quads: position, packed ARGB colour, texture coordinates.
struct T2dParticleVertex {
    float x;
    float y;
    float z;
    uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(T2dParticleVertex) == 24, "the 2D vertex type is 24 bytes");

class T2dParticleRenderer;

// What the 2D particle renderer needs from the device side, which the portable core cannot
// include. Without an installed back end, Draw only builds the batch and SetTexture leaves the
// frame size alone.
class T2dParticleBackend {
public:
    virtual ~T2dParticleBackend() = default;
    // Builds (BuildQuads, or AppendQuad batch by batch) and submits the live records of a
    // collection.
    virtual void Draw(T2dParticleRenderer& renderer, const float* origin, float alphaFactor,
                      const TLdLinkList<float*>& liveList, int capacity) = 0;
    // The pixel size of a texture; false when the handle is not a texture.
    virtual bool GetTextureSize(const TAssetHandle& texture, TVec2* size) const = 0;
};

class T2dParticleRenderer : public TParticleRenderer {
public:
    static constexpr int kDefaultCount = 10;
    // Record layout of the members this renderer reads.
    static constexpr int kPosition = 0;
    static constexpr int kUp = 2;
    static constexpr int kScale = 4;
    static constexpr int kColor = 5;
    static constexpr int kFrame = 9;

    T2dParticleRenderer();
    ~T2dParticleRenderer() override;
    T2dParticleRenderer(const T2dParticleRenderer&) = delete;
    T2dParticleRenderer& operator=(const T2dParticleRenderer&) = delete;

    // Hands the live records to the installed back end; without one, only builds the batch.
    void Draw(const float* origin, float alphaFactor, TLdLinkList<float*>* liveList,
              int capacity) override;
    void SetTexture(const TAssetHandle& texture) override;
    void SetOption(const str& name, const TVec4& value) override;
    const float* GetDefaults() const override { return defaults_; }
    int GetDefaultCount() const override { return kDefaultCount; }
    str GetInitScript() const override;

    // Size of one unscaled particle in pixels.
    void SetFrameSize(const TVec2& size) { frameSize_ = size; }
    const TVec2& GetFrameSize() const { return frameSize_; }
    int GetBlendMode() const { return blendMode_; }
    const TAssetHandle& GetTexture() const { return texture_; }
    bool HasNoIndexList() const { return noIndexList_; }

    // Grows the shared arrays for a collection of n records; texture coordinates and the index
    // pattern are written once per growth. False when they cannot be allocated.
    [[nodiscard]] bool EnsureVertexCapacity(int n);
    // Writes one quad per live record, front to back, into the shared vertex array from its
    // start, with the half-pixel shift applied to the origin; answers the vertices written.
    // Four vertices per quad for drawing through the shared index array; in the no-index mode
    // ("brokenindexedverts") six, the quad's two triangles, for drawing without indices.
    int BuildQuads(const float* origin, float alphaFactor, const TLdLinkList<float*>& liveList,
                   int capacity);
    // Writes one record's quad into the shared vertex array at vertex `at` (four vertices, or
    // the six of its two triangles in the no-index mode); answers the vertex after them, or
    // `at` unchanged when the array has no room (EnsureVertexCapacity first).
    int AppendQuad(const float* record, const TVec3& origin, float alphaFactor, int at);
    // Writes the four corners of one record's quad.
    void WriteQuad(const float* record, const TVec3& origin, float alphaFactor,
                   T2dParticleVertex* out) const;

    // The back end used by every 2D particle renderer; null uninstalls. Borrowed: the caller
    // keeps it alive while installed.
    static void SetBackend(T2dParticleBackend* backend);
    static T2dParticleBackend* GetBackend();

    static const T2dParticleVertex* GetSharedVertices();
    static int GetSharedVertexCapacity();
    static const uint16_t* GetSharedIndices();

private:
    int blendMode_ = 0;
    TVec2 frameSize_{1.0f, 1.0f};
    float defaults_[kDefaultCount];
    TAssetHandle texture_;
    bool noIndexList_ = false;
};

}  // namespace VR50
