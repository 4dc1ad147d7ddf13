// The player profiles and results as the game keeps them: a preferences database found in the
// user folder (raw bytes, or a database made by the game with bytes changed or cut short) opened
// by the game's settings interface, which checks the stored current profile; then the writes a
// level makes (a profile value, the player's map, a level report with its medals) and a new
// profile, within the five the chooser allows.
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/stage/KLoadGame.h"

namespace {

std::string DatabasePath() {
    return VR50::fuzz::WorkFolder() + "/user/prefsdb.dat";
}

void RemoveDatabase() {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        std::remove((DatabasePath() + suffix).c_str());
    }
}

const std::vector<uint8_t>& Template() {
    static const std::vector<uint8_t> bytes = [] {
        RemoveDatabase();
        {
            VR50::TPrefsDB db(true);
            for (int user = 0; user < 3; ++user) {
                db.SetValue("name", "player", user, true);
                db.SetInt("current_level", 4 + user, user, true);
                db.SetValue("maplevel3.xml",
                            "<Version><mapobjects><pot1><loc><x>200</x><y>312</y></loc>"
                            "<standPos>1</standPos></pot1></mapobjects></Version>",
                            user, true);
            }
            db.SetCurrentUser(1);
        }
        std::ifstream in(DatabasePath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        VR50::fuzz::WorkFolder();
        VR50::SetSetting("encryptionkey", "fuzz-key");
        VR50::SetSetting("installkey", "BloomRallyFuzz");
        return true;
    }();
    (void)ready;
    if (size < 3) return 0;
    std::vector<uint8_t> file;
    const size_t offset = size_t(data[1] | (data[2] << 8)) * 4;
    switch (data[0] % 3) {
        case 0:
            file.assign(data + 3, data + size);
            break;
        case 1:
            file = Template();
            for (size_t i = 3; i < size && offset + i - 3 < file.size(); ++i) {
                file[offset + i - 3] ^= data[i];
            }
            break;
        default:
            file = Template();
            file.resize(std::min(file.size(), offset));
            break;
    }
    RemoveDatabase();
    VR50::fuzz::PutDiskFile("user/prefsdb.dat", file.data(), file.size());
    // A script state per input: the settings' Lua globals live in LuaJIT's own memory, which the
    // leak checker does not scan, so they must be collected before the input ends.
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    game::SetGameScriptState(lua);
    KScriptInterface* settings = KScriptInterface::create();
    VR50::TPrefsDB* prefs = settings->getPrefs();
    const int before = prefs->GetNumUsers();
    KGameGlobal::setUserInt("tokens", 3);
    (void)KLoadGame::loadProfileDocument(KGameGlobal::getUserString("maplevel3.xml", ""));
    KGameResult report;
    report.globalScore = 10;
    report.venueComplete = true;
    report.venue = 1;
    settings->recordLevelReport(report);
    settings->CreateNewUser("fuzz");
    // A profile write never adds profiles, and a new one only up to the five.
    const int after = prefs->GetNumUsers();
    if (after > std::max(before, std::min(before + 1, KScriptInterface::kMaxProfiles))) {
        std::abort();
    }
    KScriptInterface::destroy();
    KGameGlobal::releaseInstance();
    RemoveDatabase();
    game::SetGameScriptState(nullptr);
    lua_close(lua);
    return 0;
}
