// The plant kinds no shipped level grows yet (peach, pear, green tea, garlic and lemon) in the
// running game: a test level of the backyard (fixtures/allplants_level.xml and its designer map,
// served in place of level 5's files; level 4's designer map served without its headphone
// station, which stands where the gardener cannot reach it) whose customers want each of them. The
// level player sows, tends, harvests and delivers them to a win, live on the game's logic alone:
// every kind is delivered, the headphones, the clothes and the ice are seen on the plants, and
// sowings in the yellow pots make colour matches. Frames at those moments are drawn; the garden
// with a kind in each pot is compared with its reference, and all of them go under
// VR50_SCREENSHOT_DIR.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"

namespace all_plants_run {

using namespace game_run;
using level_player::Pots;

// The level the test level stands in for: a backyard level after the lessons, played with the
// garden the backyard's player brings (four small pots).
constexpr int kLevel = 5;

// The plant kinds of the test level, by their index in the plant definitions.
const std::map<int, std::string> kKinds = {
    {5, "peach"}, {8, "pear"}, {9, "greentea"}, {12, "garlic"}, {13, "lemon"}};

// What the run saw of the plants, looked at after every tick; and the frames it asks for.
class PlantWatch {
public:
    // The name of a frame to draw now, or the empty text.
    std::string operator()(const std::shared_ptr<KStage>& stage) {
        if (level_player::EndShown()) return once("end");
        if (!stage->isPlaying()) return std::string();
        std::set<int> growing;
        std::string name;
        for (const auto& pot : Pots(stage)) {
            if (const auto plant = pot->getPlant()) {
                const int kind = plant->getSubtype();
                growing.insert(kind);
                const std::string& label = kKinds.count(kind) ? kKinds.at(kind) : "other";
                if (plant->getHeadphonesSprite()) seen_.insert("headphones " + label);
                if (plant->getClothesFront()) seen_.insert("clothes " + label);
                if (plant->getIceSprite()) seen_.insert("ice " + label);
                if (plant->getState() == KPlant::stDone) seen_.insert("ripe " + label);
                if (name.empty() && plant->getHeadphonesSprite()) name = once("headphones");
                if (name.empty() && plant->getClothesFront()) name = once("clothes");
                if (name.empty() && plant->getIceSprite()) name = once("ice");
                if (name.empty() && plant->getState() == KPlant::stDone) {
                    name = once("ripe_" + label);
                }
            }
        }
        // Every pot sown, each with a kind of its own: the garden the reference shows.
        if (name.empty() && growing.size() == Pots(stage).size()) name = once("garden");
        return name;
    }

    bool saw(const std::string& what) const { return seen_.count(what) != 0; }
    bool took(const std::string& name) const { return taken_.count(name) != 0; }

private:
    std::string once(const std::string& name) {
        return taken_.insert(name).second ? "allplants_" + name : std::string();
    }
    std::set<std::string> taken_;
    std::set<std::string> seen_;
};

class AllPlantsRunTest : public level_player::LevelPlayerRun {
protected:
    // The test level's files, served from memory in place of the level's own until the run ends
    // (the engine reads its file table afresh for each run).
    void ServeTestLevel() {
        const std::string fixtures = std::string(VR50_TEST_DIR) + "/fixtures/";
        const std::string number = std::to_string(kLevel);
        Serve(level_, fixtures + "allplants_level.xml", "levels/level" + number + ".xml");
        Serve(map_, fixtures + "allplants_map.xml", "levels/maplevel" + number + ".xml");
        // The level before's designer map without its headphone station, which the gardener
        // cannot reach.
        Serve(mapBefore_, fixtures + "allplants_map4.xml",
              "levels/maplevel" + std::to_string(kLevel - 1) + ".xml");
    }

    static void Serve(std::string& text, const std::string& path, const std::string& name) {
        text = ReadText(path);
        ASSERT_FALSE(text.empty()) << path;
        VR50::AddMemoryFile(name.c_str(), text.data(), uint32_t(text.size()));
    }

    std::string level_, map_, mapBefore_;
};

TEST_F(AllPlantsRunTest, EachPlantKindIsGrownTendedAndDelivered) {
    LevelReplay run;
    run.level = kLevel;
    run.setUp = [this] {
        ServeTestLevel();
        KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", kLevel - 1),
                                   level_player::kBackyardGarden);
    };
    PlantWatch watch;
    std::map<int, int> delivered;
    int colourMatches = 0;
    run.end = [&](const std::shared_ptr<KStage>& stage) {
        // The run ends once the result's frame is drawn.
        const std::string end = level_player::EndWithExpertTime(stage);
        if (!end.empty() && watch.took("end")) {
            for (const auto& kind : kKinds) {
                delivered[kind.first] = stage->getGameData()->getTotalHarvest(kind.first);
            }
            colourMatches = stage->getColourMatches();
            return end;
        }
        return std::string();
    };
    run.shot = [&watch](const std::shared_ptr<KStage>& stage) {
        const std::string name = watch(stage);
        // A colour match's burst plays on the frames' real time while the run moves on ticks, so
        // at this moment it stands at another angle on a busier machine: the garden is compared
        // without it.
        if (name == "allplants_garden") {
            const auto bursts = stage->getChildren()->equal_range(KStage::kColourMatchDepth);
            for (auto it = bursts.first; it != bursts.second; ++it) it->second->setVisible(false);
        }
        return name;
    };
    bool compared = false;
    run.drawn = [&compared](const std::string& name, const d3d9test::Pixels& frame) {
        if (name != "allplants_garden") return;
        compared = true;
        // The garden with its pots and stations, below the HUD's customers and above its bar.
        d3d9test::ExpectMatchesReference(Crop(frame, 0, 200, kWidth, 480), "allplants_garden", 8,
                                         600);
    };
    level_player::LevelPlayer player;
    std::string record;
    const std::string state = Record(
        run,
        [&player](const std::shared_ptr<KStage>& stage, VR50::TVec2* point) {
            if (!player.Step(stage, point)) return false;
            if (std::getenv("VR50_PLAYER_TRACE")) {
                std::printf("%d %s %d,%d\n", stage->getElapsed(), player.what().c_str(),
                            int(point->x), int(point->y));
            }
            return true;
        },
        &record);

    std::printf("%scolour matches %d\n", state.c_str(), colourMatches);
    EXPECT_EQ(state.rfind("won 1\n", 0), 0u) << state;
    EXPECT_TRUE(compared) << "four kinds grew at once";
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(kind.second);
        // A harvest comes only after every request of the plant's script was served.
        EXPECT_GE(delivered[kind.first], kind.first == 5 ? 2 : 1);
        EXPECT_TRUE(watch.saw("ripe " + kind.second));
    }
    // The requests no shipped level makes: music (peach, pear, garlic), clothes (green tea,
    // garlic, lemon), and ice (lemon).
    for (const char* seen : {"headphones peach", "headphones pear", "headphones garlic",
                             "clothes greentea", "clothes garlic", "clothes lemon", "ice lemon"}) {
        EXPECT_TRUE(watch.saw(seen)) << seen;
    }
    EXPECT_GE(colourMatches, 1) << "yellow seeds sown in yellow pots";
}

}  // namespace all_plants_run
