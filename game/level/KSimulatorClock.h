// The HUD's round level clock: a dial of 73 wedge pieces that fill as the level's time runs, a
// hand at the current time, bonus pieces ahead of the hand for time given back, and an optional
// rim on top. It takes its screen position from the scene placement record of its placement
// name at every draw; its own position and visible flag are not used. Main thread only.
#pragma once

#include <map>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "platform/texture/Texture.h"

class KSimulatorClock : public KEntityInput {
public:
    using Parts = std::map<VR50::str, std::shared_ptr<VR50::TTexture>>;

    // 73 pieces make a full turn.
    static constexpr int kPieces = 73;

    // Parts: "piece" (elapsed), "piece2" (bonus), "arrow" (hand), "stroke" (rim, optional).
    explicit KSimulatorClock(Parts parts);

    void draw(float t) override;
    bool onKeyDown(char key) override;

    // value: the fraction of the level time that has run, 0 to 1.
    void setValue(float value);
    // fraction: time given back over the level's whole time; always at least one bonus piece.
    void addBonusTime(float fraction);
    // The last positive value given to setValue.
    float getValue() const { return value_; }
    void setPlacementName(const VR50::str& name) { placementName_ = name; }
    // From now on the bonus count no longer shrinks as the hand moves.
    void holdBonus() { hold_ = true; }

    // Draws count pieces of the texture from piece first on, around the dial's centre.
    void drawPieces(const std::shared_ptr<VR50::TTexture>& texture, int count, int first);

    float getHandPosition() const { return counters_.at("counter_parts"); }
    float getBonusCount() const { return counters_.at("counter_parts2"); }
    float getTotal() const { return total_; }
    bool isBonusHeld() const { return hold_; }

private:
    std::shared_ptr<VR50::TTexture> part(const char* name) const;

    Parts parts_;
    std::map<VR50::str, float> counters_;
    bool hold_ = false;
    float total_ = 0.0f;
    float value_ = 0.0f;
    VR50::str placementName_ = "simclock";
};
