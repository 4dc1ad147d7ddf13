/*
 * Shows one texture at a chosen scale, opacity, flip and quarter turn, and sizes the window to the
 * scaled picture. Init turns the style into a texture name, draw bits and a scale and hands them
 * to SetTexture, which stores them and resizes through ApplySize; Draw later reads the same
 * members. SetTexture and the other setters mark the window host dirty, so a host must exist
 * before they are called.
 */
#include "platform/controls/Image.h"

#include <utility>

#include "core/image/DrawSpec.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

TImage::TImage(bool isStatic) {
    if (isStatic) AddFixedFlags(kWindowStatic);
    SetFlags(GetFlags() | kWindowOpaque);
}

TImage::~TImage() = default;

TWindow* TImage::Create() {
    return new TImage(true);
}

const char* TImage::GetClassName() const {
    return "TImage";
}
bool TImage::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindow::IsKindOf(id);
}
// The call is qualified, so a derived class that overrides IsKindOf does not change this answer.
bool TImage::IsClass(TWindowClassId id) const {
    return TImage::IsKindOf(id);
}

void TImage::Init(TWindowStyle& style) {
    const str imageName = style.GetString("image", str());
    str image = imageName;
    const str mask = style.GetString("mask", str());
    float scale = float(style.GetNumber("scale", 1.0));
    const bool alpha = style.GetBool("alpha", false);
    const bool mipmap = style.GetBool("mipmap", false);
    // Both flips together give 0x1 | 0x2 | 0x10 = 0x13.
    if (style.GetBool("hflip", false)) drawMode_ |= kImageFlipX | kImageFlipInPlace;
    if (style.GetBool("vflip", false)) drawMode_ |= kImageFlipY | kImageFlipInPlace;
    if (style.GetBool("rotate", false)) rotate_ = true;

    // Load options travel in the texture name: "pic" with alpha and mipmap becomes
    // "pic?alpha,mipmap,", with mipmap alone "pic?mipmap,".
    if (alpha) {
        image += "?alpha,";
        SetFlag(kWindowOpaque, false);
    }
    if (mipmap) {
        if (!alpha) image += "?";
        image += "mipmap,";
    }
    TTextureHandle texture;
    // Tests the name as read from the style, because image may by now hold nothing but options.
    if (imageName.IsNotEmpty()) {
        if (mask.IsNotEmpty()) {
            texture = TTexture::GetWithMask(image, mask);
        } else {
            texture = TTexture::Get(image);
            if (texture && texture->HasAlpha()) SetFlag(kWindowOpaque, false);
        }
    }
    // Autoscale counts only while the scale is 1. A height ratio above 1 wins, otherwise the width
    // ratio is taken: on a 1280x720 display an 800x600 picture gets 1.2, an 800x800 one (height
    // ratio 0.9) gets 1.6.
    if (texture && scale == 1.0f && style.GetBool("autoscale", false)) {
        int width = 0;
        int height = 0;
        if (TPlatform* platform = TPlatform::Get()) {
            platform->GetDisplayMode(&width, &height, nullptr, nullptr, nullptr);
        }
        const uint32_t tw = texture->GetWidth();
        const uint32_t th = texture->GetHeight();
        const float sx = tw == 0 ? 1.0f : float(width) / float(tw);
        const float sy = th == 0 ? 1.0f : float(height) / float(th);
        scale = 1.0f < sy ? sy : sx;
    }
    SetTexture(texture, scale);
    // Runs after SetTexture has sized the window to the picture, so that a size given by the style
    // can still replace it.
    TWindow::Init(style);
}

void TImage::ApplySize() {
    if (!texture_) return;
    // The added half rounds to the nearest whole size: 101 pixels at scale 0.5 go in as 51.0.
    const int w = HoldScaledGeometry(float(texture_->GetWidth()) * scale_ + 0.5f);
    const int h = HoldScaledGeometry(float(texture_->GetHeight()) * scale_ + 0.5f);
    if (rotate_) {
        SetSize(h, w);
    } else {
        SetSize(w, h);
    }
}

void TImage::SetTexture(const TTextureHandle& texture, float scale) {
    texture_ = texture;
    scale_ = scale;
    ApplySize();
    TWindowHost::Get()->SetDirty();
}

void TImage::SetAlpha(float alpha) {
    alpha_ = alpha;
    SetFlag(kWindowOpaque, alpha == 1.0f && texture_ && !texture_->HasAlpha());
    TWindowHost::Get()->SetDirty();
}

void TImage::SetDrawMode(int bits) {
    drawMode_ = bits;
    TWindowHost::Get()->SetDirty();
}

void TImage::SetRotate(bool on) {
    // An unchanged setting must not reach ApplySize, which would overwrite a size set by other
    // means.
    if (on == rotate_) return;
    rotate_ = on;
    ApplySize();
    TWindowHost::Get()->SetDirty();
}

bool TImage::HidesWhatIsBehind() const {
    if (!texture_ || texture_->HasAlpha() || alpha_ != 1.0f) return false;
    // A size given by the style may be larger than the picture drawn.
    int w = HoldScaledGeometry(float(texture_->GetWidth()) * scale_);
    int h = HoldScaledGeometry(float(texture_->GetHeight()) * scale_);
    if (rotate_) std::swap(w, h);
    return w >= GetWidth() && h >= GetHeight();
}

void TImage::Draw() {
    if (!texture_) return;
    TRenderer* renderer = TRenderer::Instance();
    const bool entered = renderer->Begin2d();
    TDrawSpec spec(TVec2(0.0f, 0.0f), alpha_, scale_, 0);
    spec.flags |= drawMode_ | kDrawExplicitCenter;
    if (rotate_) {
        // A quarter turn about the picture's bottom-left corner, which lands on the origin.
        spec.center = TVec2(0.0f, float(texture_->GetHeight()));
        spec.transform.Rotate(1.5707964f);
    }
    texture_->Draw(spec);
    if (entered) renderer->End2d();
}

}  // namespace VR50
