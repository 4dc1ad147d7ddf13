// A person plays the campaign in the real game, for the level designer: from a first start (the
// chooser, the venue map) by clicks through every level in order, each with its shop, the way a
// player goes (a won level's Continue leads into the next one, a venue's last through its comic).
// The levels asked for are played by the human model (an ordinary person: about a second to
// react, a late or stray click now and then, not always the most urgent thing first, a hazard's
// warning answered late; seeded by level and mode), the levels between them by the quick model
// of the campaign's records, so each asked level starts with the garden play built. A lost level
// is tried again by the quick model, as a player tries again (the last one is left lost). Hard
// levels are reached as a player reaches them: the normal levels up to the end of the venue of the
// last hard level asked for (which opens the hard modes up to it), then the pause screen's way to
// the main menu, Play, the map's hard mode, and the hard levels from the first in order.
//
// Each asked level leaves its result (won, expert, the share of the clock used, the expert mark,
// the score), a table of them at the end (also written as tab-separated rows to
// VR50_HUMAN_PLAY_TABLE), and with VR50_SCREENSHOT_DIR set its frames: the intro card, the shop,
// the garden at a quarter and at half of the clock, and the result once its tally has run.
// Run only with VR50_HUMAN_PLAY_LEVELS set ("1 2 3 4 12 24 34 45", "4_hard 12_hard"):
// tools/human-play.sh. VR50_HUMAN_PLAY_FROM, a venue's first level, starts the chain there, the
// levels before it given as won on the map: a venue's shop money and garden are its own, so its
// levels play as in the whole chain, in a fraction of the time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/LevelPlayer.h"
#include "platform/app/GameState.h"

namespace {

using namespace game_run;
using level_player::LevelPlayer;
using VR50::TVec2;

// One level of the chain: its number and mode.
struct Step {
    int level = 1;
    bool hard = false;
    bool operator<(const Step& other) const {
        return hard != other.hard ? !hard : level < other.level;
    }
    std::string name() const { return std::to_string(level) + (hard ? "_hard" : ""); }
};

// The asked levels: "12" or "12_hard", separated by spaces or commas. Empty when a word is not
// one of them.
std::set<Step> AskedLevels(const std::string& text) {
    std::set<Step> asked;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::stringstream parts(word);
        std::string part;
        while (std::getline(parts, part, ',')) {
            if (part.empty()) continue;
            Step step;
            const size_t suffix = part.find("_hard");
            step.hard = suffix != std::string::npos;
            const std::string number = part.substr(0, suffix);
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
                (step.hard && suffix + 5 != part.size())) {
                return {};
            }
            step.level = std::stoi(number);
            if (step.level < 1 || step.level > KGameGlobal::kLastLevel) return {};
            asked.insert(step);
        }
    }
    return asked;
}

// What an asked level came to.
struct Played {
    Step step;
    bool won = false;
    bool expert = false;
    int share = 0;       // percent of the clock used
    int expertMark = 0;  // the expert mark, percent of the clock
    int score = 0;
    int tries = 1;  // the tries it took the chain to get past it
};

// Frames a level may take before the run gives up on it, and the way from one screen to the next:
// a stuck run's way out only. A level needs a few hundred slices of ticks, but a frame that only
// waits (a message, a fade on the wall clock) costs next to nothing when nothing on screen
// changes, so the bounds leave room for many of those.
constexpr int kLevelFrameLimit = 200000;
constexpr int kScreenFrameLimit = 100000;
// Tries of a level before the run gives up.
constexpr int kTryLimit = 4;
// The lose dialog's Try again, the map's hard-mode switch and the pause screen's way to the menu.
constexpr int kTryAgainX = kDialogX + 83, kTryAgainY = kDialogY + 191;
constexpr int kHardSwitchX = 150 + 71, kHardSwitchY = 720 + 17;
constexpr int kPauseX = 862, kPauseY = 45;
constexpr int kToMenuX = 512, kToMenuY = 537;
// The result's tally (the time left counted, then the totals) has run this long of the logic's
// time before the card is written and left.
constexpr int kTallyMs = 14000;

class HumanPlay : public ReplayRun {
protected:
    enum Phase { kToFirstLevel, kLevel, kResult, kToHard, kDone };

