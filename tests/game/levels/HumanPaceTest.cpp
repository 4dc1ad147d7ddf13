// The level player at a person's pace: one click at a time, each a reaction time after the
// gardener has done and walked all she was sent to do; the quick person reacts in 0.6 s, the
// ordinary one in about a second and slips now and then (seeded). The pacing rules are checked on
// a short stretch of level 5; the whole campaign at both paces is a tool for the level designer
// (tools/campaign-curve.sh), run only with VR50_HUMAN_PACE_DIR and VR50_HUMAN_PACE_LEVEL set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "core/files/XmlParse.h"
#include "game/core/KGameLogic.h"
#include "game/gardener/KActionsQueue.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/stage/KStage.h"

namespace human_pace {

using level_player::LevelCase;
using level_player::LevelPlayer;
using VR50::TVec2;

class HumanPace : public level_player::LevelPlayerRun {
protected:
    // A click in the garden and how long before it the gardener had stood idle (ticks), and
    // whether she was idle at the click.
    struct GardenClick {
        std::string what;
        int idleTicks = 0;
        bool idle = false;
    };

    // Plays level 5 live at `pace` for `playMs` of play and answers its garden clicks.
    std::vector<GardenClick> PlayAWhile(LevelPlayer::Pace pace, int playMs, uint32_t seed = 1) {
        const LevelCase c = level_player::LevelCases(5, 5).front();
        game_run::LevelReplay replay;
        replay.level = c.level;
        replay.hard = c.hard;
        replay.setUp = [c] { level_player::BringGarden(c); };
        replay.end = [playMs](const std::shared_ptr<KStage>& stage) {
            return stage->isPlaying() && stage->getElapsed() > playMs ? std::string("stop")
                                                                      : std::string();
        };
        LevelPlayer player(pace, seed);
        std::vector<GardenClick> clicks;
        int idleSince = -1, tick = 0;
        std::string record;
        Record(
            replay,
            [&](const std::shared_ptr<KStage>& stage, TVec2* point) {
                ++tick;
                const auto maren = game_run::Gardener(stage);
                const bool idle =
                    stage->isPlaying() && maren && maren->getActionState() == KPlayerMaren::kIdle &&
                    (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
                if (!idle) idleSince = -1;
                if (idle && idleSince < 0) idleSince = tick;
                if (!player.Step(stage, point)) return false;
                if (stage->isPlaying() && player.what() != "shop" && player.what() != "start") {
                    clicks.push_back({player.what(), idle ? tick - idleSince : 0, idle});
                }
                return true;
            },
            &record);
        return clicks;
    }
};

// Every garden click of the human-paced player comes while the gardener stands idle, at least a
// reaction time after she stopped; the quick player, checked the same way, clicks sooner, so the
// check sees the difference.
TEST_F(HumanPace, EachGardenClickWaitsForTheGardenerAndAReactionTime) {
    const std::vector<GardenClick> human = PlayAWhile(LevelPlayer::Pace::kHuman, 30000);
    ASSERT_GE(human.size(), 5u) << "the player plays";
    for (const GardenClick& click : human) {
        SCOPED_TRACE(click.what);
        EXPECT_TRUE(click.idle);
        EXPECT_GE(click.idleTicks, LevelPlayer::kReactionTicks);
    }
    const std::vector<GardenClick> quick = PlayAWhile(LevelPlayer::Pace::kQuick, 30000);
    ASSERT_FALSE(quick.empty());
    int sooner = 0;
    for (const GardenClick& click : quick) sooner += click.idleTicks < LevelPlayer::kReactionTicks;
    EXPECT_GT(sooner, 0) << "the quick player clicks as soon as the gardener stands idle";
    EXPECT_GT(quick.size(), human.size()) << "in the same play, the quick player clicks more";
}

// The ordinary person waits about a second after the gardener stops, never less than her
// quickest reaction, so she clicks less than the quick person in the same play; her slips and
// choices follow the seed: the same seed plays the same clicks, another seed others.
TEST_F(HumanPace, TheOrdinaryPersonIsSlowerAndFollowsHerSeed) {
    const std::vector<GardenClick> person = PlayAWhile(LevelPlayer::Pace::kPerson, 30000, 7);
    ASSERT_GE(person.size(), 5u) << "the player plays";
    std::vector<int> waits;
    for (const GardenClick& click : person) {
        SCOPED_TRACE(click.what);
        EXPECT_TRUE(click.idle);
        EXPECT_GE(click.idleTicks, LevelPlayer::Ticks(LevelPlayer::kPersonReactionMs));
        waits.push_back(click.idleTicks);
    }
    std::sort(waits.begin(), waits.end());
    EXPECT_GT(waits[waits.size() / 2], LevelPlayer::kReactionTicks)
        << "her median wait is longer than the quick person's reaction";
    const std::vector<GardenClick> quick = PlayAWhile(LevelPlayer::Pace::kHuman, 30000);
    EXPECT_GT(quick.size(), person.size());

    const auto same = [](const std::vector<GardenClick>& a, const std::vector<GardenClick>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i].what != b[i].what || a[i].idleTicks != b[i].idleTicks) return false;
        }
        return true;
    };
    EXPECT_TRUE(same(person, PlayAWhile(LevelPlayer::Pace::kPerson, 30000, 7)));
    EXPECT_FALSE(same(person, PlayAWhile(LevelPlayer::Pace::kPerson, 30000, 8)));
}

