/*
 * Packs many small images into a few large pages and publishes a proxy texture for each image's
 * place on its page. Images are queued first, then Finish starts the load once, and LoadData runs
 * the build under a lock. The build turns textures and animation frames into image records, fills
 * one page per round until no record is left, and then lets the animations take over their frame
 * proxies. Each page's pixels are also copied to memory, so that a lost device can be refilled
 * without building again. Stop requests are polled throughout, and atomic work counters give the
 * progress.
 */
#include "platform/texture/TextureAtlas.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "core/assets/AssetLoader.h"
#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

namespace {

// A page the device refuses is retried every millisecond, but not for ever: a device that stays
// out of memory must not hang the loader thread.
constexpr int kPageAttempts = 200;
// One semitone: pages grow by about 6 % per failed packing.
constexpr double kGrowth = 1.0594630943592953;

// The smallest power of two not below the value: 200 gives 256, 256 stays 256 and 0 gives 1.
// Stopping at the top bit keeps the shift from reaching zero and looping for ever.
uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    while (p < value && p < 0x80000000u) p <<= 1;
    return p;
}

// Rounds to the nearest pixel and caps at the texture limit: 256 becomes 271, 2000 becomes 2048.
// Sides of 8 or less would round back to themselves, so callers must start larger.
uint32_t Grow(uint32_t side) {
    return std::min(TTexture::GetMaxTextureSize(), uint32_t(double(side) * kGrowth + 0.5));
}

}  // namespace

// ---- TTextureAtlasData -------------------------------------------------------------------------

TTextureAtlasData::~TTextureAtlasData() {
    // The lock is released at the end of this body, before the mutex member itself is destroyed.
    TMutexLock lock(buildLock);  // waits for a running build
    DeleteWaiting();
    pixelCopies.clear();
}

// Both lists own their records, but the second half of a duplicate pair only points at a record of
// the first list and is not deleted here. Slots emptied by an interrupted build are null, which
// delete accepts.
void TTextureAtlasData::DeleteWaiting() {
    for (TImageInfo* image : imagesToPlace) delete image;
    imagesToPlace.clear();
    for (auto& pair : duplicates) delete pair.first;
    duplicates.clear();
}

bool TTextureAtlasData::StopRequested() {
    TLoader* loader = TLoader::Instance();
    return loader && loader->IsStopRequested();
}

// Work counters move in small steps during the build but never reach the total before the end.
void TTextureAtlasData::Advance(int32_t margin, int32_t step) {
    // The margin is larger than or equal to the step, which keeps the count short of the total.
    // With a total of 10, margin 3 and step 2, the count moves from 6 to 8 but stays put at 7.
    if (builtWork.load() < totalWork.load() - margin) builtWork += step;
}

// Returns true only for a complete build. The lock is held throughout, so the destructor waits for
// it and RestoreResources can tell that a build is running.
bool TTextureAtlasData::Process() {
    TMutexLock lock(buildLock);
    BuildTextures();
    if (StopRequested()) {
        WriteLogLine("TTextureAtlasData::Process: Error! Aborting the build!");
        return false;
    }
    // Each round makes at most one page. A successful round takes at least one image off the list
    // unless a stop was requested, and the check below catches that case, so the loop ends.
    while (!imagesToPlace.empty()) {
        if (!Build()) return false;
        Advance(3, 2);
        if (StopRequested()) {
            WriteLogLine("TTextureAtlasData::Process: Error! Aborting the build!");
            return false;
        }
    }
    // This has to wait until every frame has been placed, because the proxies the animations take
    // over are made in Build. The held handles then keep the animations alive as long as the atlas
    // data.
    while (!animations.empty()) {
        TAnimatedTextureHandle animation = animations.front();
        animations.pop_front();
        animation->AdoptFrameProxies();
        heldAnimations.push_back(animation);
        if (StopRequested()) return false;
    }
    // The only place where the count reaches the total, so a progress of 1 means a finished build.
    builtWork.store(totalWork.load());
    return true;
}