    // The venue map on top, when it is.
    static KDialogMetaMap* ShownMap() {
        VR50::TModalWindow* modal = VR50::TWindowManager::Instance()->GetTopModal();
        return VR50::WindowCast<KDialogMetaMap>(modal ? modal->FindChildWindow("map", -1)
                                                      : nullptr);
    }

    void PlayChain(const std::set<Step>& asked, int from = 1) {
        int lastNormal = 0, lastHard = 0;
        for (const Step& step : asked) (step.hard ? lastHard : lastNormal) = step.level;
        // A hard level is open once the one before it is won in hard mode, and a venue's hard
        // mode goes on into the next venue's once that venue's last level is won.
        if (lastHard > 0) {
            lastNormal = std::max(lastNormal, std::min((lastHard + 9) / 10 * 10, 50));
        }
        std::vector<Step> chain;
        for (int level = from; level <= lastNormal; ++level) chain.push_back({level, false});
        for (int level = 1; level <= lastHard; ++level) chain.push_back({level, true});

        MenuToLevel toFirst(from, from > 1, "Maren");
        Phase phase = kToFirstLevel;
        size_t at = 0;  // the chain's level being played
        int tries = 0, frames = 0, since = 0, sub = 0;
        bool drawFrame = true;
        std::unique_ptr<LevelPlayer> player;
        std::weak_ptr<KStage> stageOfTry;
        std::set<std::string> shots;
        int shopTicks = 0;
        bool retrying = false;
        bool resultActed = false;  // the result's Continue or Try again given
        bool stallTold = false;
        int endAt = 0;  // the logic's time at the level's end
        Played current;
        const auto quit = [] { VR50::TPlatform::Get()->PostQuit(0); };
        const auto isAsked = [&] { return asked.count(chain[at]) != 0 && tries == 0; };
        // The frame to write at the next draw, once per level and kind.
        const auto shoot = [&](const std::string& kind) {
            if (!shots.insert(kind).second || std::getenv("VR50_SCREENSHOT_DIR") == nullptr) {
                return false;
            }
            shotDue_ = "level" + chain[at].name() + "_" + kind;
            return true;
        };
        const auto startTry = [&](const std::shared_ptr<KStage>& stage) {
            stageOfTry = stage;
            shots.clear();
            shopTicks = 0;
            const Step& step = chain[at];
            if (isAsked()) {
                player = std::make_unique<LevelPlayer>(
                    LevelPlayer::Pace::kPerson, uint32_t(step.level * 2 + (step.hard ? 1 : 0)));
            } else {
                player = std::make_unique<LevelPlayer>(true);
            }
            since = frames;
        };
        game_.update = [&](float elapsed) {
            game::onAppUpdate(elapsed);
            ++frames;
            // A route's act is given again until the game answers it, before the step looks.
            CountPlayed();
            if (!route_.Frame(PlayedMs())) {
                if (!stallTold) ADD_FAILURE() << "the route stalled: " << route_.Report();
                stallTold = true;
                return quit();
            }
            const std::string top = TopName();
            const int limit = phase == kLevel ? kLevelFrameLimit : kScreenFrameLimit;
            if (phase != kDone && phase != kToFirstLevel && frames > since + limit) {
                ADD_FAILURE() << "the run stopped making progress at level " << chain[at].name()
                              << " (screen " << top << ", phase " << phase << "." << sub << ")";
                return quit();
            }
            switch (phase) {
                case kToFirstLevel:
                    drawFrame = true;
                    if (frames > kToLevelFrames + kIntroFrames) {
                        ADD_FAILURE() << "the first level never came";
                        return quit();
                    }
                    if (toFirst.step(frames)) {
                        phase = kLevel;
                        since = frames;
                    }
                    return;
                case kLevel: {
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if ((top != "game" && top != "ok") || !stage ||
                        stage->getCurrentLevel() != chain[at].level) {
                        return;
                    }
                    if (stage != stageOfTry.lock()) startTry(stage);
                    drawFrame = false;
                    if (!shotDue_.empty()) return;
                    playSlice(stage, *player, [&] {
                        if (isAsked() && IntroAtRest() && shoot("1_intro")) return true;
                        VR50::TGameState* state = VR50::TGameState::Instance();
                        const bool shop = state != nullptr &&
                                          state->GetState("UpgradeTime") == "1" && !IntroAtRest();
                        // The shop as it opens: a pass with nothing to place leaves it within a
                        // few dozen ticks.
                        if (shop && ++shopTicks == 5 && isAsked() && shoot("2_shop")) return true;
                        if (!stage->isPlaying() || !isAsked()) return false;
                        if (shots.insert("garden").second) {
                            std::printf("level %s garden at start:%s\n", chain[at].name().c_str(),
                                        level_player::GardenAtStart(stage).c_str());
                        }
                        const float left = stage->getGameData()->getTimeLeftFraction();
                        if (left <= 0.75f && shoot("3_quarter")) return true;
                        return left <= 0.5f && shoot("4_half");
                    });
                    if (!level_player::EndShown()) return;
                    current = Played();
                    readEnd(stage, &current);
                    current.step = chain[at];
                    std::printf(
                        "level %s (%s%s): %s, expert %s, %d%% of the clock (mark %d%%), "
                        "score %d\n",
                        chain[at].name().c_str(), isAsked() ? "human model" : "quick model",
                        tries > 0 ? ", tried again" : "", current.won ? "won" : "lost",
                        current.expert ? "yes" : "no", current.share, current.expertMark,
                        current.score);
                    std::fflush(stdout);
                    if (isAsked()) played_.push_back(current);
                    endAt = KGameLogic::getDefault()->getLogicTime();
                    resultActed = false;
                    phase = kResult;
                    since = frames;
                    return;
                }
                case kResult: {
                    drawFrame = true;
                    // The card's tally runs on the logic: quicker at five ticks a frame.
                    KGameLogic::getDefault()->setSpeed(5.0f);
                    // An asked level's result is written once its tally has run.
                    if (isAsked() && !shots.count("5_result")) {
                        if (KGameLogic::getDefault()->getLogicTime() < endAt + kTallyMs) return;
                        if (shoot("5_result")) return;
                        shots.insert("5_result");
                    }
                    if (frames < since + 5 || !shotDue_.empty()) return;
                    if (current.won) {
                        if (!resultActed) {
                            resultActed = true;
                            PressAct("the result's Continue", kContinueX, kContinueY,
                                     [] { return !level_player::EndShown(); });
                        }
                        return nextArrived(chain, at, tries, phase, sub, since, frames);
                    }
                    // The chain's last level lost: there is nothing after it to get to.
                    if (at + 1 == chain.size()) {
                        phase = kDone;
                        return quit();
                    }
                    if (!retrying) {
                        retrying = true;
                        if (++tries >= kTryLimit) {
                            ADD_FAILURE()
                                << "level " << chain[at].name() << " lost " << tries << " times";
                            return quit();
                        }
                        if (!played_.empty() && played_.back().step.name() == chain[at].name()) {
                            played_.back().tries = tries + 1;
                        }
                    }
                    if (!resultActed) {
                        resultActed = true;
                        PressAct("the result's Try again", kTryAgainX, kTryAgainY,
                                 [] { return !level_player::EndShown(); });
                    }
                    // Try again builds the level anew.
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (top == "game" && stage && stage != stageOfTry.lock() && !route_.Waiting()) {
                        retrying = false;
                        phase = kLevel;
                        since = frames;
                    }
                    return;
                }
                case kToHard:
                    drawFrame = true;
                    toHard(chain, at, phase, sub, since, frames);
                    return;
                case kDone:
                    return;
            }
        };
        game_.draw = [&] {
            if (!drawFrame && shotDue_.empty()) return;
            game::onAppDraw();
            if (!shotDue_.empty()) Shoot(shotDue_);
            shotDue_.clear();
        };
        KGameGlobal::getInstance()->replay = false;
        StartPlayedClock();
        route_ = Route();
        EXPECT_EQ(Run(""), 0);
        EXPECT_EQ(phase, kDone) << "the run ended at level " << chain[at].name();
    }

