// The level's results in the running game: with the developer's cheat code on the command line
// the keys W and L end level 1 at once and the result dialog runs its whole counting; a won
// level's results are stored in the player's profile and greet the player on the next start, and
// a kill at any step of their save keeps the win and its score together; without the code the
// keys do nothing.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GameRunSupport.h"
#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelClock.h"
#include "game/sprite/KGameTextSprite.h"
#include "platform/app/GameState.h"
#include "platform/controls/Text.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/online/LdHiscores.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowScript.h"
#include "support/StepKill.h"

namespace {

using namespace game_run;
using namespace VR50;

// The score table's values, read from the dialog's text rows (the rows follow each other in the
// order the table is built: total, time, " sec", level line, colour, chain, customers, tokens).
struct Table {
    bool found = false;
    std::string score;  // empty on a lost level
    std::string time;
    std::string colour;
    std::string chain;
    std::string customers;
    std::string tokens;
};

Table ReadTable(const char* kind) {
    Table table;
    const std::shared_ptr<KEntityDisplay> popUp = PopUp(kind);
    if (!popUp) return table;
    std::vector<std::string> rows;
    for (const auto& child : *popUp->getChildren()) {
        if (auto text = std::dynamic_pointer_cast<KGameTextSprite>(child.second)) {
            rows.push_back(text->getText().c_str());
        }
    }
    size_t sec = 0;
    while (sec < rows.size() && rows[sec] != " sec") ++sec;
    if (sec < 2 || sec + 8 >= rows.size()) return table;
    table.found = true;
    table.time = rows[sec - 1];
    if (std::string(kind) != "LOSE" && sec >= 3) table.score = rows[sec - 3];
    table.colour = rows[sec + 3];
    table.chain = rows[sec + 5];
    table.customers = rows[sec + 7];
    table.tokens = rows[sec + 8];
    return table;
}

int Number(const std::string& text) {
    return text.empty() ? -1 : std::atoi(text.c_str());
}

// The level's clock set so that a quarter of it (a little less) has run: the time left shows 75.
void SetClockToThreeQuartersLeft(KStage& stage) {
    const std::shared_ptr<KGameData> data = stage.getGameData();
    if (!data || !data->getLevelClock()) return;
    const KLevelClock& clock = *data->getLevelClock();
    const int elapsed = clock.getDuration() - clock.getRemaining();
    data->advanceClock(0.245f * float(clock.getDuration()) - float(elapsed));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps every pair the game-state hub is given, in order, and lets it go on to the handlers after
// it.
class StateLog : public TGameStateHandler {
public:
    explicit StateLog(Pairs* log) : log_(log) {}
    bool SetState(const char* key, const char* value) override {
        log_->emplace_back(key, value);
        return false;
    }

private:
    Pairs* log_;
};

// A run that stops counting ends after this much of the game's own time instead of hanging.
constexpr Uint32 kRunLimitMs = 120000;

struct Moment {
    std::string name;
    Table table;
};

// What a start finds of level 1's end in the user folder: the player, the profile's values, the
// garden, and the player's best score on this computer's table (-1 for none).
struct LevelEndFound {
    std::string player;
    std::map<std::string, int> stored;
    std::string garden;
    int localScores = -1;
    int tableScore = -1;
};

class GameResults : public GameRun {
protected:
    // Plays level 1 from the main menu, dismisses its intro and, once the level runs, calls
    // `playing` on each frame (with the running stage, if any) until it answers false. Answers
    // whether the level was reached.
    bool PlayLevelOne(const std::function<bool(int frame, KStage* stage)>& playing,
                      const std::string& line, const std::function<void(int)>& onMenu = nullptr) {
        int phase = 0;
        int at = 0;
        bool reached = false;
        MenuToLevel toLevel;
        // Before the hub exists: the engine hands its handlers to the hub it makes.
        TGameState::AddHandler(std::make_unique<StateLog>(&states_));
        RunGame(
            [&](int n) {
                if (PlayedLongerThan(kRunLimitMs)) return false;
                if (onMenu && phase == 0 && n < 10) onMenu(n);
                if (!toLevel.step(n)) return n < kToLevelFrames;
                if (phase == 0) {
                    if (!PopUpAt("INTRO", 512, 384)) return true;
                    StartFromTheIntro();
                    phase = 1;
                    at = n;
                    return true;
                }
                const std::shared_ptr<KStage> stage = RunningStage();
                if (phase == 1) {
                    if (n < at + 20) return true;
                    if (!stage || !stage->isPlaying()) return false;
                    reached = true;
                    computerId_ = GetSetting(kSettingComputerId, str()).c_str();
                    phase = 2;
                }
                return playing(n, stage.get());
            },
            line);
        return reached;
    }

    // How often the game gave the hub the key, and the value it gave last ("" when never).
    int Writes(const char* key) const {
        int count = 0;
        for (const auto& pair : states_) count += pair.first == key ? 1 : 0;
        return count;
    }
    std::string Last(const char* key) const {
        std::string value;
        for (const auto& pair : states_) {
            if (pair.first == key) value = pair.second;
        }
        return value;
    }
    // The level-exit records the hub was given, each as its values in order.
    std::vector<std::vector<std::string>> ExitRecords() const {
        std::vector<std::vector<std::string>> records;
        bool open = false;
        for (const auto& pair : states_) {
            if (pair == Pairs::value_type("begin-status", "LevelExit")) {
                records.emplace_back();
                open = true;
            } else if (pair == Pairs::value_type("end-status", "LevelExit")) {
                open = false;
            } else if (open) {
                records.back().push_back(pair.first + " " + pair.second);
            }
        }
        return records;
    }
    // What the level end must have given the hub: EndState once with its value, the timers
    // stopped, and when the level goes one exit record of level 1 with the final score.
    void ExpectLevelEndStates(const char* endState, int score) const {
        EXPECT_EQ(Writes("EndState"), 1);
        EXPECT_EQ(Last("EndState"), endState);
        EXPECT_EQ(Last("GameplayTime"), "0");
        EXPECT_EQ(Last("LevelTime"), "0");
        const std::vector<std::vector<std::string>> records = ExitRecords();
        ASSERT_EQ(records.size(), 1u);
        const std::vector<std::string> expected = {"add-value " + computerId_,
                                                   "add-value 1_1",
                                                   "add-timer LevelTime",
                                                   "add-state EndState",
                                                   "add-value " + std::to_string(score),
                                                   "add-state ChainBonus",
                                                   "add-state ColorBonus",
                                                   "add-state PointsLost"};
        EXPECT_EQ(records[0], expected);
    }

    // Plays level 1 in a child, with a player made on the menu, and wins it with the win key:
    // `onWin` runs as the key is first given, `onCard` on each frame once the result card is at
    // its place (the child writes a byte to `ready` then), until the child is killed or `onCard`
    // ends it. Answers the child's id (-1 when there is none).
    pid_t PlayAndWinInAChild(const std::string& code, const char* name, const int ready[2],
                             const std::function<void()>& onWin,
                             const std::function<void()>& onCard) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child != 0) return child;
        ::close(ready[0]);
        bool pressed = false, told = false;
        (void)PlayLevelOne(
            [&](int, KStage* stage) {
                // W, given again while the level has not taken it yet.
                if (stage && !pressed) {
                    onWin();
                    Act(
                        "the win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    pressed = true;
                }
                if (!told && PopUpAt("WIN", kDialogX, kDialogY)) {
                    (void)!::write(ready[1], "w", 1);
                    told = true;
                }
                if (told) onCard();
                return true;
            },
            "--cheat=" + code,
            [name](int n) {
                if (n == 5) KScriptInterface::getInstance()->CreateNewUser(name);
            });
        ::_exit(3);
    }

    // Starts the game again in the same user folder and reads what level 1's end left there.
    LevelEndFound FindLevelEnd() {
        LevelEndFound found;
        RunGame([&](int n) {
            if (n < 5) return true;
            KScriptInterface* settings = KScriptInterface::getInstance();
            found.player = settings->getCurrentUserName().c_str();
            for (const char* key : {"win_level1", "last_level_played", "score_per_level1",
                                    "key_level_score1", "key_global_score", "level_result1",
                                    "tokens_venue", "tokens_venue1", "Customer_sec1"}) {
                found.stored[key] = KGameGlobal::getUserInt(key, -1);
            }
            found.garden = KGameGlobal::getUserString("maplevel1.xml", "").c_str();
            const TLdHiscores* table = settings->getMedalData();
            found.localScores = table->GetNumScores(true);
            for (int i = 0; i < found.localScores; ++i) {
                str name;
                int score = 0;
                if (table->GetScore(true, i, nullptr, &name, nullptr, &score, nullptr) &&
                    name == str(found.player.c_str())) {
                    found.tableScore = std::max(found.tableScore, score);
                }
            }
            return false;
        });
        return found;
    }

    Pairs states_;
    std::string computerId_;  // the machine's, as the exit record names it
};

// The developer's cheat code turns cheat mode on; then W wins level 1 at once. The win dialog
// runs its timeline: the outro label flies off, the remaining time counts with the outro clock,
// the total counts up while the rest counts down, then the token result.
TEST_F(GameResults, CheatKeyWWinsAndTheDialogCountsToTheEnd) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    bool cheatMode = false;
    int phase = 0;
    Uint32 endedAt = 0;
    int highestScore = -1;
    std::vector<Moment> moments;
    d3d9test::Pixels endFrame;
    int stored = -1;
    bool expert = false;
    const bool reached = PlayLevelOne(
        [&](int, KStage* stage) {
            if (!stage) return false;
            switch (phase) {
                case 0:
                    cheatMode = KGameGlobal::isCheatMode();
                    SetClockToThreeQuartersLeft(*stage);
                    Act(
                        "the developer's win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    phase = 1;
                    return true;
                case 1:  // the dialog has slid in: the outro's label flies off
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    moments.push_back({"start", ReadTable("WIN")});
                    Shoot("cheat_win_start", ReadFrame());
                    stored = stage->getGameData() ? stage->getGameData()->getScore() : -1;
                    expert = stage->getGameData() && stage->getGameData()->isBeforeExpertTime();
                    phase = 2;
                    return true;
                case 2: {  // the total halfway up
                    const Table table = ReadTable("WIN");
                    const int score = Number(table.score);
                    highestScore = std::max(highestScore, score);
                    if (score < stored / 3 || score > stored * 2 / 3) return true;
                    moments.push_back({"mid", table});
                    Shoot("cheat_win_mid", ReadFrame());
                    phase = 3;
                    return true;
                }
                case 3: {
                    const Table table = ReadTable("WIN");
                    highestScore = std::max(highestScore, Number(table.score));
                    if (table.score != std::to_string(stored) || table.time != "0") return true;
                    endedAt = PlayedMs();
                    phase = 4;
                    return true;
                }
                default:  // the token result's sparkle has played out
                    if (PlayedMs() < endedAt + 3200) return true;
                    moments.push_back({"end", ReadTable("WIN")});
                    endFrame = ReadFrame();
                    Shoot("cheat_win_end", endFrame);
                    return false;
            }
        },
        "--cheat=" + code);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(cheatMode);
    ASSERT_EQ(moments.size(), 3u) << "the dialog stopped counting";
    EXPECT_GE(stored, 3000) << "level 1's final score is at least 3000";
    EXPECT_LE(stored, 4000);
    EXPECT_EQ(highestScore, stored) << "the total never counts past the final score";
    ExpectLevelEndStates(expert ? "1" : "0", stored);

    const Table& start = moments[0].table;
    ASSERT_TRUE(start.found);
    EXPECT_EQ(start.score, "0");
    EXPECT_EQ(start.time, "0") << "the time waits for the outro";

    const Table& mid = moments[1].table;
    EXPECT_GT(Number(mid.time), 0);
    EXPECT_LT(Number(mid.time), 75) << "the remaining time counts down with the total";

    const Table& end = moments[2].table;
    EXPECT_EQ(end.time, "0");
    EXPECT_EQ(end.chain, "0");
    EXPECT_EQ(end.colour, "0");
    EXPECT_EQ(end.customers.find('/') != std::string::npos, true) << end.customers;

    ASSERT_EQ(endFrame.argb.size(), size_t(kWidth * kHeight));
    // The board below its level line: behind the shade the HUD's goal cards still move, and the
    // expert glints sparkle at random over the level line.
    d3d9test::ExpectMatchesReference(Crop(endFrame, 450, 240, 430, 498), "cheat_win_end", 6, 300);
}

// L loses level 1 at once: the lose dialog counts the remaining time up with the outro clock,
// then shows chain and colour results; no total is counted on a lost level.
TEST_F(GameResults, CheatKeyLLosesAndTheDialogCountsToTheEnd) {
    const std::string code = DeveloperCheatCode();
    ASSERT_FALSE(code.empty());
    bool cheatMode = false;
    int phase = 0;
    Uint32 endedAt = 0;
    std::vector<Moment> moments;
    d3d9test::Pixels endFrame;
    int highestTime = -1;
    int score = -1;
    // What the dialog counts up to: the time left when the level was lost. The clock was set to
    // about 75, but a busy machine's long frame before the key is read runs it on a little.
    int target = -1;
    const bool reached = PlayLevelOne(
        [&](int, KStage* stage) {
            if (!stage) return false;
            switch (phase) {
                case 0:
                    cheatMode = KGameGlobal::isCheatMode();
                    SetClockToThreeQuartersLeft(*stage);
                    Act(
                        "the developer's loss key", [] { PressKey('L'); },
                        [] { return PopUp("LOSE") != nullptr; });
                    phase = 1;
                    return true;
                case 1:
                    if (!PopUpAt("LOSE", kDialogX, kDialogY)) return true;
                    score = stage->getGameData() ? stage->getGameData()->getScore() : -1;
                    target = stage->getGameData()
                                 ? int(100.0f * stage->getGameData()->getTimeLeftFraction())
                                 : -1;
                    moments.push_back({"start", ReadTable("LOSE")});
                    Shoot("cheat_lose_start", ReadFrame());
                    phase = 2;
                    return true;
                case 2: {  // the remaining time halfway up
                    const Table table = ReadTable("LOSE");
                    const int time = Number(table.time);
                    highestTime = std::max(highestTime, time);
                    if (time < 20 || time >= target) return true;
                    moments.push_back({"mid", table});
                    Shoot("cheat_lose_mid", ReadFrame());
                    phase = 3;
                    return true;
                }
                case 3: {
                    const Table table = ReadTable("LOSE");
                    highestTime = std::max(highestTime, Number(table.time));
                    if (Number(table.time) != target) return true;
                    endedAt = PlayedMs();
                    phase = 4;
                    return true;
                }
                default:  // chain and colour results are in
                    highestTime = std::max(highestTime, Number(ReadTable("LOSE").time));
                    if (PlayedMs() < endedAt + 2500) return true;
                    moments.push_back({"end", ReadTable("LOSE")});
                    endFrame = ReadFrame();
                    Shoot("cheat_lose_end", endFrame);
                    return false;
            }
        },
        "--cheat=" + code);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(cheatMode);
    ASSERT_EQ(moments.size(), 3u) << "the dialog stopped counting";
    EXPECT_GE(target, 70) << "the clock was set to three quarters left";
    EXPECT_LE(target, 75);
    EXPECT_EQ(highestTime, target) << "a lost level's time counts up and stays";
    EXPECT_EQ(moments[0].table.time, "0");
    EXPECT_TRUE(moments[0].table.score.empty()) << "no total on a lost level";
    EXPECT_EQ(Number(moments[2].table.time), target);
    ExpectLevelEndStates("2", score);

    ASSERT_EQ(endFrame.argb.size(), size_t(kWidth * kHeight));
    d3d9test::ExpectMatchesReference(Crop(endFrame, 296, 128, 530, 496), "cheat_lose_end", 6, 600);
}

// Without the cheat code the keys W and L (either case) neither win nor lose the level.
TEST_F(GameResults, WithoutCheatModeWAndLDoNothing) {
    bool cheatMode = true;
    int phase = 0;
    int at = 0;
    bool dialog = true;
    bool playing = false;
    int score = -1;
    const bool reached = PlayLevelOne(
        [&](int n, KStage* stage) {
            if (!stage) return false;
            if (phase == 0) {
                cheatMode = KGameGlobal::isCheatMode();
                // Without the developer's mode the keys do nothing: nothing to wait for.
                Act(
                    "the developer's keys",
                    [] {
                        for (char key : {'W', 'L', 'w', 'l'}) PressKey(key);
                    },
                    Taken);
                phase = 1;
                at = n;
                return true;
            }
            if (n < at + 60) return true;
            dialog = PopUp("WIN") || PopUp("LOSE") || PopUp("WIN_BLOCKED_HARD");
            playing = stage->isPlaying() && !stage->isLevelFailed();
            score = stage->getGameData() ? stage->getGameData()->getScore() : -1;
            return false;
        },
        "--cheat=0123456789abcdef");
    ASSERT_TRUE(reached);
    EXPECT_FALSE(cheatMode) << "a wrong code turns nothing on";
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(playing);
    EXPECT_EQ(score, 0);
}

// Calls a global function of the window script that answers one value, as the menu's script does.
double CallMenuFunction(const char* name) {
    lua_State* state = VR50::TWindowManager::Instance()->GetWindowScript()->GetState();
    lua_getglobal(state, name);
    if (lua_pcall(state, 0, 1, 0) != 0) {
        lua_pop(state, 1);
        return -1000;
    }
    const double value =
        lua_isboolean(state, -1) ? (lua_toboolean(state, -1) ? 1.0 : 0.0) : lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

// The game killed (SIGKILL) while level 1's result card is up, a moment after it came and
// when it has shown a while, keeps the level whole: the next start finds the win (the next
// level open) and with it the level's score, result, tokens, harvest counts and garden, and
// the score on this computer's table; nothing is kept only until Continue.
TEST_F(GameResults, AKillOnTheResultCardKeepsTheLevelWhole) {
    const std::string code = DeveloperCheatCode();
    // Each kill a player of her own: the second finds the first one's profile beside hers.
    const std::pair<int, const char*> kills[] = {{30, "Robin"}, {1500, "Sam"}};
    for (const auto& [afterMs, name] : kills) {
        SCOPED_TRACE(afterMs);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // On the card until the kill.
        const pid_t child = PlayAndWinInAChild(
            code, name, ready, [] {}, [] {});
        ASSERT_GE(child, 0);
        ::close(ready[1]);
        char byte = 0;
        const bool onCard = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(onCard) << "the run never showed the result card";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        const LevelEndFound found = FindLevelEnd();
        EXPECT_EQ(found.player, name);
        std::map<std::string, int> stored = found.stored;
        EXPECT_EQ(stored["win_level1"], 1);
        EXPECT_EQ(stored["last_level_played"], 2) << "the next level opens";
        EXPECT_GE(stored["score_per_level1"], 3000);
        EXPECT_EQ(stored["key_level_score1"], stored["score_per_level1"]) << "the best score";
        EXPECT_EQ(stored["key_global_score"], stored["score_per_level1"]);
        EXPECT_GE(stored["level_result1"], 2);
        EXPECT_GE(stored["tokens_venue"], 0);
        EXPECT_GE(stored["tokens_venue1"], 0);
        EXPECT_GE(stored["Customer_sec1"], 0);
        EXPECT_NE(found.garden.find("mapobjects"), std::string::npos) << "the garden as it was won";
        EXPECT_GE(found.localScores, 1) << "the score on this computer's table";
        EXPECT_EQ(found.tableScore, stored["key_global_score"]);
    }
}

// The level's end writes the profile (prefsdb.dat) and the score table (hiscore.dat). The game
// killed as it is about to take each step of those writes in turn, from the win key to the card,
// and started again, has the win and its score in both files or in neither: never the table's
// score without the win, nor the win without its score, results or garden. Each run is the
// game's first start, in a user folder of its own.
TEST_F(GameResults, AKillAtEachStepOfTheLevelsSaveKeepsTheWinWithItsScore) {
    const std::string code = DeveloperCheatCode();
    int steps = -1;  // the save's steps, as the run that is not killed counts them
    int kills = 0;
    int whole = 0;  // runs after which the next start found both or neither
    for (int killAt = 1; steps < 0 && killAt < 200; ++killAt) {
        SCOPED_TRACE("kill at step " + std::to_string(killAt));
        std::error_code ec;
        std::filesystem::remove_all(root_ + "/xdg", ec);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        int counted[2];
        ASSERT_EQ(::pipe(counted), 0);
        const pid_t child = PlayAndWinInAChild(
            code, "Robin", ready,
            [killAt] {
                test::TStepKill::Arm({"prefsdb.dat", "hiscore.dat"}, killAt);
            },
            [&] {
                // Not killed: the save is over once the card is up.
                const int taken = test::TStepKill::Steps();
                (void)!::write(counted[1], &taken, sizeof taken);
                ::_exit(0);
            });
        ASSERT_GE(child, 0);
        ::close(ready[1]);
        ::close(counted[1]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        int taken = -1;
        const bool finished = ::read(counted[0], &taken, sizeof taken) == sizeof taken;
        ::close(ready[0]);
        ::close(counted[0]);
        if (finished) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            steps = taken;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the run ended before its step: status " << status;
            ++kills;
        }

        LevelEndFound found = FindLevelEnd();
        ASSERT_EQ(found.player, "Robin");
        const bool won = found.stored["win_level1"] == 1;
        const bool inTable = found.tableScore > 0;
        EXPECT_EQ(won, inTable) << "the win " << (won ? "kept" : "lost") << ", the table's score "
                                << (inTable ? "kept" : "lost");
        if (won) {
            EXPECT_GE(found.stored["score_per_level1"], 3000);
            EXPECT_EQ(found.stored["key_level_score1"], found.stored["score_per_level1"]);
            EXPECT_GE(found.stored["level_result1"], 2);
            EXPECT_NE(found.garden.find("mapobjects"), std::string::npos);
        } else {
            EXPECT_EQ(found.stored["key_level_score1"], -1) << "a score without its win";
            EXPECT_EQ(found.stored["last_level_played"], -1) << "the next level without the win";
        }
        if (inTable) {
            EXPECT_EQ(found.tableScore, found.stored["key_global_score"]);
        }
        whole += won == inTable && (!won || found.tableScore == found.stored["key_global_score"]);
    }
    ASSERT_GT(steps, 0) << "no run got through the save";
    EXPECT_EQ(kills, steps);
    EXPECT_EQ(whole, kills + 1);
    std::printf(
        "the level's save: %d steps; %d of %d runs (%d kills, one run not killed) kept "
        "the win and its score together\n",
        steps, whole, kills + 1, kills);
}

// Level 1 won from the venue map, Continue on to level 2: the results are in the player's
// profile, and the level that opens is level 2. The game shut down and started again in the same
// user folder greets the player on the menu, whose script functions answer the stored last level
// and venue.
TEST_F(GameResults, AWonLevelIsStoredAndShownOnTheNextStart) {
    const std::string code = DeveloperCheatCode();
    int phase = 0;
    int at = 0;
    std::string topAfter;
    int nextAt = 0;
    double currentLevel = -1;
    std::map<std::string, int> stored;
    const bool reached = PlayLevelOne(
        [&](int n, KStage*) {
            switch (phase) {
                case 0:
                    Act(
                        "the developer's win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    phase = 1;
                    return true;
                case 1:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                    phase = 2;
                    at = n;
                    return true;
                default: {
                    topAfter = game::topModalName().c_str();
                    const std::shared_ptr<KStage> next = RunningStage();
                    const bool nextUp = topAfter == "game" && next && next->getCurrentLevel() != 1;
                    if (!nextUp && n < at + 600) return true;
                    if (nextAt == 0) nextAt = n;
                    if (n < nextAt + 20) return true;
                    currentLevel =
                        VR50::TWindowManager::Instance()->GetWindowScript()->GetGlobalNumber(
                            "gCurrentLevel");
                    for (const char* key :
                         {"win_level1", "score_per_level1", "last_level_played", "gLastPlayed",
                          "key_level_score1", "level_result1", "Customer_sec1"}) {
                        stored[key] = KGameGlobal::getUserInt(key, -1);
                    }
                    return false;
                }
            }
        },
        "--cheat=" + code,
        [](int n) {
            if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
        });
    ASSERT_TRUE(reached);
    EXPECT_EQ(topAfter, "game");
    EXPECT_EQ(currentLevel, 2.0) << "level 2 is the one that opens";
    EXPECT_EQ(stored["win_level1"], 1);
    EXPECT_GE(stored["score_per_level1"], 3000);
    EXPECT_EQ(stored["key_level_score1"], stored["score_per_level1"]);
    EXPECT_EQ(stored["last_level_played"], 2);
    EXPECT_EQ(stored["gLastPlayed"], 2);
    EXPECT_GE(stored["level_result1"], 2);
    EXPECT_GE(stored["Customer_sec1"], 0);

    // The next start, in the same user folder.
    std::string greeting;
    bool welcomeVisible = false;
    double lastPlayed = -1, lastVenue = -1, unlocked = -1;
    int storedScore = -1;
    d3d9test::Pixels menu;
    RunGame([&](int n) {
        if (n < 20) return true;
        VR50::TModalWindow* modal = VR50::TWindowManager::Instance()->GetTopModal();
        if (auto* text = VR50::WindowCast<VR50::TText>(modal->FindChildWindow("welcome", -1))) {
            greeting = text->GetLabel().c_str();
            welcomeVisible = (text->GetFlags() & VR50::kWindowVisible) != 0;
        }
        lastPlayed = CallMenuFunction("getLastPlayed");
        lastVenue = CallMenuFunction("getLastPlayedVenue");
        unlocked = CallMenuFunction("isUnlockedVenue");
        storedScore = KGameGlobal::getUserInt("score_per_level1", -1);
        menu = ReadFrame();
        Shoot("menu_next_start", menu);
        return false;
    });
    EXPECT_TRUE(welcomeVisible);
    EXPECT_EQ(greeting, "Welcome, Robin!");
    EXPECT_EQ(lastPlayed, 2.0);
    EXPECT_EQ(lastVenue, 1.0);
    EXPECT_EQ(unlocked, 0.0) << "the first venue's last level is not won yet";
    EXPECT_EQ(storedScore, stored["score_per_level1"]);
    ASSERT_EQ(menu.argb.size(), size_t(kWidth * kHeight));
    // Between the title's letters and its ribbon there is sky: no cloud half behind "Bloom",
    // which read as a pale box behind the word.
    int white = 0;
    for (unsigned y = 60; y < 118; ++y) {
        for (unsigned x = 250; x < 540; ++x) {
            const uint32_t c = menu.At(x, y);
            white += ((c >> 16) & 0xFF) > 240 && ((c >> 8) & 0xFF) > 240 && (c & 0xFF) > 240;
        }
    }
    EXPECT_EQ(white, 0) << "white pixels behind the title's first word";
    d3d9test::ExpectMatchesReference(menu, "mainmenu", 3, 400);
}

}  // namespace
