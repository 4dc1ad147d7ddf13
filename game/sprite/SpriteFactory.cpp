/*
 * Makes sprites, textures and sounds from names looked up in KGameLibrary, and renders or
 * recolours pictures into new textures. Image names go to the library first and are tried as a
 * frame of a map when no image with a texture is found. Lookups cast the asset to the wanted kind,
 * so a name that belongs to another kind counts as not found. Results are shared pointers, and
 * several callers here test them for null before use. Baking runs in a fixed order: load textures,
 * prepare the target, then draw.
 */
#include "game/sprite/SpriteFactory.h"

#include <algorithm>
#include <cstdint>

#include "core/files/StringTable.h"
#include "core/image/DrawSpec.h"
#include "game/core/SceneLoader.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "platform/app/Platform.h"
#include "platform/render/Renderer.h"
#include "platform/sound/SoundInstance.h"
#include "platform/sprite/Sprite.h"

// An empty name gives a sprite without a picture, not a null handle. Callers can use that as a
// blank node and set its texture later.
std::shared_ptr<KGameSprite> CreateSpriteFromAsset(VR50::str name) {
    auto sprite = std::make_shared<KGameSprite>(VR50::TVec2());
    if (name.IsEmpty()) return sprite;
    const auto image =
        std::dynamic_pointer_cast<KGameAssetImage>(KGameLibrary::getInstance()->getAsset(name));
    if (image && image->texture) {
        sprite->getSprite()->SetTexture(image->texture);
        return sprite;
    }
    return CreateSpriteFromFrame(name);
}

// The position is set after creation, so it replaces the offset that a frame sprite gets from its
// maker.
std::shared_ptr<KGameSprite> CreateSpriteAt(VR50::str name, VR50::TVec2 position) {
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(name);
    if (sprite) sprite->setPosition(position);
    return sprite;
}

std::shared_ptr<KGameSprite> CreateSpriteAtXY(VR50::str name, int x, int y) {
    return CreateSpriteAt(name, VR50::TVec2(float(x), float(y)));
}

std::shared_ptr<KGameSprite> CreateDialogShadow() {
    // The dimming picture is small; scaled this much it covers any screen.
    constexpr float kCover = 10000.0f;
    std::shared_ptr<KGameSprite> shadow = CreateSpriteFromAsset("backgrounds/dialogshadow");
    if (shadow) shadow->getDrawSpec().transform.Scale(kCover, kCover);
    return shadow;
}

// Follows the same order as CreateSpriteFromAsset, so one name gives the same picture either way.
// The frame sprite is only a carrier: it is dropped on return, while the shared texture lives on.
std::shared_ptr<VR50::TTexture> GetAssetTexture(VR50::str name) {
    const auto image =
        std::dynamic_pointer_cast<KGameAssetImage>(KGameLibrary::getInstance()->getAsset(name));
    if (image && image->texture) return image->texture;
    const std::shared_ptr<KGameSprite> frame = CreateSpriteFromFrame(name);
    return frame ? frame->getSprite()->GetTexture() : nullptr;
}

// Unlike the image maker there is no fallback to a frame, and the result is never null: an unknown
// name gives an animated sprite without a texture.
std::shared_ptr<KGameAnimatedSprite> CreateAnimatedSprite(VR50::str animationName) {
    auto sprite = std::make_shared<KGameAnimatedSprite>(VR50::TVec2());
    if (animationName.IsEmpty()) return sprite;
    const auto animation = std::dynamic_pointer_cast<KGameAssetAnimation>(
        KGameLibrary::getInstance()->getAsset(animationName));
    if (animation) sprite->getSprite()->SetTexture(animation->getAnimatedTexture());
    return sprite;
}

std::shared_ptr<KGameTextSprite> CreateTextSprite(VR50::str text, VR50::str font, int size,
                                                  VR50::TRect box, int flags, VR50::TColorF colour,
                                                  bool outline, int outlineWidth,
                                                  VR50::TColorF outlineColour) {
    auto sprite = std::make_shared<KGameTextSprite>(text, font, size, box, flags, colour, outline,
                                                    outlineWidth, outlineColour);
    // Text sprites should be made through this function, because one constructed directly would
    // miss this registration.
    sprite->registerForRebuild();
    return sprite;
}