    // After a won level's Continue: the next level of the chain come (or, between the normal and
    // the hard levels, the way to the map begun). A lost level's Try again comes back as a new
    // stage of the same level, which kLevel takes.
    void nextArrived(const std::vector<Step>& chain, size_t& at, int& tries, Phase& phase, int& sub,
                     int& since, int frames) {
        const std::shared_ptr<KStage> stage = RunningStage();
        const bool last = at + 1 == chain.size();
        if (TopName() == "mainmenu" && (last || chain[at + 1].hard != chain[at].hard)) {
            // The game's last level leads to the main menu.
        } else if (TopName() != "game" || !stage || stage->getCurrentLevel() == chain[at].level) {
            return;
        }
        if (last) {
            phase = kDone;
            return VR50::TPlatform::Get()->PostQuit(0);
        }
        const bool toHard = chain[at + 1].hard != chain[at].hard;
        ++at;
        tries = 0;
        since = frames;
        if (toHard) {
            phase = kToHard;
            sub = TopName() == "mainmenu" ? 2 : 0;
        } else {
            phase = kLevel;
        }
    }

    // From the next normal level's intro to the first hard level, as a player goes: the pause
    // screen's way to the main menu, Play, the map's hard mode and its Play (the map selects the
    // first hard level).
    void toHard(const std::vector<Step>& chain, size_t at, Phase& phase, int& sub, int& since,
                int frames) {
        const std::string top = TopName();
        const int waited = frames - since;
        const auto next = [&](int to) {
            sub = to;
            since = frames;
        };
        if (top != lastTop_ || sub != lastSub_) {
            std::printf("  to the hard levels: step %d on screen %s\n", sub, top.c_str());
            lastTop_ = top;
            lastSub_ = sub;
        }
        // Each act waits for its answer before the way goes on.
        if (route_.Waiting()) return;
        switch (sub) {
            case 0:
                KGameLogic::getDefault()->setSpeed(5.0f);
                if (top == "game" && IntroAtRest() && waited > 20) {
                    Act("Pause, or the intro's Start! that holds it back", PauseOrStartAct,
                        TopIs("pausemenu"));
                    next(1);
                }
                return;
            case 1:
                if (top == "pausemenu" && waited > 10) {
                    PressAct("the pause menu's Main Menu", kToMenuX, kToMenuY, TopIs("mainmenu"));
                    next(2);
                }
                return;
            case 2:
                if (top == "mainmenu" && waited > 30) {
                    PressAct("the main menu's Play", kPlayX, kPlayY,
                             [] { return TopName() != "mainmenu"; });
                    next(3);
                }
                return;
            case 3:
                if (top == "chooseplayer" && waited > 10) {
                    PressAct("the chooser's OK", MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY,
                             [] { return TopName() != "chooseplayer"; });
                    since = frames;
                } else if (top == "metamap" && waited > 30) {
                    // The map opens on the venue the player goes on to, whose hard mode is still
                    // shut: the hard levels' venue is chosen by its sign first.
                    const int venue = (chain[at].level - 1) / 10 + 1;
                    KDialogMetaMap* map = ShownMap();
                    if (!map) return;
                    if (map->getVenue() != venue) {
                        const std::shared_ptr<KGameSprite> sign = map->getVenueSprite(venue);
                        if (!sign) return;
                        const TVec2 middle = sign->getWorldPosition();
                        PressAct("the hard levels' venue sign", int(middle.x), int(middle.y),
                                 [venue] { return ShownMap() && ShownMap()->getVenue() == venue; });
                        since = frames;
                        return;
                    }
                    PressAct("the map's hard mode", kHardSwitchX, kHardSwitchY,
                             [] { return KDialogMetaMap::selectedDifficulty() == 1; });
                    next(4);
                }
                return;
            case 4:
                // The switch opens the map again in hard mode.
                if (top == "DialogLoad" || top == "game") return next(5);
                if (top != "metamap" || waited < 30) return;
                if (KDialogMetaMap::scriptNumber("gCurrentLevel") != chain[at].level) {
                    ADD_FAILURE() << "the map's hard mode selects level "
                                  << KDialogMetaMap::scriptNumber("gCurrentLevel");
                    phase = kDone;
                    return VR50::TPlatform::Get()->PostQuit(0);
                }
                Shoot("map_hard_mode");
                PressAct("the map's Play", MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY,
                         [] { return TopName() != "metamap"; });
                next(5);
                return;
            case 5:
                // The loading dialog over the map, the map again while the game screen fades in,
                // then the level.
                if (top == "DialogLoad") KGameLogic::getDefault()->setSpeed(5.0f);
                if (top == "game" && RunningStage()) {
                    phase = kLevel;
                    since = frames;
                }
                return;
        }
    }

