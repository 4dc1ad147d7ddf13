// Shared set-up of the high-score tests: a private user folder, the game's settings, no local
// server module and no service file (an empty module folder).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Encryption.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "oslayer/dl/dl.h"
#include "platform/online/LdHiscores.h"
#include "platform/online/SimpleHttp.h"
#include "support/Waiting.h"

namespace online_test {

constexpr const char* kKey = "Qmxvb21SYWxs";

// Polls as the game does, once per frame, until the request is no longer running (the reply is
// read off the main thread, so even the local server's answer takes a few polls).
inline int PollUntilDone(VR50::TLdHiscores& client, VR50::str* message, bool* qualified) {
    int result = VR50::kHiscoreRunning;
    (void)test_support::WaitUntil(
        [&] { return (result = client.PollRequest(message, qualified)) != VR50::kHiscoreRunning; },
        std::chrono::milliseconds(2));
    return result;
}

class HiscoreTest : public ::testing::Test {
protected:
    // The file layer remembers where "user:" names resolve, so the whole program shares one
    // user folder, emptied before each test.
    static const std::filesystem::path& Folder() {
        static const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                                    ("vr50_online_" + std::to_string(::getpid()));
        return folder;
    }

    void SetUp() override {
        folder_ = Folder();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "user");
        std::filesystem::create_directories(folder_ / "program");
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(VR50::str((folder_ / "user").string().c_str()), "", "");
        dl::SetModuleFolder((folder_ / "program").string());
        VR50::SetSetting(VR50::kSettingEncryptionKey, kKey);
        VR50::SetSetting(VR50::kSettingGameName, "bloomrally");
        VR50::SetSetting(VR50::kSettingLdGameHandle, "");
        VR50::SetSetting(VR50::kSettingVersion, "1.0.3");
        VR50::SetSetting("hiscoreverbose", "");
        VR50::SetSetting("hiscoreservice", "");
    }
    void TearDown() override {
        (void)test_support::WaitUntil([&] { return VR50::TSimpleHttp::GetLiveWorkerCount() == 0; },
                                      std::chrono::milliseconds(2));
        dl::SetModuleFolder("");
    }

    std::filesystem::path SavedFile() const { return folder_ / "user" / "hiscore.dat"; }

    std::vector<char> ReadSaved() const {
        std::ifstream in(SavedFile(), std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    }
    void WriteSaved(const std::vector<char>& bytes) const {
        std::ofstream out(SavedFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }

    static std::unique_ptr<VR50::TLdHiscores> MakeClient(const char* player, const char* mode) {
        auto client = std::make_unique<VR50::TLdHiscores>(true);
        client->SetRequestValue(VR50::kHiscorePlayer, player);
        client->SetRequestValue(VR50::kHiscoreGameMode, mode);
        return client;
    }

    std::filesystem::path folder_;
};

}  // namespace online_test
