// A new player who follows only what the lesson on screen shows: the box's button when it has
// one, else the map objects its arrows point at, in the arrows' order (step 1, then step 2),
// one click whenever the gardener stands idle. Shared by the played-through levels.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/core/KGameLogic.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/gardener/KActionsQueue.h"
#include "game/hud/KButton.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/stage/KStage.h"

namespace lesson {

using VR50::TVec2;

// A point of the object that takes the click: the middle of the points its hit test accepts.
inline bool ObjectPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) {
    const TVec2 at = object->getWorldPosition();
    long sx = 0, sy = 0, count = 0;
    for (int y = int(at.y) - 150; y <= int(at.y) + 150; y += 4) {
        for (int x = int(at.x) - 150; x <= int(at.x) + 150; x += 4) {
            if (object->hitTest(x, y)) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    }
    if (count == 0) return false;
    *point = TVec2(float(sx / count), float(sy / count));
    return object->hitTest(int(point->x), int(point->y));
}

// Where an arrow's tip points, on the screen.
inline TVec2 ArrowTip(const sArrowData& arrow) {
    const TVec2 at = arrow.sprite->getWorldPosition();
    if (arrow.id == "down") return at + TVec2(0.0f, 40.0f);
    if (arrow.id == "up") return at - TVec2(0.0f, 40.0f);
    if (arrow.id == "left") return at - TVec2(40.0f, 0.0f);
    if (arrow.id == "right") return at + TVec2(40.0f, 0.0f);
    return at;
}

// The pop-up's first button, when it has one.
inline std::shared_ptr<KButton> FirstButton(const std::shared_ptr<KPopUpTutorial>& popUp) {
    if (!popUp) return nullptr;
    for (const auto& child : *popUp->getChildren()) {
        if (auto button = std::dynamic_pointer_cast<KButton>(child.second)) return button;
    }
    return nullptr;
}

// The steps level 1's lesson shows a player who follows it (its last step, which ends the lesson,
// shows nothing).
inline std::vector<std::string> LevelOneSteps() {
    return {"TUTORIAL_START0",         "TUTORIAL_GOAL",          "TUTORIAL_TIME",
            "TUTORIAL_TIME_EXPERT",    "TUTORIAL_DRAG_SOIL",     "TUTORIAL_WAITING_PREPARE_SOIL",
            "TUTORIAL_SELECT_SEED_1",  "TUTORIAL_YIELD",         "TUTORIAL_NEW_ORDER",
            "TUTORIAL_SELECT_SEED_2",  "TUTORIAL_GIVE_WATER",    "TUTORIAL_GIVE_WATER2",
            "TUTORIAL_HARVEST_PLANTS", "TUTORIAL_TAKE_PLANT",    "TUTORIAL_TOKEN",
            "TUTORIAL_COMPLETE_BONUS", "TUTORIAL_CONTINUE_PLANT"};
}

// Logic ticks a person takes to read a step's box: its text at four words a second, a second at
// least.
inline int ReadingTicks(const std::string& state) {
    constexpr int kWordsPerSecond = 4, kAtLeastMs = 1000;
    const std::string text = KStage::getLabel(VR50::str((state + "_text").c_str())).c_str();
    int words = 0;
    bool inWord = false;
    for (const char ch : text) {
        const bool letter = ch != ' ' && ch != '\n';
        words += letter && !inWord ? 1 : 0;
        inWord = letter;
    }
    const int ms = std::max(kAtLeastMs, words * 1000 / kWordsPerSecond);
    return (ms + KGameLogic::kTickLength - 1) / KGameLogic::kTickLength;
}

class Follower {
public:
    // prefix names the screenshots: <prefix>_<state>. With a reaction time (logic ticks) the
    // follower is a person: it reads each step's box (`ReadingTicks`) and reacts before its
    // first click, and clicks in the garden that reaction time after the gardener stood idle.
    explicit Follower(std::string prefix, int reactionTicks = 0)
        : prefix_(std::move(prefix)), reaction_(reactionTicks) {}

    // One frame. True while a lesson runs (the caller's own player stays out); clicks through
    // `click` and writes a screenshot of each step through `shoot` once it has shown a while.
    bool Step(int n, const std::shared_ptr<KStage>& stage,
              const std::function<void(int, int)>& click,
              const std::function<void(const std::string&)>& shoot) {
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        if (!tutorial->isActive() || !stage) return false;
        const std::string state = tutorial->getState().c_str();
        if (state != state_) {
            state_ = state;
            walked.push_back(state);
            entered_ = n;
            clicks_ = 0;
            shot_ = false;
            idleSince_ = -1;
        }
        // The box as it first stands, once drawn; then long enough for it to be read (and its
        // arrows to move) before acting on it.
        if (!shot_ && n >= entered_ + kShotFrames) {
            shoot(prefix_ + "_" + state);
            shot_ = true;
        }
        const int read = reaction_ > 0 ? ReadingTicks(state) + reaction_ : kReadFrames;
        if (n < entered_ + read || n < lastClick_ + kPauseFrames) return true;
        // A box's button is pressed whatever the gardener is doing: a box that pauses the garden
        // while she walks (the relax tokens' tip, shown as a harvest lands) leaves her walking
        // under it, never idle, so waiting for her there stopped the lesson for good.
        const std::shared_ptr<KPopUpTutorial> popUp = tutorial->getStatePopUp(state.c_str());
        if (const std::shared_ptr<KButton> button = FirstButton(popUp)) {
            if (clicks_ == 0 && popUp->getUpdateParent() == tutorial->getPopUpLayer()) {
                const TVec2 at = button->getWorldPosition();
                click(int(at.x), int(at.y));
                ++clicks_;
                lastClick_ = n;
            }
            return true;
        }
        const auto maren = game_run::Gardener(stage);
        const bool idle = maren && maren->getActionState() == KPlayerMaren::kIdle &&
                          (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
        if (!idle) {
            idleSince_ = -1;
            return true;
        }
        if (idleSince_ < 0) idleSince_ = n;
        if (n < idleSince_ + reaction_) return true;
        const auto arrows = tutorial->getStateArrows(state.c_str());
        // A step not done after all its clicks (a click that missed) starts over.
        if (clicks_ >= int(arrows.size())) {
            if (!arrows.empty() && n > lastClick_ + kRetryFrames) clicks_ = 0;
            return true;
        }
        const TVec2 tip = ArrowTip(*arrows[size_t(clicks_)]);
        std::shared_ptr<KMapObject> nearest;
        TVec2 best;
        float distance = std::numeric_limits<float>::max();
        for (const auto& object : stage->getMap()->getAllObjects()) {
            TVec2 point;
            if (!ObjectPoint(object, &point)) continue;
            const float d = std::hypot(point.x - tip.x, point.y - tip.y);
            if (d < distance) {
                distance = d;
                nearest = object;
                best = point;
            }
        }
        ++clicks_;
        lastClick_ = n;
        idleSince_ = -1;
        if (nearest) click(int(best.x), int(best.y));
        return true;
    }

    // Every state the lesson showed, in order.
    std::vector<std::string> walked;

private:
    static constexpr int kShotFrames = 6;
    static constexpr int kReadFrames = 15;
    static constexpr int kPauseFrames = 6;
    static constexpr int kRetryFrames = 300;

    std::string prefix_;
    std::string state_;
    int entered_ = 0;
    int clicks_ = 0;
    int lastClick_ = 0;
    bool shot_ = false;
    int reaction_ = 0;
    // The tick from which the gardener has stood idle, -1 while she works.
    int idleSince_ = -1;
};

}  // namespace lesson
