// The player's saved scores ("user:hiscore.dat"). The first byte chooses: odd, the bytes are the
// file itself (checksum and cipher first); even, they are the deciphered text, as a file with a
// valid checksum hands it on (the key ships with the game).
#include <string>

#include "FuzzSupport.h"
#include "platform/online/LdHiscoresData.h"

using namespace VR50;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::WorkFolder();
    TLdHiscoresData scores(str("fuzzkey"), false);
    if ((data[0] & 1) != 0) {
        (void)fuzz::PutDiskFile("user/hiscore.dat", data + 1, size - 1);
        scores.Load();
    } else {
        (void)scores.ParseSavedText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    (void)scores.BuildSavedText();
    return 0;
}