std::shared_ptr<KGameTextSprite> CreateTextSpriteFromKey(VR50::str key, VR50::str font, int size,
                                                         VR50::TRect box, int flags,
                                                         VR50::TColorF colour, bool outline,
                                                         int outlineWidth,
                                                         VR50::TColorF outlineColour) {
    // Stays in place when there is no platform or no string table, so the sprite is still created
    // and shows the missing-text marker. The key is resolved once, here; the sprite receives only
    // the resulting text.
    VR50::str text(VR50::TStringTable::kMissingText);
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    if (VR50::TStringTable* table = platform ? platform->GetStringTable() : nullptr) {
        text =
            table->GetString(key, VR50::str(), VR50::str(), VR50::str(), VR50::str(), VR50::str());
    }
    return CreateTextSprite(text, font, size, box, flags, colour, outline, outlineWidth,
                            outlineColour);
}

std::shared_ptr<KGameSpriteReBuild> CreateRebuildSprite(
    std::shared_ptr<KEntityDisplay> source, int width, int height,
    std::shared_ptr<VR50::TTexture> backdrop, std::shared_ptr<VR50::TTexture> target,
    std::shared_ptr<VR50::TTexture> opaqueTarget) {
    return std::make_shared<KGameSpriteReBuild>(std::move(source), width, height,
                                                std::move(backdrop), std::move(target),
                                                std::move(opaqueTarget));
}

// Sizes are converted to unsigned, so they must not be negative. Creation can fail, and the null
// result is passed on to the caller.
std::shared_ptr<VR50::TTexture> MakeRenderTarget(int width, int height, bool alpha) {
    std::shared_ptr<VR50::TTexture> texture = VR50::TTexture::Create(
        uint32_t(width), uint32_t(height), alpha, VR50::kTextureRenderTarget);
    if (texture) texture->Clear();
    return texture;
}

namespace {

// Loads the textures of the visible sprites under the entity that are not loaded yet, so that the
// bake's block only draws: a texture first drawn inside a render target's block would wait for
// its load there with the render lock set aside.
void LoadTexturesOf(const std::shared_ptr<KEntityDisplay>& entity) {
    // A hidden entity cuts off its whole branch, so pictures below it are not loaded for this
    // bake.
    if (!entity || !entity->isVisible()) return;
    if (const auto* sprite = dynamic_cast<const KGameSprite*>(entity.get())) {
        const std::shared_ptr<VR50::TTexture> texture =
            sprite->getSprite() ? sprite->getSprite()->GetTexture() : nullptr;
        if (texture && texture->GetLoadState() == VR50::TAsset::kNotLoaded) {
            texture->EnsureLoaded();
        }
    }
    for (const auto& child : *entity->getChildren()) LoadTexturesOf(child.second);
}

}  // namespace

std::shared_ptr<VR50::TTexture> RenderToTexture(std::shared_ptr<KEntityDisplay> entity, int width,
                                                int height, bool alpha,
                                                std::shared_ptr<VR50::TTexture> into) {
    // Must come before the render target is started, for the reason given at LoadTexturesOf.
    LoadTexturesOf(entity);
    // All four properties must match exactly. A 256 x 256 target offered for a 256 x 128 request
    // is left alone and a new one is made, so callers must use the returned texture and not assume
    // it is the one they passed.
    const bool reuse = into && into->IsRenderTarget() && into->HasAlpha() == alpha &&
                       into->GetWidth() == uint32_t(width) && into->GetHeight() == uint32_t(height);
    std::shared_ptr<VR50::TTexture> texture;
    if (reuse) {
        texture = std::move(into);
        // A reused target still holds its last picture, which would show through wherever the
        // entity draws nothing.
        texture->Clear();
    } else {
        texture = MakeRenderTarget(width, height, alpha);
    }
    if (!texture) return texture;
    VR50::TRenderer* renderer = VR50::TRenderer::Instance();
    // Each end call is paired with a begin that succeeded: a failed Begin2d skips End2d, but the
    // render target is still ended. A null entity or a failed start returns the cleared texture.
    if (entity && renderer->BeginRenderTarget(texture)) {
        if (renderer->Begin2d()) {
            // Factor 1: every sprite where it is now. At 0 a sprite moved since the last tick
            // (a source just built) would be drawn at its position before that tick.
            entity->draw(1.0f);
            renderer->End2d();
        }
        renderer->EndRenderTarget();
    }
    return texture;
}

