/*
 * Shows one frame at a time out of a source image that an animation file cuts into rectangles.
 * Creation registers the object and reads the options behind the "?" of its name; loading then
 * reads frames and timelines, loads the image and makes a proxy texture per frame. Drawing,
 * copying and size queries go through the current frame index. That index is checked against the
 * frame records and the frame textures separately, because the two lists can differ in length.
 * When an atlas holds the frames, its proxies are adopted first and the source image may be
 * dropped after that.
 */
#include "platform/texture/AnimatedTexture.h"

#include <string_view>
#include <utility>

#include "core/anim/KeyFramedAnimation.h"
#include "core/assets/AssetManager.h"
#include "core/assets/AssetMap.h"
#include "core/base/Log.h"
#include "core/base/Matrix.h"
#include "core/base/TypedFormat.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

namespace {

// The length is passed along because a view cut out of a longer name has no terminator of its own.
str TextureNameFromView(std::string_view bytes) {
    return str(bytes.data(), static_cast<int>(bytes.size()));
}

// The option text of a name: from its first "?" on, empty without one.
std::string_view OptionText(const str& name) {
    // The result borrows the characters of the name, so it must not outlive it.
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    return question == std::string_view::npos ? std::string_view() : whole.substr(question);
}

// A plain substring search, not a split at commas. "hero?norotate,mask=m" has both "norotate" and
// "mask=", while a file called "norotate" has neither, since text before the "?" is not searched.
bool NameHasOption(const str& name, const char* option) {
    return OptionText(name).find(option) != std::string_view::npos;
}

// The six stored values fill the first two columns and the third stays fixed, which keeps the
// matrix affine. For example 1, 0, 0, 1, 5, 7 gives the rows (1, 0, 0), (0, 1, 0) and (5, 7, 1), a
// shift by 5 and 7.
TMat3 FrameMatrix(const TAnimatedTextureFrame& frame) {
    const float* t = frame.transform;
    return TMat3(t[0], t[1], 0.0f, t[2], t[3], 0.0f, t[4], t[5], 1.0f);
}

}  // namespace

// Only records the name. Loading cannot start here: the timelines need shared_from_this, which
// works only once a handle owns the object.
TAnimatedTexture::TAnimatedTexture(const str& name)
    : data_(std::make_unique<TAnimatedTextureData>()) {
    data_->name = name;
}

TAnimatedTexture::~TAnimatedTexture() = default;

const char* TAnimatedTexture::GetClassName() const {
    return "TAnimatedTexture";
}

bool TAnimatedTexture::IsKindOf(TClassId id) const {
    return id == ClassId() || TTexture::IsKindOf(id);
}

bool TAnimatedTexture::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TAsset::TClassId TAnimatedTexture::ClassId() {
    // The address of this function serves as the id, so no central list of numbers has to be kept.
    return reinterpret_cast<TClassId>(&TAnimatedTexture::ClassId);
}

// Passes the call on to the source image alone; the frame textures are not touched, and without a
// surface nothing happens.
void TAnimatedTexture::ReleaseResources() {
    if (data_->surface) data_->surface->ReleaseResources();
}

void TAnimatedTexture::RestoreResources() {
    if (data_->surface) data_->surface->RestoreResources();
}

// ---- creation ----------------------------------------------------------------------------------

TTextureHandle TAnimatedTexture::Get(const str& name, bool loadNow) {
    // The file check comes first, so a name without an animation file gives an empty handle even
    // if something is registered under it.
    if (FindAnimationFile(name).IsEmpty()) return TTextureHandle();
    if (TAssetManager* manager = TAssetManager::Instance()) {
        // A registered texture is returned as it stands, and loadNow has no effect on it.
        if (TAssetHandle found = manager->FindAsset(name)) return CastToTexture<TTexture>(found);
    }
    if (NameHasOption(name, "mask=")) {
        // The mask is looked up under its own name, not in the animation's folder.
        const str mask = TAnimFile::GetOptionValue(name, "mask=");
        // Checked before Create, so a name with a missing mask leaves nothing behind in the
        // registry.
        if (TSurfaceTexture::FindImageFile(mask).IsEmpty()) return TTextureHandle();
    }
    TAnimatedTextureHandle texture = Create(name, loadNow);
    // This also covers a "proxyload" name, whose load Create leaves out. The handle is returned
    // whether or not the load succeeds.
    if (loadNow) texture->EnsureFramesLoaded();
    return texture;
}