    // The way to the pause menu the level offers now, chosen afresh at each try: the intro's
    // Start! while the intro holds the pause button back, else Pause.
    static void PauseOrStartAct() {
        if (IntroAtRest()) return Click(kIntroStartX, kIntroStartY);
        Click(kPauseX, kPauseY);
    }

    // Up to one slice of the level's logic, the player's clicks between the ticks; stops at the
    // level's end, a message's wait or a frame to write (`shot` answers true when one is due).
    void playSlice(const std::shared_ptr<KStage>& stage, LevelPlayer& player,
                   const std::function<bool()>& shot) {
        const auto stop = [&] {
            if (level_player::EndShown() || player.AnswerMessage()) return true;
            return shot();
        };
        RunLogicSlice(
            stop, [&](TVec2* point) { return player.Step(stage, point); }, ticks_);
    }

    static void readEnd(const std::shared_ptr<KStage>& stage, Played* played) {
        const auto data = stage->getGameData();
        played->won = stage->isLevelWon();
        played->expert = data->isBeforeExpertTime();
        played->share = 100 - int(data->getTimeLeftFraction() * 100.0f);
        played->expertMark = int(data->getExpertTimePercent());
        played->score = LevelEnd::read(stage).score;
    }

    // The table of the asked levels, printed and written to VR50_HUMAN_PLAY_TABLE when it is set.
    void Report() const {
        std::printf("\nlevel     won  expert  clock used  expert mark  score  tries\n");
        for (const Played& p : played_) {
            std::printf("%-9s %-4s %-7s %9d%% %11d%% %6d  %5d\n", p.step.name().c_str(),
                        p.won ? "yes" : "no", p.expert ? "yes" : "no", p.share, p.expertMark,
                        p.score, p.tries);
        }
        const char* path = std::getenv("VR50_HUMAN_PLAY_TABLE");
        if (path == nullptr || *path == '\0') return;
        std::ofstream table(path, std::ios::app);
        for (const Played& p : played_) {
            table << p.step.level << "\t" << (p.step.hard ? "hard" : "normal") << "\t"
                  << (p.won ? "won" : "lost") << "\t" << (p.expert ? "expert" : "-") << "\t"
                  << p.share << "\t" << p.expertMark << "\t" << p.score << "\t" << p.tries << "\n";
        }
    }

