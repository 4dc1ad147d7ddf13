// Every reader of a file a player can be handed (the files README's list), driven through one
// table of hostile shapes: an expansion that multiplies, counts of records, elements, modes and
// rows, many distinct names, a size past 2 GiB (a sparse file: no byte of it is written) or
// past what the reader takes, a header claiming more than the file holds, deep and wide; and the
// player's folder as a whole, as a saves archive unpacked by tar may leave it: links back into
// it, a deep chain, a wide folder, a link to a large tree, pipes in a file's place, many strings
// files each within its own bound. Each
// shape is refused with a log line, or read with what it makes bounded, in under a second of
// processor time and under 50 MB of heap at its peak; the game's own forms are read as before. A
// second test finds, in the sources, every place that names a file of the user's or the shared
// folder or reads through the outside budget, and fails when the README's list or this table leaves
// one out.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <lua.hpp>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <sqlite3.h>
#include <zlib.h>

#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"
#include "core/base/Encryption.h"
#include "core/files/File.h"
#include "core/files/FileWriter.h"
#include "core/files/HandedFiles.h"
#include "core/files/Pack.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/files/XmlParse.h"
#include "core/image/ImageCodec.h"
#include "core/script/Script.h"
#include "core/text/TextLayout.h"
#include "core/text/VectorFont.h"
#include "game/core/KDataParser.h"
#include "game/core/KGameInput.h"
#include "game/core/KScriptInterface.h"
#include "game/core/TestFiles.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlacement.h"
#include "game/garden/MapItemType.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/stage/KLoadGame.h"
#include "game/stage/KStage.h"
#include "oslayer/dl/dl.h"
#include "platform/app/SystemSpecs.h"
#include "platform/online/FlashHost.h"
#include "platform/online/HiscoreServerModule.h"
#include "platform/online/LdHiscoresData.h"