TAnimatedTextureHandle TAnimatedTexture::Create(const str& name, bool loadNow) {
    auto texture = std::make_shared<TAnimatedTexture>(name);
    // Registered before the load starts, so that a lookup made meanwhile finds this object and
    // does not make a second one.
    if (TAssetManager* manager = TAssetManager::Instance()) manager->AddAsset(name, texture, true);
    TAnimatedTextureData& data = *texture->data_;
    data.keepSurface = NameHasOption(name, "keepsurface");
    data.noRotate = NameHasOption(name, "norotate");
    // Has to be set before Load, because LoadData passes this value to the reader as the image to
    // use.
    if (NameHasOption(name, "image=")) data.file.image = TAnimFile::GetOptionValue(name, "image=");
    // With "proxyload" the texture stays unloaded until an accessor calls EnsureFramesLoaded.
    if (!NameHasOption(name, "proxyload")) texture->Load(loadNow);
    return texture;
}

TAnimatedTextureHandle TAnimatedTexture::Find(const str& name) {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager == nullptr) return TAnimatedTextureHandle();
    return CastToAsset<TAnimatedTexture>(manager->FindAsset(name));
}

TAnimatedTextureHandle CastToAnimatedTexture(TTexture* texture) {
    // The static cast below checks nothing itself, so the class must be tested first.
    if (!texture || !texture->IsClass(TAnimatedTexture::ClassId())) return TAnimatedTextureHandle();
    // The texture's own reference: the handle shares ownership with every other one.
    return std::static_pointer_cast<TAnimatedTexture>(texture->weak_from_this().lock());
}

TAnimatedTextureHandle CastToAnimatedTexture(const TTextureHandle& texture) {
    return CastToAnimatedTexture(texture.get());
}

void RegisterAnimatedTextureAssetFactory() {
    TAssetManager::SetAssetFactory(
        TAssetManager::TAssetKind::kAnimatedTexture,
        [](const str& key) -> TAssetHandle { return TAnimatedTexture::Get(key, false); });
}

namespace {
// The comma expression runs the registration while statics are initialised; the bool only gives it
// a place to stand.
const bool kAnimatedTextureFactoryRegistered = (RegisterAnimatedTextureAssetFactory(), true);
}  // namespace

// ---- loading -----------------------------------------------------------------------------------

bool TAnimatedTexture::HasOption(const char* option) const {
    return NameHasOption(data_->name, option);
}

// The readers call this even after a failed read, so timelines such a read left in the data have
// an owner too. A shared handle must already hold the texture, otherwise shared_from_this throws.
void TAnimatedTexture::AdoptTimelines() {
    auto self = std::static_pointer_cast<TAnimatedTexture>(shared_from_this());
    for (auto& entry : data_->file.timelines) {
        if (entry.second) entry.second->SetOwner(self);
    }
}

bool TAnimatedTexture::ReadXml(const str& path) {
    const bool read = TAnimFile::ReadXml(path, data_->name, data_->file);
    AdoptTimelines();
    return read;
}

bool TAnimatedTexture::ReadAnm(const str& path) {
    const bool read = TAnimFile::ReadAnm(path, data_->name, data_->file);
    AdoptTimelines();
    return read;
}

bool TAnimatedTexture::ReadAnimationFile(const str& image, const str& mask) {
    const bool read = TAnimFile::ReadAnimationFile(data_->name, image, mask, data_->file);
    AdoptTimelines();
    return read;
}

void TAnimatedTexture::MakeDefaultTimeline() {
    TAnimFile::MakeDefaultTimeline(data_->file);
    AdoptTimelines();
}

// The order is fixed: the file supplies the folder, image and mask names for LoadSurface, and the
// proxies need both the frame rectangles and the surface.
bool TAnimatedTexture::LoadData() {
    // Copies: the reader replaces the fields, and values set by "image=" win over the file's.
    const str image = data_->file.image;
    const str mask = data_->file.mask;
    if (!ReadAnimationFile(image, mask)) return false;
    if (!LoadSurface()) return false;
    // A "proxyload" texture keeps an empty frame texture list here; AdoptFrameProxies fills it
    // later.
    if (!HasOption("proxyload")) MakeFrameProxies();
    return true;
}

