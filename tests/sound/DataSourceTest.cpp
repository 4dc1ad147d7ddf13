// Data sources: the registry by extension, the in-memory source and Ogg Vorbis decoding.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SoundTestSupport.h"
#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "platform/sound/OggDataSource.h"
#include "platform/sound/SoundDataSource.h"

namespace VR50::soundtest {
namespace {

// Reads on from offset 0, each request starting where the delivered bytes ended, until one comes
// back shorter than chunk. A total that is an exact multiple of chunk costs one more read, which
// delivers 0: 4000 bytes with a chunk of 4096 take one read, 4096 bytes take two. A short read in
// the middle therefore ends the collection early.
std::vector<uint8_t> ReadAll(TSoundDataSource& source, uint32_t chunk = 4096) {
    std::vector<uint8_t> all;
    std::vector<uint8_t> buf(chunk);
    uint32_t offset = 0;
    for (;;) {
        const uint32_t got = source.Read(buf.data(), offset, chunk);
        EXPECT_LE(got, chunk);
        all.insert(all.end(), buf.begin(), buf.begin() + got);
        offset += got;
        if (got < chunk) break;
    }
    return all;
}

// Answers the whole log as one string; a file that can't be opened yields an empty one, so a
// search in it counts nothing.
std::string LogText() {
    std::ifstream in(GetLogFilePath().c_str());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Answers a fixed source and remembers what it was asked for.
class TRecordingBuilder : public TSoundDataSourceBuilder {
public:
    explicit TRecordingBuilder(int tag) : tag_(tag) {}
    TSoundDataSourceHandle Make(const str& fileName, bool streaming) override {
        lastName = fileName;
        lastStreaming = streaming;
        // The tag becomes the ramp's frame count, which lets a test tell from the byte length
        // which builder answered: 4 bytes per stereo frame, so tag 2 gives 8 bytes and tag 3 gives
        // 12.
        return std::make_shared<TRampSource>(uint32_t(tag_));
    }
    str lastName;
    bool lastStreaming = false;

private:
    int tag_;
};

TEST(SoundRegistry, ExtensionsPickBuildersAndCompleteNames) {
    TTempFolder folder;
    // The registry is handed plain pointers. Static storage keeps them valid even when a failed
    // ASSERT leaves the test before the nullptr registrations at its end.
    static TRecordingBuilder first(1), second(2), other(3);
    RegisterSoundDataSourceBuilder("tsta", &first);
    RegisterSoundDataSourceBuilder("tsta", &second);  // replaces the first
    RegisterSoundDataSourceBuilder("tstb", &other);
    ASSERT_TRUE(folder.Write("beep.tsta", {1}));
    ASSERT_TRUE(folder.Write("both", {1}));
    ASSERT_TRUE(folder.Write("both.tstb", {1}));
    std::filesystem::create_directory(folder.File("v1.5"));
    ASSERT_TRUE(folder.Write("v1.5/chirp.tstb", {1}));

    // No x.tsta was written: a registered extension in the name picks the builder without looking
    // for the file.
    TSoundDataSourceHandle s = CreateSoundDataSource(folder.EnginePath("x.tsta"), false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetByteLength(), 2u * 4);  // the second builder answered, file or not
    EXPECT_FALSE(second.lastStreaming);

    // Without an extension, beep.tsta on disk leads to the "tsta" builder, yet the builder
    // receives the name exactly as the caller gave it.
    s = CreateSoundDataSource(folder.EnginePath("beep"), true);
    ASSERT_TRUE(s);
    EXPECT_EQ(second.lastName, folder.EnginePath("beep"));  // the builder completes the name
    EXPECT_TRUE(second.lastStreaming);

    // The last "." belongs to the folder: no extension, so registered ones are tried.
    s = CreateSoundDataSource(folder.EnginePath("v1.5/chirp"), false);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetByteLength(), 3u * 4);
    EXPECT_FALSE(CreateSoundDataSource(folder.EnginePath("nothing"), false));

    struct Case {
        const char* name;
        const char* resolved;  // "" when nothing exists
    };
    const Case cases[] = {
        {"beep", "beep.tsta"},
        {"beep.tsta", "beep.tsta"},
        {"both", "both"},  // exists itself, although both.tstb exists as well
        {"v1.5/chirp", "v1.5/chirp.tstb"},
        {"missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const str expected = *c.resolved ? folder.EnginePath(c.resolved) : str();
        EXPECT_EQ(ResolveSoundFileName(folder.EnginePath(c.name)), expected);
    }
    // The registry outlives this test, so both extensions are overwritten here; otherwise later
    // tests would still reach these builders.
    RegisterSoundDataSourceBuilder("tsta", nullptr);
    RegisterSoundDataSourceBuilder("tstb", nullptr);
}

TEST(SoundMemSource, CopiesOnceAndCutsReadsAtTheEnd) {
    auto ramp = std::make_shared<TRampSource>(1000, 22050);
    // The constructor fetches everything in a single Read of the ramp; the reads below are served
    // from that copy.
    TMemDataSource mem(ramp);
    EXPECT_EQ(ramp->Reads(), 1);
    EXPECT_EQ(mem.GetByteLength(), 4000u);
    EXPECT_EQ(mem.GetRate(), 22050);
    EXPECT_EQ(mem.GetChannels(), 2);
    std::vector<uint8_t> buf(4096);
    // Only 4000 - 3900 = 100 bytes remain, however many are asked for.
    EXPECT_EQ(mem.Read(buf.data(), 3900, 4096), 100u);
    // Puts the little-endian sample together from its two bytes. Byte 3900 is the start of frame
    // 3900 / 4 = 975, left channel.
    EXPECT_EQ(int16_t(buf[0] | buf[1] << 8), RampSample(975, 0));
    EXPECT_EQ(mem.Read(buf.data(), 4000, 4096), 0u);
    // An offset far past the end must be caught before subtracting: 4000 - 9000 in uint32_t would
    // wrap to a huge count.
    EXPECT_EQ(mem.Read(buf.data(), 9000, 16), 0u);
}

TEST(SoundMemSource, ShortDeliveryLeavesSilenceNotGarbage) {
    auto ramp = std::make_shared<TRampSource>(1000);
    // The ramp still announces 4000 bytes but delivers 3600, so the last 400 bytes of the copy are
    // never supplied by it.
    ramp->SetShortBy(400);
    TMemDataSource mem(ramp);
    // Prefilled with a non-zero pattern, so a Read that reports 400 bytes without writing them
    // fails the check below.
    std::vector<uint8_t> tail(400, 0xAB);
    ASSERT_EQ(mem.Read(tail.data(), 3600, 400), 400u);
    for (uint8_t b : tail) ASSERT_EQ(b, 0);
}

class OggSourceTest : public ::testing::Test {
protected:
    void SetUp() override { VR50_REQUIRE_OGG_ENCODER(); }
    TTempFolder folder_;
};

TEST_F(OggSourceTest, ReportsFormatAndExactLength) {
    struct Case {
        int channels, rate, frames;
        uint64_t bytes;
    };
    // Decoded output is 16-bit, so bytes = frames * channels * 2: 77777 * 2 * 2 = 311108. That
    // length is no multiple of 4096, so the last read is a partial one.
    const Case cases[] = {
        {1, 22050, 1000, 2000}, {2, 44100, 1000, 4000}, {2, 44100, 77777, 311108}};
    for (const Case& c : cases) {
        // Packs both values into one trace number: 1000 frames in mono show as 10001, in stereo as
        // 10002.
        SCOPED_TRACE(c.frames * 10 + c.channels);
        ASSERT_TRUE(WriteOgg(folder_, "f.ogg", c.frames, c.channels, c.rate));
        for (bool streaming : {true, false}) {
            TOggDataSource source;
            ASSERT_TRUE(source.Open(folder_.EnginePath("f.ogg"), streaming));
            EXPECT_EQ(source.GetByteLength(), c.bytes);
            EXPECT_EQ(source.GetChannels(), c.channels);
            EXPECT_EQ(source.GetRate(), c.rate);
            EXPECT_NEAR(source.GetLength(), double(c.frames) / c.rate, 1e-6);
            EXPECT_EQ(ReadAll(source).size(), c.bytes);
        }
    }
}

TEST_F(OggSourceTest, FileMemoryAndDecodedCopiesAgree) {
    ASSERT_TRUE(WriteOgg(folder_, "tone.ogg", 30000));
    TOggDataSource streamed, fromMemory;
    ASSERT_TRUE(streamed.Open(folder_.EnginePath("tone"), true));  // ".ogg" added
    ASSERT_TRUE(fromMemory.Open(folder_.EnginePath("tone.ogg"), false));
    const std::vector<uint8_t> reference = ReadAll(streamed);
    // A chunk of 1000 against 4096 for the reference: the bytes must not depend on where the
    // requests are cut.
    EXPECT_EQ(ReadAll(fromMemory, 1000), reference);

    // Reading again from 0 after the end starts over (looping); a jump lands on the same bytes.
    std::vector<uint8_t> buf(4096);
    // ReadAll left this decoder at its end, so offset 0 forces it to go back.
    ASSERT_EQ(streamed.Read(buf.data(), 0, 4096), 4096u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), reference.begin()));
    // The previous read stopped at 4096, so this one has to seek forward instead of simply
    // decoding on.
    ASSERT_EQ(streamed.Read(buf.data(), 80000, 4096), 4096u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), reference.begin() + 80000));

    auto decoded = std::make_shared<TOggDataSource>();
    ASSERT_TRUE(decoded->Open(folder_.EnginePath("tone.ogg"), false));
    TMemDataSource whole(decoded);
    EXPECT_EQ(ReadAll(whole), reference);
}

