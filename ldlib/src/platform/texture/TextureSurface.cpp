/*
 * Loads, creates, draws and gives pixel access to textures that own a device texture. Get and
 * GetWithMask make a texture by name and Create makes an empty one of a given size; for named ones
 * LoadImage finds the file, decodes it, merges a mask and publishes flags, sizes and pixels under
 * the render lock, which RestoreResources takes as well. Drawing, copying and clearing first load
 * a texture that is not loaded yet. A successful Lock keeps the render lock until Unlock, so the
 * two must be paired.
 */
#include "platform/texture/TextureSurface.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <string_view>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "platform/render/Effect.h"
#include "platform/render/QuadBuilder.h"
#include "platform/render/Renderer.h"
#include "platform/render/VertexSet.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/TextureProxy.h"

namespace VR50 {

namespace {

using TData = TTextureData;

str FromView(std::string_view bytes) {
    return str(bytes.data(), int(bytes.size()));
}

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Where word (lower-case) first occurs in text from from on, ignoring ASCII case: file
// extensions are matched without case ("bark.PNG" is a PNG image).
size_t FindNoCase(std::string_view text, std::string_view word, size_t from = 0) {
    // Comparing at plus the word's length, rather than subtracting, keeps the unsigned sizes from
    // wrapping when the text is shorter than the word.
    for (size_t at = from; at + word.size() <= text.size(); ++at) {
        bool same = true;
        for (size_t i = 0; i < word.size() && same; ++i) {
            same = std::tolower(static_cast<unsigned char>(text[at + i])) == word[i];
        }
        if (same) return at;
    }
    return std::string_view::npos;
}

// Matches anywhere in the path, not just at its end. LoadImage and FreePixels both test .png, then
// .jpg, then .jp2, so that a path holding two of them is freed by the decoder that made the
// pixels; keep the orders equal.
bool HasExtension(std::string_view path, std::string_view extension) {
    return FindNoCase(path, extension) != std::string_view::npos;
}

// The option text of a name: from its first "?" on; empty when it has none.
std::string_view OptionsOf(std::string_view name) {
    const size_t question = name.find('?');
    return question == std::string_view::npos ? std::string_view() : name.substr(question);
}

// Decoded pixels belong to the decoder that made them.
void FreePixels(std::string_view file, uint8_t* pixels) {
    if (pixels == nullptr) return;
    if (HasExtension(file, ".png")) {
        FreePngImage(pixels);
    } else if (HasExtension(file, ".jpg")) {
        FreeJpegImage(pixels);
    } else {
        FreeJp2Image(pixels);
    }
}

// Null while there is no renderer; callers then go on without a lock.
TMutex* RenderLock() {
    TRendererData* data = TRendererData::sInstance;
    return data != nullptr ? &data->GetRenderLock() : nullptr;
}

// Holds the render lock (when there is a renderer) for one scope.
class TScopedRenderLock {
public:
    TScopedRenderLock() : mutex_(RenderLock()) {
        // Forgetting the mutex when locking fails keeps the destructor from unlocking one that
        // this scope does not hold.
        if (mutex_ != nullptr && !mutex_->Lock()) mutex_ = nullptr;
    }
    ~TScopedRenderLock() {
        if (mutex_ != nullptr) mutex_->Unlock();
    }
    TScopedRenderLock(const TScopedRenderLock&) = delete;
    TScopedRenderLock& operator=(const TScopedRenderLock&) = delete;

private:
    TMutex* mutex_;
};

// "softwaretextureculling" is read on the first draw of the run and kept.
std::atomic<int> gSoftwareCulling{-1};

}  // namespace

// ---- construction -------------------------------------------------------------------------------

TSurfaceTexture::TSurfaceTexture() : data_(std::make_unique<TDxTextureData>()) {}

TSurfaceTexture::~TSurfaceTexture() {
    ReleaseKeptPixels();
    // A texture destroyed while locked would otherwise leave the render lock held for good.
    if (data_->HasState(TData::kLocked)) Unlock();
    // Only a nameless texture takes its entry out of the registry here. Its generated name comes
    // from its address, which a later texture may get again, so the old entry must not stay
    // behind.
    if (data_->name.IsEmpty()) {
        if (TAssetManager* manager = TAssetManager::Instance()) {
            manager->RemoveAsset(GetGeneratedName());
        }
    }
    data_.reset();
}

void TSurfaceTexture::ReleaseKeptPixels() {
    if (data_->keptPixels == nullptr) return;
    FreePixels(data_->name.View(), data_->keptPixels);
    data_->keptPixels = nullptr;
}

const char* TSurfaceTexture::GetClassName() const {
    return "TSurfaceTexture";
}

bool TSurfaceTexture::IsKindOf(TClassId id) const {
    return id == TSurfaceTexture::ClassId() || TTexture::IsKindOf(id);
}

bool TSurfaceTexture::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TSurfaceTexture::ClassId() {
    return reinterpret_cast<TClassId>(&TSurfaceTexture::ClassId);
}

str TSurfaceTexture::GetGeneratedName() const {
    // A texture at address 0x1a2b40 is called "1a2b40:tex:r".
    return TypedFormat(str("%x:tex:r"),
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
}

TSurfaceTextureHandle TSurfaceTexture::NewTexture(const str& name, bool unregistered) {
    // Draw and Clear call shared_from_this, so the object has to be owned by a shared pointer from
    // the start.
    auto texture = std::make_shared<TSurfaceTexture>();
    if (!unregistered) {
        if (TAssetManager* manager = TAssetManager::Instance()) {
            manager->AddAsset(name.IsEmpty() ? texture->GetGeneratedName() : name, texture, false);
        }
    }
    return texture;
}

str TSurfaceTexture::FindImageFile(const str& name) {
    static constexpr const char* kExtensions[] = {".pvr", ".jpg", ".png", ".jp2"};
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    const std::string_view base = whole.substr(0, question);
    const std::string_view options = OptionsOf(whole);
    const str baseText = FromView(base);
    if (FileExists(baseText)) {
        // Only the last four characters are searched, so an existing "bark.png.bak" is not taken
        // for an image. Shorter names are searched from 0, as the subtraction would wrap.
        const size_t from = base.size() >= 4 ? base.size() - 4 : 0;
        for (const char* extension : kExtensions) {
            const size_t at = FindNoCase(base, extension, from);
            if (at != std::string_view::npos) return name;
        }
        return str();
    }
    for (const char* extension : kExtensions) {
        const str candidate = baseText + extension;
        if (FileExists(candidate)) return candidate + FromView(options);
    }
    return str();
}

TSurfaceTextureHandle TSurfaceTexture::Get(const str& name, bool immediate) {
    // The file is looked for before the registry, so a registered texture whose image file is not
    // there is not returned either.
    if (FindImageFile(name).IsEmpty()) return TSurfaceTextureHandle();
    if (TTextureHandle found = TTexture::Find(name)) {
        TSurfaceTextureHandle surface = CastToSurfaceTexture(found.get());
        if (surface && surface->CanReadItsImage()) surface->Load(immediate);
        return surface;
    }
    // With "noqueue" the texture is neither registered nor loaded here: it loads on first use, and
    // a later Get does not find it in the registry.
    const bool noqueue = Contains(OptionsOf(name.View()), "noqueue");
    TSurfaceTextureHandle texture = NewTexture(name, noqueue);
    texture->data_->name = name;
    // Lets the image decide about alpha, unless an "alpha", "noalpha" or "mask=" option settles it
    // in LoadImage.
    texture->data_->Set(TData::kAlphaFromImage, true);
    if (!noqueue) texture->Load(immediate);
    if (immediate && texture->GetLoadState() == kLoadFailed) return TSurfaceTextureHandle();
    return texture;
}

TSurfaceTextureHandle TSurfaceTexture::GetWithMask(const str& image, const str& mask,
                                                   bool immediate) {
    if (FindImageFile(image).IsEmpty() || FindImageFile(mask).IsEmpty()) {
        return TSurfaceTextureHandle();
    }
    // The pair is registered under one joined name, such as "bark.jpg?mask=bark_a.png", so that
    // asking again finds the same texture. The texture itself keeps the two names apart, and
    // LoadImage receives the mask as its second argument.
    const str combined = image + "?mask=" + mask;
    if (TTextureHandle found = TTexture::Find(combined)) return CastToSurfaceTexture(found.get());
    TSurfaceTextureHandle texture = NewTexture(combined, false);
    texture->data_->Set(TData::kAlpha, true);
    texture->data_->name = image;
    texture->data_->maskName = mask;
    // Without immediate nothing is queued here; the first use that needs the image loads it.
    if (immediate) {
        if (texture->GetLoadState() == kNotLoaded) texture->EnsureLoaded();
        if (texture->GetLoadState() == kLoadFailed) return TSurfaceTextureHandle();
    }
    return texture;
}

TSurfaceTextureHandle TSurfaceTexture::Create(uint32_t width, uint32_t height, bool alpha, int kind,
                                              bool unregistered, bool clear) {
    TSurfaceTextureHandle texture = NewTexture(str(), unregistered);
    TData& data = *texture->data_;
    data.Set(TData::kAlpha, alpha);
    // The kind has to become flag bits before data.Create runs, because that call is passed only
    // the size and whether to clear.
    switch (kind) {
        case kTextureRenderTarget:
            data.Set(TData::kRenderTarget, true);
            break;
        case kTextureDynamic:
            data.Set(TData::kDynamic, true);
            break;
        case kTextureSlow:
            data.Set(TData::kSlow, true);
            break;
        case kTextureKeepPixels:
            data.Set(TData::kKeepPixels, true);
            break;
        case kTextureKeepPixelsDynamic:
            data.Set(TData::kKeepPixels, true);
            data.Set(TData::kDynamic, true);
            break;
        default:
            break;
    }
    if (!data.Create(width, height, clear)) return TSurfaceTextureHandle();
    // Needs both the image size and the device texture size, so it comes after data.Create.
    texture->UpdateTexCoordWindow();
    texture->OnDataReady();
    texture->SetLoadState(kLoaded);
    return texture;
}

// ---- loading ------------------------------------------------------------------------------------

void TSurfaceTexture::UpdateTexCoordWindow() {
    // The image sits in the top-left corner of a device texture that may be larger, so only the
    // window's width and height are worked out: 100 x 60 in a 128 x 64 texture gives 0.78125 and
    // 0.9375. When the sizes agree the flag is cleared, and GetUVRect then reports no window.
    TData& data = *data_;
    if (data.imageWidth == data.textureWidth && data.imageHeight == data.textureHeight) {
        data.Set(TData::kWindowInUse, false);
        return;
    }
    data.Set(TData::kWindowInUse, true);
    data.window[2] = float(data.imageWidth) / float(data.textureWidth);
    data.window[3] = float(data.imageHeight) / float(data.textureHeight);
}

bool TSurfaceTexture::LoadData() {
    // LoadImage holds views into the name while it works. Handing it copies keeps those views
    // valid if data_->name is assigned in the meantime, as SetName does.
    const str name = data_->name;
    const str mask = data_->maskName;
    if (!LoadImage(name, mask)) return false;
    OnDataReady();
    return true;
}

bool TSurfaceTexture::LoadImage(const str& name, const str& maskName) {
    TData& data = *data_;
    // The flag words this load arrives at are worked out here and published in one step with
    // the image (see the end): a reset restoring this texture meanwhile on the main thread
    // reads the words the last load published, whole.
    uint8_t flags = data.GetFlags();
    // Both words start from the published ones, so bits set before the load, such as
    // kAlphaFromImage from Get, take part in it.
    uint8_t state = data.GetStateFlags();
    const auto set = [&flags](uint8_t flag, bool on) {
        flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag);
    };
    const auto has = [&flags](uint8_t flag) { return (flags & flag) != 0; };
    // A failed load keeps the option flags it read (a failed "slow" image is still never drawn).
    const auto failed = [&]() {
        TScopedRenderLock publish;
        // kLocked keeps its current value because it belongs to Lock and Unlock; the copy in state
        // may be out of date by now.
        data.PublishFlags(flags, state, TData::kLocked);
        return false;
    };
    bool hasMask = maskName.IsNotEmpty();
    str mask = maskName;
    bool noAlphaSeen = false;
    const std::string_view whole = name.View();
    const std::string_view options = OptionsOf(whole);
    if (!options.empty()) {
        if (Contains(options, "slow")) set(TData::kSlow, true);
        if (Contains(options, "simple")) set(TData::kSlow, true);
        if (Contains(options, "norotate")) state = uint8_t(state | TData::kNoRotate);
        // "noalpha" contains "alpha", so it has to be tested first.
        if (Contains(options, "noalpha")) {
            noAlphaSeen = true;
            set(TData::kAlpha, false);
            set(TData::kAlphaFromImage, false);
        } else if (Contains(options, "alpha")) {
            set(TData::kAlpha, true);
            set(TData::kAlphaFromImage, false);
        }
        if (Contains(options, "mipmap")) set(TData::kMipmap, true);
        // The mask's name runs from behind "mask=" (5 characters) to the next comma or question
        // mark: "?mask=bark_a.png,mipmap" gives "bark_a.png". A mask given here replaces the one
        // passed in maskName.
        const size_t maskAt = options.find("mask=");
        if (maskAt != std::string_view::npos) {
            set(TData::kAlpha, true);
            set(TData::kAlphaFromImage, false);
            hasMask = true;
            const std::string_view rest = options.substr(maskAt + 5);
            mask = FromView(rest.substr(0, rest.find_first_of(",?")));
        }
    }
    const str fileName = FromView(whole.substr(0, whole.find('?')));

    const str file = FindImageFile(fileName);
    if (file.IsEmpty()) return failed();
    str maskFile;
    if (hasMask) {
        maskFile = FindImageFile(mask);
        // A mask that was asked for but is not found fails the whole load; the image is not shown
        // without it.
        if (maskFile.IsEmpty()) return failed();
    }

    const std::string_view path = file.View();
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    if (HasExtension(path, ".pvr")) {
        {
            TScopedRenderLock publish;
            data.name = name;
            data.maskName = maskFile;
        }
        if (!data.LoadPvr(file, maskFile)) return failed();
        return true;
    }
    if (HasExtension(path, ".png")) {
        bool imageAlpha = false;
        if (!LoadPngImage(file.c_str(), pixels, width, height, imageAlpha)) return failed();
        // The file's own alpha counts only while no option has decided, since those options clear
        // kAlphaFromImage.
        if (has(TData::kAlphaFromImage)) set(TData::kAlpha, imageAlpha);
    } else if (HasExtension(path, ".jpg")) {
        // The JPEG decoder reports no alpha, so a mask is also looked for beside the image:
        // "bark.jpg" takes "bark.mask.png" if it exists. The name is cut at the last ".jpg", so
        // "old.jpg/bark.jpg" looks for "old.jpg/bark.mask.png". A mask that was named explicitly
        // goes first.
        if (!hasMask) {
            size_t cut = FindNoCase(path, ".jpg");
            for (size_t next = cut; next != std::string_view::npos;
                 next = FindNoCase(path, ".jpg", next + 1)) {
                cut = next;  // the last one
            }
            const str sidecar = FromView(path.substr(0, cut)) + ".mask.png";
            if (FileExists(sidecar)) {
                maskFile = sidecar;
                hasMask = true;
                // After "noalpha" the mask is still merged into the pixels, but the texture goes
                // on reporting no alpha.
                if (!noAlphaSeen) set(TData::kAlpha, true);
            }
        }
        if (!LoadJpegImage(file.c_str(), pixels, width, height)) return failed();
    } else if (HasExtension(path, ".jp2")) {
        // These images also get kKeepPixels: the decoded pixels stay in memory for a device reset,
        // and RestoreResources then queues no new load.
        bool imageAlpha = false;
        if (!LoadJp2Image(file.c_str(), pixels, width, height, imageAlpha)) return failed();
        if (has(TData::kAlphaFromImage)) set(TData::kAlpha, imageAlpha);
        set(TData::kKeepPixels, true);
    } else {
        return failed();
    }

    if (hasMask) {
        uint8_t* maskPixels = nullptr;
        int maskWidth = 0;
        int maskHeight = 0;
        const std::string_view maskPath = maskFile.View();
        bool decoded = true;
        if (HasExtension(maskPath, ".png")) {
            bool unused = false;
            decoded = LoadPngImage(maskFile.c_str(), maskPixels, maskWidth, maskHeight, unused);
        } else if (HasExtension(maskPath, ".jpg")) {
            decoded = LoadJpegImage(maskFile.c_str(), maskPixels, maskWidth, maskHeight);
        }
        if (!decoded) {
            // Nothing else owns the image's pixels yet, so they must be freed before leaving.
            FreePixels(path, pixels);
            return failed();
        }
        if (maskWidth == width && maskHeight == height) {
            const size_t count = size_t(width) * size_t(height);
            // A pixel has four bytes, with alpha in byte 3. It is taken from byte 2 of the mask's
            // pixel, not from the mask's own alpha: mask bytes 10, 20, 200, 255 give alpha 200.
            for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = maskPixels[i * 4 + 2];
        } else {
            // With different sizes only the common top-left part gets the mask: a 32 x 32 mask on
            // a 64 x 64 image changes a quarter of it, and the rest keeps its decoded alpha. Each
            // row start uses its own image's width, since the two row lengths differ. The mismatch
            // is logged, but the load goes on.
            const int rows = std::min(height, maskHeight);
            const int columns = std::min(width, maskWidth);
            for (int y = 0; y < rows; ++y) {
                uint8_t* to = pixels + size_t(y) * size_t(width) * 4;
                const uint8_t* from = maskPixels + size_t(y) * size_t(maskWidth) * 4;
                for (int x = 0; x < columns; ++x) to[x * 4 + 3] = from[x * 4 + 2];
            }
            WriteLogLine(str("ERROR: Attempting to merge two textures that don't have identical "
                             "dimensions! [%s][%s]"),
                         name, maskName);
        }
        FreePixels(maskPath, maskPixels);
    }

    const uint32_t maxSide = GetMaxTextureSize();
    // An image with a side beyond the device's limit either becomes memory-only, when the
    // "autoslow" setting is on, or fails to load. One that is already slow is never drawn, so the
    // limit does not apply to it.
    if ((uint32_t(width) > maxSide || uint32_t(height) > maxSide) && !has(TData::kSlow)) {
        if (IsSettingOn("autoslow")) {
            set(TData::kSlow, true);
        } else {
            FreePixels(path, pixels);
            return failed();
        }
    }

    {
        // Publishing: everything a device reset's restore reads (flags, name, sizes, kept
        // pixels) changes under the render lock, which the reset callback holds.
        TScopedRenderLock publish;
        // The flags go first because data.Create has no other way to learn what kind of texture to
        // make.
        data.PublishFlags(flags, state, TData::kLocked);
        data.name = name;
        data.maskName = maskFile;
        const bool created = data.Create(uint32_t(width), uint32_t(height), false);
        // Set even when Create failed: GetWidth and GetHeight take 0 to mean not loaded and would
        // start a load.
        data.imageWidth = uint32_t(width);
        data.imageHeight = uint32_t(height);
        if (created) {
            // A failed upload is only logged; the load still counts as successful.
            if (!data.Upload(uint32_t(width), uint32_t(height),
                             reinterpret_cast<const uint32_t*>(pixels))) {
                WriteLogLine(str("TSurfaceTexture: could not upload %s"), name);
            }
            if (has(TData::kKeepPixels)) {
                // A reload may find an older kept image, which has to be freed before its pointer
                // is overwritten.
                ReleaseKeptPixels();
                data.keptPixels = pixels;
                // The kept pixels now belong to the texture data. With the null pointer the
                // FreePixels at the end does nothing; otherwise it would free the image that was
                // just kept.
                pixels = nullptr;
            }
        }
        UpdateTexCoordWindow();
    }
    FreePixels(path, pixels);
    return true;
}

// ---- device life --------------------------------------------------------------------------------

void TSurfaceTexture::ReleaseResources() {
    data_->ReleaseDevice();
}

void TSurfaceTexture::RestoreResources() {
    bool reload = false;
    {
        // A load on the loader thread publishes under this lock (LoadImage).
        TScopedRenderLock lock;
        data_->Restore();
        // Only a texture with a name and without kept pixels has to be read from its file again; a
        // nameless one from Create has no file.
        reload = !data_->Has(TData::kKeepPixels) && data_->name.IsNotEmpty();
    }
    // Runs after the scope above has let go of the render lock, so that the lock is not held while
    // a load is being queued.
    if (reload) Load(false);
}

// ---- drawing ------------------------------------------------------------------------------------

void TSurfaceTexture::Draw(const TDrawSpec& spec) {
    // The load comes before the test below because options and the "autoslow" setting turn on
    // kSlow only while loading.
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
    TRenderer* renderer = TRenderer::Existing();
    if (renderer == nullptr || !renderer->IsIn2dState() || data_->Has(TData::kSlow)) return;

    TVec2 corners[4];
    TVec2 uv[2];
    GetDrawCorners(spec, corners, uv);
    TVertex2 vertices[4];
    BuildRectVertices(vertices, corners, uv, spec.alpha, spec.tint);

    int culling = gSoftwareCulling.load();
    if (culling < 0) {
        culling = IsSettingOn("softwaretextureculling") ? 1 : 0;
        gSoftwareCulling.store(culling);
    }
    if (culling == 1) {
        TRect clip = renderer->GetClipRect();
        // A clip rectangle without width switches the test off, and the texture is drawn.
        if (clip.right > clip.left) {
            const TRect& viewport = renderer->GetViewport();
            // The corners count from the viewport's origin, so the clip rectangle is moved there
            // first: 100 to 300 with a viewport starting at 80 becomes 20 to 220.
            clip.left -= viewport.left;
            clip.right -= viewport.left;
            clip.top -= viewport.top;
            clip.bottom -= viewport.top;
            // A turned or mirrored image has its corners in any order, so the bounds are gathered
            // from all four. Only an image wholly outside the clip rectangle is skipped; one that
            // touches its edge is still drawn.
            float minX = vertices[0].x;
            float maxX = vertices[0].x;
            float minY = vertices[0].y;
            float maxY = vertices[0].y;
            for (const TVertex2& v : vertices) {
                minX = std::min(minX, v.x);
                maxX = std::max(maxX, v.x);
                minY = std::min(minY, v.y);
                maxY = std::max(maxY, v.y);
            }
            if (float(clip.right) < minX || float(clip.left) > maxX || float(clip.bottom) < minY ||
                float(clip.top) > maxY) {
                return;
            }
        }
    }

    const TEffectHandle& effect = renderer->Get2dEffect();
    if (effect && effect->IsKindOf(TBasicEffect::ClassId())) {
        std::static_pointer_cast<TBasicEffect>(effect)->SetTexture(
            std::static_pointer_cast<TTexture>(shared_from_this()));
    }
    int savedBlend = -1;
    // A blend mode of -1 leaves the effect as it is. Any other is set for this draw alone and put
    // back afterwards, because later 2D draws use the same effect.
    const bool changeBlend = spec.blendMode != -1 && effect;
    if (changeBlend) {
        savedBlend = effect->GetBlendMode();
        effect->SetBlendMode(spec.blendMode);
    }
    renderer->DrawVertices(6, TVertexSet::MakeType2(vertices, 4));
    if (changeBlend) effect->SetBlendMode(savedBlend);
}

// ---- pixels -------------------------------------------------------------------------------------

bool TSurfaceTexture::Lock(uint32_t** pixels, uint32_t* rowLength, int mode) {
    // A texture can be locked only once at a time; a second Lock fails until Unlock has run.
    if (data_->HasState(TData::kLocked)) return false;
    // Thread 0 loads on demand here. Other threads have to see to it themselves that the texture
    // is loaded.
    if (GetThreadNumber() == 0 && GetLoadState() == kNotLoaded) EnsureLoaded();
    // Render targets can be read through a lock but not written; Clear therefore fills them
    // through the renderer.
    if (data_->Has(TData::kRenderTarget) && mode != kLockReadOnly) return false;
    TMutex* mutex = RenderLock();
    if (mutex != nullptr && !mutex->Lock()) mutex = nullptr;
    const bool locked = data_->Lock(pixels, rowLength, mode);
    data_->SetState(TData::kLocked, locked);
    if (!locked) {
        if (mutex != nullptr) mutex->Unlock();
    } else {
        // The render lock stays held from here until Unlock, which must run on the same thread.
        // The pointer is remembered, not asked for again, so that Unlock releases exactly what was
        // taken even if the renderer has come or gone in between.
        lockedMutex_ = mutex;
    }
    return locked;
}

void TSurfaceTexture::Unlock() {
    if (!data_->HasState(TData::kLocked)) return;
    data_->SetState(TData::kLocked, false);
    data_->Unlock();
    // The pointer is copied and cleared before the mutex is released. Once it is free another
    // thread may lock this texture and store its own pointer, which a later clearing would wipe
    // out.
    TMutex* mutex = lockedMutex_;
    lockedMutex_ = nullptr;
    if (mutex != nullptr) mutex->Unlock();
}

bool TSurfaceTexture::IsLocked() const {
    return data_->HasState(TData::kLocked);
}

void TSurfaceTexture::CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) {
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
    if (!data_) return;
    TScopedRenderLock lock;
    // A proxy as destination leads to the texture behind it. Its rectangle is not added, so x and
    // y count from that texture's corner.
    TSurfaceTextureHandle target = ResolveSurfaceTexture(dest);
    if (!target) return;
    TRenderer* renderer = TRenderer::Existing();
    // Between the start and end of drawing, thread 0 copies nothing, and no message is logged.
    if (renderer != nullptr && renderer->IsDrawing() && GetThreadNumber() == 0) return;

    // data_->CopyTo does no clipping, so it all happens here: first against the image, then
    // against the destination. With x = -8 and source columns 0 to 32, x becomes 0 and the columns
    // 8 to 32; on a destination 20 wide the right edge then drops to 28.
    TRect r(0, 0, int(GetWidth()), int(GetHeight()));
    if (source != nullptr) {
        r = *source;
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, int(data_->imageWidth));
        r.bottom = std::min(r.bottom, int(data_->imageHeight));
    }
    if (x < 0) {
        r.left -= x;
        x = 0;
    }
    if (y < 0) {
        r.top -= y;
        y = 0;
    }
    const int destWidth = int(target->GetWidth());
    const int destHeight = int(target->GetHeight());
    if (x + (r.right - r.left) > destWidth) r.right = r.left + (destWidth - x);
    if (y + (r.bottom - r.top) > destHeight) r.bottom = r.top + (destHeight - y);
    // Nothing left to copy (a source or destination fully clipped away).
    if (r.right <= r.left || r.bottom <= r.top) return;
    data_->CopyTo(x, y, &r, target);
}