bool TAnimatedTexture::LoadSurface() {
    TAssetManager* manager = TAssetManager::Instance();
    // Frames an atlas made for this name replace the source image.
    if (manager != nullptr && manager->FindAsset(data_->name + "[0]")) return true;

    TAnimFileData& file = data_->file;
    str options;
    const std::string_view image = file.image.View();
    const size_t question = image.find('?');
    if (question != std::string_view::npos) {
        // The view points into file.image, so the options are taken out before the next assignment
        // replaces that text. "walk.png?x" becomes the image "walk.png" and the options ",x",
        // which continue the suffix below as "?noqueue,x".
        options = str(",") + TextureNameFromView(image.substr(question + 1));
        file.image = TextureNameFromView(image.substr(0, question));
    }
    TSurfaceTextureHandle surface;
    if (file.mask.IsNotEmpty()) {
        const str suffix = str("?alpha,noqueue") + options;
        surface = TSurfaceTexture::GetWithMask(file.folder + file.image + suffix,
                                               file.folder + file.mask, false);
        // The animation's own folder is tried first, then the name as it was written.
        if (!surface) surface = TSurfaceTexture::GetWithMask(file.image + suffix, file.mask, false);
    } else {
        const str suffix = str("?noqueue") + options;
        surface = TSurfaceTexture::Get(file.folder + file.image + suffix, false);
        if (!surface) surface = TSurfaceTexture::Get(file.image + suffix, false);
    }
    if (!surface) {
        WriteLogLine(str("Animation %s: source image %s not found"), data_->name, file.image);
        return false;
    }
    // Loaded here, in this thread, so a loaded animated texture always has its pixels.
    if (surface->GetLoadState() != kLoaded) {
        // LoadData is called directly, so the outcome is recorded in the surface's state by hand.
        if (!surface->LoadData()) {
            surface->SetLoadState(kLoadFailed);
            return false;
        }
        surface->SetLoadState(kLoaded);
    }
    data_->surface = surface;
    // Remembered so that HasAlpha can still answer after ReleaseSurface has dropped the image.
    data_->hasAlpha = surface->HasAlpha();
    return true;
}

void TAnimatedTexture::MakeFrameProxies() {
    const auto& frames = data_->file.frames;
    data_->frameTextures.clear();
    data_->frameTextures.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const TAnimatedTextureFrame& f = frames[i];
        // A frame at 10, 20 with size 30 x 40 becomes the rectangle (10, 20, 40, 60): right and
        // bottom lie just past the frame.
        data_->frameTextures.push_back(TProxyTexture::Create(
            TAnimFile::FrameProxyName(data_->name, int(i)),
            TRect(f.x, f.y, f.x + f.width, f.y + f.height), data_->surface, false));
    }
    // A frame proxy's name without its options is this texture's own name, so registering the
    // proxies took over the short names; they belong to the texture.
    if (TAssetManager* manager = TAssetManager::Instance()) {
        if (!frames.empty()) manager->AddAsset(data_->name, shared_from_this(), true);
    }
}

void TAnimatedTexture::AdoptFrameProxies() {
    const size_t count = data_->file.frames.size();
    data_->frameTextures.clear();
    data_->frameTextures.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // The answer is stored even when it is empty, so that position i goes on meaning frame i.
        data_->frameTextures.push_back(
            TProxyTexture::Find(TAnimFile::AtlasFrameName(data_->name, int(i))));
    }
}

// Gives up this texture's reference only. From then on Lock, Clear and PreLoad turn to the frame
// textures.
void TAnimatedTexture::ReleaseSurface() {
    if (!data_->keepSurface) data_->surface.reset();
}

void TAnimatedTexture::EnsureFramesLoaded() {
    // A texture in the state kLoadFailed is left alone, so accessors do not read a bad file again
    // on each call.
    if (GetLoadState() == kNotLoaded) EnsureLoaded();
}

// ---- frames ------------------------------------------------------------------------------------

int TAnimatedTexture::GetFrameCount() {
    EnsureFramesLoaded();
    return int(data_->file.frames.size());
}

void TAnimatedTexture::SetCurrentFrame(int index) {
    // Loading comes first because the frame count is the upper limit; with no frames read yet,
    // only -1 would pass the test below.
    EnsureFramesLoaded();
    if (index >= -1 && index < int(data_->file.frames.size())) data_->currentFrame = index;
}

TRect TAnimatedTexture::GetFrameRect(int index) {
    EnsureFramesLoaded();
    const TAnimatedTextureFrame* f = GetFrameData(index);
    if (f == nullptr) return TRect(0, 0, 0, 0);
    return TRect(f->x, f->y, f->x + f->width, f->y + f->height);
}

// Starts no load, so before the frames are read it answers the origin.
void TAnimatedTexture::GetRegistrationPoint(int index, int32_t& x, int32_t& y) const {
    // Out of range is the caller's mistake; answer the origin rather than read past the frames.
    const TAnimatedTextureFrame* f = GetFrameData(index);
    x = f != nullptr ? f->regX : 0;
    y = f != nullptr ? f->regY : 0;
}

const TAnimatedTextureFrame* TAnimatedTexture::GetFrameData(int index) const {
    if (index < 0 || index >= int(data_->file.frames.size())) return nullptr;
    // Points into the frame list, so it is good only until the frames are read again.
    return &data_->file.frames[size_t(index)];
}

TTextureHandle TAnimatedTexture::CurrentFrameTexture() const {
    const int index = data_->currentFrame;
    // Tested against the texture list and not the frame list, which may already be filled while no
    // textures exist.
    if (index < 0 || index >= int(data_->frameTextures.size())) return TTextureHandle();
    return data_->frameTextures[size_t(index)];
}

TTextureHandle TAnimatedTexture::GetFrameTexture() {
    EnsureFramesLoaded();
    return CurrentFrameTexture();
}

