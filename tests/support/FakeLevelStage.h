// Test-only: a level stage with no HUD, clock, texts or player that records the tutorial events
// it is sent. The game's test stages derive from it and override what their tests watch.
#pragma once

#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/level/KLevelStage.h"

namespace VR50::test {

class FakeLevelStage : public KEntityInput, public KLevelStage {
public:
    int getCurrentLevel() override { return level; }
    int getCurrentVenue() override { return venue; }
    std::shared_ptr<KLevelHud> getLevelHud() override { return nullptr; }
    TVec2 getPlayerPosition() override { return TVec2(); }
    void showBonusTime(float) override {}
    void showScorePopUp(int, TVec2, const str&, TColorF, TColorF) override {}
    void showNight() override {}
    void sendTutorialEvent(const str& event) override { events.push_back(event); }
    bool isTutorialActive() override { return tutorial; }
    std::shared_ptr<KLevelClock> makeLevelClock() override { return nullptr; }
    std::shared_ptr<KLevelText> makeText(const str&, const sLevelTextStyle&) override {
        return nullptr;
    }

    int count(const char* event) const {
        int n = 0;
        for (const auto& e : events) n += e == str(event) ? 1 : 0;
        return n;
    }
    bool sent(const char* event) const { return count(event) > 0; }

    int level = 1;
    int venue = 1;
    bool tutorial = false;
    std::vector<str> events;
};

}  // namespace VR50::test
