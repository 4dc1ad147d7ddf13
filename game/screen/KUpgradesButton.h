// The game's push button, window type "Button": every button the window scripts make. Over the
// engine button it adds: a disabled button (the window's enabled flag) takes no press, release
// or move, even when called directly;
// the game's cursor shapes and its click, release and rollover sounds, a label whose text size
// comes back when the pointer leaves, the rollover window of the venue map's "v" buttons
// ("showMe" + name while the pointer moves over one, "hideMe" when it leaves), and the operations
// that give its layer images one texture (the venue map's level stones).
//
// Child windows it works on, any of them may be missing: "image0" to "image3" (the layer
// images) and "label". Main thread only, like every window.
#pragma once

#include <memory>

#include "game/screen/GameWindowIdentity.h"
#include "platform/controls/Button.h"

class KGameAssetSound;

class KUpgradesButton : public VR50::TButton {
    GAME_WINDOW_IDENTITY(KUpgradesButton, VR50::TButton)

public:
    static constexpr const char* kReleaseSound = "audio/sfx/ui_buttonrelease";
    static constexpr const char* kMapReleaseSound = "audio/sfx/ui_mapbuttonrelease";
    static constexpr const char* kClickSound = "audio/sfx/buttonclick";
    static constexpr const char* kRolloverSound = "audio/sfx/ui_rollover";
    // Enabled, not visible: how the rollover window waits for its "showMe".
    static constexpr unsigned kRolloverFlags = 0x100;

    KUpgradesButton();
    ~KUpgradesButton() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnMouseDown(int* point) override;
    bool OnMouseUp(int* point) override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    bool isHovering() const { return hovering_; }
    int getLabelSize() const { return labelSize_; }
    // "image0" and "image1" (or "image2" and "image3") show the texture at scale 1, alpha 1.
    void setImages0and1(const std::shared_ptr<VR50::TTexture>& texture);
    void setImages2and3(const std::shared_ptr<VR50::TTexture>& texture);
    // Greyed: every layer image shows `texture` and the button is disabled; the images it showed
    // are kept and come back, with the button enabled, when it is no longer greyed.
    void setGreyed(bool greyed, const std::shared_ptr<VR50::TTexture>& texture);
    bool isGreyed() const { return greyed_; }
    // Moves "label" so that its top is y, keeping its left and its size.
    void setLabelTop(int y);
    // The asset played when a press ends on the button.
    const std::shared_ptr<KGameAssetSound>& getReleaseSound() const { return releaseSound_; }

private:
    void setImagePair(int first, const std::shared_ptr<VR50::TTexture>& texture);
    void sendToScripts(const VR50::str& name);
    bool isEnabled() const { return (GetFlags() & VR50::kWindowEnabled) != 0; }

    struct LayerImage {
        std::shared_ptr<VR50::TTexture> texture;
        float scale = 1.0f;
        float alpha = 1.0f;
    };
    LayerImage shown_[4];
    bool greyed_ = false;
    bool hovering_ = false;
    bool hasFont_ = false;
    int labelSize_ = 0;
    std::shared_ptr<KGameAssetSound> releaseSound_;
};