void TTextureAtlasData::BuildTextures() {
    while (!textures.empty()) {
        TTextureHandle texture = textures.front();
        textures.pop_front();
        if (texture->GetLoadState() == TAsset::kNotLoaded) texture->EnsureLoaded();
        // The record belongs to imagesToPlace from here on and is deleted once it is placed,
        // dropped or abandoned.
        auto* image = new TTextureImageInfo();
        image->rect = TRect(0, 0, int(texture->GetWidth()), int(texture->GetHeight()));
        image->texture = texture;
        // A right edge of 0 marks "the whole image"; Build replaces it with the real size when it
        // copies.
        image->sourceRect = TRect(0, 0, 0, 0);
        image->name = texture->GetName();
        image->noRotation = texture->IsNoRotate();
        imagesToPlace.push_back(image);
        if (StopRequested()) {
            WriteLogLine("TTextureAtlasData::BuildTextures: Aborting the build!");
            return;
        }
    }
    // The queue is read without being emptied, because Process still needs the animations after
    // packing.
    for (const TAnimatedTextureHandle& animation : animations) {
        if (animation->GetLoadState() == TAsset::kNotLoaded) animation->EnsureFramesLoaded();
        if (animation->GetLoadState() == TAsset::kLoaded) DescribeFrames(animation);
        Advance(2, 1);
        if (StopRequested()) {
            WriteLogLine("TTextureAtlasData::BuildTextures: Aborting the build (second loop)!");
            return;
        }
    }
}

void TTextureAtlasData::DescribeFrames(const TAnimatedTextureHandle& animation) {
    const int frames = animation->GetFrameCount();
    if (frames <= 0) return;
    // AddImage already counted the animation as one piece of work, so 8 frames add 7. The total
    // grows during the build, and the reported progress can therefore step back.
    totalWork += frames - 1;
    const TTextureHandle surface = animation->GetData().surface;
    const str stem = StripAssetOptions(animation->GetName());
    // Frames cut from the same source rectangle are packed once and share it.
    auto before = [](const TRect& a, const TRect& b) {
        if (a.left != b.left) return a.left < b.left;
        if (a.top != b.top) return a.top < b.top;
        if (a.right != b.right) return a.right < b.right;
        return a.bottom < b.bottom;
    };
    std::map<TRect, TTextureImageInfo*, decltype(before)> seen(before);
    for (int i = 0; i < frames; ++i) {
        const TRect frame = animation->GetFrameRect(i);
        auto* image = new TTextureImageInfo();
        // The room on the page is the full frame size, even when ValidateImage trims the source
        // rectangle below.
        image->rect = TRect(0, 0, frame.Width(), frame.Height());
        image->sourceRect = frame;
        image->texture = surface;
        image->noRotation = animation->GetData().noRotate;
        image->name = stem + TypedFormat(str("[%d]"), i);
        ValidateImage(*image);
        auto found = seen.find(frame);
        if (found == seen.end()) {
            imagesToPlace.push_back(image);
            seen.emplace(frame, image);
        } else {
            // The duplicate keeps its own name but borrows the placement of the first record,
            // which must outlive the pair.
            duplicates.emplace_back(image, found->second);
        }
    }
    // Every animation the atlas queues keeps its source image ("keepsurface"), so the surface is
    // never handed over here.
}