TAnimationHandle TAnimatedTexture::GetAnimation(const str& name) {
    EnsureFramesLoaded();
    auto it = data_->file.timelines.find(name);
    if (it == data_->file.timelines.end()) return TAnimationHandle();
    return it->second;
}

// ---- drawing -----------------------------------------------------------------------------------

void TAnimatedTexture::Draw(const TDrawSpec& spec) {
    // Tested before loading, so drawing a hidden texture does not trigger its load.
    if (data_->currentFrame == -1) return;
    EnsureFramesLoaded();
    const TAnimatedTextureFrame* frame = GetFrameData(data_->currentFrame);
    TTextureHandle texture = CurrentFrameTexture();
    if (frame == nullptr || !texture) return;
    TDrawSpec copy = spec;
    if ((copy.flags & kDrawExplicitCenter) == 0) {
        copy.flags |= kDrawExplicitCenter;
        copy.center = TVec2(float(frame->regX), float(frame->regY));
    }
    // The frame's matrix stands on the left so that it acts before the caller's transform.
    if (frame->HasTransform()) copy.transform = FrameMatrix(*frame) * spec.transform;
    // The two alphas multiply: 0.5 from the caller and 0.5 from the frame draw at 0.25.
    copy.alpha *= frame->alpha;
    texture->Draw(copy);
}

void TAnimatedTexture::DrawAt(float x, float y, float alpha, float scale, float angle, int flags) {
    TDrawSpec spec(TVec2(x, y), alpha, scale, flags);
    spec.transform.Rotate(angle);
    Draw(spec);
}

void TAnimatedTexture::CopyTo(int x, int y, const TRect* source, const TTextureHandle& dest) {
    EnsureFramesLoaded();
    if (TTextureHandle texture = CurrentFrameTexture()) texture->CopyTo(x, y, source, dest);
}

// ---- pixels and queries ------------------------------------------------------------------------

TTextureHandle TAnimatedTexture::LockTarget() const {
    if (data_->surface) return data_->surface;
    return CurrentFrameTexture();
}

// Unlock looks its target up afresh, so neither the surface nor the current frame may change
// between the two calls, or a different texture would be unlocked.
bool TAnimatedTexture::Lock(uint32_t** pixels, uint32_t* rowLength, int mode) {
    TTextureHandle target = LockTarget();
    return target && target->Lock(pixels, rowLength, mode);
}

void TAnimatedTexture::Unlock() {
    if (TTextureHandle target = LockTarget()) target->Unlock();
}

uint32_t TAnimatedTexture::GetWidth() const {
    // EnsureFramesLoaded is not const, so the size queries load through this call.
    EnsureLoadedNow();
    const TAnimatedTextureFrame* f = GetFrameData(data_->currentFrame);
    return f != nullptr ? uint32_t(f->width) : 0;
}

uint32_t TAnimatedTexture::GetHeight() const {
    EnsureLoadedNow();
    const TAnimatedTextureFrame* f = GetFrameData(data_->currentFrame);
    return f != nullptr ? uint32_t(f->height) : 0;
}

str TAnimatedTexture::GetName() const {
    return data_->name;
}

bool TAnimatedTexture::IsSlow() const {
    return data_->surface && data_->surface->IsSlow();
}

bool TAnimatedTexture::IsRenderTarget() const {
    return data_->surface && data_->surface->IsRenderTarget();
}

bool TAnimatedTexture::HasAlpha() const {
    return data_->surface ? data_->surface->HasAlpha() : data_->hasAlpha;
}

// With a surface this wipes the whole source image and so the frames cut from it; without one it
// wipes the current frame alone.
void TAnimatedTexture::Clear() {
    if (data_->surface) {
        data_->surface->Clear();
    } else if (TTextureHandle texture = CurrentFrameTexture()) {
        texture->Clear();
    }
}

bool TAnimatedTexture::Save(const str& path, float quality) {
    TTextureHandle target = LockTarget();
    return target && target->Save(path, quality);
}

bool TAnimatedTexture::IsRotated() const {
    TTextureHandle texture = CurrentFrameTexture();
    return texture && texture->IsRotated();
}

void TAnimatedTexture::PreLoad() {
    // Never starts a load: a texture that is not loaded yet is passed over.
    if (GetLoadState() != kLoaded) return;
    if (data_->surface) {
        data_->surface->PreLoad();
        return;
    }
    for (const TTextureHandle& frame : data_->frameTextures) {
        if (frame) frame->PreLoad();
    }
}

bool TAnimatedTexture::IsNoRotate() const {
    return data_->noRotate;
}

bool TAnimatedTexture::GetUVRect(float[4], bool*) const {
    // Both outputs are left untouched, so a caller must look at the result before using them.
    return false;
}

}  // namespace VR50