void TSurfaceTexture::Clear() {
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
    if (!data_) return;
    // The fill covers the whole device texture, not just the image's part. Without a renderer a
    // render target stays unchanged.
    if (data_->Has(TData::kRenderTarget)) {
        if (TRenderer* renderer = TRenderer::Existing()) {
            renderer->FillRect(TRect(0, 0, int(data_->textureWidth), int(data_->textureHeight)),
                               TColorF(0.0f, 0.0f, 0.0f, 0.0f),
                               std::static_pointer_cast<TTexture>(shared_from_this()));
        }
        return;
    }
    data_->Clear();
}

bool TSurfaceTexture::Save(const str& path, float quality) {
    // Lock below takes the render lock again on the same thread, so this relies on a mutex that
    // its holder can lock twice.
    TScopedRenderLock lock;
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
    const std::string_view target = path.View();
    const bool jpeg = HasExtension(target, ".jpg");
    if (!jpeg && !HasExtension(target, ".png")) {
        WriteLogLine("TSurfaceTexture::Save only supports .jpg and .png files");
        return false;
    }
    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    // Read-only, which is the one mode Lock allows for render targets, so they can be saved too.
    if (!Lock(&pixels, &rowLength, kLockReadOnly)) return false;
    const int width = int(GetWidth());
    const int height = int(GetHeight());
    // The row length counts pixels and may exceed the width; the encoders get bytes. A 100-pixel
    // image in rows of 128 has a stride of 512.
    const int stride = int(rowLength * 4);
    const bool saved = jpeg ? SaveJpegImage(path.c_str(), quality, width, height, stride, pixels)
                            : SavePngImage(path.c_str(), quality, width, height, stride, pixels);
    Unlock();
    return saved;
}

