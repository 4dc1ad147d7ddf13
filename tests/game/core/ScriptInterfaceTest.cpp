// The script settings interface as the option, profile and medal screens use it: profiles made
// and deleted from Lua, the flash volume file, medals of finished games, and, inside a running
// engine, mute through the game-state hub with the sound levels and the string table.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProfileFixture.h"
#include "TestFiles.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/online/LdHiscores.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/Window.h"
#include "platform/window/WindowManager.h"
#include "support/HeapInUse.h"

namespace {

class ScriptInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = game_test::MakeTempDir("settings");
        game_test::UseProfileFolder(dir_);
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        game::SetGameScriptState(state_);
        KScriptInterface::Hooks hooks;
        hooks.loadCursors = [this] { cursor_.push_back("load"); };
        hooks.resetCursors = [this] { cursor_.push_back("reset"); };
        hooks.updateCursor = [this] { cursor_.push_back("update"); };
        KScriptInterface::setHooks(hooks);
        si_ = KScriptInterface::create();
        cursor_.clear();
    }
    void TearDown() override {
        KScriptInterface::destroy();
        KScriptInterface::setHooks({});
        KGameGlobal::releaseInstance();
        game::SetGameScriptState(nullptr);
        lua_close(state_);
        (void)std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Runs Lua and answers the value of expr afterwards as text ("nil" for nil).
    std::string Lua(const std::string& chunk, const std::string& expr = "nil") {
        const std::string code = chunk + "\nreturn tostring(" + expr + ")";
        if (luaL_dostring(state_, code.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(state_, -1);
            lua_settop(state_, 0);
            return "<error>";
        }
        const std::string out = lua_tostring(state_, -1);
        lua_settop(state_, 0);
        return out;
    }

    VR50::TPrefsDB& Prefs() { return *si_->getPrefs(); }

    std::string dir_;
    lua_State* state_ = nullptr;
    KScriptInterface* si_ = nullptr;
    std::vector<std::string> cursor_;
};

// A stored current-profile index that names no profile is dropped when the store opens: the
// first profile write used to add empty profiles one by one up to it (358 MB after a minute
// for 2,000,000,000). And the store never holds more than the chooser's five profiles.
TEST_F(ScriptInterfaceTest, StoredProfileIndexIsCheckedAndProfilesStayFive) {
    for (const int stored : {2000000000, 1}) {
        SCOPED_TRACE(stored);
        Prefs().SetCurrentUser(stored);
        KScriptInterface::destroy();
        si_ = KScriptInterface::create();
        EXPECT_EQ(si_->getCurrentUser(), -1);
        KGameGlobal::setUserInt("tokens", 3);
        EXPECT_EQ(Prefs().GetNumUsers(), 0);
    }
    for (int i = 0; i < 7; ++i) Lua("CreateNewUser('P" + std::to_string(i) + "')");
    EXPECT_EQ(Lua("", "GetNumUsers()"), "5");
    EXPECT_EQ(si_->getCurrentUserName(), "P4") << "a refused profile leaves the current one";
}

TEST_F(ScriptInterfaceTest, ProfilesMadeAndDeletedFromLua) {
    EXPECT_EQ(Lua("", "GetNumUsers()"), "0");
    EXPECT_EQ(si_->getCurrentUser(), -1);

    // The first profile takes the defaults and becomes current.
    EXPECT_EQ(Lua("CreateNewUser('Maren')", "GetNumUsers()"), "1");
    EXPECT_EQ(si_->getCurrentUser(), 0);
    const std::pair<const char*, const char*> defaults[] = {
        {"soundlevel", "750"}, {"musiclevel", "750"}, {"soundoff", "0"}, {"setSystemCursor", "0"}};
    for (const auto& [key, value] : defaults) {
        SCOPED_TRACE(key);
        EXPECT_STREQ(Prefs().GetValue(key, "missing", 0).c_str(), value);
    }
    EXPECT_EQ(cursor_, (std::vector<std::string>{"load", "update", "load", "update"}));

    // A second profile copies the current one's sound settings; a name is a value, not code.
    Prefs().SetInt("soundlevel", 300, 0, true);
    Prefs().SetInt("soundoff", 1, 0, true);
    const std::string odd = "Jo \"the\" ]] '); os.exit() --";
    lua_pushlstring(state_, odd.data(), odd.size());
    lua_setglobal(state_, "oddName");
    EXPECT_EQ(Lua("CreateNewUser(oddName)", "GetNumUsers()"), "2");
    EXPECT_EQ(si_->getCurrentUser(), 1);
    EXPECT_EQ(std::string(si_->getCurrentUserName().c_str()), odd);
    EXPECT_EQ(Prefs().GetInt("soundlevel", 0, 1), 300);
    EXPECT_EQ(Prefs().GetInt("musiclevel", 0, 1), 750);
    EXPECT_EQ(Prefs().GetInt("soundoff", 0, 1), 1);

    EXPECT_EQ(Lua("", "IsNameInUse('Maren')"), "true");
    EXPECT_EQ(Lua("", "IsNameInUse('maren')"), "false") << "names differ in letter case";
    EXPECT_EQ(Lua("", "IsNameInUse(oddName)"), "true");

    // Renaming touches only the current profile.
    Lua("ChangeCurrentUserName('Jo')");
    EXPECT_STREQ(si_->getUserName(1).c_str(), "Jo");
    EXPECT_STREQ(si_->getUserName(0).c_str(), "Maren");

    // Deleting profile 0 of two leaves the other one, now number 0, current.
    cursor_.clear();
    EXPECT_EQ(Lua("DeleteUser(0)", "GetNumUsers()"), "1");
    EXPECT_EQ(si_->getCurrentUser(), 0);
    EXPECT_STREQ(si_->getCurrentUserName().c_str(), "Jo");
    EXPECT_EQ(cursor_, (std::vector<std::string>{"load", "update"}));

    // A number that names no profile changes nothing.
    EXPECT_EQ(Lua("DeleteUser(4) DeleteUser(-1) SetCurrentUser(3)", "GetNumUsers()"), "1");
    EXPECT_EQ(si_->getCurrentUser(), 0);

    // The last profile goes: no current profile, and the cursor is still chosen again.
    cursor_.clear();
    EXPECT_EQ(Lua("DeleteUser(0)", "GetNumUsers()"), "0");
    EXPECT_EQ(si_->getCurrentUser(), -1);
    EXPECT_EQ(cursor_.size(), 2u);
    EXPECT_EQ(cursor_.back(), "update");

    // After destroy the globals do nothing and answer nil.
    KScriptInterface::destroy();
    EXPECT_EQ(Lua("", "GetNumUsers()"), "nil");
    EXPECT_EQ(Lua("CreateNewUser('Late')", "CheatsEnabled()"), "nil");
}

TEST_F(ScriptInterfaceTest, ProfilesPersistAcrossARestart) {
    Lua("CreateNewUser('Ada') CreateNewUser('Bo') SetCurrentUser(0)");
    KScriptInterface::destroy();
    si_ = KScriptInterface::create();
    EXPECT_EQ(Lua("", "GetNumUsers()"), "2");
    EXPECT_EQ(si_->getCurrentUser(), 0);
    EXPECT_STREQ(si_->getCurrentUserName().c_str(), "Ada");
}

TEST_F(ScriptInterfaceTest, FlashVolumeFileRoundTrip) {
    Lua("CreateNewUser('Maren')");
    struct Case {
        int soundLevel;  // -1: never set
        const char* volume;
    };
    const Case cases[] = {{-1, "75"}, {0, "0"}, {9, "0"}, {421, "42"}, {1000, "100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundLevel);
        if (c.soundLevel >= 0) Prefs().SetInt("soundlevel", c.soundLevel, -2, true);
        si_->writeFlashVolume();
        const std::string file = game_test::ReadFileText(dir_ + "/flashvolume.xml");
        EXPECT_EQ(file, std::string("<Row>\n"
                                    "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">"
                                    "FLASH_mvolume</Data></Cell>\n"
                                    "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">") +
                            c.volume + "</Data></Cell>\n</Row>");
        VR50::TStringTable strings;
        ASSERT_TRUE(strings.LoadSpreadsheetXml("user:flashvolume.xml"));
        EXPECT_STREQ(strings.GetString("FLASH_mvolume").c_str(), c.volume);
    }
}

// A volume file that holds anything but a row the game writes there is the player's (a strings
// file of rows of her own, one grown by another program): it is never written over, and the log
// says so once. Its length is looked at first, so a file of any size costs nothing to keep: the
// publication stays under a tenth of a second of processor time and a megabyte of heap. A row the
// game writes (the options' "FLASH_volume" row, or no bytes at all) is replaced as before.
TEST_F(ScriptInterfaceTest, AVolumeFileOfThePlayersIsKeptAsItIs) {
    Lua("CreateNewUser('Maren')");
    const std::string file = dir_ + "/flashvolume.xml";
    const std::string ownRow = KScriptInterface::flashVolumeRow("FLASH_mvolume", 75).c_str();
    std::string rows;
    for (int i = 0; i < 3000; ++i) {
        rows += KScriptInterface::flashVolumeRow(("mine" + std::to_string(i)).c_str(), i).c_str();
        rows += std::string(8, ' ');
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t sparseBytes;  // instead of bytes: a file of this size, none of it written
        bool kept;
    };
    const Case cases[] = {
        {"3,000 rows of the player's beside the volume row", ownRow + rows, 0, true},
        {"8.4 MB", ownRow + std::string(8400000, ' '), 0, true},
        {"a sparse file of 2 GiB", "", std::int64_t(1) << 31, true},
        {"the volume row and one byte more", ownRow + "\n", 0, true},
        {"the options' row of the music level",
         KScriptInterface::flashVolumeRow("FLASH_volume", 40).c_str(), 0, false},
        {"no bytes", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (c.sparseBytes > 0) {
            std::ofstream(file, std::ios::binary).close();
            std::filesystem::resize_file(file, std::uintmax_t(c.sparseBytes));
        } else {
            std::ofstream(file, std::ios::binary) << c.bytes;
        }
        KScriptInterface::destroy();  // a run of its own: told once per run
        si_ = KScriptInterface::create();
        const game_test::LogCapture log;
        const std::size_t heap = VR50::test::HeapInUse();
        const std::clock_t start = std::clock();
        for (int round = 0; round < 2; ++round) si_->writeFlashVolume();
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_LT(seconds, 0.1);
        EXPECT_LT(VR50::test::HeapInUse(), heap + (std::size_t(1) << 20));
        const std::string told = log.Text();
        const std::string line = "holds more than the volume row the game writes there";
        if (!c.kept) {
            EXPECT_EQ(game_test::ReadFileText(file), ownRow);
            EXPECT_EQ(told.find(line), std::string::npos) << told;
            continue;
        }
        EXPECT_NE(told.find(line), std::string::npos) << told;
        EXPECT_EQ(told.find(line), told.rfind(line)) << "told once: " << told;
        if (c.sparseBytes > 0) {
            EXPECT_EQ(std::int64_t(std::filesystem::file_size(file)), c.sparseBytes);
        } else {
            EXPECT_TRUE(game_test::ReadFileText(file) == c.bytes) << "not a byte changed";
        }
    }
    std::filesystem::remove(file);
}

TEST_F(ScriptInterfaceTest, MedalsOfFinishedGames) {
    Lua("CreateNewUser('Maren')");
    // A finished level 10k reports venue k; its medal is bloom_medal(5 + k).
    KGameGlobal::getInstance()->storeLevelResult(900, 10, false, 0, 0, 0);
    KGameGlobal::getInstance()->storeLevelResult(800, 50, false, 0, 0, 0);
    EXPECT_EQ(Lua("", "NumEarnedMedals()"), "3");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) names.push_back(Lua("", "GetMedalName(" + std::to_string(i) + ")"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bloom_medal1", "bloom_medal10", "bloom_medal6"}));
    EXPECT_EQ(Lua("", "NumMedalsToSubmit()"), "3");

    // Every venue earns its own medal; index v - 1.
    struct Case {
        int venue;
        const char* medal;  // null: none
    };
    const Case cases[] = {{1, "bloom_medal6"}, {2, "bloom_medal7"},  {3, "bloom_medal8"},
                          {4, "bloom_medal9"}, {5, "bloom_medal10"}, {0, nullptr},
                          {6, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.venue);
        // A fresh profile each time, within the five the store holds.
        Lua("while GetNumUsers() > 0 do DeleteUser(0) end");
        Lua("CreateNewUser('Venue" + std::to_string(c.venue) + "')");
        KGameResult report;
        report.globalScore = 10;
        report.venueComplete = true;
        report.venue = c.venue;
        si_->recordLevelReport(report);
        ASSERT_EQ(Lua("", "NumEarnedMedals()"), c.medal ? "1" : "0");
        if (c.medal) {
            EXPECT_EQ(Lua("", "GetMedalName(0)"), c.medal);
        }
    }

    // The other flags, their types, and the medal's game data.
    Lua("while GetNumUsers() > 0 do DeleteUser(0) end");
    Lua("CreateNewUser('Flags')");
    si_->recordGameResult(5, false, true, false, false, false, false, 0);
    EXPECT_EQ(Lua("", "GetMedalName(0)"), "bloom_medal2");
    EXPECT_EQ(Lua("", "GetMedalType(0)"), "1");
    EXPECT_EQ(Lua("", "GetMedalGameData(0)"), "12345");
    EXPECT_EQ(Lua("", "GetMedalName(5)"), "");
    EXPECT_EQ(Lua("", "GetMedalType(-1)"), "0");
    EXPECT_EQ(Lua("", "GetMedalGameMode(9)"), "");
}

TEST_F(ScriptInterfaceTest, IdentifierTables) {
    struct Case {
        const char* call;
        const char* answer;
    };
    const Case cases[] = {
        {"GetLDMedalName(0)", "bloom_medal1"},
        {"GetLDMedalName(9)", "bloom_medal10"},
        {"GetLDMedalName(10)", ""},
        {"GetLDMedalName(-1)", ""},
        {"GetLDGameModeName(0)", "vireo-skeleton_gamemode1"},
        {"GetLDGameModeName(1)", "vireo-skeleton_gamemode2"},
        {"GetLDGameModeName(-1)", ""},
        {"GetLDGameModeName(2)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Lua("", c.call), c.answer);
    }
    Lua("SetCurrentGameMode(1) SetCurrentGameMode(5) SetCurrentGameMode(-1)");
    EXPECT_EQ(si_->getGameMode(), 1);
}

TEST_F(ScriptInterfaceTest, DifficultyAndCursorChoice) {
    Lua("CreateNewUser('Maren')");
    EXPECT_EQ(Lua("", "isSetDifficulty()"), "false");
    Prefs().SetInt("selected_difficulty", 1, -2, true);
    EXPECT_EQ(Lua("", "isSetDifficulty()"), "true");
    Prefs().SetInt("selected_difficulty", 2, -2, true);
    EXPECT_EQ(Lua("", "isSetDifficulty()"), "false");

    cursor_.clear();
    EXPECT_EQ(Lua("", "ToggleCustomCursor()"), "true");
    EXPECT_FALSE(si_->useCustomCursor());
    EXPECT_EQ(Lua("", "ToggleCustomCursor()"), "true");
    EXPECT_TRUE(si_->useCustomCursor());
    EXPECT_EQ(cursor_, (std::vector<std::string>{"reset", "update", "load", "update"}));
}

// ---- inside the engine: the hub, the sound manager, the string table, the display ----

class ScriptInterfaceEngine : public platform_test::EngineTest {};

// A hosting portal's handler that wants the game muted.
class MuteAsker : public TGameStateHandler {
public:
    bool SetState(const char*, const char*) override { return false; }
    bool QueryMuteGame() override { return true; }
};

TEST_F(ScriptInterfaceEngine, MuteVolumesAndFlashVolume) {
    bool ran = false;
    game_.init = [&](const char*) {
        VR50::SetSetting("encryptionkey", "test-key");
        KScriptInterface* si = KScriptInterface::create();
        VR50::TSoundManager* sound = VR50::TSoundManager::Instance();
        VR50::TGameState* hub = VR50::TGameState::Instance();
        VR50::TStringTable* strings = VR50::TPlatform::Get()->GetStringTable();
        EXPECT_TRUE(sound && hub && strings);
        if (!sound || !hub || !strings) return false;
        lua_State* L = game::GameScriptState();

        si->CreateNewUser("Maren");
        si->getPrefs()->SetInt("soundlevel", 600, -2, true);
        si->getPrefs()->SetInt("musiclevel", 250, -2, true);
        si->applySoundLevels();
        EXPECT_FLOAT_EQ(sound->GetVolume(0), 0.6f);
        EXPECT_FLOAT_EQ(sound->GetVolume(1), 0.25f);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 1.0f);
        si->writeFlashVolume();
        EXPECT_STREQ(strings->GetString("FLASH_mvolume").c_str(), "60");

        // Muting goes through the hub; twice returns to the first value.
        EXPECT_EQ(luaL_dostring(L, "ToggleSoundMute()"), 0);
        EXPECT_STREQ(hub->GetState("mute").c_str(), "1");
        EXPECT_EQ(si->getPrefs()->GetInt("soundoff", 0, -2), 1);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
        si->writeFlashVolume();
        EXPECT_STREQ(strings->GetString("FLASH_mvolume").c_str(), "0");
        EXPECT_EQ(luaL_dostring(L, "ToggleSoundMute()"), 0);
        EXPECT_STREQ(hub->GetState("mute").c_str(), "0");
        EXPECT_EQ(si->getPrefs()->GetInt("soundoff", 0, -2), 0);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 1.0f);

        // A profile with sound off, made current, silences the game.
        si->CreateNewUser("Quiet");
        si->getPrefs()->SetInt("soundoff", 1, -2, true);
        si->SetCurrentUser(0);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 1.0f);
        si->SetCurrentUser(1);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);

        // A handler that asks for muting keeps the game silent when the player turns sound on.
        si->SetCurrentUser(0);
        EXPECT_EQ(luaL_dostring(L, "ToggleSoundMute()"), 0);  // off
        VR50::TGameState::AddHandler(std::make_unique<MuteAsker>());
        EXPECT_EQ(luaL_dostring(L, "ToggleSoundMute()"), 0);  // on, but the host mutes
        EXPECT_EQ(si->getPrefs()->GetInt("soundoff", -1, -2), 0);
        EXPECT_FLOAT_EQ(sound->GetVolume(-1), 0.0f);
        si->writeFlashVolume();
        EXPECT_STREQ(strings->GetString("FLASH_mvolume").c_str(), "0");

        // A finished game's score is the last game's high score.
        si->recordGameResult(4321, false, false, false, false, false, false, 0);
        EXPECT_STREQ(hub->GetState("LastGameHiScore").c_str(), "4321");

        // The letterbox always ends off.
        EXPECT_TRUE(VR50::TPlatform::Get()->SetLetterbox(true));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(luaL_dostring(L, "assert(ToggleLetterbox() == true)"), 0);
            EXPECT_FALSE(si->isLetterbox());
        }
        KScriptInterface::destroy();
        ran = true;
        return false;
    };
    Run("");
    EXPECT_TRUE(ran);
}

TEST_F(ScriptInterfaceEngine, DisplayCursorWindowAndModalStack) {
    bool ran = false;
    std::vector<std::string> cleared;
    game_.init = [&](const char*) {
        VR50::SetSetting("encryptionkey", "test-key");
        KScriptInterface::Hooks hooks;
        hooks.makeCursorWindow = [] { return VR50::TWindow::Create(); };
        hooks.clearCursorImage = [&](VR50::TWindow*) { cleared.push_back("cleared"); };
        KScriptInterface::setHooks(hooks);
        KScriptInterface* si = KScriptInterface::create();
        VR50::TWindowManager* wm = VR50::TWindowManager::Instance();
        VR50::TPrefsDB& prefs = *si->getPrefs();
        lua_State* L = game::GameScriptState();

        // The stored display: full screen unless a window was chosen; the cursor window on top.
        si->applyUserSettings();
        EXPECT_TRUE(si->isFullScreen());
        EXPECT_FALSE(si->isLetterbox());
        EXPECT_NE(si->getCursor(), nullptr);
        const auto& tops = wm->GetTopWindows();
        EXPECT_NE(std::find(tops.begin(), tops.end(), si->getCursor()), tops.end());

        const auto toggle = [&] {
            EXPECT_EQ(luaL_dostring(L, "switched = ToggleFullScreen()"), 0);
            lua_getglobal(L, "switched");
            const bool answer = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            return answer;
        };
        EXPECT_TRUE(toggle());
        EXPECT_FALSE(si->isFullScreen());
        EXPECT_EQ(prefs.GetInt("fullscreen", -1, VR50::TPrefsDB::kGlobal), 0);
        EXPECT_TRUE(toggle());
        EXPECT_TRUE(si->isFullScreen());
        EXPECT_EQ(prefs.GetInt("fullscreen", -1, VR50::TPrefsDB::kGlobal), 1);
        // A desktop that cannot hold the window refuses the switch; nothing is stored.
        win32::null::SetDesktopSize(1024, 768);
        EXPECT_FALSE(toggle());
        EXPECT_TRUE(si->isFullScreen());
        EXPECT_EQ(prefs.GetInt("fullscreen", -1, VR50::TPrefsDB::kGlobal), 1);

        // Back to the root screen, however many levels are open.
        const int base = wm->GetModalCount();
        wm->PushModal(new VR50::TModalWindow());
        wm->PushModal(new VR50::TModalWindow());
        EXPECT_EQ(wm->GetModalCount(), base + 2);
        EXPECT_EQ(luaL_dostring(L, "QuitToMainMenu()"), 0);
        EXPECT_EQ(wm->GetModalCount(), base);
        EXPECT_EQ(luaL_dostring(L, "QuitToMainMenu()"), 0);
        EXPECT_EQ(wm->GetModalCount(), base);

        VR50::TWindow* cursor = si->getCursor();
        KScriptInterface::destroy();
        EXPECT_EQ(std::find(tops.begin(), tops.end(), cursor), tops.end());
        EXPECT_EQ(cleared.size(), 1u);
        KScriptInterface::setHooks({});
        ran = true;
        return false;
    };
    Run("");
    EXPECT_TRUE(ran);
}

}  // namespace
