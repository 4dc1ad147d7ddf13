/*
 * Keeps the waiting actions, their check images and their number labels in three vectors that
 * share one index, with the current action at the front. Adding to an empty queue runs the action
 * at once; otherwise it waits until next removes the front entry and runs the new one. A change to
 * one vector must be made to the other two as well, before any action runs.
 */
#include "game/gardener/KActionsQueue.h"

#include <cmath>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/str.h"
#include "core/image/DrawSpec.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kCheckImage = "misc/check";
const char* const kClickSound = "audio/sfx/gameplay_click";
const char* const kLabelFont = "fonts/highlander.mvec";
constexpr int kLabelSize = 12;
constexpr float kOverlap = 5.0f;
constexpr float kShift = 30.0f;
constexpr float kShiftLeftBeyondX = 680.0f;
constexpr int kMostShifts = 3;
const VR50::TVec2 kLabelOffset(30.0f, 43.0f);

VR50::str placeText(size_t index) {
    return VR50::str::Format("%d", static_cast<int>(index) + 1);
}
}  // namespace

KActionsQueue::KActionsQueue() = default;

KActionsQueue::~KActionsQueue() = default;

int KActionsQueue::addAction(Action action, VR50::TVec2 checkPosition) {
    // The test comes before the position search, so a refused click makes no sound.
    if (actions_.size() >= static_cast<size_t>(kMaxActions)) return -1;
    actions_.push_back(std::move(action));
    const size_t index = actions_.size() - 1;
    // The new image is not in checks_ yet, so the search compares it only with those of earlier
    // actions.
    const VR50::TVec2 p = findCheckPosition(checkPosition);

    std::shared_ptr<KGameSprite> check = CreateSpriteFromAsset(kCheckImage);
    if (!check) check = std::make_shared<KGameSprite>();
    check->setPosition(p);
    if (check->getSprite()) {
        check->getDrawSpec().center = VR50::TVec2();
        check->getDrawSpec().flags = VR50::kDrawExplicitCenter;
    }
    addChild(check, 0);
    checks_.push_back(check);

    std::shared_ptr<KGameTextSprite> label =
        CreateTextSprite(placeText(index), kLabelFont, kLabelSize, VR50::TRect(0, 0, 50, 50), 0,
                         VR50::TColorF(0, 0, 0, 1), false, 2, VR50::TColorF(1, 0, 0, 1));
    if (label) {
        label->setPosition(p + kLabelOffset);
        addChild(label, 0);
    }
    // A missing label is stored as null to keep the indexes in step, which is why the other
    // methods test labels before use.
    labels_.push_back(label);

    const int result = static_cast<int>(index);
    // A size of 1 means the queue was empty before this call. With more entries an earlier action
    // is still current, and next will reach this one.
    if (actions_.size() == 1) runCurrent();
    return result;
}

// With images at x 100, 130 and 160 on one line, a click at 100 moves to 130, 160 and 190. The
// third shift returns 190 at once, without comparing it again and without the sound.
VR50::TVec2 KActionsQueue::findCheckPosition(VR50::TVec2 position) {
    VR50::TVec2 p = position;
    int shiftsLeft = kMostShifts;
    for (size_t i = 0; i < checks_.size(); ++i) {
        const VR50::TVec2 other = checks_[i]->getPosition();
        if (std::fabs(other.x - p.x) >= kOverlap || std::fabs(other.y - p.y) >= kOverlap) continue;
        // The side is chosen by the original x, so the shifts do not turn back: from 700 they go
        // to 670 and then 640, although both are below the limit.
        p.x += position.x > kShiftLeftBeyondX ? -kShift : kShift;
        if (--shiftsLeft == 0) return p;
        // The index wraps around and the loop's increment brings it to 0. A shifted image may now
        // lie on one that was already passed.
        i = static_cast<size_t>(-1);  // scan again from the first image
    }
    (void)PlaySoundAsset(kClickSound, false);
    return p;
}

void KActionsQueue::next() {
    if (actions_.empty()) return;
    if (checks_.front()) removeChild(checks_.front());
    if (labels_.front()) removeChild(labels_.front());
    actions_.erase(actions_.begin());
    checks_.erase(checks_.begin());
    labels_.erase(labels_.begin());
    // The remaining entries have moved down by one, so the label that showed 3 now shows 2.
    for (size_t i = 0; i < labels_.size(); ++i) {
        if (labels_[i]) labels_[i]->setText(placeText(i));
    }
    if (!actions_.empty()) runCurrent();
}

void KActionsQueue::clearPending() {
    if (actions_.empty()) return;
    removeAllChildren();
    // The front action is kept but not run again, since it is already under way.
    actions_.resize(1);
    checks_.resize(1);
    labels_.resize(1);
    if (checks_.front()) addChild(checks_.front(), 0);
    if (labels_.front()) {
        labels_.front()->setText("1");
        addChild(labels_.front(), 0);
    }
}

void KActionsQueue::hideCurrentCheck() {
    if (actions_.empty()) return;
    // Only the display is hidden. The entry stays in the vectors, so it still counts towards the
    // limit and its place still pushes new images aside.
    if (checks_.front()) checks_.front()->setVisible(false);
    if (labels_.front()) labels_.front()->setVisible(false);
}

void KActionsQueue::runCurrent() {
    // The run may shift or clear the vectors, so it works on its own copy.
    const Action action = actions_.front();
    // An empty action does nothing, but it stays at the front until next is called.
    if (action) action();
}