// ---- queries ------------------------------------------------------------------------------------

uint32_t TSurfaceTexture::GetWidth() const {
    // A width of 0 stands for an image not loaded yet, so asking for the size can set off a load.
    if (data_->imageWidth == 0) EnsureLoadedNow();
    return data_->imageWidth;
}

uint32_t TSurfaceTexture::GetHeight() const {
    if (data_->imageHeight == 0) EnsureLoadedNow();
    return data_->imageHeight;
}

str TSurfaceTexture::GetName() const {
    return data_->name;
}

void TSurfaceTexture::SetName(const str& name) {
    {
        TScopedRenderLock publish;
        data_->name = name;
    }
    // Lets CanReadItsImage tell this texture apart, so that Get may load it again after a failure.
    standIn_ = true;
}

bool TSurfaceTexture::CanReadItsImage() const {
    if (!standIn_ || GetLoadState() != kLoadFailed) return false;
    return FindImageFile(data_->name).IsNotEmpty();
}

bool TSurfaceTexture::IsSlow() const {
    // Loading comes first because the name's options and the image's size decide the answer.
    EnsureLoadedNow();
    return data_->Has(TData::kSlow);
}

bool TSurfaceTexture::IsRenderTarget() const {
    // Needs no load, since LoadImage leaves this bit alone.
    return data_->Has(TData::kRenderTarget);
}

