// The content tools run as the build runs them: the atlas packer's page, frame map and
// animation read back through the engine, and a synthesised sound decoded again.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <tinyxml.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/anim/KeyFramedAnimation.h"
#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/files/File.h"
#include "game/assets/ScratchTreeSupport.h"

namespace {

namespace fs = std::filesystem;
using VR50::str;

// Pixels run row by row with no padding, so pixel (x, y) sits at index y * width + x. At does not
// check its arguments; callers must stay inside the page, which the packing test asserts before it
// samples.
struct TImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgba;  // bytes r, g, b, a in memory order
    uint32_t At(int x, int y) const { return rgba[size_t(y) * size_t(width) + size_t(x)]; }
};

// Uses libpng's simplified interface, which wants the struct zeroed and its version set before any
// call. The row stride of 0 tells libpng the rows are tightly packed, as TImage keeps them.
bool WritePng(const std::string& path, const TImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

// The format is set between the two read calls: the first fills it in from the file's header, and
// overriding it makes the second convert to RGBA whatever the file holds, so the alpha is there to
// test. The size is also known only after the first call, so the buffer is allocated there. A file
// that cannot be opened leaves the image untouched.
bool ReadPng(const std::string& path, TImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgba.assign(size_t(png.width) * png.height, 0);
    return png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
}

// Copies the bytes instead of shifting them, so the value equals a pixel loaded by ReadPng on a
// machine of either byte order.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint32_t value = 0;
    const uint8_t bytes[4] = {r, g, b, a};
    std::memcpy(&value, bytes, 4);
    return value;
}

// The inverse of Rgba for the fourth byte, also by memory order and not by shifting.
uint8_t Alpha(uint32_t rgba) {
    uint8_t bytes[4];
    std::memcpy(bytes, &rgba, 4);
    return bytes[3];
}

