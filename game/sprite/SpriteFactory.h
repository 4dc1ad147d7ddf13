// The sprite factory: free functions through which game code makes its sprites by catalogue
// name (an image, an animation, or "map/frame" of a frame map), as text, or rendered from other
// entities, and the small helpers the same callers share. Makers answer an empty handle when
// nothing could be made. Main thread only; no state of their own.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "platform/sound/Sound.h"
#include "platform/texture/Texture.h"

namespace VR50 {
class TWindow;
}

class KEntityDisplay;
class KGameSprite;
class KGameAnimatedSprite;
class KGameTextSprite;
class KGameSpriteReBuild;
class KGameAssetSound;

std::shared_ptr<KGameSprite> CreateSpriteFromAsset(VR50::str name);
std::shared_ptr<KGameSprite> CreateSpriteAt(VR50::str name, VR50::TVec2 position);
std::shared_ptr<KGameSprite> CreateSpriteAtXY(VR50::str name, int x, int y);
// The picture that dims the screen under a dialog, scaled to cover far more than the screen.
std::shared_ptr<KGameSprite> CreateDialogShadow();

// Frame-map sprites. A frame sprite stands at (-512, -384): atlas frames are laid out for the
// 1024 x 768 screen around its centre.
std::shared_ptr<KGameSprite> CreateSpriteFromMapFrame(VR50::str map, VR50::str frame);
std::shared_ptr<KGameSprite> CreateSpriteFromMap(VR50::str map, VR50::str frame);
// "map/frame", split at the last slash; the whole text is tried as the map second.
std::shared_ptr<KGameSprite> CreateSpriteFromFrame(VR50::str mapAndFrame);

std::shared_ptr<VR50::TTexture> GetAssetTexture(VR50::str name);
std::shared_ptr<KGameAnimatedSprite> CreateAnimatedSprite(VR50::str animationName);
// A text sprite registered for rebuilding after a device loss.
std::shared_ptr<KGameTextSprite> CreateTextSprite(VR50::str text, VR50::str font, int size,
                                                  VR50::TRect box, int flags, VR50::TColorF colour,
                                                  bool outline, int outlineWidth,
                                                  VR50::TColorF outlineColour);
std::shared_ptr<KGameTextSprite> CreateTextSpriteFromKey(VR50::str key, VR50::str font, int size,
                                                         VR50::TRect box, int flags,
                                                         VR50::TColorF colour, bool outline,
                                                         int outlineWidth,
                                                         VR50::TColorF outlineColour);
// With a backdrop, see KGameSpriteReBuild; with a target, a MakeRenderTarget of that size with
// alpha, the first rendering goes into it (and with an opaque one, its rendering over the
// backdrop).
std::shared_ptr<KGameSpriteReBuild> CreateRebuildSprite(
    std::shared_ptr<KEntityDisplay> source, int width, int height,
    std::shared_ptr<VR50::TTexture> backdrop = nullptr,
    std::shared_ptr<VR50::TTexture> target = nullptr,
    std::shared_ptr<VR50::TTexture> opaqueTarget = nullptr);
// A new render target, cleared: the driver makes its storage now (zero-filled, page by page),
// ahead of the frame that first draws into it.
std::shared_ptr<VR50::TTexture> MakeRenderTarget(int width, int height, bool alpha);
// The entity drawn in its own world coordinates into a new texture whose top-left corner is the
// world origin; left clear when the render target cannot be started. Without alpha the texture
// is opaque: for an entity that covers all of it. `into`, a render target of that size and kind,
// is cleared and drawn into instead of a new one (making a target costs the driver a frame's
// worth of work).
std::shared_ptr<VR50::TTexture> RenderToTexture(std::shared_ptr<KEntityDisplay> entity, int width,
                                                int height, bool alpha = true,
                                                std::shared_ptr<VR50::TTexture> into = nullptr);
// A copy of the sprite's texture with every pixel shifted in hue, saturation and lightness;
// channels leaving 0..1 are clamped, alpha is copied.
std::shared_ptr<VR50::TTexture> ShiftSpriteHsl(std::shared_ptr<KGameSprite> sprite, float hue,
                                               float saturation, float lightness);
void AddChildIfAlive(std::shared_ptr<KEntityDisplay> parent, std::weak_ptr<KEntityDisplay> child);
void SetChildText(std::shared_ptr<KEntityDisplay> root, VR50::str childName, VR50::str text);
VR50::TVec2 GetSpecPosition(VR50::str name);
std::shared_ptr<KGameAssetSound> GetSoundAsset(VR50::str name);
VR50::TSoundInstanceHandle PlaySoundAsset(VR50::str name, bool loop);

// Shadow text on the top modal window through "scripts/shadowtext.lua"; each call replaces the
// previous one's windows.
void DrawShadowText(VR50::str text, int width, int height, VR50::TColorF textColour,
                    VR50::TColorF shadowColour, VR50::TVec2 position, int firstSize, int secondSize,
                    VR50::str windowName, int flags);
void RemoveShadowTextWindows();
// Runs "scripts/shadowtext.lua" in `window` with the globals it reads, leaving the windows it made
// beside any made before; `holder`, when not empty, names the window the script adds them to.
void RunShadowTextScript(VR50::TWindow* window, const VR50::str& text, int width, int height,
                         VR50::TColorF textColour, VR50::TColorF shadowColour, VR50::TVec2 position,
                         int firstSize, int secondSize, const VR50::str& windowName, int flags,
                         const VR50::str& holder = VR50::str());
