// The short-lived floating text the stage shows where points were won or lost: a signed number
// of points over a label, which drifts upward, grows a little and fades, and removes itself after
// the lifetime its creator gives (KPopUp's timer).
//
// Use: construct, add to a running entity, play, then place it. Main thread only.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/str.h"
#include "game/hud/KPopUp.h"

class KGameSprite;
class KGameTextSprite;

class KPopUpScore : public KPopUp {
public:
    // The text is "+150", "-20" or nothing for 0 points, a line break, then the label. Below 0
    // points the text is red with a green outline whatever colours are given.
    KPopUpScore(int points, int lifetime, VR50::str label, VR50::TColorF textColour,
                VR50::TColorF outlineColour);
    ~KPopUpScore() override;

    // Starts the rise (1.6 px per update), the growth (to about 1.34 times) and the fade (2.7 s),
    // and puts the text into the pop-up. Call once.
    void play();

    std::shared_ptr<KGameSprite> getHolder() const { return holder_; }
    std::shared_ptr<KGameTextSprite> getText() const { return text_; }

    // A playing pop-up; the stage adds it and places it (flag is not used).
    static std::shared_ptr<KEntityUpdate> MakePlaying(int points, int lifetime,
                                                      const VR50::str& label,
                                                      VR50::TColorF textColour,
                                                      VR50::TColorF outlineColour, bool flag);
    // The text's own text: points line and label.
    static VR50::str MakeText(int points, const VR50::str& label);

private:
    std::shared_ptr<KGameSprite> holder_;
    std::shared_ptr<KGameTextSprite> text_;
    float riseSpeed_ = 0.1f;
    float fadeTime_ = 2700.0f;
};