// Removes records that no page could take: those over the limit on either side, such as 2049 x 10,
// and all of them when none has any pixels. Empty images stay if there is another image to give
// the page a size.
void TTextureAtlasData::DropUnplaceable() {
    const int maxSide = int(TTexture::GetMaxTextureSize());
    bool anyPixels = false;
    for (TImageInfo* image : imagesToPlace) {
        if (image->rect.Width() > 0 && image->rect.Height() > 0) anyPixels = true;
    }
    auto drop = [&](TImageInfo* image) {
        const int w = image->rect.Width();
        const int h = image->rect.Height();
        // An image of no pixels needs no room, but alone it gives no page size either.
        if (!anyPixels) return true;
        return w > maxSide || h > maxSide;
    };
    auto it = std::remove_if(imagesToPlace.begin(), imagesToPlace.end(), [&](TImageInfo* image) {
        if (!drop(image)) return false;
        // The cast holds because BuildTextures and DescribeFrames fill the list with this type
        // only.
        auto* info = static_cast<TTextureImageInfo*>(image);
        WriteLogLine(TypedFormat(str("TTextureAtlasData::Build: leaving out [%s] (%d x %d)"),
                                 info->name, image->rect.Width(), image->rect.Height()));
        // Duplicates of a dropped image go first, since they point at the record about to be
        // deleted.
        for (auto pair = duplicates.begin(); pair != duplicates.end();) {
            if (pair->second == info) {
                delete pair->first;
                pair = duplicates.erase(pair);
            } else {
                ++pair;
            }
        }
        delete image;
        return true;
    });
    imagesToPlace.erase(it, imagesToPlace.end());
}