// Null means there was no source texture or no new one could be created. If either lock fails, the
// new texture is returned without any pixels copied, so a non-null result does not prove that the
// shift took place.
std::shared_ptr<VR50::TTexture> ShiftSpriteHsl(std::shared_ptr<KGameSprite> sprite, float hue,
                                               float saturation, float lightness) {
    const std::shared_ptr<VR50::TTexture> source =
        sprite ? sprite->getSprite()->GetTexture() : nullptr;
    if (!source) return nullptr;
    const uint32_t width = source->GetWidth();
    const uint32_t height = source->GetHeight();
    std::shared_ptr<VR50::TTexture> result =
        VR50::TTexture::Create(width, height, true, VR50::kTextureManaged);
    if (!result) return result;
    uint32_t* out = nullptr;
    uint32_t outPitch = 0;
    uint32_t* in = nullptr;
    uint32_t inPitch = 0;
    if (!result->Lock(&out, &outPitch, VR50::kLockWriteOnly)) return result;
    // The result is already locked at this point, so it has to be unlocked before leaving.
    if (!source->Lock(&in, &inPitch, VR50::kLockReadOnly)) {
        result->Unlock();
        return result;
    }
    // Clamps before converting, since a shifted channel can leave 0..1 and would otherwise spill
    // into its neighbours when packed. The fraction is cut off: 0.5 becomes 127, and 1.2 becomes
    // 255.
    const auto channel = [](float v) {
        return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f) & 0xFFu;
    };
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) {
            // The pitch counts 32-bit pixels, not bytes, because it indexes a uint32_t pointer.
            // Each texture uses its own pitch, as a row may be longer than the width and the two
            // may differ.
            const uint32_t pixel = in[size_t(inPitch) * y + x];
            const VR50::TColorF rgb(float((pixel >> 16) & 0xFFu) / 255.0f,
                                    float((pixel >> 8) & 0xFFu) / 255.0f,
                                    float(pixel & 0xFFu) / 255.0f, 0.0f);
            float h = 0.0f;
            float s = 0.0f;
            float l = 0.0f;
            VR50::RgbToHsl(rgb, h, s, l);
            const VR50::TColorF shifted =
                VR50::HslToRgb(h + hue, s + saturation, l + lightness, 0.0f);
            // Alpha keeps its original bits in the top byte and takes no part in the conversion,
            // hence the zero alpha passed above. Red, green and blue follow in bits 16, 8 and 0,
            // the layout they were read from.
            out[size_t(outPitch) * y + x] = (pixel & 0xFF000000u) | channel(shifted.r) << 16 |
                                            channel(shifted.g) << 8 | channel(shifted.b);
        }
    }
    source->Unlock();
    result->Unlock();
    return result;
}

// Locking the weak pointer yields an owning one that keeps the child alive during addChild. An
// expired child or a null parent is silently ignored.
void AddChildIfAlive(std::shared_ptr<KEntityDisplay> parent, std::weak_ptr<KEntityDisplay> child) {
    if (!parent) return;
    if (std::shared_ptr<KEntityDisplay> alive = child.lock()) parent->addChild(alive, 0);
}

// Does nothing when the child is not found or is not a text sprite, so a misspelt name goes
// unnoticed.
void SetChildText(std::shared_ptr<KEntityDisplay> root, VR50::str childName, VR50::str text) {
    if (!root) return;
    const auto child = std::dynamic_pointer_cast<KGameTextSprite>(root->findChild(childName, -1));
    if (child) child->setText(text);
}

// A name without a placement gives the default vector, and the caller is not told that the lookup
// failed.
VR50::TVec2 GetSpecPosition(VR50::str name) {
    const std::shared_ptr<SceneLoader> loader = SceneLoader::getInstance();
    if (!loader->hasPlacement(name)) return VR50::TVec2();
    const sScenePlacement p = loader->getPlacement(name);
    return VR50::TVec2(float(p.position_x), float(p.position_y));
}

std::shared_ptr<KGameAssetSound> GetSoundAsset(VR50::str name) {
    return std::dynamic_pointer_cast<KGameAssetSound>(KGameLibrary::getInstance()->getAsset(name));
}

// A null handle means that the name is not a sound asset or that its asset holds no sound, so
// callers must test it before using the instance.
VR50::TSoundInstanceHandle PlaySoundAsset(VR50::str name, bool loop) {
    const std::shared_ptr<KGameAssetSound> asset = GetSoundAsset(name);
    if (!asset || !asset->sound) return nullptr;
    return asset->sound->Play(loop, 0.0f);
}