TEST_F(OggSourceTest, BuilderDecodesShortInMemorySoundsWhole) {
    // 66150 frames at 44100 Hz last 1.5 s; the 80000 frames of long.ogg at 8000 Hz last 10 s. The
    // cases place the limit for decoding whole somewhere between these two files, not at an exact
    // value.
    ASSERT_TRUE(WriteOgg(folder_, "short.ogg", 44100 * 3 / 2, 1, 44100));
    ASSERT_TRUE(WriteOgg(folder_, "long.ogg", 8000 * 10, 1, 8000));
    TOggDataSourceBuilder builder;
    struct Case {
        const char* name;
        bool streaming;
        const char* keep;
        bool decodedWhole;
    };
    // With the setting at "0" only the short sound is decoded whole, with "1" the long one is too.
    // A streaming request is never decoded whole, whatever the setting.
    const Case cases[] = {
        {"short.ogg", false, "0", true}, {"long.ogg", false, "0", false},
        {"long.ogg", false, "1", true},  {"short.ogg", true, "0", false},
        {"short.ogg", true, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.streaming ? " streaming" : " in memory") + c.keep);
        SetSetting("keepogguncompressed", c.keep);
        TSoundDataSourceHandle s = builder.Make(folder_.EnginePath(c.name), c.streaming);
        ASSERT_TRUE(s);
        EXPECT_EQ(std::dynamic_pointer_cast<TMemDataSource>(s) != nullptr, c.decodedWhole);
    }
    // The last case leaves the setting at "1"; it would otherwise carry over into later tests.
    SetSetting("keepogguncompressed", "0");
    EXPECT_FALSE(builder.Make(folder_.EnginePath("absent.ogg"), true));
}

