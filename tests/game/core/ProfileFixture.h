#pragma once

// A real preferences database in a private user folder, wired into the game's profile access,
// with one player profile made current.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/files/File.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"

namespace game_test {

inline void UseProfileFolder(const std::string& dir) {
    VR50::ClearPathTable();
    VR50::SetSpecialFolders(dir.c_str(), "", "");
    VR50::SetSetting("encryptionkey", "test-key");
    VR50::SetSetting("installkey", "BloomRallyTest");
    VR50::AddMemoryFile("install.txt", nullptr, 0);
}

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = game_test::MakeTempDir("profile");
        UseProfileFolder(dir_);
        OpenPrefs();
        prefs_->SetValue("name", "Maren", 0, true);
        prefs_->SetCurrentUser(0);
    }
    void TearDown() override {
        KGameGlobal::setHooks({});
        KGameGlobal::releaseInstance();
        prefs_.reset();
    }

    // Opens the database file (again) and points the game's profile access at it.
    void OpenPrefs() {
        prefs_.reset();
        prefs_ = std::make_unique<VR50::TPrefsDB>(true);
        KGameGlobal::Hooks hooks;
        hooks.prefs = [this] { return prefs_.get(); };
        hooks.recordResult = [this](const KGameResult& r) {
            results_.push_back(r);
            return true;
        };
        KGameGlobal::setHooks(hooks);
    }

    std::string dir_;
    std::unique_ptr<VR50::TPrefsDB> prefs_;
    std::vector<KGameResult> results_;
};

}  // namespace game_test