// Returns the command's exit code, or -1 when it did not exit normally, so a killed run can never
// pass for the 0 of success. Error output is dropped because the refusal tests provoke it on
// purpose.
int RunTool(const std::string& command) {
    const int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ContentToolsTest : public scratch_tree::ScratchTreeTest {
protected:
    // The path table lives outside the fixture, so entries scanned by one test would otherwise
    // still be there for the next.
    void TearDown() override {
        VR50::ClearPathTable();
        ScratchTreeTest::TearDown();
    }
};

// The frames are chosen for their edge cases: walk02 comes before walk01 to tell argument order
// from number order, icon has no number, walk03 is half transparent, and idle01's registration
// point (-3, 100) lies outside its 17x90 pixels.
TEST_F(ContentToolsTest, AtlasPackPlacesEveryFrameApartWithItsPixels) {
    const struct {
        const char* name;
        int w, h, regX, regY;
        uint32_t colour;
    } kFrames[] = {
        {"walk02", 40, 30, 20, 29, Rgba(200, 40, 40, 255)},
        {"walk01", 40, 30, 20, 29, Rgba(40, 200, 40, 255)},
        {"icon", 64, 12, 32, 6, Rgba(40, 40, 200, 255)},
        {"walk03", 40, 30, 20, 29, Rgba(200, 200, 40, 128)},
        {"idle01", 17, 90, -3, 100, Rgba(120, 60, 200, 255)},
    };
    std::string command = std::string(BLOOMRALLY_ATLASPACK) + " --page " + root_ +
                          "/page.png --map " + root_ + "/page.xml --anim " + root_ +
                          "/anim.xml --frametime 120";
    // Each frame becomes one argument of the form name=file@regX,regY, so idle01 ends in
    // "@-3,100". Every image is one flat colour, which lets a single pixel identify its frame on
    // the page.
    for (const auto& f : kFrames) {
        TImage image;
        image.width = f.w;
        image.height = f.h;
        image.rgba.assign(size_t(f.w) * size_t(f.h), f.colour);
        const std::string png = root_ + "/" + f.name + ".png";
        ASSERT_TRUE(WritePng(png, image));
        command += " " + std::string(f.name) + "=" + png + "@" + std::to_string(f.regX) + "," +
                   std::to_string(f.regY);
    }
    ASSERT_EQ(RunTool(command), 0) << command;

    TImage page;
    ASSERT_TRUE(ReadPng(root_ + "/page.png", page));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((root_ + "/page.xml").c_str()));
    const TiXmlElement* list = doc.FirstChildElement("sequence")->FirstChildElement("framelist");
    ASSERT_NE(list, nullptr);
    std::vector<VR50::TRect> placed;
    // This element advances in step with kFrames, so the loop itself checks that the map lists the
    // frames in argument order.
    const TiXmlElement* e = list->FirstChildElement("frame");
    for (const auto& f : kFrames) {
        SCOPED_TRACE(f.name);
        ASSERT_NE(e, nullptr);
        // Argument order, four-character extension, the given registration point.
        EXPECT_EQ(std::string(e->Attribute("name")), std::string(f.name) + ".png");
        const int x = std::atoi(e->Attribute("x"));
        const int y = std::atoi(e->Attribute("y"));
        EXPECT_EQ(std::atoi(e->Attribute("w")), f.w);
        EXPECT_EQ(std::atoi(e->Attribute("h")), f.h);
        EXPECT_EQ(std::atoi(e->Attribute("regx")), f.regX);
        EXPECT_EQ(std::atoi(e->Attribute("regy")), f.regY);
        // Also keeps the border samples below inside the page: a 40 wide frame at x 1 has its
        // right border in column 41, so the page must be at least 42 wide. It has to stop the
        // test, as At would read out of range.
        ASSERT_TRUE(x >= 1 && y >= 1 && x + f.w < page.width && y + f.h < page.height);
        // The frame's own pixels, never turned, with a transparent pixel all round.
        EXPECT_EQ(page.At(x, y), f.colour);
        // The far corner proves the size as placed: a 40x30 frame turned on its side would cover
        // only 30 columns, leaving column 39 outside it.
        EXPECT_EQ(page.At(x + f.w - 1, y + f.h - 1), f.colour);
        EXPECT_EQ(Alpha(page.At(x - 1, y)), 0);
        EXPECT_EQ(Alpha(page.At(x + f.w, y + f.h - 1)), 0);
        EXPECT_EQ(Alpha(page.At(x, y + f.h)), 0);
        // Right and bottom are exclusive, and each rectangle includes its frame's border. Borders
        // may touch but not be shared: a 40 wide frame at x 1 is padded to 42, so a neighbour on
        // its right starts at 43 or later, with two clear columns between.
        const VR50::TRect padded(x - 1, y - 1, x + f.w + 1, y + f.h + 1);
        for (const VR50::TRect& other : placed) {
            const bool apart = padded.right <= other.left || other.right <= padded.left ||
                               padded.bottom <= other.top || other.bottom <= padded.top;
            EXPECT_TRUE(apart);
        }
        placed.push_back(padded);
        e = e->NextSiblingElement("frame");
    }
    // Nothing may follow the last expected frame in the map.
    EXPECT_EQ(e, nullptr);

    // The animation, through the engine's reader: the page as its image, one timeline per
    // numbered sequence with its frames in number order.
    VR50::SetAssetsFolder(str(root_.c_str()));
    VR50::TAnimFileData data;
    ASSERT_TRUE(
        VR50::TAnimFile::ReadXml(str(("::" + root_ + "/anim.xml").c_str()), str("anim"), data));
    EXPECT_EQ(std::string(data.image.c_str()), "page.png");
    ASSERT_EQ(data.frames.size(), 5u);
    EXPECT_EQ(std::string(data.frames[1].name.c_str()), "walk01");
    EXPECT_EQ(data.frames[4].regY, 100);
    // One each for walk and idle; icon is a frame but makes no timeline.
    ASSERT_EQ(data.timelines.size(), 2u);
    const auto walk = data.timelines.at(str("walk"));
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->GetDefaultFrameTime(), 120);
    std::vector<int> frames;
    const VR50::TKeyFrameList& keys = walk->GetKeyFrames();
    // Keys hold indices into data.frames, which keeps argument order, so walk01, passed second, is
    // 1.
    for (auto it = keys.Begin(); it != keys.End(); ++it) frames.push_back((*it).frame);
    EXPECT_EQ(frames, (std::vector<int>{1, 0, 3}));  // walk01, walk02, walk03 by file index
    EXPECT_EQ(data.timelines.at(str("idle"))->GetKeyFrames().Size(), 1);
    EXPECT_EQ(data.timelines.count(str("icon")), 0u);
}