TEST_F(OggSourceTest, RejectsDataThatIsNotVorbis) {
    OpenLogFile(folder_.Path().c_str());
    // A run of one repeated byte can't contain the "OggS" mark that starts each Ogg page.
    ASSERT_TRUE(folder_.Write("noise.ogg", std::vector<uint8_t>(5000, 0x5A)));
    for (bool streaming : {true, false}) {
        TOggDataSource source;
        EXPECT_FALSE(source.Open(folder_.EnginePath("noise.ogg"), streaming));
        // After a failed Open the source must still answer Read, with 0 bytes.
        EXPECT_EQ(source.Read(nullptr, 0, 0), 0u);
    }
    TOggDataSource missing;
    EXPECT_FALSE(missing.Open(folder_.EnginePath("absent"), true));
    // One message for each of the two modes tried on noise.ogg.
    EXPECT_EQ(Count(LogText(), "OGG file could not be opened"), 2u);  // none for the missing file
    OpenLogFile(nullptr);
}

TEST_F(OggSourceTest, DamagedPagesNeverCorruptThePosition) {
    ASSERT_TRUE(WriteOgg(folder_, "good.ogg", 44100 * 8));
    std::ifstream in(folder_.File("good.ogg"), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 3000u);
    // Damage the body of a page in the middle: its checksum fails, the page is dropped and the
    // decoder reports a hole there.
    std::vector<size_t> pages;
    for (size_t i = 0; i + 4 < bytes.size(); ++i) {
        if (std::memcmp(&bytes[i], "OggS", 4) == 0) pages.push_back(i);
    }
    ASSERT_GT(pages.size(), 5u);
    // A page from the middle leaves the Vorbis headers at the start of the file intact, so Open
    // still succeeds.
    const size_t page = pages[pages.size() / 2];
    // An Ogg page header has 27 fixed bytes; the last of them, at index 26, counts the segment
    // table entries that follow. With 30 entries the body starts at page + 57.
    const size_t body = page + 27 + bytes[page + 26];
    ASSERT_LT(body + 20, pages[pages.size() / 2 + 1]);
    for (size_t i = body + 4; i < body + 20; ++i) bytes[i] ^= 0xFF;
    ASSERT_TRUE(folder_.Write("bad.ogg", bytes));

    for (bool streaming : {true, false}) {
        SCOPED_TRACE(streaming);
        TOggDataSource a, b;
        ASSERT_TRUE(a.Open(folder_.EnginePath("bad.ogg"), streaming));
        ASSERT_TRUE(b.Open(folder_.EnginePath("bad.ogg"), streaming));
        const std::vector<uint8_t> all = ReadAll(a, 3000);
        EXPECT_LT(all.size(), a.GetByteLength());          // the damaged page is lost
        // ReadAll stops at the first short read, so passing three quarters also shows that a read
        // crossing the hole is still filled up.
        EXPECT_GT(all.size(), a.GetByteLength() / 4 * 3);  // decoding goes on after the hole
        // Reads that go on where the last one stopped match a second decoder's.
        std::vector<uint8_t> piece(3000);
        uint32_t offset = 0;
        while (offset < all.size()) {
            // Offsets count delivered bytes, so they run on across the hole without a gap for the
            // lost page.
            const uint32_t got = b.Read(piece.data(), offset, 3000);
            // Without progress the loop would never end.
            ASSERT_GT(got, 0u);
            ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + got, all.begin() + offset));
            offset += got;
        }
    }
}

}  // namespace
}  // namespace VR50::soundtest
