/*
 * Draws the level clock from two counters measured in dial pieces, one for the hand and one for
 * the bonus. setValue() places the hand and uses up bonus pieces as it advances, addBonusTime()
 * moves the hand back and adds the same number of bonus pieces, and draw() turns both into rotated
 * textures.
 */
#include "game/level/KSimulatorClock.h"

#include <utility>

#include "core/image/DrawSpec.h"
#include "game/core/SceneLoader.h"

namespace {

// The dial's angles use 3.14 for pi, so a full turn of pieces leaves a hair's gap at the top.
constexpr float kTurn = 2.0f * 3.14f;

float PieceAngle(float piece) {
    // One piece is 6.28 / 73, about 0.086 radians; piece 73 would be back at the start.
    return piece / float(KSimulatorClock::kPieces) * kTurn;
}

VR50::TVec2 DialCentre(const VR50::str& placementName) {
    const sScenePlacement placement = SceneLoader::getInstance()->getPlacement(placementName);
    return VR50::TVec2(float(placement.position_x), float(placement.position_y));
}

}  // namespace

KSimulatorClock::KSimulatorClock(Parts parts) : parts_(std::move(parts)) {
    counters_["counter_parts"] = 0.0f;
    counters_["counter_parts2"] = 0.0f;
}

std::shared_ptr<VR50::TTexture> KSimulatorClock::part(const char* name) const {
    const auto found = parts_.find(name);
    return found != parts_.end() ? found->second : nullptr;
}

bool KSimulatorClock::onKeyDown(char /*key*/) {
    return false;
}

void KSimulatorClock::setValue(float value) {
    // A value of 0 still moves the hand to the start but leaves the remembered value alone.
    if (value > 0.0f) value_ = value;
    const float hand = value * float(kPieces);
    const float old = counters_["counter_parts"];
    counters_["counter_parts"] = hand;
    float& bonus = counters_["counter_parts2"];
    // The bonus shrinks by the distance the hand moved: from 10 to 12 with a bonus of 5 leaves 3,
    // and it stops at 0.
    if (!hold_ && bonus > 0.0f) {
        const float step = hand - old;
        bonus = bonus - step < 0.0f ? 0.0f : bonus - step;
    }
}

void KSimulatorClock::addBonusTime(float fraction) {
    // Cuts to whole pieces: 0.1 gives 7.3 and so 7, while 0.01 gives 0.73, cut to 0 and raised to
    // 1.
    int steps = int(fraction * float(kPieces));
    if (steps < 1) steps = 1;
    counters_["counter_parts2"] += float(steps);
    counters_["counter_parts"] -= float(steps);
    // The sum is where the bonus pieces end. A hand at 30 given 7 pieces goes to 23 with a bonus
    // of 7, and the total stays 30.
    total_ = counters_["counter_parts2"] + counters_["counter_parts"];
    if (fraction == 1.0f) holdBonus();
}

void KSimulatorClock::drawPieces(const std::shared_ptr<VR50::TTexture>& texture, int count,
                                 int first) {
    if (!texture) return;
    for (int i = 0; i < count; ++i) {
        VR50::TDrawSpec spec(DialCentre(placementName_), 1.0f, 1.0f, 0);
        // The piece's tip lies a little below its lower edge, on the dial's centre.
        spec.center =
            VR50::TVec2(float(int(texture->GetWidth()) / 2), float(texture->GetHeight()) + 2.25f);
        spec.flags = VR50::kDrawExplicitCenter;
        spec.transform.Rotate(PieceAngle(float(first + i)));
        texture->Draw(spec);
    }
}

void KSimulatorClock::draw(float /*t*/) {
    const float hand = counters_["counter_parts"];
    const int n = int(hand);
    // The piece under the hand counts as filled: a hand at 23.4 draws pieces 0 to 23. With a total
    // of 30, six bonus pieces follow, 24 to 29.
    drawPieces(part("piece"), n + 1, 0);
    if (counters_["counter_parts2"] > 0.0f)
        drawPieces(part("piece2"), int(total_ - float(n + 1)), n + 1);

    const VR50::TVec2 centre = DialCentre(placementName_);
    if (const auto arrow = part("arrow")) {
        VR50::TDrawSpec spec(centre, 1.0f, 1.0f, 0);
        spec.center =
            VR50::TVec2(float(int(arrow->GetWidth()) / 2), float(arrow->GetHeight()) - 9.0f);
        spec.flags = VR50::kDrawExplicitCenter;
        spec.transform.Rotate(PieceAngle(hand));
        arrow->Draw(spec);
    }
    if (const auto stroke = part("stroke")) stroke->Draw(VR50::TDrawSpec(centre, 1.0f, 1.0f, 0));
}