// A driver keeps a whole copy of a page: the page is cut to its frames, and frames of one size
// fill it nearly whole (the smallest power-of-two page took 1.46 times their area, a single wide
// frame 8.4 times), while a frame the engine could not load is refused.
TEST_F(ContentToolsTest, AtlasPackPageIsAsSmallAsItsFrames) {
    // With borders a card takes 72x50 = 3600 pixels, so fifty take 180000 and the page may have up
    // to 207000. The wide layer takes 1026x242 and its ratio of 1.0 allows no spare pixel. The
    // last frame would need 2049 columns with its border.
    const struct {
        const char* why;
        int count, w, h;
        double maxAreaRatio;  // of the page to the frames with their borders; 0: refused
    } kCases[] = {
        {"fifty cards", 50, 70, 48, 1.15},
        {"one wide layer", 1, 1024, 240, 1.0},
        {"wider than a texture may be", 1, 2047, 4, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::string command = std::string(BLOOMRALLY_ATLASPACK) + " --page " + root_ +
                              "/page.png --map " + root_ + "/page.xml";
        TImage image;
        image.width = c.w;
        image.height = c.h;
        image.rgba.assign(size_t(c.w) * size_t(c.h), Rgba(90, 160, 60, 255));
        const std::string png = root_ + "/frame.png";
        ASSERT_TRUE(WritePng(png, image));
        // The same image is passed under a different name each time, f0, f1 and so on, so one file
        // on disk serves every frame.
        for (int i = 0; i < c.count; ++i) command += " f" + std::to_string(i) + "=" + png + "@0,0";
        // Removes the page of the case before, so that the existence check for a refused frame
        // speaks of this run alone. Removing a file that is not there is no error.
        fs::remove(root_ + "/page.png");
        if (c.maxAreaRatio == 0.0) {
            EXPECT_NE(RunTool(command), 0);
            EXPECT_FALSE(fs::exists(root_ + "/page.png"));
            continue;
        }
        ASSERT_EQ(RunTool(command), 0) << command;
        TImage page;
        ASSERT_TRUE(ReadPng(root_ + "/page.png", page));
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile((root_ + "/page.xml").c_str()));
        int right = 0;
        int bottom = 0;
        const TiXmlElement* list =
            doc.FirstChildElement("sequence")->FirstChildElement("framelist");
        for (const TiXmlElement* e = list->FirstChildElement("frame"); e != nullptr;
             e = e->NextSiblingElement("frame")) {
            // These are exclusive edges, so the largest one is the index of the border column
            // after the last frame, and the page width is one more: 1 + 1024 = 1025 gives 1026.
            right = std::max(right, std::atoi(e->Attribute("x")) + std::atoi(e->Attribute("w")));
            bottom = std::max(bottom, std::atoi(e->Attribute("y")) + std::atoi(e->Attribute("h")));
        }
        // Cut to the frames, their transparent border kept.
        EXPECT_EQ(page.width, right + 1);
        EXPECT_EQ(page.height, bottom + 1);
        const double framesArea = double(c.count) * (c.w + 2) * (c.h + 2);
        EXPECT_LE(double(page.width) * page.height, c.maxAreaRatio * framesArea);
    }
}

// The only frame cannot be read, so the tool must fail without writing either the page or the map.
TEST_F(ContentToolsTest, AtlasPackLeavesNoOutputWhenAFrameIsMissing) {
    const std::string command = std::string(BLOOMRALLY_ATLASPACK) + " --page " + root_ +
                                "/page.png --map " + root_ + "/page.xml a=" + root_ +
                                "/missing.png@0,0";
    EXPECT_NE(RunTool(command), 0);
    EXPECT_FALSE(fs::exists(root_ + "/page.png"));
    EXPECT_FALSE(fs::exists(root_ + "/page.xml"));
}

