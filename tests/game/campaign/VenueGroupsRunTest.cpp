// The venues' asset groups in the real game (headless): every way into a level ends with the
// level's venue loaded, the venue played before dropped and the venue's music playing. A new
// player takes the backyard's last level from the venue map (the map's loading dialog loads the
// backyard), wins it and goes through its comic into the seaside's first level (the game screen
// loads the seaside itself, dropping the backyard: its scenery's texture is released), loses
// that and tries again (nothing is loaded again), and is then sent straight into the rooftop's
// first level, as a start from the menu is (the seaside dropped in turn). Nothing the game asks
// for on the way is missing from the files (the asset manager logs each miss).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KTextureMap.h"
#include "platform/sound/SoundManager.h"

namespace venue_groups_test {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr unsigned kRunLimitMs = 240000;

// The process's resident memory in kB, once the allocator has handed back what it keeps of freed
// blocks.
long ResidentMemoryKb() {
    (void)malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Catalogue entries by group ("" the general one); a group with none is not listed.
std::map<std::string, int> EntriesByGroup() {
    std::map<std::string, int> count;
    for (const auto& entry : *KGameLibrary::getInstance()->getAssets()) {
        ++count[entry.second->getGroup().c_str()];
    }
    return count;
}

// Entries of the group in such a count.
int Entries(const std::map<std::string, int>& groups, const char* group) {
    const auto found = groups.find(group);
    return found == groups.end() ? 0 : found->second;
}

// What a level start left: its venue groups and whether its music is playing.
struct Arrival {
    int level = 0;
    std::map<std::string, int> groups;
    std::string music;
    bool musicPlaying = false;
    long residentKb = 0;
};

Arrival Arrive(const std::shared_ptr<KStage>& stage) {
    Arrival arrival;
    arrival.level = stage->getCurrentLevel();
    arrival.groups = EntriesByGroup();
    arrival.music = KGameAudio::getInstance()->getBackgroundMusic().c_str();
    const auto music = std::dynamic_pointer_cast<KGameAssetSound>(
        KGameLibrary::getInstance()->getAsset(VR50::str(arrival.music.c_str())));
    if (VR50::TSoundManager* sounds = VR50::TSoundManager::Instance()) {
        for (const auto& sound : sounds->GetInstanceSounds()) {
            if (music && sound && sound == music->getSound()) arrival.musicPlaying = true;
        }
    }
    arrival.residentKb = ResidentMemoryKb();
    return arrival;
}

// The picture of a venue's scenery (its frame map's atlas), while the venue is loaded.
std::string SceneryImage(int venue) {
    const auto map = std::dynamic_pointer_cast<KGameAssetMap>(
        KGameLibrary::getInstance()->getAsset(VR50::str::Format("map/venue%d", venue)));
    return map && map->textureMap ? map->textureMap->getImageName().c_str() : "";
}

// Whether the engine's asset manager holds a live asset of the name.
bool Held(const std::string& name) {
    const VR50::TAssetManager* assets = VR50::TAssetManager::Instance();
    return assets != nullptr && !name.empty() && assets->FindAsset(VR50::str(name.c_str()));
}

class VenueGroupsInGame : public GameRun {};

// The mean of the colour channels below the loading board (0 black, 255 white): the dialog
// dims what stands under it, and a screen with nothing drawn there shows black.
double LevelBelowTheBoard(const d3d9test::Pixels& frame) {
    const d3d9test::Pixels below = Crop(frame, 0, 400, kWidth, kHeight - 400);
    double sum = 0;
    for (const uint32_t c : below.argb) {
        sum += d3d9test::Channel(c, 16) + d3d9test::Channel(c, 8) + d3d9test::Channel(c, 0);
    }
    return below.argb.empty() ? 0.0 : sum / (3.0 * double(below.argb.size()));
}

TEST_F(VenueGroupsInGame, EveryWayIntoALevelLoadsItsVenueAndDropsTheOneBefore) {
    enum Phase {
        kToLevel10,
        kPlay10,
        kShop10,
        kWin10,
        kToLevel11,
        kPlay11,
        kLose11,
        kRetry11,
        kPlay11Again,
        kToLevel21,
        kPlay21,
        kDone
    };
    Phase phase = kToLevel10;
    MenuToLevel toLevel(10, true);
    ShopPass shop;
    level_player::MessageCloser closeMessage;
    std::vector<Arrival> arrivals;
    std::string backyard;
    bool backyardHeld = false, backyardGone = false;
    // The loading dialogs the game screen opens itself (no map under them): the first frame
    // drawn a few frames after each opened, and what it showed below the board.
    int loadingFrom = -1;
    std::vector<double> belowTheBoard;
    const auto lookUnderTheLoading = [&](int n, const std::string& top, const char* shot) {
        if (top != "DialogLoad") return;
        if (loadingFrom < 0) loadingFrom = n;
        if (n != loadingFrom + 10) return;
        const d3d9test::Pixels frame = ReadFrame();
        belowTheBoard.push_back(LevelBelowTheBoard(frame));
        Shoot(shot, frame);
    };
    std::shared_ptr<KStage> left;
    int at = 0;
    const auto play = [&](int n, Phase next) {
        // The intro's "Start!", then play: the venue's music starts with it.
        const std::shared_ptr<KStage> stage = RunningStage();
        if (!stage) return;
        if (at == 0 && PopUpAt("INTRO", kIntroX, kIntroY)) {
            StartFromTheIntro();
            at = n;
            return;
        }
        if (at == 0 || !stage->isPlaying()) return;
        arrivals.push_back(Arrive(stage));
        Shoot("venue_groups_level" + std::to_string(stage->getCurrentLevel()));
        left = stage;
        phase = next;
        at = 0;
    };
    RunGame([&](int n) {
        if (PlayedLongerThan(kRunLimitMs)) return false;
        const std::string top = TopName();
        // The dialog's waits run on its own logic: quicker at five ticks a frame.
        if (top == "DialogLoad") KGameLogic::getDefault()->setSpeed(5.0f);
        // A message over the level (a station unlocked) is read and closed.
        if (closeMessage()) return true;
        switch (phase) {
            case kToLevel10:
                if (toLevel.step(n)) phase = kPlay10;
                return true;
            case kPlay10: {
                const std::shared_ptr<KStage> stage = RunningStage();
                if (!stage) return true;
                if (at == 0 && PopUpAt("INTRO", kIntroX, kIntroY)) {
                    backyard = SceneryImage(1);
                    backyardHeld = Held(backyard);
                    arrivals.push_back(Arrive(stage));
                    StartFromTheIntro();
                    at = n;
                    phase = kShop10;
                }
                return true;
            }
            case kShop10: {
                // The shop between the intro and play, passed with clicks; then the level is won.
                VR50::TVec2 click;
                bool due = false;
                if (shop.next(FindGameMain(), &click, &due)) {
                    if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
                    return true;
                }
                const std::shared_ptr<KStage> stage = RunningStage();
                if (!stage || !stage->isPlaying()) return true;
                stage->transitionWin();
                phase = kWin10;
                at = n;
                return true;
            }
            case kWin10:
                // The win's tally runs on the logic; its Continue leads into the venue's comic.
                KGameLogic::getDefault()->setSpeed(5.0f);
                if (top == "comic" || top == "DialogLoad") {
                    phase = kToLevel11;
                    at = 0;
                    return true;
                }
                if (n > at + 5 && (n - at) % 30 == 0 && PopUpAt("WIN", kDialogX, kDialogY)) {
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                }
                return true;
            case kToLevel11:
                lookUnderTheLoading(n, top, "venue_groups_loading_after_comic");
                if (top != "game" || !RunningStage() || RunningStage()->getCurrentLevel() != 11) {
                    return true;
                }
                left.reset();
                loadingFrom = -1;
                phase = kPlay11;
                return true;
            case kPlay11:
                play(n, kLose11);
                if (phase == kLose11) backyardGone = !Held(backyard);
                return true;
            case kLose11:
                left->getGameData()->advanceClock(1.0e7f);
                phase = kRetry11;
                return true;
            case kRetry11:
                // "Try again" once the card rests; the level comes back from its intro.
                if (PopUpAt("LOSE", kDialogX, kDialogY) && n > at + 30) {
                    PressAct("the loss's Try again", kDialogX + 83, kDialogY + 191,
                             [] { return !PopUpAt("LOSE", kDialogX, kDialogY); });
                    at = n;
                }
                if (RunningStage() && RunningStage() != left) {
                    left.reset();
                    at = 0;
                    phase = kPlay11Again;
                }
                return true;
            case kPlay11Again:
                play(n, kToLevel21);
                if (phase != kToLevel21) return true;
                // Straight into the rooftop's first level, as a start from the menu goes.
                left.reset();
                KGameLogic::getDefault()->setSpeed(1.0f);
                {
                    lua_State* state = game::GameScriptState();
                    EXPECT_EQ(luaL_dostring(state, "gCurrentLevel = 21 doTransition(\"goGame\")"),
                              0);
                }
                return true;
            case kToLevel21:
                lookUnderTheLoading(n, top, "venue_groups_loading_straight_in");
                if (top != "game" || !RunningStage() || RunningStage()->getCurrentLevel() != 21) {
                    return true;
                }
                phase = kPlay21;
                return true;
            case kPlay21:
                play(n, kDone);
                return phase != kDone;
            case kDone:
                return false;
        }
        return false;
    });
    ASSERT_EQ(phase, kDone) << "the run stopped in phase " << int(phase);
    const std::string path = screens_.Path();

    std::printf("catalogue and resident memory at each arrival:\n");
    for (const Arrival& arrival : arrivals) {
        std::printf("  level %d: %ld kB;", arrival.level, arrival.residentKb);
        for (const auto& [group, count] : arrival.groups) {
            std::printf(" %s %d", group.empty() ? "general" : group.c_str(), count);
        }
        std::printf("\n");
    }
    ASSERT_EQ(arrivals.size(), 4u);
    const Arrival& level10 = arrivals[0];
    EXPECT_GT(Entries(level10.groups, "venue1"), 0) << "the map's dialog loaded the backyard";
    EXPECT_EQ(Entries(level10.groups, "venue2"), 0);
    EXPECT_NE(path.find("metamap DialogLoad metamap game"), std::string::npos) << path;

    // Through the comic: the game screen loads the seaside and drops the backyard.
    const Arrival& level11 = arrivals[1];
    EXPECT_NE(path.find("DialogLoad", path.find("comic")), std::string::npos) << path;
    EXPECT_GT(Entries(level11.groups, "venue2"), 0);
    EXPECT_EQ(Entries(level11.groups, "venue1"), 0);
    EXPECT_TRUE(backyardHeld) << "the backyard's scenery was not there in its own level";
    EXPECT_TRUE(backyardGone) << "the backyard's scenery outlived its venue";
    EXPECT_EQ(level11.music, "audio/music/hd_a_venue2");
    EXPECT_TRUE(level11.musicPlaying);

    // Try again: the same venue, nothing loaded again, the music back.
    const Arrival& again = arrivals[2];
    EXPECT_EQ(again.level, 11);
    EXPECT_EQ(again.groups, level11.groups);
    EXPECT_EQ(again.music, "audio/music/hd_a_venue2");
    EXPECT_TRUE(again.musicPlaying);

    // Straight in, as from the menu: the rooftop loaded, the seaside dropped.
    const Arrival& level21 = arrivals[3];
    EXPECT_GT(Entries(level21.groups, "venue3"), 0);
    EXPECT_EQ(Entries(level21.groups, "venue2"), 0);
    EXPECT_EQ(level21.music, "audio/music/hd_a_venue3");
    EXPECT_TRUE(level21.musicPlaying);
    // The map's, the comic's and the straight start's: none for the retry.
    EXPECT_EQ(screens_.Count("DialogLoad"), 3) << path;

    // Both loadings without the map under them dim a picture of their own, not a black screen.
    ASSERT_EQ(belowTheBoard.size(), 2u);
    for (const double level : belowTheBoard) EXPECT_GT(level, 40.0) << "black under the loading";

    // Every picture and sound the game asked for on the way had its file.
    const std::string log = LogText();
    EXPECT_EQ(log.find("Failed to find assetName"), std::string::npos) << log;
}

}  // namespace venue_groups_test
