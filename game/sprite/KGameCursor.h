// The mouse-cursor picture. Game code asks for a cursor kind (0 normal, 1 over, 2 dragging,
// 3 over while dragging, 4 on release, 5 zoom once the game adds it); once per handled event
// update shows that kind's picture when it changed. With the game's own cursor the picture is a
// sprite drawn by the custom-cursor window and the hardware cursor is hidden; with the system
// cursor the picture becomes the hardware cursor (kinds without a picture give the arrow).
// Class-wide state only; main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/Vector.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

// Where the picture goes and what decides it. The default answers from the engine's platform
// (focus, hardware cursor) and from the two hooks the settings interface installs: whether the
// player chose the game's cursor (true until installed, the profile's default) and the
// custom-cursor window's image setter (nothing until installed).
class KCursorOutput {
public:
    virtual ~KCursorOutput() = default;
    virtual bool useCustomCursor();
    virtual bool hasFocus();
    virtual void setCustomImage(const std::shared_ptr<VR50::TSprite>& sprite, VR50::TVec2 hotSpot);
    virtual void setHardwareCursor(const VR50::TTextureHandle& texture, VR50::TPoint hotSpot);
    virtual void showHardwareCursor(bool show);

    std::function<bool()> useCustomHook;
    std::function<void(const std::shared_ptr<VR50::TSprite>&, VR50::TVec2)> customImageHook;
};

class KGameCursor {
public:
    static constexpr int kMaxImages = 20;
    static constexpr int kStandardKinds = 5;

    // Empties every slot; no kind is in the table until the next load or reset.
    static void clearImages();
    // Slots 0 to 4 from the game's cursor images, slots added later kept; the next update
    // shows the kind again.
    static void loadCursors();
    // Slots 0 to 4 empty (the system arrow), slots added later kept; the next update shows the
    // kind again.
    static void resetCursors();
    // By the player's choice, then kind 0.
    static void init();
    // The slot index given to the image; -1 (nothing stored) when all slots are taken.
    static int addCursorImage(const VR50::TTextureHandle& texture, int hotX, int hotY);
    static void setHotspot(int index, int x, int y);
    // Kinds outside the slots in use are ignored.
    static void setCursor(int kind);
    static void update();
    static void releaseAll();

    // The output used from now on (null: the default one over the platform).
    static void setOutput(std::shared_ptr<KCursorOutput> output);
    static KCursorOutput& getOutput();

    static int getCount();
    static int getRequestedKind();
    static int getShownKind();
    static VR50::TTextureHandle getImage(int index);
    static VR50::TPoint getHotspot(int index);
    static std::shared_ptr<VR50::TSprite> getCursorSprite();
};
