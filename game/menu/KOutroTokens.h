// The end-of-level relax panel: the customer's face in a stressed mood beside an empty token
// tube, the relax tokens the player holds and a RELAX button. RELAX spends the tokens: the tube
// fills to their share of the game variable "MaxToken" (a missing or zero MaxToken counts as
// full), the face takes that share's mood, the count drops to 0, the tutorial hears
// "done_unstress", and a Next button takes RELAX's place; Next continues with "goGame".
//
// Everything is placed by its placement record (assets/placements/outro.xml). Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KGameSprite;
class KGameTextSprite;
class KButton;
class KProgressBar;

class KOutroTokens : public KEntityInput {
public:
    static constexpr const char* kFont = "fonts/highlander.mvec";

    // Builds the panel for that many tokens.
    void init(int tokens);
    int getTokens() const { return tokens_; }
    // The RELAX button's click.
    void onRelax();
    // The face of the mood for a share of 0..1.
    void setExpression(float value);
    // "stressed" at 0, "sad" below a quarter, "normal" to three quarters, "happy" below 1,
    // "delighted" at 1; empty for anything else.
    static VR50::str moodFor(float value);

    std::shared_ptr<KProgressBar> getBar() const { return bar_; }
    std::shared_ptr<KButton> getRelaxButton() const { return relax_; }
    std::shared_ptr<KButton> getNextButton() const { return next_; }
    std::shared_ptr<KGameTextSprite> getCountText() const { return count_; }
    const VR50::str& getMood() const { return mood_; }

private:
    std::shared_ptr<KButton> makeButton(const char* label);

    std::shared_ptr<KProgressBar> bar_;
    std::shared_ptr<KButton> next_;
    std::shared_ptr<KButton> relax_;
    std::shared_ptr<KGameTextSprite> count_;
    std::shared_ptr<KGameSprite> expression_;
    int tokens_ = 0;
    VR50::str mood_;
};
