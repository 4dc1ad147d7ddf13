// A texture made of frames: rectangles of one source image, each shown through a proxy texture of
// its own, with named timelines that say which frame shows for how long. Described by an XML or
// ".anm" animation file beside the source image. Drawing it draws the current frame; its size is
// the current frame's size.
//
// Threads: the load (reading the file, loading the source image, making the frame proxies) runs
// on the asset loader thread when queued; everything else is main-thread only. Accessors that
// need the frames load the texture first (waiting for a queued load).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/anim/Animation.h"
#include "platform/texture/Texture.h"

namespace VR50 {

class TAnimatedTexture;
using TAnimatedTextureHandle = std::shared_ptr<TAnimatedTexture>;

// The private state of an animated texture: what the file gave, plus frames, surface and options.
struct TAnimatedTextureData {
    str name;            // the asset name exactly as created, options included
    TAnimFileData file;  // frames, timelines and the file's informative fields
    int32_t currentFrame = 0;
    std::vector<TTextureHandle> frameTextures;  // by frame index; never more than the frames
    bool hasAlpha = false;
    bool noRotate = false;
    bool keepSurface = false;
    TTextureHandle surface;  // the whole source image; empty before loading or after an atlas
};

class TAnimatedTexture : public TTexture {
public:
    explicit TAnimatedTexture(const str& name);
    ~TAnimatedTexture() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void ReleaseResources() override;
    void RestoreResources() override;
    // Reads the animation file, loads the source image in this thread and makes the frame proxies.
    [[nodiscard]] bool LoadData() override;
    // Its source image is an unregistered texture of its own and its frames are registered under
    // the registry lock: an immediate load may run on the waiting thread beside the loader.
    bool LoadsBesideTheLoader() const override { return true; }

    // Draws the current frame about its registration point (unless the caller gives a centre),
    // with the frame's own transform applied first and its alpha multiplied in.
    void Draw(const TDrawSpec& spec) override;
    void DrawAt(float x, float y, float alpha, float scale, float angle, int flags) override;
    // The current frame's copy.
    void CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) override;
    // The surface's pixels when there is a surface, else the current frame texture's.
    [[nodiscard]] bool Lock(uint32_t** pixels, uint32_t* rowLength, int mode) override;
    void Unlock() override;
    // The current frame's size; 0 without frames or with no frame shown.
    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;
    str GetName() const override;
    bool IsSlow() const override;
    bool IsRenderTarget() const override;
    bool HasAlpha() const override;
    void Clear() override;
    [[nodiscard]] bool Save(const str& path, float quality) override;
    bool IsRotated() const override;
    bool IsNoRotate() const override;
    bool GetUVRect(float window[4], bool* rotated) const override;
    // The source image, or the pages an atlas placed the frames on.
    void PreLoad() override;

    static TClassId ClassId();

    // The animated texture of a name: the registered one, or a new one (loaded now with loadNow,
    // else queued). Empty when the name has no XML animation file or its "mask=" image is missing.
    static TTextureHandle Get(const str& name, bool loadNow);
    // A new animated texture registered under the name and its short forms; loading starts
    // unless the name has the option "proxyload".
    static TAnimatedTextureHandle Create(const str& name, bool loadNow);
    static TAnimatedTextureHandle Find(const str& name);
    static str FindAnimationFile(const str& name) { return TAnimFile::FindAnimationFile(name); }
    static str GetFolder(const str& name) { return TAnimFile::GetFolder(name); }

    int GetFrameCount();
    int GetCurrentFrame() const { return data_->currentFrame; }
    // -1 hides the texture; indices outside -1 ... frame count - 1 are ignored.
    void SetCurrentFrame(int index);
    // (x, y, x + width, y + height) in the source image; all zero outside the frames.
    TRect GetFrameRect(int index);
    void GetRegistrationPoint(int index, int32_t& x, int32_t& y) const;
    // The frame record, or null outside the frames (no load is started).
    const TAnimatedTextureFrame* GetFrameData(int index) const;
    // The current frame's texture; empty when no frame shows or it has no texture (yet).
    TTextureHandle GetFrameTexture();
    // The timeline of that name; empty when there is none.
    TAnimationHandle GetAnimation(const str& name);
    void EnsureFramesLoaded();
    // After a texture atlas placed the frames: takes the atlas's frame proxies.
    void AdoptFrameProxies();
    // After AdoptFrameProxies: drops the source image unless the name asked to keep it.
    void ReleaseSurface();

    // File readers over the TAnimFile functions; the timelines read become this texture's.
    [[nodiscard]] bool ReadXml(const str& path);
    [[nodiscard]] bool ReadAnm(const str& path);
    [[nodiscard]] bool ReadAnimationFile(const str& image, const str& mask);
    // The timeline "main": every frame once, for the default frame time.
    void MakeDefaultTimeline();

    const TAnimatedTextureData& GetData() const { return *data_; }

private:
    [[nodiscard]] bool LoadSurface();
    void MakeFrameProxies();
    void AdoptTimelines();
    bool HasOption(const char* option) const;
    // The texture Lock and Unlock use.
    TTextureHandle LockTarget() const;
    TTextureHandle CurrentFrameTexture() const;

    std::unique_ptr<TAnimatedTextureData> data_;
};

// The same texture as an animated texture, or empty when it is not one (or null, or not held
// by any handle).
TAnimatedTextureHandle CastToAnimatedTexture(TTexture* texture);
TAnimatedTextureHandle CastToAnimatedTexture(const TTextureHandle& texture);

// Lets the asset manager make animated textures for "xml" and "anm" names (queued loads). Runs
// once at start-up of any program that links this code; calling it again is harmless.
void RegisterAnimatedTextureAssetFactory();

}  // namespace VR50