    std::vector<Played> played_;
    std::string shotDue_;
    std::string lastTop_;
    int lastSub_ = -1;
    int ticks_ = 0;
};

// The asked levels in the real game from a first start; skipped unless VR50_HUMAN_PLAY_LEVELS
// names them.
TEST_F(HumanPlay, AskedLevelsFromTheFirstStart) {
    const char* levels = std::getenv("VR50_HUMAN_PLAY_LEVELS");
    if (levels == nullptr || *levels == '\0') {
        GTEST_SKIP() << "set VR50_HUMAN_PLAY_LEVELS (tools/human-play.sh)";
    }
    const std::set<Step> asked = AskedLevels(levels);
    ASSERT_FALSE(asked.empty()) << "VR50_HUMAN_PLAY_LEVELS: levels 1 to 50, \"12\" or \"12_hard\"";
    const char* fromText = std::getenv("VR50_HUMAN_PLAY_FROM");
    const int from = fromText != nullptr && *fromText != '\0' ? std::atoi(fromText) : 1;
    ASSERT_TRUE(from >= 1 && from <= KGameGlobal::kLastLevel && from % 10 == 1)
        << "VR50_HUMAN_PLAY_FROM: a venue's first level (1, 11, 21, 31, 41)";
    for (const Step& step : asked) {
        ASSERT_TRUE(from == 1 || (!step.hard && step.level >= from))
            << "VR50_HUMAN_PLAY_FROM: the normal levels from it only";
    }
    PlayChain(asked, from);
    Report();
    std::set<std::string> reached;
    for (const Played& p : played_) reached.insert(p.step.name());
    for (const Step& step : asked) {
        EXPECT_EQ(reached.count(step.name()), 1u) << "level " << step.name() << " never played";
    }
}

}  // namespace