// Fills one page with as many waiting images as fit and leaves the others for the next call. False
// means the page or the render lock could not be had; a stop request returns true and is handled
// by Process.
bool TTextureAtlasData::Build() {
    DropUnplaceable();
    if (imagesToPlace.empty()) return true;

    const uint32_t maxSide = TTexture::GetMaxTextureSize();
    uint32_t area = 0;
    uint32_t longest = 0;
    for (TImageInfo* image : imagesToPlace) {
        // Negative sizes count as zero; converted to unsigned, they would become huge.
        const uint32_t w = uint32_t(std::max(0, image->rect.Width()));
        const uint32_t h = uint32_t(std::max(0, image->rect.Height()));
        area += w * h;
        longest = std::max({longest, w, h});
    }
    // Starts near a square of the total area. Four 100 x 100 images give a side of 200, a width of
    // 256 and a height of 40000 / 256 = 156; the loop below then grows the page if the packing
    // fails.
    const uint32_t side = std::max(longest, uint32_t(std::sqrt(double(area)) + 0.5));
    uint32_t width = NextPowerOfTwo(side);
    uint32_t height = area / width;
    if (width > maxSide) width = height = maxSide;
    // The floor also guarantees that Grow makes progress, as 32 becomes 34.
    width = std::max(width, 32u);
    height = std::max(height, 32u);
    if (StopRequested()) return true;

    size_t placed = 0;
    for (;;) {
        placed = size_t(TRectPacker::Pack(TRect(0, 0, int(width), int(height)), imagesToPlace));
        // At full height the page is accepted with whatever fits, and the images left over go to a
        // later page.
        if (placed == imagesToPlace.size() || height >= maxSide) break;
        // Growing the shorter side keeps the page close to square: 256 x 156 becomes 256 x 165.
        if (width <= height) {
            width = Grow(width);
        } else {
            height = Grow(height);
        }
        // Before the next try, turned images get their own width and height back; otherwise a 30 x
        // 10 image would enter it as 10 x 30. Placed images are expected at the front of the list,
        // here and in the copy loop.
        for (size_t i = 0; i < placed; ++i) {
            TImageInfo* image = imagesToPlace[i];
            if (!image->rotated) continue;
            TRect& r = image->rect;
            r = TRect(r.top, r.left, r.bottom, r.right);
            image->rotated = false;
        }
        if (StopRequested()) return true;
    }
    if (placed == 0) {
        // Nothing fits even the largest page: leave the first image out so the build moves on.
        auto* info = static_cast<TTextureImageInfo*>(imagesToPlace.front());
        WriteLogLine(TypedFormat(str("TTextureAtlasData::Build: no room for [%s] (%d x %d)"),
                                 info->name, info->rect.Width(), info->rect.Height()));
        delete info;
        imagesToPlace.erase(imagesToPlace.begin());
        return true;
    }
    Advance(2, 1);

    TSurfaceTextureHandle page;
    for (int attempt = 0; attempt < kPageAttempts && !page; ++attempt) {
        page = TSurfaceTexture::Create(width, height, true, kTextureManaged, true, true);
        if (page) break;
        if (StopRequested()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!page) {
        WriteLogLine(TypedFormat(str("TTextureAtlasData::Build: cannot make a %d x %d page"), width,
                                 height));
        return false;
    }
    const TTextureHandle pageHandle = page;
    pages.push_back(pageHandle);
    // Gaps between images, and any image whose copy fails, stay transparent black.
    page->Clear();

    size_t done = 0;
    for (; done < placed; ++done) {
        auto* info = static_cast<TTextureImageInfo*>(imagesToPlace[done]);
        ValidateImage(*info);
        const TRect& r = info->rect;
        TRect source = info->sourceRect;
        if (source.right == 0) {
            // The placed rectangle of a turned image has its sides exchanged, so they are
            // exchanged back for reading: a place of 10 x 30 reads a source of 30 x 10.
            source = info->rotated ? TRect(0, 0, r.Height(), r.Width())
                                   : TRect(0, 0, r.Width(), r.Height());
        }
        if (!info->rotated) {
            if (info->texture) info->texture->CopyTo(r.left, r.top, &source, pageHandle);
        } else {
            // With no renderer data there is no lock to take, and the copy goes ahead without one.
            TRendererData* data = TRendererData::sInstance;
            if (data && !data->GetRenderLock().Lock()) {
                WriteLogLine("TTextureAtlasData::Build: no render lock for a turned copy");
                return false;
            }
            CopyPixelsRotated(r, pageHandle, source, info->texture);
            if (data) data->GetRenderLock().Unlock();
        }
        // The options added for loading are taken off again, so the proxy does not carry them in
        // its name.
        const str proxyName = RemoveAssetOptions(info->name, "slow,proxyload");
        proxies.push_back(TProxyTexture::Create(proxyName, r, pageHandle, info->rotated));
        // Frames with the same source rectangle get proxies of their own over the same place on
        // the page. This must be done before the record is deleted, as the pairs are matched by
        // its address.
        for (auto pair = duplicates.begin(); pair != duplicates.end();) {
            if (pair->second != info) {
                ++pair;
                continue;
            }
            const str dupName = RemoveAssetOptions(pair->first->name, "slow,proxyload");
            proxies.push_back(TProxyTexture::Create(dupName, r, pageHandle, info->rotated));
            delete pair->first;
            pair = duplicates.erase(pair);
        }
        delete info;
        // The slot stays in the list until the erase at the end, so it is nulled to keep an early
        // return from leading to a second delete.
        imagesToPlace[done] = nullptr;
        Advance(1, 1);
        if (StopRequested()) {
            // The break skips the loop's own increment, yet this image is finished and has to be
            // erased with the others.
            ++done;
            break;
        }
    }

    // Stored in the same order as the pages, one copy each. If the page cannot be locked, the
    // zero-filled copy is still added, so that later indexes keep matching.
    std::vector<uint32_t> copy(size_t(width) * height, 0u);
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (page->Lock(&pixels, &rowLength, kLockReadOnly)) {
        for (uint32_t y = 0; y < height; ++y) {
            // Copied row by row because the locked row length may differ from the page width.
            std::memcpy(&copy[size_t(y) * width], pixels + size_t(y) * rowLength, width * 4u);
        }
        page->Unlock();
    }
    pixelCopies.push_back(std::move(copy));

    imagesToPlace.erase(imagesToPlace.begin(), imagesToPlace.begin() + std::ptrdiff_t(done));
    return true;
}

// Writes the source a quarter turn anticlockwise, so its width runs up the page. From a 3 x 2
// source, pixel (0, 0) lands in the third row of the first column and pixel (2, 1) in the first
// row of the second. Only right and bottom edges are clipped; negative source edges have to be
// removed by ValidateImage beforehand.
void TTextureAtlasData::CopyPixelsRotated(const TRect& dest, const TTextureHandle& page,
                                          const TRect& sourceRect, const TTextureHandle& source) {
    if (!source || !page) return;
    uint32_t* src = nullptr;
    uint32_t srcRow = 0;
    if (!source->Lock(&src, &srcRow, kLockReadOnly)) return;
    int w = sourceRect.Width();
    int h = sourceRect.Height();
    const int sourceWidth = int(source->GetWidth());
    const int sourceHeight = int(source->GetHeight());
    const str badSource("TTextureAtlasData::CopyPixelsRotated given bad source rect. [%s]");
    const str badDest("TTextureAtlasData::CopyPixelsRotated given bad dest rect. [%s]");
    if (sourceRect.right > sourceWidth) {
        WriteLogLine(TypedFormat(badSource, source->GetName()));
        w = std::max(0, sourceWidth - sourceRect.left);
    }
    if (sourceRect.bottom > sourceHeight) {
        WriteLogLine(TypedFormat(badSource, source->GetName()));
        h = std::max(0, sourceHeight - sourceRect.top);
    }
    // Width is checked against the page height, and height against the page width, because of the
    // turn.
    if (dest.top + w > int(page->GetHeight())) {
        WriteLogLine(TypedFormat(badDest, source->GetName()));
        w = std::max(0, int(page->GetHeight()) - dest.top);
    }
    if (dest.left + h > int(page->GetWidth())) {
        WriteLogLine(TypedFormat(badDest, source->GetName()));
        h = std::max(0, int(page->GetWidth()) - dest.left);
    }
    uint32_t* dst = nullptr;
    uint32_t dstRow = 0;
    if (page->Lock(&dst, &dstRow, kLockReadWrite)) {
        for (int r = 0; r < h; ++r) {
            const uint32_t* in = src + size_t(sourceRect.top + r) * srcRow + sourceRect.left;
            for (int c = 0; c < w; ++c) {
                dst[size_t(dest.top + w - 1 - c) * dstRow + size_t(dest.left + r)] = in[c];
            }
        }
        page->Unlock();
    }
    // Reached whether or not the page could be locked, so the source is never left locked.
    source->Unlock();
}

// Trims a source rectangle to its texture: (48, 0, 80, 64) on a 64 x 64 texture becomes (48, 0,
// 64, 64). The all-zero "whole image" mark passes unchanged.
void TTextureAtlasData::ValidateImage(TTextureImageInfo& image) {
    if (!image.texture) return;
    TRect& s = image.sourceRect;
    const int width = int(image.texture->GetWidth());
    const int height = int(image.texture->GetHeight());
    if (s.left >= 0 && s.top >= 0 && s.right <= width && s.bottom <= height) return;
    WriteLogLine(
        TypedFormat(str("Bad TTextureInfo [%s] sourceRect[%d,%d][%d,%d] sourceTexture %d,%d"),
                    image.name, s.left, s.top, s.right, s.bottom, width, height));
    s.left = std::max(s.left, 0);
    s.top = std::max(s.top, 0);
    s.right = std::min(s.right, width);
    s.bottom = std::min(s.bottom, height);
}

// ---- TTextureAtlas -----------------------------------------------------------------------------

TTextureAtlas::TTextureAtlas() : data_(std::make_unique<TTextureAtlasData>()) {}

TTextureAtlas::~TTextureAtlas() {
    if (TAssetManager* manager = TAssetManager::Instance()) manager->RemoveAsset(GetDefaultName());
    data_.reset();
}

const char* TTextureAtlas::GetClassName() const {
    return "TTextureAtlas";
}

bool TTextureAtlas::IsKindOf(TClassId id) const {
    return id == ClassId() || TAsset::IsKindOf(id);
}

bool TTextureAtlas::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TTextureAtlas::ClassId() {
    return reinterpret_cast<TClassId>(&TTextureAtlas::ClassId);
}

str TTextureAtlas::GetDefaultName() const {
    return TypedFormat(str("atlas:%x"),
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
}

TTextureAtlasHandle TTextureAtlas::Create(const str& name) {
    auto atlas = std::make_shared<TTextureAtlas>();
    // The object has to exist first, since the default name is taken from its address.
    atlas->name_ = name.IsEmpty() ? atlas->GetDefaultName() : name;
    if (TAssetManager* manager = TAssetManager::Instance()) {
        manager->AddAsset(atlas->name_, atlas, false);
    }
    return atlas;
}

// Tries the name as an animation first and as a plain texture second; a name that gives neither is
// skipped silently. The queues are changed without the build lock, so images must be added before
// Finish.
void TTextureAtlas::AddImage(const str& name) {
    TAnimatedTextureHandle animation = CastToAnimatedTexture(
        TAnimatedTexture::Get(AddAssetOptions(name, "slow,alpha,proxyload,keepsurface"), false));
    if (animation) {
        data_->animations.push_back(animation);
        // One unit for placing and one more for loading: two loaded images and one unloaded image
        // make 4.
        data_->totalWork += 1;
        if (animation->GetLoadState() == kNotLoaded) data_->totalWork += 1;
        return;
    }
    TTextureHandle texture = TTexture::Get(AddAssetOptions(name, "slow,proxyload"));
    if (!texture) return;
    data_->textures.push_back(texture);
    data_->totalWork += 1;
    if (texture->GetLoadState() == kNotLoaded) data_->totalWork += 1;
}

void TTextureAtlas::Finish(bool immediate) {
    // Only the first call has an effect; a later immediate call does not hurry a build already
    // started.
    if (data_->started.exchange(true)) return;
    if (immediate) {
        // Sources are loaded here, on the calling thread, before the build itself is asked for.
        for (const TTextureHandle& texture : data_->textures) {
            if (texture->GetLoadState() == kNotLoaded) texture->EnsureLoaded();
        }
        for (const TAnimatedTextureHandle& animation : data_->animations) {
            if (animation->GetLoadState() == kNotLoaded) animation->EnsureFramesLoaded();
        }
    }
    Load(immediate);
}

bool TTextureAtlas::LoadData() {
    return data_->Process();
}

float TTextureAtlas::GetBuildProgress() const {
    const int32_t total = data_->totalWork.load();
    // Nothing started or nothing queued gives 0, which also avoids dividing by zero.
    if (!data_->started.load() || total == 0) return 0.0f;
    return float(data_->builtWork.load()) / float(total);
}

void TTextureAtlas::ReleaseResources() {
    for (const TTextureHandle& page : data_->pages) page->ReleaseResources();
}

// Makes each page's device data again and refills it from the copy in memory, without touching the
// source images or the packing.
void TTextureAtlas::RestoreResources() {
    // A build running now began after the loss (the loader stays paused while the device is
    // lost, and a running build holds it off the pause): its pages were made for the new device
    // and need nothing, and its page lists are the builder's to change.
    TMutexLock build(data_->buildLock, 0);
    if (!build.IsLocked()) return;
    for (size_t i = 0; i < data_->pages.size(); ++i) {
        const TTextureHandle& page = data_->pages[i];
        page->RestoreResources();
        // A page with no copy is restored but not refilled.
        if (i >= data_->pixelCopies.size()) continue;
        const std::vector<uint32_t>& copy = data_->pixelCopies[i];
        const uint32_t width = page->GetWidth();
        const uint32_t height = page->GetHeight();
        // Guards the row copies below against reading past the end of a copy that is too small for
        // the page.
        if (copy.size() < size_t(width) * height) continue;
        uint32_t* pixels = nullptr;
        uint32_t rowLength = 0;
        if (!page->Lock(&pixels, &rowLength, kLockWriteOnly)) continue;
        for (uint32_t y = 0; y < height; ++y) {
            std::memcpy(pixels + size_t(y) * rowLength, &copy[size_t(y) * width], width * 4u);
        }
        page->Unlock();
    }
}

}  // namespace VR50
