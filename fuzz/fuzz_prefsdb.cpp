// A preferences database file as it may be found in the user folder: opened, read, written.
// Besides raw bytes, inputs damage a real database made once by the engine itself (bytes
// changed at an offset, or the file cut short), which reaches far deeper than raw bytes would.
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"

using namespace VR50;

namespace {

std::string DatabasePath() {
    return fuzz::WorkFolder() + "/user/prefsdb.dat";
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
            TPrefsDB db(true);
            db.SetValue(str("volume"), str("0.8"), TPrefsDB::kGlobal, true);
            for (int user = 0; user < 3; ++user) {
                db.SetValue(str("name"), str("player"), user, true);
                db.SetInt(str("level"), 4 + user, user, true);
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
    if (size < 3) return 0;
    // Without a key the database leaves its file alone.
    static const bool keyed = [] {
        SetSetting("encryptionkey", "fuzz-key");
        return true;
    }();
    (void)keyed;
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
    fuzz::PutDiskFile("user/prefsdb.dat", file.data(), file.size());
    {
        TPrefsDB db(true);
        const int users = db.GetNumUsers();
        (void)db.GetCurrentUser();
        (void)db.GetValue(str("volume"), str("1"), TPrefsDB::kGlobal);
        for (int i = 0; i < users && i < 8; ++i) (void)db.GetInt(str("level"), 0, i);
        db.SetValue(str("fuzz"), str("1"), users + 1, true);
    }
    RemoveDatabase();
    return 0;
}