bool TSurfaceTexture::HasAlpha() const {
    EnsureLoadedNow();
    return data_->Has(TData::kAlpha);
}

void TSurfaceTexture::PreLoad() {
    if (GetLoadState() == kLoaded && !data_->Has(TData::kSlow)) data_->PreLoad();
}

bool TSurfaceTexture::IsNoRotate() const {
    // Starts no load, so a texture from a file answers false until LoadImage has read its options.
    return data_->HasState(TData::kNoRotate);
}

bool TSurfaceTexture::GetUVRect(float window[4], bool* rotated) const {
    // When the image fills its device texture the result is false and the caller's array stays
    // untouched.
    if (!data_->Has(TData::kWindowInUse)) return false;
    for (int i = 0; i < 4; ++i) window[i] = data_->window[i];
    if (rotated != nullptr) *rotated = false;
    return true;
}

void TSurfaceTexture::GetTextureSize(uint32_t* width, uint32_t* height) const {
    // The size is that of the device texture, which may be larger than the image;
    // TProxyTexture::Create divides by it. Either pointer may be null.
    EnsureLoadedNow();
    if (width != nullptr) *width = data_ ? data_->textureWidth : 0;
    if (height != nullptr) *height = data_ ? data_->textureHeight : 0;
}

// ---- conversions --------------------------------------------------------------------------------

