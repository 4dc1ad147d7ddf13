// The level's garden behind its intro card, in the real game (headless): the scenery is baked
// into the screen's picture as the level loads, and the intro card and the shop stand over that
// bake until play starts (which bakes it again). A new player goes from the venue map into
// level 1; above the card the frame shows the garden's own sky and house, not the title
// picture (`menu/mainmenu_bg`) the game screen keeps under its window. The menus' large pictures
// leave the device as the level loads, so the bake's render targets are made while their
// storage is fresh: the bake once came out as the title picture there.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "game/garden/KMap.h"
#include "game/stage/KStage.h"
#include "platform/sprite/Sprite.h"

#include "game/screen/GameRunSupport.h"

namespace scenery_bake_test {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr unsigned kRunLimitMs = 120000;
// The strip above the intro card, left of the pause button: the title picture's sun and sky,
// the garden's house and hills.
constexpr int kStripLeft = 0, kStripTop = 0, kStripWidth = 700, kStripHeight = 140;

// The mean colour of the level's baked scenery picture, as "r,g,b".
std::string BakedPictureMean() {
    const std::shared_ptr<KStage> stage = RunningStage();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    const std::shared_ptr<KGameSprite> picture = map ? map->getSceneryPicture() : nullptr;
    const std::shared_ptr<VR50::TTexture> texture =
        picture ? picture->getSprite()->GetTexture() : nullptr;
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    if (!texture || !texture->Lock(&pixels, &pitch, VR50::kLockReadOnly)) return "unreadable";
    double sum[3] = {};
    for (uint32_t y = 0; y < texture->GetHeight(); ++y) {
        for (uint32_t x = 0; x < texture->GetWidth(); ++x) {
            const uint32_t p = pixels[size_t(pitch) * y + x];
            for (int c = 0; c < 3; ++c) sum[c] += (p >> (16 - 8 * c)) & 0xFFu;
        }
    }
    texture->Unlock();
    const double count = double(texture->GetWidth()) * texture->GetHeight();
    return std::to_string(int(sum[0] / count)) + "," + std::to_string(int(sum[1] / count)) + "," +
           std::to_string(int(sum[2] / count));
}

class SceneryBehindTheIntro : public GameRun {};

TEST_F(SceneryBehindTheIntro, TheGardenStandsBehindTheIntroCardOfALevelFromTheMap) {
    MenuToLevel toLevel(1);
    int phase = 0, restedAt = 0;
    bool looked = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        if (phase == 0) {
            if (toLevel.step(n)) phase = 1;
            return true;
        }
        if (phase == 1) {
            if (!IntroAtRest()) return true;
            restedAt = n;
            phase = 2;
            return true;
        }
        if (n < restedAt + 5) return true;
        const d3d9test::Pixels frame = ReadFrame();
        Shoot("intro_level1", frame);
        d3d9test::ExpectMatchesReference(
            Crop(frame, kStripLeft, kStripTop, kStripWidth, kStripHeight), "intro_level1_strip", 8,
            kStripWidth * kStripHeight / 100);
        if (HasFailure()) {
            // Whether the bake itself went wrong or only the frame drawn from it.
            std::cerr << "the baked scenery picture's mean colour: " << BakedPictureMean()
                      << " (the garden's about 173,196,128; the title picture's 170,203,171)\n";
        }
        looked = true;
        return false;
    });
    EXPECT_TRUE(looked) << "the intro card of level 1 never came to rest";
}

}  // namespace scenery_bake_test