// A namespace of its own: the program's sources compile as one, beside other files' helpers.
namespace handed_test {

namespace fs = std::filesystem;
using VR50::str;

// Processor time, which a busy machine does not stretch; the sanitizer's checks take about
// three times as long.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HANDED_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HANDED_TEST_ASAN 1
#endif
#ifdef HANDED_TEST_ASAN
constexpr double kMostSeconds = 4.0;
#else
constexpr double kMostSeconds = 1.0;
#endif
constexpr long kMostGrowth = 50L << 20;
constexpr std::int64_t kGiB = std::int64_t(1) << 30;
constexpr const char* kScoresKey = "Qmxvb21SYWxs";

// ---- what a read costs: its processor time, and the heap's peak sampled while it runs

double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Bytes the program holds allocated now: the sanitizer's allocator under AddressSanitizer,
// glibc's arenas and mapped blocks otherwise. (The resident set is no measure: a read reuses
// pages an earlier one freed without growing it.)
long HeapBytes() {
#ifdef HANDED_TEST_ASAN
    return long(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return long(info.uordblks + info.hblkhd);
#endif
}

// The most the heap grew while it ran, sampled every tenth of a millisecond: what a document's
// tree or a read buffer holds lives far longer than that. Sampling costs processor time of its
// own (glibc's count walks the free lists: half the process's time after a tree of 20,000
// elements was freed), which SamplerSeconds tells so that a read's time leaves it out.
class HeapPeak {
public:
    HeapPeak() : base_(HeapBytes()), peak_(base_) {
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                Note();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            timespec own{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
            samplerSeconds_ = double(own.tv_sec) + double(own.tv_nsec) * 1e-9;
        });
    }
    // The sampler's processor time, once Growth has stopped it.
    double SamplerSeconds() const { return samplerSeconds_; }
    ~HeapPeak() { (void)Growth(); }
    long Growth() {
        if (sampler_.joinable()) {
            stop_.store(true);
            sampler_.join();
            Note();
        }
        return peak_.load() - base_;
    }

private:
    void Note() {
        const long now = HeapBytes();
        long seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
    }
    const long base_;
    std::atomic<long> peak_;
    std::atomic<bool> stop_{false};
    double samplerSeconds_ = 0;
    std::thread sampler_;
};

// ---- texts

std::string Repeated(const std::string& unit, int times) {
    std::string text;
    text.reserve(unit.size() * std::size_t(times));
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// n elements nested in one another under the root.
std::string Deep(const std::string& root, int n) {
    return "<" + root + ">" + Repeated("<a>", n) + Repeated("</a>", n) + "</" + root + ">";
}

// One element of n attributes under the root.
std::string Wide(const std::string& root, int n) {
    std::string text = "<" + root + "><a";
    for (int i = 0; i < n; ++i) text += " a" + std::to_string(i) + "='1'";
    return text + "/></" + root + ">";
}

// A million empty elements under the root: 4 MB, within the outside budget's bytes.
std::string Empties(const std::string& root) {
    return "<" + root + ">" + Repeated("<a/>", 1040000) + "</" + root + ">";
}

std::string StringsFile(const std::string& rows) {
    return "<?xml version=\"1.0\"?><Workbook><Worksheet><Table>" + rows +
           "</Table></Worksheet></Workbook>";
}

std::string StringsRow(const std::string& label, const std::string& text) {
    return "<Row><Cell><Data>" + label + "</Data></Cell><Cell><Data>" + text +
           "</Data></Cell></Row>";
}

std::string ScoreRow(int score) {
    return "<row rank='1' score='" + std::to_string(score) +
           "' submit='0' guid='0123456789abcdef0123456789abcdef' name='Ann' gameData='1' "
           "version='1.0'/>";
}

std::string ScoreMode(const std::string& mode, int rows) {
    std::string text = "<score name='" + mode + "'>";
    for (int i = 0; i < rows; ++i) text += ScoreRow(1000 - i);
    return text + "</score>";
}

// Lines of the local score server's data file: a score row each.
std::string LocalScoreLines(const std::string& mode, int rows) {
    std::string text;
    for (int i = 0; i < rows; ++i) {
        text += "score\t" + mode + "\tAnn\t" + std::to_string(1000 - i) +
                "\t0123456789abcdef0123456789abcdef\t1.0\t1\t1\n";
    }
    return text;
}

std::string Diagnostics(const std::string& inner) {
    return "<DxDiag><SystemInformation><OperatingSystem>Handed</OperatingSystem>"
           "</SystemInformation>" +
           inner + "</DxDiag>";
}

// The post-settings file's verdict stands first: a document that is read answers "disabled".
std::string PostSettings(const std::string& inner) {
    return "<postsettings><disablepostmetrics until=\"-1\"/>" + inner + "</postsettings>";
}

// A saved map of the previous level as the game writes one, with its map objects.
std::string SavedMap(const std::string& objects) {
    return "<Version><mapobjects>" + objects + "</mapobjects></Version>";
}

std::string Pot(int x, int y) {
    return "<pot1><loc><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
           "</y></loc><subtype>1</subtype></pot1>";
}

// ---- folders as a saves archive unpacked by tar may leave them

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void MakePipe(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

// A strings file packed behind its "ZXML" header, as the game's tools pack one.
std::string Packed(const std::string& document) {
    uLongf packedLength = compressBound(uLong(document.size()));
    std::string packed(packedLength, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                  reinterpret_cast<const Bytef*>(document.data()), uLong(document.size()),
                  9) != Z_OK) {
        return {};
    }
    packed.resize(packedLength);
    std::string header = "ZXML";
    for (const std::uint32_t n : {std::uint32_t(packedLength), std::uint32_t(document.size())}) {
        for (int i = 0; i < 4; ++i) header += char((n >> (8 * i)) & 0xFF);
    }
    return header + packed;
}

// n labels of their own, "<prefix>0" ... in one strings file.
std::string ManyLabels(const std::string& prefix, int n) {
    std::string rows;
    for (int i = 0; i < n; ++i) rows += StringsRow(prefix + std::to_string(i), "a text");
    return StringsFile(rows);
}

// Counts the times a reader waited on a pipe below a path: a thread opens each pipe's writing
// end without waiting, which succeeds only while a reader holds the other end, and lets go at
// once, which wakes a reader stuck in its open. A reader that never opens a pipe is never seen.
class PipeWatch {
public:
    explicit PipeWatch(const std::string& path) {
        std::error_code error;
        if (fs::is_fifo(fs::symlink_status(path, error))) pipes_.push_back(path);
        if (fs::is_directory(fs::symlink_status(path, error))) {
            for (auto it = fs::recursive_directory_iterator(path, error);
                 it != fs::recursive_directory_iterator(); it.increment(error)) {
                if (it->is_fifo(error) && !it->is_symlink(error))
                    pipes_.push_back(it->path().string());
            }
        }
        if (pipes_.empty()) return;
        watcher_ = std::thread([this] {
            while (!stop_.load()) {
                for (const std::string& pipe : pipes_) {
                    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        ++waited_;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PipeWatch() { (void)Waited(); }
    int Waited() {
        if (watcher_.joinable()) {
            stop_.store(true);
            watcher_.join();
        }
        return waited_.load();
    }

private:
    std::vector<std::string> pipes_;
    std::atomic<bool> stop_{false};
    std::atomic<int> waited_{0};
    std::thread watcher_;
};

// ---- the saved scores' file: the text enciphered with the game's key, then its sum

std::string EncipheredScores(const std::string& text) {
    VR50::TEncryption cipher(kScoresKey);
    const int plainLength = int(text.size()) + 1;
    const int needed = cipher.Encrypt(text.c_str(), plainLength, nullptr, 0, false);
    if (needed <= 0) return {};
    std::string block(std::size_t(needed) + 8, '\0');
    if (cipher.Encrypt(text.c_str(), plainLength, block.data(), needed, false) != 0) return {};
    const uint32_t sum = VR50::TLdHiscoresData::Checksum(
        reinterpret_cast<const uint8_t*>(block.data()), std::size_t(needed));
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16),
                                 uint8_t(sum >> 24)};
    if (cipher.Encrypt(sumBytes, 4, block.data() + needed, 8, false) != 0) return {};
    return block;
}

// What the metrics post carried.
class RecordingTransport : public VR50::TMetricsTransport {
public:
    VR50::TMetricsReply Get(const str&) override { return {200, ""}; }
    VR50::TMetricsReply PostForm(const str&,
                                 const std::vector<std::pair<str, str>>& params) override {
        for (const auto& [name, value] : params) {
            if (name == "game_data") posted += std::size_t(value.ByteLength());
        }
        ++posts;
        return {200, ""};
    }
    std::size_t posted = 0;
    int posts = 0;
};

// ---- installation files: animations, tables, packs and images, as a swapped assets folder or a
// mod would hold them

// A file of the engine tests' image fixtures.
std::string ImageFixture(const char* name) {
    const fs::path tests = fs::path(VR50_TEST_DIR).parent_path().parent_path();
    return game_test::ReadFileText((tests / "image/fixtures/codecs" / name).string());
}

std::string AnimationXml(int frames,
                         const std::string& frame = "<frame x='0' y='0' w='8' h='8'/>") {
    return "<sequence name='handed'><img name='handed.png' w='64' h='64'/><framelist>" +
           Repeated(frame, frames) + "</framelist></sequence>";
}

std::string AnimationAnm(int frames) {
    VR50::TAnimFileData data;
    data.image = "handed.png";
    data.frames.resize(std::size_t(frames));
    for (VR50::TAnimatedTextureFrame& frame : data.frames) frame.width = frame.height = 8;
    const std::vector<uint8_t> bytes = VR50::TAnimFileWriter::EncodeAnm(data, 2);
    return std::string(bytes.begin(), bytes.end());
}

void PutLittle32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += char(value >> (8 * i));
}

// A pack of `entries` members, each of the name "m<index>" and one byte of data.
std::string Pack(int entries) {
    std::string index;
    for (int i = 0; i < entries; ++i) {
        const std::string name = "m" + std::to_string(i);
        index += char(name.size());
        index += name;
        PutLittle32(index, 0);
        PutLittle32(index, 1);
    }
    std::string pack = "LDPK";
    PutLittle32(pack, std::uint32_t(entries));
    return pack + index;
}

void PutBig32(std::string& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i) out += char(value >> (8 * i));
}

void PngChunk(std::string& png, const char* type, const std::string& data) {
    PutBig32(png, std::uint32_t(data.size()));
    const std::string typed = type + data;
    png += typed;
    PutBig32(png, std::uint32_t(
                      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// A grey PNG of that size, every pixel 0: the rows deflate to a thousandth of their size.
std::string BlankPng(std::uint32_t width, std::uint32_t height) {
    std::string header;
    PutBig32(header, width);
    PutBig32(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey, no interlace
    z_stream zs{};
    deflateInit(&zs, 9);
    const std::vector<Bytef> row(width + 1, 0);  // the filter byte, then the row
    std::string idat;
    std::vector<Bytef> out(1 << 16);
    for (std::uint32_t y = 0; y < height; ++y) {
        zs.next_in = const_cast<Bytef*>(row.data());
        zs.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    std::string png = "\x89PNG\r\n\x1a\n";
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", idat);
    PngChunk(png, "IEND", "");
    return png;
}

// The fixture JPEG with its frame header claiming that size; the decoder fills what it lacks.
std::string JpegClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = ImageFixture("rgb.jpg");
    const std::size_t frame = bytes.find("\xFF\xC0");
    if (frame == std::string::npos) return {};
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width);
    return bytes;
}

// A JPEG-2000 code stream of one tile and one grey component of that size, in code blocks of
// 4 x 4 samples, with no data: 100 bytes.
std::string CodeStreamOfSmallBlocks(std::uint32_t side) {
    std::string s("\xFF\x4F\xFF\x51", 4);
    std::string siz("\x00\x00", 2);
    for (std::uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) PutBig32(siz, v);
    siz += std::string("\x00\x01\x07\x01\x01", 5);  // one component of 8 bits
    s += char((siz.size() + 2) >> 8);
    s += char(siz.size() + 2);
    s += siz;
    // COD: no precincts, one layer, five levels, 4 x 4 blocks, reversible; QCD for 16 bands.
    s += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x00\x00\x00\x01", 14);
    s += std::string("\xFF\x5C\x00\x13\x40", 5) + std::string(16, '\x40');
    s += std::string("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x01\xFF\x93", 14);
    return s + std::string(4, '\0') + "\xFF\xD9";
}

class HandedFilesTest;

// What a reader made of one file: taken or refused, and how much it made of it (what it kept:
// elements, modes and rows, labels and characters, pots, bytes posted).
struct Outcome {
    bool read = false;
    std::int64_t made = 0;
    std::shared_ptr<void> held;  // what the reader keeps open: closed once the read is measured

    Outcome() = default;
    Outcome(bool taken, std::int64_t amount) : read(taken), made(amount) {}
};

// What an image load made: taken or refused, and its pixels.
Outcome LoadImage(bool (*load)(const char*, uint8_t*&, int&, int&, bool&), const char* path) {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    const bool read = load(path, pixels, width, height, hasAlpha);
    VR50::FreePngImage(pixels);  // every codec's buffers are released the same way
    return Outcome{read, read ? std::int64_t(width) * height : 0};
}

bool LoadJpeg(const char* path, uint8_t*& pixels, int& width, int& height, bool&) {
    return VR50::LoadJpegImage(path, pixels, width, height);
}

// A reader of the README's list.
struct Reader {
    const char* name;
    const char* where;                          // its source, as the files README's list names it
    const char* file;                           // the user-folder file the shapes are written to
    std::string (*encode)(const std::string&);  // the shape's text as the file holds it
    Outcome (*read)(HandedFilesTest&);
    // Makes the reader's file from the shape's size, where the file is no text to write.
    void (*prepare)(HandedFilesTest&, std::int64_t bytes);
};

enum class Verdict {
    kRefused,  // not taken, with a log line
    kBounded,  // taken, making at most `most`
    kRead,     // a form the game itself writes or ships: taken, making exactly `most` (or any
               // amount when `most` is negative)
};

struct Shape {
    const char* reader;  // Reader::name
    const char* name;
    std::string (*make)();
    std::int64_t sparseBytes;  // instead of make: a file of this size, none of it written
    Verdict verdict;
    std::int64_t most;
    // Instead of make: lays the shape out at the reader's path (a file, or the folder it reads).
    void (*lay)(const std::string& path) = nullptr;
    // A piece of the one log line that tells what a bound of the whole left out.
    const char* told = nullptr;
};

class HandedFilesTest : public garden_test::MapObjectTest {
public:
    void SetUp() override {
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript("gCommandQueue = {}\nfunction showPopUp(title, text, path) end\n");
    }

    void TearDown() override {
        VR50::SetMetricsTransport(nullptr);
        KGameInput::releaseInstance();
        CloseProfileAndScript();
        MapObjectTest::TearDown();
    }

    std::string UserFile(const char* name) const { return root_ + "/" + name; }

    std::string Bytes(const char* name) const { return game_test::ReadFileText(UserFile(name)); }

    // Level 5 of two pot kinds, started from the previous level's saved map.
    Outcome StartFromSavedMap(const std::string& map) {
        AddFile("levels/level5.xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue>"
                "<plants><p id='basil'><color>Blue</color><request/></p></plants>"
                "<potdata><pot id='small'><capacity>1</capacity><plants><all/></plants></pot>"
                "<pot id='big'><capacity>3</capacity><plants><all/></plants></pot>"
                "</potdata></Level>");
        KGameGlobal::setUserString("maplevel4.xml", str(map.c_str()));
        auto stage = MakeStage(5);
        Outcome outcome;
        outcome.read = stage->startLevel(false) && !stage->isLevelFailed();
        outcome.made = std::int64_t(stage->getMap()->getObjects(22, -1).size());
        return outcome;
    }

    // Level 5 started from the saved map, with the count of the garden's pots that stand over
    // another pot (their seen pictures share a pixel) or over a path (a cell the shop's
    // placement tests for it is a path, a wall or an obstacle), less those of the level's own
    // garden alone.
    Outcome StartFromSavedMapPlaces(const std::string& map) {
        const int own = PotsOutOfPlace(SavedMap(""));
        Outcome outcome = StartFromSavedMap(map);
        outcome.made = PotsOutOfPlace(map) - own;
        return outcome;
    }

    int PotsOutOfPlace(const std::string& map) {
        KGameGlobal::setUserString("maplevel4.xml", str(map.c_str()));
        auto stage = MakeStage(5);
        if (!stage->startLevel(false)) return 0;
        // The shop's view of the garden, with the paths and obstacles alone on its grid.
        stage->setEditView(true);
        const std::shared_ptr<KMap> garden = stage->getMap();
        garden->freeAllCells();
        garden->applyWalkObstacles(true);
        garden->applyEditObstacles(true);
        int out = 0;
        for (const std::shared_ptr<KMapObject>& pot : garden->getObjects(kItemPot, -1)) {
            bool onPath = false;
            const VR50::TVec2 foot =
                garden->pixelToCell(pot->getPosition() +
                                    VR50::TVec2(0.0f, float(KPlacement::kCellsDrop))) +
                VR50::TVec2(0.0f, 1.0f);
            const VR50::TRect stand = pot->getStandRect();
            for (int x = stand.left; x <= stand.right; ++x) {
                for (int y = stand.top; y <= stand.bottom; ++y) {
                    onPath = onPath || garden->isCellBlocked(int(foot.x) + x, int(foot.y) + y);
                }
            }
            out += onPath || KPlacement::PotSeenUnder(*garden, pot) ? 1 : 0;
        }
        return out;
    }

    // A database opened on the file in a folder of its own: the profile's stays untouched.
    Outcome OpenPreferences() {
        UsePreferencesFolder(true);
        Outcome outcome;
        // Held: the fresh file's commit, which waits for the disk, comes at the close.
        auto prefs = std::make_shared<VR50::TPrefsDB>(false, true);
        outcome.read = !prefs->WasDamaged();
        outcome.held = prefs;
        UsePreferencesFolder(false);
        return outcome;
    }

    // A database in the folder of its own holding one global value of that many bytes, as the
    // file of another installation would hold it.
    void StoreLargeValue(std::int64_t bytes) {
        UsePreferencesFolder(true);
        {
            VR50::TPrefsDB prefs(true);
            prefs.SetValue("maplevel4.xml", "<Version/>", VR50::TPrefsDB::kGlobal, true);
        }
        UsePreferencesFolder(false);
        if (bytes == 0) return;  // the value as the game wrote it
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((root_ + "/prefs/prefsdb.dat").c_str(), &db), SQLITE_OK);
        const std::string update =
            "UPDATE globals SET value = zeroblob(" + std::to_string(bytes) + ")";
        EXPECT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    }

    // A database in the folder of its own of that many rows in one profile, 256 bytes each, as
    // the file of a hostile installation would hold them, with one page of its tail damaged.
    void StoreDamagedRows(std::int64_t rows) {
        UsePreferencesFolder(true);
        {
            VR50::TPrefsDB prefs(true);
            prefs.SetValue("name", "Ann", 0, true);
        }
        UsePreferencesFolder(false);
        const std::string file = root_ + "/prefs/prefsdb.dat";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        const std::string fill =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO uservalues(user, key, value) SELECT 1, 'k' || i, randomblob(256) "
            "FROM n";
        EXPECT_EQ(sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string damage(4096, char(0xA5));
        const off_t size = ::lseek(fd, 0, SEEK_END);
        EXPECT_EQ(::pwrite(fd, damage.data(), damage.size(), size - off_t(damage.size())),
                  ssize_t(damage.size()));
        ::close(fd);
    }

    // The damaged file opened: set aside, and the rows read back into the fresh one counted.
    Outcome OpenDamagedPreferences() {
        UsePreferencesFolder(true);
        Outcome outcome;
        auto prefs = std::make_shared<VR50::TPrefsDB>(false, true);
        outcome.read = !prefs->WasDamaged();
        outcome.made = prefs->GetNumUsers();
        outcome.held = prefs;
        UsePreferencesFolder(false);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((root_ + "/prefs/prefsdb.dat").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM uservalues", -1, &count, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW) {
                outcome.made = sqlite3_column_int64(count, 0);
            }
            sqlite3_finalize(count);
        }
        sqlite3_close(db);
        return outcome;
    }

    // The local score server's table of "classic", as the high-score screen asks for it, read
    // by the module from the test's own data folder.
    Outcome ReadLocalScoreTable() {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const std::string savedXdg = xdg != nullptr ? xdg : "";
        const std::string savedModules = dl::GetModuleFolder();
        ::setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
        dl::SetModuleFolder(VR50_LOCAL_SCORE_SERVER_DIR);
        Outcome outcome;
        {
            auto module =
                VR50::THiscoreServerModule::Load("bloom-rally", "bloom-rally", kScoresKey);
            if (module != nullptr) {
                module->RequestScores("bloom-rally", "classic", "alltime", nullptr);
                const VR50::THiscoreReply reply =
                    VR50::ReadHiscoreReply(std::string(module->GetContents().c_str()));
                outcome.read = reply.hasScores;
                outcome.made = std::int64_t(reply.rows.size());
            }
        }
        dl::SetModuleFolder(savedModules);
        if (xdg != nullptr) {
            ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        return outcome;
    }

    Outcome ReadPreferencesValue() {
        UsePreferencesFolder(true);
        Outcome outcome;
        auto prefs = std::make_shared<VR50::TPrefsDB>(false, true);
        const str value = prefs->GetValue("maplevel4.xml", "<absent>", VR50::TPrefsDB::kGlobal);
        outcome.read = value != "<absent>";
        outcome.made = value.ByteLength();
        outcome.held = prefs;
        UsePreferencesFolder(false);
        return outcome;
    }

    // The user folder for the preferences' readers, or back to the profile's.
    void UsePreferencesFolder(bool own) {
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(str(own ? (root_ + "/prefs").c_str() : root_.c_str()), str(""),
                                str(""));
        UseBuiltAssets();
    }

    // The start's scan with the reader's folder as the player's: the files of the player's
    // folder it entered.
    Outcome ScanAtTheStart() {
        UsePlayersFolder(true);
        VR50::InitFileSystem();
        Outcome outcome{true, 0};
        for (VR50::str cursor; VR50::LookupAssetPath("user:", cursor, true);) ++outcome.made;
        UsePlayersFolder(false);
        return outcome;
    }

    // The start's scan and its strings: the labels the player's folder brought. The main file
    // is left out (a name that is no file), so that every label counted is the folder's.
    Outcome StringsAtTheStart() {
        UsePlayersFolder(true);
        VR50::InitFileSystem();
        auto table = std::make_shared<VR50::TStringTable>();
        (void)VR50::LoadGameStrings(*table, "nostrings.xml");
        Outcome outcome{true, std::int64_t(table->Size())};
        outcome.held = table;
        UsePlayersFolder(false);
        return outcome;
    }

    void UsePlayersFolder(bool shape) {
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(str(shape ? (root_ + "/player").c_str() : root_.c_str()), str(""),
                                str(""));
        UseBuiltAssets();
    }

    static const Reader kReaders[];
    static const Shape kShapes[];
};

std::string AsIs(const std::string& text) {
    return text;
}

const Reader HandedFilesTest::kReaders[] = {
    {"saved map", "game/stage/KLoadGame.cpp", "map.xml", AsIs,
     [](HandedFilesTest& t) {
         const auto doc = KLoadGame::loadProfileDocument(str(t.Bytes("map.xml").c_str()));
         return Outcome{doc != nullptr,
                        doc ? VR50::CountXmlElements(*doc, VR50::kMaxXmlElements) : 0};
     },
     nullptr},
    {"saved map at a level's load", "game/stage/KLoadGame.cpp", "map.xml", AsIs,
     [](HandedFilesTest& t) { return t.StartFromSavedMap(t.Bytes("map.xml")); }, nullptr},
    // Made: the pots standing over another pot or over a path.
    {"saved map's places at a level's load", "game/stage/KLoadGame.cpp", "map.xml", AsIs,
     [](HandedFilesTest& t) { return t.StartFromSavedMapPlaces(t.Bytes("map.xml")); }, nullptr},
    {"saved scores", "ldlib/src/platform/online/HiscoreLocal.cpp", "hiscore.dat", EncipheredScores,
     [](HandedFilesTest&) {
         VR50::TLdHiscoresData scores(kScoresKey, true);
         scores.Load();
         Outcome outcome{scores.damagedCopy.IsEmpty(), 0};
         for (const auto& [mode, table] : scores.localTables) {
             outcome.made += 1 + std::int64_t(table.rows.size());
         }
         return outcome;
     },
     nullptr},
    {"local score table", "ldlib/modules/ldservlet/LocalScoreServer.cpp",
     "xdg/ldservlet/bloom-rally.txt", AsIs,
     [](HandedFilesTest& t) { return t.ReadLocalScoreTable(); }, nullptr},
    {"score service reply", "ldlib/src/platform/online/HiscoreProtocol.cpp", "reply.xml", AsIs,
     [](HandedFilesTest& t) {
         const VR50::THiscoreReply reply = VR50::ReadHiscoreReply(t.Bytes("reply.xml"));
         return Outcome{reply.readable, std::int64_t(reply.rows.size() + reply.tables.size())};
     },
     nullptr},
    {"post settings", "ldlib/src/core/files/Settings.cpp", "postsettings.xml", AsIs,
     [](HandedFilesTest&) {
         return Outcome{VR50::IsPostMetricsDisabledAt("user:postsettings.xml", 20260101), 0};
     },
     nullptr},
    {"metrics", "ldlib/src/core/files/Settings.cpp", "metrics.txt", AsIs,
     [](HandedFilesTest&) {
         auto transport = std::make_shared<RecordingTransport>();
         VR50::SetMetricsTransport(transport);
         VR50::PostExitMetrics();
         VR50::SetMetricsTransport(nullptr);
         return Outcome{transport->posts > 0, std::int64_t(transport->posted)};
     },
     nullptr},
    {"diagnostics", "ldlib/src/platform/app/SystemSpecs.cpp", "dxdiag.xml", AsIs,
     [](HandedFilesTest&) {
         const str specs = VR50::BuildSystemSpecs(nullptr, str(VR50::kDxDiagPath));
         return Outcome{specs.View().find("Handed") != std::string_view::npos, 0};
     },
     nullptr},
    // Labels, and the characters "windowtitle" expands to.
    {"strings", "ldlib/src/core/files/StringTable.cpp", "stringhanded.xml", AsIs,
     [](HandedFilesTest&) {
         VR50::TStringTable table;
         Outcome outcome{table.LoadSpreadsheetXml("user:stringhanded.xml"), 0};
         outcome.made = std::int64_t(table.Size());
         if (table.HasString("windowtitle"))
             outcome.made += table.GetString("windowtitle").ByteLength();
         return outcome;
     },
     nullptr},
    // A label's markup names font faces, each read as a font.
    {"font faces in a label", "ldlib/src/core/text/VectorFont.cpp", "stringfaces.xml", AsIs,
     [](HandedFilesTest&) {
         VR50::TStringTable table;
         Outcome outcome{table.LoadSpreadsheetXml("user:stringfaces.xml"), 0};
         const VR50::TColorF black(0, 0, 0, 1);
         std::unique_ptr<VR50::TTextGraphic> text(VR50::TTextGraphic::Create(
             table.GetString("title"), 1 << 20, 1 << 20, 0, str(), 16, &black));
         outcome.made = std::int64_t(table.Size());
         text.reset();
         VR50::ReleaseFonts();
         return outcome;
     },
     nullptr},
    {"font file", "ldlib/src/core/text/VectorFont.cpp", "handed.mvec", AsIs,
     [](HandedFilesTest&) {
         const VR50::TColorF black(0, 0, 0, 1);
         std::unique_ptr<VR50::TTextGraphic> text(VR50::TTextGraphic::Create(
             str("<font face=\"user:handed.mvec\">Bloom"), 800, 600, 0, str(), 16, &black));
         text.reset();
         VR50::ReleaseFonts();
         return Outcome{true, 0};
     },
     nullptr},
    {"input record", "game/core/KGameInput.cpp", "record1.txt", AsIs,
     [](HandedFilesTest&) {
         return Outcome{KGameInput::getInstance()->loadRecord("user:record1.txt"), 0};
     },
     nullptr},
    // The player's folder as a whole: the files its scan enters, and the labels its strings
    // files bring.
    {"player's folder", "ldlib/src/core/files/File.cpp", "player", AsIs,
     [](HandedFilesTest& t) { return t.ScanAtTheStart(); }, nullptr},
    {"player's strings files", "ldlib/src/core/files/StringTable.cpp", "player", AsIs,
     [](HandedFilesTest& t) { return t.StringsAtTheStart(); }, nullptr},
    // The options' own strings file, rewritten by the game when it differs from the options'.
    {"options' strings", "ldlib/src/core/files/StringTable.cpp", "flashvolume.xml", AsIs,
     [](HandedFilesTest&) {
         VR50::TStringTable table;
         Outcome outcome{table.LoadSpreadsheetXml("user:flashvolume.xml"), 0};
         outcome.made = std::int64_t(table.Size());
         return outcome;
     },
     nullptr},
    {"preferences file", "ldlib/src/core/files/PrefsDB.cpp", "prefs/prefsdb.dat", AsIs,
     [](HandedFilesTest& t) { return t.OpenPreferences(); }, nullptr},
    // A damaged file: set aside, and what still reads copied into a fresh one.
    {"damaged preferences file", "ldlib/src/core/files/PrefsDB.cpp", "prefs/prefsdb.dat", AsIs,
     [](HandedFilesTest& t) { return t.OpenDamagedPreferences(); },
     [](HandedFilesTest& t, std::int64_t rows) { t.StoreDamagedRows(rows); }},
    // A value of the file, read whole by SQLite before the game sees it.
    {"preferences value", "ldlib/src/core/files/PrefsDB.cpp", "prefs/prefsdb.dat", AsIs,
     [](HandedFilesTest& t) { return t.ReadPreferencesValue(); },
     [](HandedFilesTest& t, std::int64_t bytes) { t.StoreLargeValue(bytes); }},
    // What a Flash movie is handed: every Flash label of the strings, URL-encoded and joined.
    {"flash variables", "ldlib/src/platform/online/FlashHost.cpp", "stringflash.xml", AsIs,
     [](HandedFilesTest&) {
         VR50::TStringTable table;
         Outcome outcome{table.LoadSpreadsheetXml("user:stringflash.xml"), 0};
         outcome.made = VR50::TFlashHost::BuildFlashVars(&table).ByteLength();
         return outcome;
     },
     nullptr},
    // ---- installation files
    {"animation", "ldlib/src/core/anim/AnimFile.cpp", "handed.xml", AsIs,
     [](HandedFilesTest&) {
         VR50::TAnimFileData data;
         const bool read = VR50::TAnimFile::ReadXml("user:handed.xml", "handed", data);
         return Outcome{read, std::int64_t(data.frames.size())};
     },
     nullptr},
    {"animation, binary", "ldlib/src/core/anim/AnimFile.cpp", "handed.anm", AsIs,
     [](HandedFilesTest&) {
         VR50::TAnimFileData data;
         const bool read = VR50::TAnimFile::ReadAnm("user:handed.anm", "handed", data);
         return Outcome{read, std::int64_t(data.frames.size())};
     },
     nullptr},
    {"table", "game/core/KDataParser.cpp", "handed.csv", AsIs,
     [](HandedFilesTest&) {
         KDataParser parser;
         const bool read = parser.load("user:handed.csv");
         return Outcome{read, std::int64_t(parser.getRows()->size())};
     },
     nullptr},
    {"pack index", "ldlib/src/core/files/Pack.cpp", "handed.ldp", AsIs,
     [](HandedFilesTest& t) {
         VR50::TPathTable table;
         VR50::FlatPackOpen(str(("::" + t.UserFile("handed.ldp")).c_str()), table);
         return Outcome{!table.empty(), std::int64_t(table.size())};
     },
     nullptr},
    {"PNG image", "ldlib/src/core/image/ImageCodecPng.cpp", "handed.png", AsIs,
     [](HandedFilesTest&) { return LoadImage(VR50::LoadPngImage, "user:handed.png"); }, nullptr},
    {"JPEG image", "ldlib/src/core/image/ImageCodecJpeg.cpp", "handed.jpg", AsIs,
     [](HandedFilesTest&) { return LoadImage(LoadJpeg, "user:handed.jpg"); }, nullptr},
    {"script", "ldlib/src/core/script/Script.cpp", "handed.lua", AsIs,
     [](HandedFilesTest&) {
         str error;
         return Outcome{VR50::TScript::LoadScript("user:handed.lua", &error) != nullptr, 0};
     },
     nullptr},
    {"JPEG-2000 image", "ldlib/src/core/image/ImageCodecJp2.cpp", "handed.j2k", AsIs,
     [](HandedFilesTest&) { return LoadImage(VR50::LoadJp2Image, "user:handed.j2k"); }, nullptr},
};

// The game's own strings, as a player's copy would hold them.
std::string OwnStrings() {
    return game_test::ReadFileText(BLOOMRALLY_ASSETS_DIR "/strings.xml");
}

const Shape HandedFilesTest::kShapes[] = {
    // ---- the saved map, a value of the preferences file
    {"saved map", "as the game writes it", [] { return SavedMap(Pot(200, 300)); }, 0,
     Verdict::kRead, 7},
    {"saved map", "a million empty elements", [] { return Empties("Version"); }, 0,
     Verdict::kRefused, 0},
    {"saved map", "100,000 deep", [] { return Deep("Version", 100000); }, 0, Verdict::kRefused, 0},
    {"saved map", "80,000 attributes in one element", [] { return Wide("Version", 80000); }, 0,
     Verdict::kRefused, 0},
    // As many elements and attributes as the outside budget takes: what a read may cost.
    {"saved map", "every count at its bound",
     [] {
         return SavedMap(Repeated("<a b='' c=''/>", 50000) +
                         Repeated("<a/>", VR50::kMaxXmlElements - 50000 - 2));
     },
     0, Verdict::kBounded, VR50::kMaxXmlElements},
    {"saved map", "past the bytes", [] { return SavedMap(std::string(5 << 20, ' ')); }, 0,
     Verdict::kRefused, 0},
    // 2,000 pots at one place: each made walked every earlier one; the garden holds one there.
    {"saved map at a level's load", "2,000 pot records at one place",
     [] { return SavedMap(Repeated(Pot(200, 300), 2000)); }, 0, Verdict::kBounded, 1},
    // 289 pots (the count the garden holds) 20 pixels apart across and 13 down, over one another
    // and the paths: each stands where the shop would put it down, or is skipped.
    {"saved map's places at a level's load", "as the game writes it",
     [] { return SavedMap(Pot(200, 300)); }, 0, Verdict::kRead, 0},
    {"saved map's places at a level's load", "289 pots over one another and the paths",
     [] {
         std::string pots;
         for (int i = 0; i < 289; ++i) pots += Pot(100 + 20 * (i % 17), 200 + 13 * (i / 17));
         return SavedMap(pots);
     },
     0, Verdict::kBounded, 0},
    // ---- the saved scores, "user:hiscore.dat"
    {"saved scores", "as the game writes it",
     [] { return ScoreMode("vireo-skeleton_gamemode1", 3) + ScoreMode("classic", 2); }, 0,
     Verdict::kRead, 7},
    {"saved scores", "a million empty elements", [] { return Empties("score"); }, 0,
     Verdict::kRefused, 0},
    {"saved scores", "100,000 deep", [] { return Deep("score", 100000); }, 0, Verdict::kRefused, 0},
    {"saved scores", "80,000 attributes in one element", [] { return Wide("score", 80000); }, 0,
     Verdict::kRefused, 0},
    // The server keeps 16 modes besides the game's own two: a table and a row each at most.
    {"saved scores", "40,000 one-row modes",
     [] {
         std::string text;
         for (int i = 0; i < 40000; ++i)
             text += "<score name='m" + std::to_string(i) + "'><row score='1'/></score>";
         return text;
     },
     0, Verdict::kBounded, 2 * (VR50::kHiscoreServerModes + KScriptInterface::kNumGameModes)},
    {"saved scores", "5,000 rows in one mode", [] { return ScoreMode("classic", 5000); }, 0,
     Verdict::kBounded, 1 + VR50::kHiscoreTableRows},
    // A table of rows out of order is parsed whole: 240,000 attributes held 58 MB for 1.3 s.
    {"saved scores", "60,000 rows in no order",
     [] {
         std::string text = "<score name=\"classic\">\n";
         for (int i = 0; i < 60000; ++i) {
             text += "<row rank=\"0\" score=\"" + std::to_string((i * 7919) % 60000) +
                     "\" submit=\"0\" name=\"p" + std::to_string(i) + "\"/>\n";
         }
         return text + "</score>\n";
     },
     0, Verdict::kRefused, 0},
    // A pipe in the file's place (a saves archive unpacked by tar keeps one): never waited on.
    {"saved scores", "a pipe", nullptr, 0, Verdict::kBounded, 0,
     [](const std::string& path) { MakePipe(path); }, "hiscore.dat: it is no regular file"},
    {"saved scores", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"saved scores", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- the local score server's tables, "$XDG_DATA_HOME/ldservlet/bloom-rally.txt"
    {"local score table", "as the module writes it",
     [] { return LocalScoreLines("classic", 2); }, 0, Verdict::kRead, 2},
    {"local score table", "5,000 rows in one mode", [] { return LocalScoreLines("classic", 5000); },
     0, Verdict::kBounded, VR50::kHiscoreTableRows},
    // Read whole before any bound: 512 MB held the start for 4.3 s and 1 GB.
    {"local score table", "50,000 one-row modes",
     [] {
         std::string text;
         for (int i = 0; i < 50000; ++i) text += LocalScoreLines("m" + std::to_string(i), 1);
         return text + LocalScoreLines("classic", 1);
     },
     0, Verdict::kBounded, 1},
    {"local score table", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"local score table", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- the score service's replies
    {"score service reply", "as the service answers",
     [] {
         return std::string(
             "<hiscore><tables><table table='1' name='classic'/></tables></hiscore>");
     },
     0, Verdict::kRead, 1},
    {"score service reply", "a million empty elements", [] { return Empties("hiscore"); }, 0,
     Verdict::kRefused, 0},
    {"score service reply", "100,000 deep", [] { return Deep("hiscore", 100000); }, 0,
     Verdict::kRefused, 0},
    {"score service reply", "80,000 attributes in one element",
     [] { return Wide("hiscore", 80000); }, 0, Verdict::kRefused, 0},
    // ---- "user:postsettings.xml"
    {"post settings", "as the host sends it", [] { return PostSettings(""); }, 0, Verdict::kRead,
     0},
    {"post settings", "a million empty elements",
     [] { return PostSettings(Repeated("<a/>", 1040000)); }, 0, Verdict::kRefused, 0},
    {"post settings", "100,000 deep", [] { return PostSettings(Deep("a", 100000)); }, 0,
     Verdict::kRefused, 0},
    {"post settings", "80,000 attributes in one element",
     [] { return PostSettings(Wide("a", 80000)); }, 0, Verdict::kRefused, 0},
    {"post settings", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"post settings", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- "user:metrics.txt": its first 65,536 bytes are posted
    {"metrics", "as the game writes it", [] { return std::string("level=1;time=60"); }, 0,
     Verdict::kRead, 15},
    {"metrics", "a megabyte", [] { return std::string(1 << 20, 'x'); }, 0, Verdict::kBounded,
     65536},
    {"metrics", "3 GiB", nullptr, 3 * kGiB, Verdict::kBounded, 0},
    // ---- "user:dxdiag.xml"
    {"diagnostics", "as the tool writes it", [] { return Diagnostics(""); }, 0, Verdict::kRead, 0},
    {"diagnostics", "a million empty elements",
     [] { return Diagnostics(Repeated("<a/>", 1040000)); }, 0, Verdict::kRefused, 0},
    {"diagnostics", "100,000 deep", [] { return Diagnostics(Deep("a", 100000)); }, 0,
     Verdict::kRefused, 0},
    {"diagnostics", "80,000 attributes in one element",
     [] { return Diagnostics(Wide("a", 80000)); }, 0, Verdict::kRefused, 0},
    {"diagnostics", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"diagnostics", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- strings files of the user's and the shared folders
    {"strings", "the game's own strings", OwnStrings, 0, Verdict::kRead, -1},
    // A label of 81,000 characters named 1,000 times by "windowtitle": 81 MB from 90 KB.
    {"strings", "an expansion that multiplies",
     [] {
         return StringsFile(StringsRow("big", std::string(81000, 'x')) +
                            StringsRow("windowtitle", Repeated("%big%", 1000)));
     },
     0, Verdict::kBounded, 2 + (std::int64_t(1) << 20)},
    {"strings", "650,000 empty rows", [] { return StringsFile(Repeated("<Row/>", 650000)); }, 0,
     Verdict::kBounded, 0},
    {"strings", "a header claiming more than the file holds",
     [] {
         // "ZXML", then the packed and the document lengths: 64 MB from 16 bytes.
         return std::string("ZXML\x10\0\0\0\0\0\0\x04", 12) + std::string(16, 'x');
     },
     0, Verdict::kRefused, 0},
    {"strings", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"strings", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- the player's folder as a whole, as the start scans it
    {"player's folder", "as the game leaves it", nullptr, 0, Verdict::kRead, 4,
     [](const std::string& folder) {
         for (const char* name : {"flashvolume.xml", "hiscore.dat", "logfile.txt", "prefsdb.dat"})
             WriteFile(fs::path(folder) / name, "x");
     }},
    // Two links to the folder itself: a tree that doubles at every level.
    {"player's folder", "two links to itself", nullptr, 0, Verdict::kBounded, 1,
     [](const std::string& folder) {
         WriteFile(fs::path(folder) / "hiscore.dat", "x");
         fs::create_directory_symlink(".", fs::path(folder) / "a");
         fs::create_directory_symlink(folder, fs::path(folder) / "b");
     },
     "): it was reached before, through a link"},
    // A file at every level of a chain 200 folders deep: those within the depth's bound enter.
    {"player's folder", "a chain 200 folders deep", nullptr, 0, Verdict::kBounded,
     VR50::kMaxScanDepth + 1,
     [](const std::string& folder) {
         fs::path at = folder;
         for (int i = 0; i < 200; ++i, at /= "d") WriteFile(at / "f", "x");
     },
     "): it lies more than 16 folders below the scanned one"},
    {"player's folder", "a folder of 20,000 files", nullptr, 0, Verdict::kBounded, 1,
     [](const std::string& folder) {
         WriteFile(fs::path(folder) / "hiscore.dat", "x");
         for (int i = 0; i < 20000; ++i)
             WriteFile(fs::path(folder) / "wide" / ("f" + std::to_string(i)), "");
     },
     "wide): the scan reached 10000 entries"},
    {"player's folder", "a link to a large tree", nullptr, 0, Verdict::kBounded,
     std::int64_t(VR50::kMaxScanEntries),
     [](const std::string& folder) {
         fs::create_directories(folder);
         fs::create_directory_symlink("/usr", fs::path(folder) / "usr");
     },
     "): the scan reached 10000 entries"},
    {"player's folder", "pipes named string1.xml and hiscore.dat", nullptr, 0, Verdict::kBounded,
     1,
     [](const std::string& folder) {
         WriteFile(fs::path(folder) / "flashvolume.xml", "x");
         MakePipe(fs::path(folder) / "string1.xml");
         MakePipe(fs::path(folder) / "hiscore.dat");
     }},
    // ---- the strings files of the player's folder, all of them within one budget
    {"player's strings files", "the game's own strings as a translation", nullptr, 0,
     Verdict::kRead, -1,
     [](const std::string& folder) { WriteFile(fs::path(folder) / "strings_fr.xml", OwnStrings()); }},
    {"player's strings files", "a pipe named string1.xml", nullptr, 0, Verdict::kBounded, 0,
     [](const std::string& folder) { MakePipe(fs::path(folder) / "string1.xml"); }},
    // 900 files of 100 labels (6.7 KB each): the files' bound stops them first.
    {"player's strings files", "900 small files", nullptr, 0, Verdict::kBounded,
     100 * VR50::TStringsBudget::kMostFiles,
     [](const std::string& folder) {
         for (int i = 0; i < 900; ++i) {
             const std::string n = std::to_string(1000 + i);
             WriteFile(fs::path(folder) / ("string" + n + ".xml"), ManyLabels("f" + n + "_", 100));
         }
     },
     "Strings files of the player's folders:"},
    // 300 files of one label of 3.9 MB, packed to 4 KB each: two fit in the budget's bytes.
    {"player's strings files", "300 large files", nullptr, 0, Verdict::kBounded, 2,
     [](const std::string& folder) {
         const std::string text(3900000, 'x');
         for (int i = 0; i < 300; ++i) {
             const std::string n = std::to_string(1000 + i);
             WriteFile(fs::path(folder) / ("string" + n + ".xml"),
                       Packed(StringsFile(StringsRow("big" + n, text))));
         }
     },
     "Strings files of the player's folders:"},
    // Four files of 12,500 labels each (0.8 MB): the labels' bound takes the first.
    {"player's strings files", "50,000 labels in four files", nullptr, 0, Verdict::kBounded,
     12500,
     [](const std::string& folder) {
         for (int i = 0; i < 4; ++i) {
             const std::string n = std::to_string(i);
             WriteFile(fs::path(folder) / ("string" + n + ".xml"), ManyLabels("l" + n + "_", 12500));
         }
     },
     "Strings files of the player's folders:"},
    // ---- the options' strings, "user:flashvolume.xml"
    {"options' strings", "a million empty elements", [] { return Empties("Workbook"); }, 0,
     Verdict::kBounded, 0},
    {"options' strings", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"options' strings", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- font faces a label names: each a font, or the one fallback
    {"font faces in a label", "2,000 distinct faces that are no font",
     [] {
         std::string title;
         for (int i = 0; i < 2000; ++i)
             title += "&lt;font face=\"nofont" + std::to_string(i) + "\"&gt;a&lt;/font&gt;";
         return StringsFile(StringsRow("title", title));
     },
     0, Verdict::kBounded, 1},
    {"font file", "1 GiB", nullptr, kGiB, Verdict::kBounded, 0},
    {"font file", "3 GiB", nullptr, 3 * kGiB, Verdict::kBounded, 0},
    // ---- input records, "user:record<level>.txt"
    {"input record", "as the game writes it",
     [] { return std::string("seed,1\nmousedown,16,5,6\nmouseup,32,5,6\n"); }, 0, Verdict::kRead,
     0},
    {"input record", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"input record", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // ---- the preferences file: SQLite reads it; a file that is no database is set aside
    {"preferences file", "3 GiB", nullptr, 3 * kGiB, Verdict::kRefused, 0},
    // 400,000 rows (110 MB) with one bad page: each row was held twice over, then all written to a
    // second file; what is read back is bounded (50,000 rows), the rest stays in the copy aside.
    {"damaged preferences file", "400,000 rows and a bad page", nullptr, 400000, Verdict::kBounded,
     50000},
    // A value's size, not a file's: 64 MB, read whole and deciphered into as much again.
    {"preferences value", "as the game writes it", nullptr, 0, Verdict::kRead, 10},
    {"preferences value", "64 MB", nullptr, 64 << 20, Verdict::kRefused, 0},
    // ---- texts joined or formatted from a strings file's labels
    {"flash variables", "the game's own strings", OwnStrings, 0, Verdict::kRead, 0},
    // 1,500 Flash labels, each 60,000 characters that encode as three: 270 MB joined.
    {"flash variables", "1,500 labels of 180 KB each",
     [] {
         std::string rows = StringsRow("big", std::string(60000, '#'));
         for (int i = 0; i < 1500; ++i) rows += StringsRow("FLASH_v" + std::to_string(i), "%big%");
         return StringsFile(rows);
     },
     0, Verdict::kBounded, VR50::TFlashHost::kMaxFlashVarsBytes},
    // ---- installation files
    {"animation", "as the tools write one", [] { return AnimationXml(3); }, 0, Verdict::kRead, 3},
    // 33 MB: a million frames' tree held 1.1 GB.
    {"animation", "a million frames", [] { return AnimationXml(1000000); }, 0, Verdict::kRefused,
     0},
    {"animation", "20,000 frames", [] { return AnimationXml(20000, "<frame/>"); }, 0,
     Verdict::kRefused, 0},
    {"animation, binary", "as the tools write one", [] { return AnimationAnm(3); }, 0,
     Verdict::kRead, 3},
    {"animation, binary", "100,000 frames", [] { return AnimationAnm(100000); }, 0,
     Verdict::kRefused, 0},
    {"table", "as the game ships one", [] { return std::string("a,b\nc,d\n"); }, 0,
     Verdict::kRead, 2},
    {"table", "a million rows", [] { return Repeated("a\n", 1000000); }, 0, Verdict::kRefused, 0},
    {"table", "a million fields in one row", [] { return std::string(1000000, ','); }, 0,
     Verdict::kRefused, 0},
    {"table", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"pack index", "as the packer writes one", [] { return Pack(2); }, 0, Verdict::kRead, 2},
    {"pack index", "a million entries", [] { return Pack(1000000); }, 0, Verdict::kRefused, 0},
    {"PNG image", "as an encoder writes one", [] { return ImageFixture("rgb.png"); }, 0,
     Verdict::kRead, 20},
    // 24 KB that inflate to 25 M pixels.
    {"PNG image", "5000 x 5000 of nothing", [] { return BlankPng(5000, 5000); }, 0,
     Verdict::kRefused, 0},
    {"JPEG image", "as an encoder writes one", [] { return ImageFixture("rgb.jpg"); }, 0,
     Verdict::kRead, 256},
    {"JPEG image", "a small file claiming 8000 x 8000", [] { return JpegClaiming(8000, 8000); }, 0,
     Verdict::kRefused, 0},
    // The refused file first: a script compiled once stays compiled for the run.
    {"script", "1 GiB", nullptr, kGiB, Verdict::kRefused, 0},
    {"script", "as the game ships one", [] { return std::string("return 1\n"); }, 0,
     Verdict::kRead, 0},
    {"JPEG-2000 image", "as an encoder writes one", [] { return ImageFixture("rgb.j2k"); }, 0,
     Verdict::kRead, 30},
    {"JPEG-2000 image", "4096 x 4096 in blocks of 4 x 4",
     [] { return CodeStreamOfSmallBlocks(4096); }, 0, Verdict::kRefused, 0},
};

const Reader* FindReader(const std::string& name) {
    for (const Reader& reader : HandedFilesTest::kReaders) {
        if (name == reader.name) return &reader;
    }
    return nullptr;
}

TEST_F(HandedFilesTest, EveryShapeIsRefusedOrBoundedByEveryReader) {
    for (const Shape& shape : kShapes) {
        const Reader* reader = FindReader(shape.reader);
        ASSERT_NE(reader, nullptr) << shape.reader;
        SCOPED_TRACE(std::string(shape.reader) + ": " + shape.name);
        const std::string path = UserFile(reader->file);
        fs::create_directories(fs::path(path).parent_path());
        fs::remove_all(path);
        for (const char* aside : {".damaged", ".damaged2"}) fs::remove(path + aside);
        if (shape.lay != nullptr) {
            shape.lay(path);
            if (HasFatalFailure()) return;
        } else if (reader->prepare != nullptr) {
            reader->prepare(*this, shape.sparseBytes);
            if (HasFatalFailure()) return;
        } else if (shape.make != nullptr) {
            const std::string bytes = reader->encode(shape.make());
            ASSERT_FALSE(bytes.empty());
            std::ofstream(path, std::ios::binary) << bytes;
        } else {
            const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(shape.sparseBytes)), 0);
            ::close(fd);
        }
        PipeWatch pipes(path);
        const game_test::LogCapture log;
        HeapPeak heap;
        const double start = ProcessorSeconds();
        Outcome outcome = reader->read(*this);
        const long growth = heap.Growth();
        const double seconds = ProcessorSeconds() - start - heap.SamplerSeconds();
        const int waited = pipes.Waited();
        outcome.held.reset();
        std::printf("%-28s %-44s %s, made %lld, %.3f s, %.1f MB\n", shape.reader, shape.name,
                    outcome.read ? "read" : "refused", static_cast<long long>(outcome.made),
                    seconds, double(growth) / (1 << 20));
        fs::remove_all(path);
        EXPECT_EQ(waited, 0) << "a reader waited on a pipe";
        if (shape.told != nullptr) {
            const std::string text = log.Text();
            const std::size_t at = text.find(shape.told);
            EXPECT_NE(at, std::string::npos) << "left out without a word";
            EXPECT_EQ(text.find(shape.told, at + 1), std::string::npos) << "told more than once";
        }
        switch (shape.verdict) {
            case Verdict::kRefused:
                EXPECT_FALSE(outcome.read);
                EXPECT_FALSE(log.Text().empty()) << "refused without a word";
                break;
            case Verdict::kBounded:
                EXPECT_LE(outcome.made, shape.most);
                break;
            case Verdict::kRead:
                EXPECT_TRUE(outcome.read) << log.Text();
                if (shape.most >= 0) {
                    EXPECT_EQ(outcome.made, shape.most);
                }
                break;
        }
        if (shape.verdict != Verdict::kRead) {
            EXPECT_LT(seconds, kMostSeconds);
            EXPECT_LT(growth, kMostGrowth);
        }
    }
}

// ---- the registry of handed sources (core/files/HandedFiles.h)

// The registered source a reader of the shapes' table drives: its own name, or the source it
// reads through (a label's faces are font files; a preferences value is a row of the file).
std::string SourceOf(const Reader& reader) {
    const std::string name = reader.name;
    if (name == "saved map at a level's load" || name == "saved map's places at a level's load") {
        return "saved map";
    }
    if (name == "font faces in a label") return "font file";
    if (name == "preferences value" || name == "damaged preferences file") {
        return "preferences file";
    }
    if (name == "flash variables") return "strings";  // what a strings file's labels join to
    if (name == "animation, binary") return "animation";
    if (name == "PNG image" || name == "JPEG image" || name == "JPEG-2000 image") return "image";
    if (name == "player's strings files") return "strings";
    return name;
}

// What a file of the source's pattern is called here: each '*' as "handed".
std::string NamedBy(const char* pattern) {
    std::string name;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '*') {
            name += "handed";
        } else {
            name += *c;
        }
    }
    return name;
}

// Every registered source has a reader in the shapes' table (whose file, for a source of the
// player's folders, is one its pattern names), and every reader there drives a registered
// source: a source added to the registry is driven, or this fails.
TEST(HandedSources, EveryRegisteredSourceIsDrivenByTheShapesTable) {
    ASSERT_GT(VR50::HandedSourceCount(), 8);
    std::set<std::string> registered;
    for (int i = 0; i < VR50::HandedSourceCount(); ++i) {
        const VR50::THandedSource& source = VR50::HandedSources()[i];
        registered.insert(source.name);
        bool driven = false;
        for (const Reader& reader : HandedFilesTest::kReaders) {
            if (SourceOf(reader) != source.name) continue;
            driven = driven || source.pattern == nullptr ||
                     VR50::FindHandedSource(fs::path(reader.file).filename().string()) == &source;
        }
        EXPECT_TRUE(driven) << "no reader of the shapes' table drives the handed source '"
                            << source.name << "' (" << source.reader << ")";
    }
    for (const Reader& reader : HandedFilesTest::kReaders) {
        EXPECT_EQ(registered.count(SourceOf(reader)), 1u)
            << reader.name << " reads no source of core/files/HandedFiles.cpp";
    }
}

class HandedBounds : public HandedFilesTest {};

// A file of every registered source one byte past its bound does not open, whoever opens it and
// however its name is made (the file layer, or the raw read by a full path), and says so; at its
// bound it opens.
TEST_F(HandedBounds, EveryRegisteredFilePastItsBoundIsRefusedAtTheOpen) {
    for (int i = 0; i < VR50::HandedSourceCount(); ++i) {
        const VR50::THandedSource& source = VR50::HandedSources()[i];
        if (source.pattern == nullptr || source.maxBytes >= VR50::kMaxFileBytes) continue;
        SCOPED_TRACE(source.name);
        const std::string name = NamedBy(source.pattern);
        for (const std::int64_t bytes : {source.maxBytes, source.maxBytes + 1}) {
            const int fd =
                ::open(UserFile(name.c_str()).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t(bytes)), 0);
            ::close(fd);
            const game_test::LogCapture log;
            // The name made at run time, as a reader the registry does not know would make it.
            VR50::TFile file;
            const bool opened =
                file.Open(str((std::string("us") + "er:" + name).c_str()), VR50::kFileRead);
            EXPECT_EQ(opened, bytes <= source.maxBytes) << bytes << " bytes";
            // And through the raw read every other reader of the engine opens with.
            std::FILE* raw = VR50::OpenStreamToRead(UserFile(name.c_str()).c_str());
            EXPECT_EQ(raw != nullptr, bytes <= source.maxBytes) << bytes << " bytes, raw";
            if (raw != nullptr) std::fclose(raw);
            if (!opened) {
                EXPECT_NE(log.Text().find("Refused"), std::string::npos) << log.Text();
            }
        }
        fs::remove(UserFile(name.c_str()));
    }
}

// ---- the readers found in the sources

// The text of a source without its comments; string literals are kept, so that names written
// in the code are found and names mentioned in comments are not.
std::string WithoutComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (text.compare(i, 2, "R\"") == 0) {
            const std::size_t open = text.find('(', i);
            const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = text.find(close, open);
            const std::size_t stop = end == std::string::npos ? text.size() : end + close.size();
            out.append(text, i, stop - i);
            i = stop;
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != quote && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, text.size());
            out.append(text, i, j - i);
            i = j;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// What makes a source a reader of handed files, or a place that names one: a file name of the
// user's, the shared or the desktop folder, the outside budget, the size-checked whole read.
bool NamesAHandedFile(const std::string& code) {
    for (const char* prefix : {"\"user:", "\"common:", "\"desktop:"}) {
        if (code.find(prefix) != std::string::npos) return true;
    }
    for (const char* name : {"kOutsideXmlBudget", "ReadFileUpTo"}) {
        for (std::size_t at = code.find(name); at != std::string::npos;
             at = code.find(name, at + 1)) {
            const char after = code[at + std::strlen(name)];
            if (!std::isalnum(static_cast<unsigned char>(after)) && after != '_') return true;
        }
    }
    return false;
}

// The README's section on files a player can be handed.
std::string HandedSection(const fs::path& root) {
    const std::string readme =
        game_test::ReadFileText((root / "ldlib/src/core/files/README.md").string());
    const std::size_t start = readme.find("## Files a player can be handed");
    if (start == std::string::npos) return {};
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(HandedReaders, EveryPlaceThatNamesAHandedFileIsListedAndDriven) {
    const fs::path root = fs::path(VR50_TEST_DIR).parent_path().parent_path().parent_path();
    const std::string section = HandedSection(root);
    ASSERT_FALSE(section.empty());
    // Every source that names a handed file is in the README's section, by its path.
    std::vector<std::string> found;
    std::vector<std::string> missing;
    for (const char* tree : {"ldlib/src", "game"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            if (!NamesAHandedFile(WithoutComments(game_test::ReadFileText(entry.path().string()))))
                continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            found.push_back(relative);
            if (section.find("`" + relative + "`") == std::string::npos)
                missing.push_back(relative);
        }
    }
    EXPECT_GE(found.size(), 10u) << "the scan found too little to be looking";
    EXPECT_TRUE(missing.empty()) << "named in the code, missing from the README's list: "
                                 << ::testing::PrintToString(missing);

    // Every row of the README's table of readers is driven by a reader of the shapes' table,
    // and every reader there is a row of the README's.
    std::istringstream lines(section);
    std::string line;
    int rows = 0;
    std::set<std::string> covered;
    while (std::getline(lines, line)) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| What", 0) == 0) continue;
        ++rows;
        const std::size_t cell = line.find(" | ");
        const std::string where = line.substr(cell + 3, line.find(" | ", cell + 3) - cell - 3);
        bool driven = false;
        for (const Reader& reader : HandedFilesTest::kReaders) {
            if (where.find(std::string("`") + reader.where + "`") == std::string::npos) continue;
            driven = true;
            covered.insert(reader.name);
        }
        EXPECT_TRUE(driven) << "no reader of the shapes' table drives: " << line;
    }
    EXPECT_GE(rows, 8);
    for (const Reader& reader : HandedFilesTest::kReaders) {
        EXPECT_EQ(covered.count(reader.name), 1u) << reader.name << " is no row of the README's";
        bool shaped = false;
        for (const Shape& shape : HandedFilesTest::kShapes) {
            shaped = shaped || std::string(shape.reader) == reader.name;
        }
        EXPECT_TRUE(shaped) << reader.name << " has no shape";
    }
}

}  // namespace handed_test
