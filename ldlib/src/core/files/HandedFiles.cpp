#include "core/files/HandedFiles.h"

#include <cctype>

#include "core/files/File.h"
#include "core/files/XmlParse.h"

namespace VR50 {

namespace {

// A whole read of the outside budget's bytes; a saved-scores file holds its enciphered
// document, a length and a block besides.
constexpr std::int64_t kOutsideBytes = std::int64_t(kOutsideXmlBudget.maxBytes);

const THandedSource kSources[] = {
    // The folders as a whole, scanned at every start: bounded by the scan (kMaxScanDepth,
    // kMaxScanEntries), each file then by its own source.
    {"player's folder", "ldlib/src/core/files/File.cpp", nullptr, kMaxFileBytes},
    {"saved map", "game/stage/KLoadGame.cpp", nullptr, kOutsideBytes},
    {"saved scores", "ldlib/src/platform/online/HiscoreLocal.cpp", "hiscore.dat",
     kOutsideBytes + 16},
    {"score service reply", "ldlib/src/platform/online/HiscoreProtocol.cpp", nullptr,
     kOutsideBytes},
    {"post settings", "ldlib/src/core/files/Settings.cpp", "postsettings.xml", kOutsideBytes},
    // Its first 65,536 bytes are read, whatever its length.
    {"metrics", "ldlib/src/core/files/Settings.cpp", "metrics.txt", kMaxFileBytes},
    {"diagnostics", "ldlib/src/platform/app/SystemSpecs.cpp", "dxdiag.xml", kOutsideBytes},
    {"strings", "ldlib/src/core/files/StringTable.cpp", "string*.xml", kOutsideBytes},
    {"options' strings", "ldlib/src/core/files/StringTable.cpp", "flashvolume.xml", kOutsideBytes},
    {"font file", "ldlib/src/core/text/VectorFont.cpp", "*.mvec", std::int64_t(16) << 20},
    {"input record", "game/core/KGameInput.cpp", "record*.txt", kOutsideBytes},
    // SQLite opens it itself; its rows are bounded there (TPrefsDB::kMaxRowBytes).
    {"preferences file", "ldlib/src/core/files/PrefsDB.cpp", nullptr, kMaxFileBytes},
    // The score module's own table, outside the game's folders: the module refuses one larger
    // than the largest table it writes (kMaxDataFileBytes there) before it reads a byte.
    {"local score table", "ldlib/modules/ldservlet/LocalScoreServer.cpp", nullptr, kMaxFileBytes},
    // The installation's files, which a swapped or modded assets folder may replace: each bounded
    // by what it makes (frames, rows, entries, pixels) where it is read.
    {"animation", "ldlib/src/core/anim/AnimFile.cpp", nullptr, std::int64_t(16) << 20},
    {"table", "game/core/KDataParser.cpp", nullptr, std::int64_t(16) << 20},
    {"pack index", "ldlib/src/core/files/Pack.cpp", nullptr, kMaxFileBytes},
    {"image", "ldlib/src/core/image/ImageCodec.cpp", nullptr, kMaxFileBytes},
    {"script", "ldlib/src/core/script/Script.cpp", nullptr, std::int64_t(16) << 20},
};

bool Matches(const char* pattern, std::string_view name) {
    if (*pattern == '\0') return name.empty();
    if (*pattern == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (Matches(pattern + 1, name.substr(skip))) return true;
        }
        return false;
    }
    return !name.empty() &&
           std::tolower(static_cast<unsigned char>(*pattern)) ==
               std::tolower(static_cast<unsigned char>(name.front())) &&
           Matches(pattern + 1, name.substr(1));
}

}  // namespace

const THandedSource* HandedSources() {
    return kSources;
}

int HandedSourceCount() {
    return int(sizeof kSources / sizeof kSources[0]);
}

const THandedSource* FindHandedSource(std::string_view fileName) {
    for (const THandedSource& source : kSources) {
        if (source.pattern != nullptr && Matches(source.pattern, fileName)) return &source;
    }
    return nullptr;
}

}  // namespace VR50