TSurfaceTextureHandle CastToSurfaceTexture(const TTexture* texture) {
    // A proxy gives an empty handle here; ResolveSurfaceTexture is the one that follows proxies to
    // their source.
    if (texture == nullptr || !texture->IsKindOf(TSurfaceTexture::ClassId())) {
        return TSurfaceTextureHandle();
    }
    return std::static_pointer_cast<TSurfaceTexture>(std::const_pointer_cast<TTexture>(
        std::static_pointer_cast<const TTexture>(texture->shared_from_this())));
}

TSurfaceTextureHandle ResolveSurfaceTexture(const TTextureHandle& texture) {
    // Walks from proxy to source until a surface texture is reached. The proxies' rectangles are
    // dropped on the way, so a caller that needs the position has to work it out itself. Null, or
    // a texture of another class, ends in an empty handle.
    TTextureHandle current = texture;
    // Proxies of proxies end in a surface texture; a cycle cannot be built through Create.
    for (int depth = 0; current && depth < 64; ++depth) {
        if (current->IsKindOf(TSurfaceTexture::ClassId())) {
            return std::static_pointer_cast<TSurfaceTexture>(current);
        }
        if (!current->IsKindOf(TProxyTexture::ClassId())) break;
        current = std::static_pointer_cast<TProxyTexture>(current)->GetTexture();
    }
    return TSurfaceTextureHandle();
}

}  // namespace VR50
