// Many small images gathered onto a few large texture pages, so that drawing them rarely switches
// textures and the draw cache can batch them. An atlas is filled with image names, then built
// (normally on the loader thread): each image is loaded into memory, the images are packed onto
// pages, their pixels copied there (turned a quarter turn where the packer turned them), and a
// proxy texture over each image's page rectangle is registered under the image's own name. From
// then on a request for such an image by its name finds the proxy and draws from the page.
//
// Locks: the build lock is held for the whole build and by the destructor; the render lock is
// only ever taken inside it (page creation, copies and locks take it themselves). Device loss and
// reset (ReleaseResources, RestoreResources) run on the main thread without the build lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "core/assets/Asset.h"
#include "core/base/Rect.h"
#include "core/base/Thread.h"
#include "core/base/str.h"
#include "core/image/RectPacker.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/Texture.h"

namespace VR50 {

class TTextureAtlas;
using TTextureAtlasHandle = std::shared_ptr<TTextureAtlas>;

// An image waiting for a page: which texture's pixels to copy and the proxy's name.
class TTextureImageInfo : public TImageInfo {
public:
    TTextureHandle texture;
    TRect sourceRect;  // (0, 0, 0, 0): the whole texture
    str name;          // proxy name before "slow" and "proxyload" are taken out
};

class TTextureAtlasData {
public:
    TTextureAtlasData() = default;
    ~TTextureAtlasData();
    TTextureAtlasData(const TTextureAtlasData&) = delete;
    TTextureAtlasData& operator=(const TTextureAtlasData&) = delete;

    // The build; false when it was aborted or a page could not be made.
    [[nodiscard]] bool Process();

    // Copies the source rectangle of source onto the page at dest's top-left corner, turned a
    // quarter turn counter-clockwise; rectangles reaching outside either texture are logged and
    // shortened.
    static void CopyPixelsRotated(const TRect& dest, const TTextureHandle& page,
                                  const TRect& sourceRect, const TTextureHandle& source);
    // Logs and clamps a source rectangle that reaches outside its texture.
    static void ValidateImage(TTextureImageInfo& image);

    std::deque<TTextureHandle> textures;
    std::deque<TAnimatedTextureHandle> animations;       // emptied at the end of a build
    std::vector<TAnimatedTextureHandle> heldAnimations;  // built; held for the atlas's life
    std::vector<TTextureHandle> proxies;
    std::vector<TImageInfo*> imagesToPlace;                                     // owned
    std::vector<std::pair<TTextureImageInfo*, TTextureImageInfo*>> duplicates;  // first owned
    std::vector<TTextureHandle> pages;
    std::vector<std::vector<uint32_t>> pixelCopies;  // one per page, taken after filling it
    TMutex buildLock;
    std::atomic<int32_t> totalWork{0};
    std::atomic<int32_t> builtWork{0};
    std::atomic<bool> started{false};

private:
    void BuildTextures();
    void DescribeFrames(const TAnimatedTextureHandle& animation);
    // Makes one page from the images waiting; false on a failure that ends the build.
    [[nodiscard]] bool Build();
    // Drops images that can never be placed (larger than a page, or no pixels at all).
    void DropUnplaceable();
    void Advance(int32_t margin, int32_t step);
    static bool StopRequested();
    void DeleteWaiting();
};

class TTextureAtlas : public TAsset {
public:
    TTextureAtlas();
    ~TTextureAtlas() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    void ReleaseResources() override;
    void RestoreResources() override;
    [[nodiscard]] bool LoadData() override;
    // Built work over total work once Finish has run and there is work; else 0.
    virtual float GetBuildProgress() const;

    static TClassId ClassId();

    // A new atlas registered (without short names) under the name, or "atlas:<identity in hex>"
    // when the name is empty.
    static TTextureAtlasHandle Create(const str& name);
    // Queues an image by name: an animation's frames, or a plain image. A name that gives no
    // texture adds nothing.
    void AddImage(const str& name);
    // Once per atlas: queues the build (or builds now with immediate, loading the queued images
    // first).
    void Finish(bool immediate);

    const str& GetName() const { return name_; }
    // The registry name every atlas removes when destroyed.
    str GetDefaultName() const;
    const std::vector<TTextureHandle>& GetPages() const { return data_->pages; }
    const std::vector<TTextureHandle>& GetProxies() const { return data_->proxies; }
    TTextureAtlasData& GetData() const { return *data_; }

private:
    std::unique_ptr<TTextureAtlasData> data_;
    str name_;
};

}  // namespace VR50