// Decodes a whole Ogg file; false when it is not one.
bool Decode(const std::string& path, int& channels, long& rate, std::vector<float>& first) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return false;
    // The info belongs to the open file, so its values are copied out before ov_clear releases it.
    const vorbis_info* info = ov_info(&file, -1);
    channels = info->channels;
    rate = info->rate;
    first.clear();
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        // Returns samples per channel, 0 at the end and a negative value on an error; both of the
        // latter end the loop, so a broken stream shows up as too few samples. The buffer belongs
        // to the decoder and is copied before the next call. Only the first channel is kept.
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n <= 0) break;
        first.insert(first.end(), pcm[0], pcm[0] + n);
    }
    ov_clear(&file);
    return true;
}

TEST_F(ContentToolsTest, SoundRecipesBecomeOggOfTheirLengthAndLevel) {
    {
        // The inner scope closes the stream, so the whole recipe is on disk before the tool reads
        // it.
        std::ofstream recipe(root_ + "/pop.sfx");
        recipe << "# a test pop\nlength 0.25\ngain 0.5\n"
                  "tone sine from 300 to 900 at 0 for 0.1 amp 1 attack 0.002\n"
                  "noise at 0.05 for 0.05 amp 0.3 low 4000 high 200\n";
    }
    ASSERT_EQ(RunTool(std::string(BLOOMRALLY_SOUNDSYNTH) + " " + root_ + "/pop.sfx " + root_ +
                      "/pop.ogg"),
              0);
    int channels = 0;
    long rate = 0;
    std::vector<float> samples;
    ASSERT_TRUE(Decode(root_ + "/pop.ogg", channels, rate, samples));
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
    // 0.25 seconds is 11025 samples; a difference of up to 64 is accepted.
    EXPECT_NEAR(double(samples.size()), 0.25 * 44100, 64.0);
    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    // The two layers, of amplitude 1 and 0.3, overlap from 0.05 to 0.1 seconds, yet the loudest
    // sample must lie between 0.42 and 0.58: the gain sets the level of the mix.
    EXPECT_NEAR(peak, 0.5f, 0.08f);  // the recipe's gain, within the codec's error

    const struct {
        const char* text;
        const char* why;
    } kBad[] = {
        {"length 0.2\ntone sine from 440 at 0 for 0.1 amp 1 wobble 3\n", "unknown word"},
        {"length 0.2\ntone flute from 440 at 0 for 0.1 amp 1\n", "unknown wave"},
        {"length 0.2\n", "no layer"},
        {"length 99\ntone sine from 440 at 0 for 0.1 amp 1\n", "too long"},
    };
    for (const auto& bad : kBad) {
        SCOPED_TRACE(bad.why);
        {
            // Opening the stream truncates the file, so each bad recipe replaces the one before.
            std::ofstream recipe(root_ + "/bad.sfx");
            recipe << bad.text;
        }
        EXPECT_NE(RunTool(std::string(BLOOMRALLY_SOUNDSYNTH) + " " + root_ + "/bad.sfx " + root_ +
                          "/bad.ogg"),
                  0);
        EXPECT_FALSE(fs::exists(root_ + "/bad.ogg"));
    }
}

TEST_F(ContentToolsTest, TheBuiltGrowthAnimationHasItsSequence) {
    // Cleared before the scan so that the names below resolve only through the built asset tree,
    // not through entries left from elsewhere.
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
    VR50::ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
    VR50::TAnimFileData data;
    ASSERT_TRUE(VR50::TAnimFile::ReadXml(str("mapitems/plants/0/grow.xml"), str("grow"), data));
    // Checked first because at() throws when the key is absent.
    ASSERT_EQ(data.timelines.count(str("grow")), 1u);
    EXPECT_EQ(data.timelines.at(str("grow"))->GetKeyFrames().Size(), 2);
    // The assets folder is a global setting, so it is put back here; the scanned paths are cleared
    // in TearDown.
    VR50::SetAssetsFolder(str("assets"));
}

}  // namespace
