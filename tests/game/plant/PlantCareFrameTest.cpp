// Care pictures and the harvest drawn on the GL device from the built content, compared with
// reference images (VR50_UPDATE_REFERENCES=1 rewrites them; VR50_KEEP_SCREENSHOTS=<folder> keeps
// the frames): plants wearing clothes (grown, and rotten on a wilting plant), ice and
// headphones, harvest-ready plants in pots of one, two and three, and the first levels' plants
// in every pot size; every ripe plant is measured against its pot.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PlantTestSupport.h"
#include "game/garden/KTokenPlant.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/TFxSpriteAnimTask.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/Sound.h"
#include "platform/sprite/Sprite.h"

namespace plant_test {
namespace {

using garden_test::WaitForPictures;

class PlantCareFrameTest : public garden_test::MapObjectTest {
protected:
    // A pot of the capacity with its picture and soil at the point, sown with the plant kind.
    std::shared_ptr<KPlant> PotWithPlant(Garden& garden, TVec2 at, int capacity, int kind,
                                         std::vector<ScriptEntry> script, int startHearts = 5) {
        const std::shared_ptr<FakePot> pot = SoiledPot(garden, at, capacity);
        pot->definitions.assign(size_t(kind + 1), nullptr);
        pot->definitions[size_t(kind)] = MakeDefinition(std::move(script), 30000, startHearts);
        return pot->sow(kind);
    }

    // A pot of the capacity with its picture and soil at the point, not sown yet.
    std::shared_ptr<FakePot> SoiledPot(Garden& garden, TVec2 at, int capacity) {
        auto pot = std::make_shared<FakePot>();
        const int variant = capacity - 1;
        const VR50::str base = VR50::str::Format("mapitems/pots/venue1/%d/pot", variant);
        pot->setImage(base + "0");
        pot->capacity = capacity;
        pot->suffix = VR50::str::Format("_pot%d", variant);
        pot->setPosition(at);
        garden.map->addChild(pot, int(at.y));
        pot->setup();
        std::shared_ptr<KGameSprite> soil = CreateSpriteFromAsset(base + "1");
        soil->getDrawSpec().center = TVec2(0.0f, 0.0f);
        soil->getDrawSpec().flags = VR50::kDrawExplicitCenter;
        pot->getSprite()->addChild(soil, 1);
        pots_.push_back(pot);
        return pot;
    }

    // Answers the shown request.
    static void Answer(Garden& garden, const std::shared_ptr<KPlant>& plant, int kind) {
        garden.run(10);
        ASSERT_NE(plant->getCurrentRequest(), nullptr);
        ASSERT_EQ(plant->getCurrentRequest()->type, kind);
        ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    }

    // The relax tokens the harvests dropped, taken off the map: the pictures show the plants
    // alone (the tokens have tests of their own).
    static void RemoveTokens(Garden& garden) {
        std::vector<std::shared_ptr<KEntityDisplay>> tokens;
        for (const auto& child : *garden.map->getChildren()) {
            if (std::dynamic_pointer_cast<KTokenPlant>(child.second))
                tokens.push_back(child.second);
        }
        for (const auto& token : tokens) garden.map->removeChild(token);
    }

    void Compare(Garden& garden, const char* reference) {
        RemoveTokens(garden);
        WaitForPictures(garden.stage);
        ExpectFrameMatches(garden.stage, 0xFF9CC47Au, reference);
    }

    std::vector<std::shared_ptr<FakePot>> pots_;
};

std::vector<ScriptEntry> Care(int kind) {
    std::vector<ScriptEntry> script(6, ScriptEntry{KPlant::kWater, 600000});
    script[0] = {kind, 0};
    return script;
}

TEST_F(PlantCareFrameTest, ClothesIceAndHeadphones) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    garden.map->removeChild(garden.pot);

    // Top row: grown plants in warm clothes, a young one in small clothes, a pot of three in ice.
    auto grown = PotWithPlant(garden, TVec2(40, 200), 1, 4, Care(KPlant::kClothes));
    Answer(garden, grown, KPlant::kClothes);
    grown->setGrowFrame(5);
    auto pair = PotWithPlant(garden, TVec2(220, 200), 2, 2, Care(KPlant::kClothes));
    Answer(garden, pair, KPlant::kClothes);
    pair->setGrowFrame(4);
    auto young = PotWithPlant(garden, TVec2(450, 200), 1, 1, Care(KPlant::kClothes));
    Answer(garden, young, KPlant::kClothes);
    auto iced = PotWithPlant(garden, TVec2(660, 200), 3, 5, Care(KPlant::kIce));
    Answer(garden, iced, KPlant::kIce);
    iced->setGrowFrame(5);