// ---- the campaign at a person's pace (a tool, not a check) ----

// Plays one level live at a person's pace: VR50_HUMAN_PACE_LEVEL names it as the level table
// does ("27", "27_hard"), VR50_HUMAN_PACE_MODEL the player ("quick", the quick person, by
// default; "person", the ordinary one). Writes under VR50_HUMAN_PACE_DIR its record
// ("level<N>[_hard][_person].txt"), its end state ("..._end.txt") and one line of the campaign's
// summary ("..._summary.tsv", the columns of kSummaryHeader). A lost level is a finding for the
// designer, not a failure. One level a process: the tool runs levels side by side, and CI holds one
// skipped test.
class HumanPaceRun : public level_player::LevelPlayerRun {
protected:
    // The goal and expert points the level file sets (the game plays to its customers, not to
    // those points), 0 where it sets none.
    static std::pair<int, int> GoalPoints(const LevelCase& c) {
        const std::string text = game_run::ReadText(std::string(BLOOMRALLY_ASSETS_DIR) +
                                                    "/levels/level" + c.name() + ".xml");
        TiXmlDocument document;
        if (!VR50::ParseXml(document, text, "level file")) return {0, 0};
        const auto number = [&](const char* name) {
            const TiXmlElement* element = document.RootElement()->FirstChildElement(name);
            return element && element->GetText() ? std::atoi(element->GetText()) : 0;
        };
        return {number("goal"), number("expert")};
    }
};

// FNV-1a, 64 bits, of the level file's bytes followed by those of the files it includes (the
// plant definitions, the venue's tuning), as 16 hex digits: the campaign tool
// (tools/content/campaigncurve) finds with it the runs a level's change has made stale.
std::string LevelDigest(const LevelCase& c) {
    const std::string folder = std::string(BLOOMRALLY_ASSETS_DIR) + "/levels/";
    const std::string text = game_run::ReadText(folder + "level" + c.name() + ".xml");
    uint64_t hash = 14695981039346656037ull;
    const auto add = [&hash](const std::string& bytes) {
        for (const char ch : bytes) hash = (hash ^ uint8_t(ch)) * 1099511628211ull;
    };
    add(text);
    for (size_t at = text.find("<file>"); at != std::string::npos;
         at = text.find("<file>", at + 1)) {
        const size_t end = text.find("</file>", at);
        if (end == std::string::npos) break;
        add(game_run::ReadText(folder + text.substr(at + 6, end - at - 6) + ".xml"));
    }
    char digest[17];
    std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(hash));
    return digest;
}

constexpr const char* kSummaryHeader =
    "level\tmode\tmodel\twon\texpert\tclock_s\tclock_used_s\tclock_used_pct\tplay_s\tscore\tgoal\t"
    "expert_points\texpert_pct\tclicks\tlevel_digest";

TEST_F(HumanPaceRun, PlaysTheLevel) {
    const char* dir = std::getenv("VR50_HUMAN_PACE_DIR");
    const char* name = std::getenv("VR50_HUMAN_PACE_LEVEL");
    if (dir == nullptr || name == nullptr) {
        GTEST_SKIP() << "plays a level at a person's pace with VR50_HUMAN_PACE_DIR and "
                        "VR50_HUMAN_PACE_LEVEL set (tools/campaign-curve.sh)";
    }
    const LevelCase* found = nullptr;
    for (const LevelCase& row : level_player::kLevelCases) {
        if (row.name() == name) found = &row;
    }
    ASSERT_TRUE(found) << "no level " << name << " in the level table";
    const LevelCase c = *found;
    const char* model = std::getenv("VR50_HUMAN_PACE_MODEL");
    const bool person = model != nullptr && std::string(model) == "person";
    ASSERT_TRUE(model == nullptr || person || std::string(model) == "quick") << model;
    const LiveRun run = PlayLive(c, level_player::EndWithExpertTime,
                                 person ? LevelPlayer::Pace::kPerson : LevelPlayer::Pace::kHuman);
    std::printf("level %s, %s model: %s%sclicks:%s\n", c.name().c_str(),
                person ? "person" : "quick", run.state.c_str(), run.clock.c_str(),
                run.clicks.c_str());
    ASSERT_FALSE(run.state.empty()) << "the level never ended";
    std::filesystem::create_directories(dir);
    const std::string base = std::string(dir) + "/level" + c.name() + (person ? "_person" : "");
    std::ofstream(base + ".txt", std::ios::binary) << run.record;
    std::ofstream(base + "_end.txt", std::ios::binary) << run.state;
    const auto [goal, expertGoal] = GoalPoints(c);
    char line[512];
    std::snprintf(line, sizeof(line),
                  "%d\t%s\t%s\t%d\t%d\t%.1f\t%.1f\t%.1f\t%.1f\t%d\t%d\t%d\t%d\t%s\t%s\n", c.level,
                  c.hard ? "hard" : "normal", person ? "person" : "quick", run.won, run.expert,
                  run.clockMs / 1000.0, run.clockUsedMs / 1000.0,
                  run.clockMs > 0 ? run.clockUsedMs * 100.0 / run.clockMs : 0.0,
                  run.playMs / 1000.0, run.score, goal, expertGoal, run.expertPercent,
                  run.clicks.empty() ? "" : run.clicks.c_str() + 1, LevelDigest(c).c_str());
    std::ofstream(base + "_summary.tsv", std::ios::binary) << kSummaryHeader << "\n" << line;
}

}  // namespace human_pace