    // Bottom row: rotten clothes on wilting plants (3, 2 and 1 hearts), headphones on a pot of
    // one and on a pot of two.
    const float wilting[] = {3.0f, 2.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        auto plant = PotWithPlant(garden, TVec2(40.0f + 170.0f * float(i), 500), 1, 3,
                                  Care(KPlant::kClothes));
        plant->setGrowFrame(5);
        plant->setHearts(wilting[i]);
        Answer(garden, plant, KPlant::kClothes);
    }
    auto musical = PotWithPlant(garden, TVec2(560, 500), 1, 0, Care(KPlant::kMusic));
    Answer(garden, musical, KPlant::kMusic);
    musical->setGrowFrame(5);
    auto duet = PotWithPlant(garden, TVec2(740, 500), 2, 6, Care(KPlant::kMusic));
    Answer(garden, duet, KPlant::kMusic);
    duet->setGrowFrame(5);
    garden.run(20);
    ASSERT_NE(musical->findChild("headphones", 2), nullptr);

    Compare(garden, "plant_care");
    ClearPlacements();
}

TEST_F(PlantCareFrameTest, HarvestReadyPlants) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    // The picture shows the plants alone: their relax tokens are tested elsewhere.
    Garden garden;
    garden.map->removeChild(garden.pot);
    const int kinds[] = {2, 4, 13};
    for (int capacity = 1; capacity <= 3; ++capacity) {
        auto plant = PotWithPlant(garden, TVec2(60.0f + 300.0f * float(capacity - 1), 320),
                                  capacity, kinds[capacity - 1], {{KPlant::kWater, 0}});
        Answer(garden, plant, KPlant::kWater);
        ASSERT_TRUE(plant->isDone());
        ASSERT_EQ(int(plant->getDoneSprites().size()), capacity);
    }
    // A pot of three with one plant picked up.
    auto picked = PotWithPlant(garden, TVec2(360, 560), 3, 7, {{KPlant::kWater, 0}});
    Answer(garden, picked, KPlant::kWater);
    ASSERT_NE(picked->takeItem(), nullptr);
    ASSERT_EQ(picked->getDoneSprites().size(), 2u);

    Compare(garden, "plant_harvest");
    ClearPlacements();
}

// The rows of a box in which a frame differs from another frame (or, without one, from the
// clear colour) by more than anti-aliasing noise.
struct Rows {
    int top = -1;
    int bottom = -1;
};

Rows DifferingRows(const d3d9test::Pixels& drawn, const d3d9test::Pixels* before, uint32_t clear,
                   int left, int top, int right, int bottom) {
    Rows rows;
    for (int y = std::max(top, 0); y < std::min(bottom, int(drawn.height)); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, int(drawn.width)); ++x) {
            const uint32_t a = drawn.At(unsigned(x), unsigned(y));
            const uint32_t b = before ? before->At(unsigned(x), unsigned(y)) : clear;
            int difference = 0;
            for (int shift : {0, 8, 16}) {
                difference = std::max(difference, std::abs(d3d9test::Channel(a, shift) -
                                                           d3d9test::Channel(b, shift)));
            }
            if (difference <= 24) continue;
            if (rows.top < 0) rows.top = y;
            rows.bottom = y;
        }
    }
    return rows;
}

// The plants of the first three levels (green grape, basil, tomato), one kind a row: in a pot of
// one young and grown, then ripe in pots of one, two and three.
TEST_F(PlantCareFrameTest, FirstLevelsPlantsInEveryPotSize) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    Garden garden;
    garden.map->removeChild(garden.pot);
    const std::vector<ScriptEntry> waiting(6, ScriptEntry{KPlant::kWater, 600000});
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        const float y = 110.0f + 250.0f * float(kind);
        PotWithPlant(garden, TVec2(37, y), 1, kind, waiting)->setGrowFrame(2);
        PotWithPlant(garden, TVec2(207, y), 1, kind, waiting)->setGrowFrame(5);
        float x = 377.0f;
        for (int capacity = 1; capacity <= 3; ++capacity) {
            auto ripe = PotWithPlant(garden, TVec2(x, y), capacity, kind, {{KPlant::kWater, 0}});
            Answer(garden, ripe, KPlant::kWater);
            ASSERT_TRUE(ripe->isDone());
            x += float(120 + 50 * capacity);
        }
    }
    Compare(garden, "plant_levels");
    ClearPlacements();
}

// Every ripe plant, placed on its pot as the game places it, stands about one pot height above
// the rim: tall enough to read as the pot's plant, never towering over the pot and the gardener.
TEST_F(PlantCareFrameTest, RipePlantsStandAboutOnePotHighAboveTheRim) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    int kinds = 0;
    while (GetAssetTexture(VR50::str::Format("mapitems/plants/%d/done", kinds))) ++kinds;
    ASSERT_GE(kinds, 3);
    constexpr uint32_t kClear = 0xFF9CC47Au;
    for (int capacity = 1; capacity <= 3; ++capacity) {
        const int width = 120 + 50 * (capacity - 1);
        const int perRow = kWidth / (width + 24);
        for (int first = 0; first < kinds; first += perRow * 3) {
            Garden garden;
            garden.map->removeChild(garden.pot);
            std::vector<std::pair<int, std::shared_ptr<FakePot>>> placed;
            for (int kind = first; kind < std::min(kinds, first + perRow * 3); ++kind) {
                const int slot = kind - first;
                const TVec2 at(float(12 + (slot % perRow) * (width + 24)),
                               float(140 + 250 * (slot / perRow)));
                placed.emplace_back(kind, SoiledPot(garden, at, capacity));
            }
            WaitForPictures(garden.stage);
            const d3d9test::Pixels pots = DrawFrame(garden.stage, kClear);
            for (auto& [kind, pot] : placed) {
                pot->definitions.assign(size_t(kind + 1), nullptr);
                pot->definitions[size_t(kind)] = MakeDefinition({{KPlant::kWater, 0}}, 30000, 5);
                auto plant = pot->sow(kind);
                Answer(garden, plant, KPlant::kWater);
                ASSERT_TRUE(plant->isDone());
            }
            RemoveTokens(garden);
            WaitForPictures(garden.stage);
            const d3d9test::Pixels ripe = DrawFrame(garden.stage, kClear);
            for (const auto& [kind, pot] : placed) {
                SCOPED_TRACE("kind " + std::to_string(kind) + ", pot of " +
                             std::to_string(capacity));
                const int x = int(pot->getPosition().x);
                const int y = int(pot->getPosition().y);
                const Rows potRows =
                    DifferingRows(pots, nullptr, kClear, x - 10, y - 140, x + width + 10, y + 120);
                const Rows plantRows =
                    DifferingRows(ripe, &pots, kClear, x - 10, y - 140, x + width + 10, y + 120);
                ASSERT_GE(potRows.top, 0);
                ASSERT_GE(plantRows.top, 0);
                const float potHeight = float(potRows.bottom - potRows.top);
                const float rise = float(potRows.top - plantRows.top);
                EXPECT_GE(rise, 0.8f * potHeight);
                EXPECT_LE(rise, 1.25f * potHeight);
                // The harvest stands in the pot: nothing of it hangs below the pot's foot.
                EXPECT_LE(plantRows.bottom, potRows.bottom);
            }
            pots_.clear();
        }
    }
    ClearPlacements();
}

TEST_F(PlantCareFrameTest, PerfumeRisesFromTheMiddleOfThePot) {
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    {
        Garden garden;
        garden.map->removeChild(garden.pot);
        for (int capacity = 1; capacity <= 3; ++capacity) {
            SCOPED_TRACE(capacity);
            auto plant = PotWithPlant(garden, TVec2(100.0f * float(capacity), 300), capacity, 4,
                                      Care(KPlant::kPerfume));
            Answer(garden, plant, KPlant::kPerfume);
            std::shared_ptr<KFxSprite> perfume;
            for (const auto& child : *plant->getChildren()) {
                if (child.first != KPlant::kCareImageDepth) continue;
                perfume = std::dynamic_pointer_cast<KFxSprite>(child.second);
            }
            ASSERT_NE(perfume, nullptr);
            const std::shared_ptr<KMapObject> pot = plant->getPot()->getPotObject();
            const float half = float(pot->getSprite()->getSprite()->GetTexture()->GetWidth() / 2);
            const int y = SceneLoader::getInstance()->getPlacement("off_perfume").position_y;
            EXPECT_EQ(perfume->getWorldPosition(), pot->getWorldPosition() + TVec2(half, float(y)));
            EXPECT_FLOAT_EQ(half, float(60 + 25 * (capacity - 1)));
        }
    }
    // The effects leave particle systems in the pool; they go with this test, not at the exit.
    pots_.clear();
    KFxFactory::clear();
    if (TFxSpriteAnimTask* task = TFxSpriteAnimTask::GetShared()) {
        (void)TFxSpriteAnimTask::GetTaskList().Remove(task);
        delete task;
    }
    ClearPlacements();
}

TEST_F(PlantCareFrameTest, TheMusicFollowsTheStartSoundInWholeSeconds) {
    // The catalogue again, now that sounds can be read.
    VR50::RegisterOggSupport();
    KGameLibrary::releaseInstance();
    EXPECT_TRUE(KGameLibrary::getInstance()->loadAssetList("assets.csv", ""));
    const std::shared_ptr<KGameAssetSound> start = GetSoundAsset("audio/sfx/sfx_music_start");
    ASSERT_TRUE(start && start->getSound());
    const float length = start->getSound()->GetLength();
    ASSERT_GT(length, 0.0f);
    const int expected = int(length) * 1000;

    Garden garden;
    struct MusicPlant : KPlant {
        using KPlant::KPlant;
        int playMusicVariation() override {
            at.push_back(getElapsed());
            return KPlant::playMusicVariation();
        }
        std::vector<int> at;
    };
    auto plant = garden.sowAs<MusicPlant>(Care(KPlant::kMusic));
    garden.run(10);
    const int answered = plant->getElapsed();
    ASSERT_TRUE(plant->doAction(plant->getCurrentRequest()));
    garden.run(expected);
    EXPECT_TRUE(plant->at.empty());
    garden.run(10);
    ASSERT_EQ(plant->at.size(), 1u);
    EXPECT_EQ(plant->at[0], answered + expected + 10);
}

}  // namespace
}  // namespace plant_test
