// The XML animation file reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "core/anim/AnimFile.h"

namespace {

using VR50::T2dKeyFrame;
using VR50::TAnimatedTextureFrame;
using VR50::TAnimFile;
using VR50::TAnimFileData;

using namespace animtest::kinds;

// Builds an expected key frame. `frame` is the zero-based index the reader stores, one less than
// the number in the XML: frame='2' is expected as 1. Two negative times are markers, not
// durations: -1 stands for time='pause' and -2 for a time that is absent or empty.
T2dKeyFrame K(int32_t time, int32_t frame, int32_t kind, const char* label, const char* argument) {
    T2dKeyFrame k;
    k.time = time;
    k.frame = frame;
    k.kind = kind;
    k.label = label;
    k.argument = argument;
    return k;
}

// Builds an expected frame from the values a test cares about. Anchors have no parameter, so a
// test that needs them sets them on the result.
TAnimatedTextureFrame Frame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t regX, int32_t regY,
                            std::vector<float> transform, float alpha = 1.0f,
                            const char* name = "") {
    TAnimatedTextureFrame f;
    f.name = name;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.regX = regX;
    f.regY = regY;
    // Slots past the end of the list keep what TAnimatedTextureFrame starts with. The loop takes
    // its bound from the list alone, so a caller must not pass more values than `f.transform`
    // holds; the longest list here has six.
    for (size_t i = 0; i < transform.size(); ++i) f.transform[i] = transform[i];
    f.alpha = alpha;
    return f;
}

// Adds reading from inline XML to the shared fixture, so a test can keep its input next to the
// expected values.
class AnimXml : public animtest::AnimTest {
protected:
    // Writes the text as a file and reads it under a name with options.
    bool ReadText(const std::string& xml, TAnimFileData& data) {
        // Each call overwrites the same file, so one test can read several texts in turn. The file
        // is opened through the engine path, while the second argument is the name that turns up
        // in log messages, with "?slow" still on it.
        Write("a.xml", xml);
        return TAnimFile::ReadXml(Engine("a.xml"), "anims/a.xml?slow", data);
    }
};

TEST_F(AnimXml, ReadsEveryAttributeForm) {
    // SetUp leaves this setting at "0", under which the script checked below would stay empty.
    SetOldScript(true);
    TAnimFileData data;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("walk.xml"), "walk.xml", data));

    EXPECT_EQ(data.nameAttribute, "walker");
    EXPECT_EQ(data.sourceAttribute, "walk.psd");
    EXPECT_EQ(data.image, "walk.png");
    EXPECT_EQ(data.mask, "walk_mask.png");
    EXPECT_EQ(data.imageRegX, 3);
    EXPECT_EQ(data.imageRegY, 4);
    EXPECT_EQ(data.imageWidth, 256);
    EXPECT_EQ(data.imageHeight, 128);
    // Width and height are maximized separately and need not come from one frame: 40 is the width
    // of the second frame, 50 the height of the third.
    EXPECT_EQ(data.widest, 40);
    EXPECT_EQ(data.tallest, 50);
    EXPECT_EQ(data.script, "print('old')");

    TAnimatedTextureFrame first = Frame(0, 0, 32, 48, 5, 7, {2, 0, 0, 2, 0, 0}, 0.5f, "a");
    first.anchors = {{"hand", 10, 20}, {"foot", -3, 40}};
    const TAnimatedTextureFrame expected[] = {
        first,
        // No regx, no xform: both carried over from the frame before; anchors are not.
        Frame(32, 0, 40, 48, 5, 7, {2, 0, 0, 2, 0, 0}),
        // Empty alpha is 1; "1  0": the second space starts a value of its own.
        Frame(72, 0, 32, 50, 1, 2, {1, 0, 0, 0, 0, 0}),
    };
    // Stops the test on a wrong count, because the loop below indexes three frames without a
    // check.
    ASSERT_EQ(data.frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(data.frames[i] == expected[i]);
    }

    ASSERT_EQ(data.timelines.size(), 2u);  // a file with timelines has no "main"
    const auto& walk = data.timelines.at("walk");
    EXPECT_EQ(walk->GetName(), "walk");
    EXPECT_EQ(walk->GetDefaultFrameTime(), 100);
    // In seconds: the first key has no time of its own and takes the default 100 ms, the second
    // lasts 250 ms, and together they make 350 ms. The comment, delay, Lua and jump keys add
    // nothing.
    EXPECT_FLOAT_EQ(walk->GetDuration(), 0.35f);
    const std::vector<T2dKeyFrame> walkKeys = {
        K(-2, 0, F, "start", ""),
        K(250, 1, F, "loop", ""),
        K(-2, 0, C, "", "halfway"),
        K(-1, 0, D, "", ""),
        K(-2, 2, L, "", "thisAnim.delay = 500"),  // Lua keeps the frame that came with it
        K(-2, 0, J, "", "1;loop"),                // a jump wins over Lua
    };
    EXPECT_EQ(animtest::KeyFramesOf(*walk), walkKeys);

    const auto& idle = data.timelines.at("idle");
    EXPECT_EQ(idle->GetDefaultFrameTime(), 0);
    const std::vector<T2dKeyFrame> idleKeys = {
        K(0, 0, F, "loop", ""),       K(-2, 0, S, "", "walk"),
        K(-2, 0, J, "", "0;missing"), K(-2, 0, F, "", ""),  // frame 0 in the file: the first
        K(-2, 1, F, "loop", ""),      K(-2, 0, J, "", "7;loop"),
    };
    EXPECT_EQ(animtest::KeyFramesOf(*idle), idleKeys);
    // The unknown label does not fail the read: the jump stays in the list with the number 0, as
    // "0;missing", and the name is logged.
    EXPECT_TRUE(Logged("Frame name not found: missing"));
}

TEST_F(AnimXml, ScriptNeedsTheSetting) {
    TAnimFileData data;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("walk.xml"), "walk.xml", data));
    EXPECT_EQ(data.script, "");

    // The setting is read once; changing it later does not count until the cache is reset.
    VR50::SetSetting("animreadoldscript", "1");
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("walk.xml"), "walk.xml", data));
    EXPECT_EQ(data.script, "");

    SetOldScript(true);
    ASSERT_TRUE(
        ReadText("<s><img name='i.png'/><framelist><frame/></framelist>"
                 "<script luascript=''>print(1)</script></s>",
                 data));
    EXPECT_EQ(data.script, "print(1)");  // an empty attribute falls back to the text
}

TEST_F(AnimXml, NoTimelineMakesMain) {
    TAnimFileData data;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("coin.xml"), "coin.xml", data));  // root not "sequence"
    ASSERT_EQ(data.timelines.size(), 1u);
    const auto& main = data.timelines.at("main");
    EXPECT_EQ(main->GetDefaultFrameTime(), 50);
    EXPECT_EQ(main->GetDuration(), 0.0f);  // not summed until the default time is set again
    const std::vector<T2dKeyFrame> keys = {K(-2, 0, F, "", ""), K(-2, 1, F, "", "")};
    EXPECT_EQ(animtest::KeyFramesOf(*main), keys);
}

TEST_F(AnimXml, TimelineNamesAndTimes) {
    TAnimFileData data;
    ASSERT_TRUE(
        ReadText("<s><img/><framelist><frame/></framelist>"
                 "<timeline><keyframe frame='1'/></timeline>"
                 "<timeline name=''><keyframe frame='2' time='pause'/>"
                 "<keyframe frame='3' time='0'/><keyframe frame='1' time=''/>"
                 "<keyframe frame='1' time='40ms'/></timeline></s>",
                 data));
    // The timelines are keyed by name, and a missing name and an empty one both become "main", so
    // two elements leave one entry.
    ASSERT_EQ(data.timelines.size(), 1u);
    // The second unnamed timeline replaced the first under "main".
    const std::vector<T2dKeyFrame> keys = {K(-1, 1, F, "", ""), K(0, 2, F, "", ""),
                                           K(-2, 0, F, "", ""), K(40, 0, F, "", "")};
    EXPECT_EQ(animtest::KeyFramesOf(*data.timelines.at("main")), keys);
}

TEST_F(AnimXml, KeyFramesBeforeTheFirstFrameShowTheFirst) {
    TAnimFileData data;
    ASSERT_TRUE(
        ReadText("<s><img/><framelist><frame/><frame/></framelist>"
                 "<timeline name='t'><keyframe frame='0' time='10'/>"
                 "<keyframe frame='-3' time='10'/><keyframe frame='2' time='10'/>"
                 "</timeline></s>",
                 data));
    // File numbers 0 and -3 are raised to the first frame, index 0, while 2 maps to index 1 as
    // usual. The two low ones are also logged with the number as written in the file.
    const std::vector<T2dKeyFrame> keys = {K(10, 0, F, "", ""), K(10, 0, F, "", ""),
                                           K(10, 1, F, "", "")};
    EXPECT_EQ(animtest::KeyFramesOf(*data.timelines.at("t")), keys);
    EXPECT_TRUE(Logged("Animation timeline t: key frame frame=\"0\" is below 1")) << Log();
    EXPECT_TRUE(Logged("key frame frame=\"-3\" is below 1")) << Log();
}

TEST_F(AnimXml, NumbersReadAsTheCLibraryDoes) {
    TAnimFileData data;
    // A preset value that no reader default would match by chance, so the check below can tell an
    // untouched field from one set to zero.
    data.imageWidth = 99;
    ASSERT_TRUE(
        ReadText("<s><img w='wide' h=' 12'/><framelist>"
                 "<frame x='12abc' y='-4' w=' 7' h='x' alpha='0.25e1' regx='3'/>"
                 "<frame x='99999999999' xform='1 2 3 4 5 6 7 8'/>"
                 "</framelist></s>",
                 data));
    EXPECT_EQ(data.imageWidth, 99);  // not a number: unchanged
    EXPECT_EQ(data.imageHeight, 12);
    // Text after a number is dropped ("12abc" gives 12), leading blanks are skipped, and "0.25e1"
    // is 2.5. Without an xform, only the first transform slot is given, holding the no-transform
    // marker.
    EXPECT_TRUE(data.frames[0] == Frame(12, -4, 7, 0, 3, 0, {VR50::kNoFrameTransform}, 2.5f));
    // Too large a number stops at INT32_MAX, and of eight xform values the first six count. regx 3
    // is carried over from the frame before, but its alpha of 2.5 is not: this frame is back at 1.
    EXPECT_TRUE(data.frames[1] == Frame(INT32_MAX, 0, 0, 0, 3, 0, {1, 2, 3, 4, 5, 6}));
}

TEST_F(AnimXml, RefusedFilesAreLogged) {
    struct Case {
        const char* xml;
        const char* message;
    };
    // The first cases fail one step later each time: no root element, no img, no framelist, then a
    // framelist without a frame.
    const Case cases[] = {
        {"", "Animation anims/a.xml?slow does not contain a sequence node"},
        {"just text", "does not contain a sequence node"},
        {"<s><framelist><frame/></framelist></s>",
         "Animation anims/a.xml?slow does not contain an img node"},
        {"<s><img/></s>", "Animation anims/a.xml?slow does not contain a framelist node"},
        {"<s><img/><framelist><anchor/></framelist></s>",
         "Animation anims/a.xml?slow does not contain any frames!"},
        // Not well-formed: refused whole, even though the elements needed came first.
        {"<s><img/><framelist><frame/></framelist>", "XML error"},
        {"<s><img/><framelist><frame/></framelist></t>", "XML error"},
        {"<s><img name='a\"/><framelist><frame/></framelist></s>", "XML error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // A fresh object for each case, since a failed read can leave values behind, as
        // FailureKeepsWhatWasReadBefore shows.
        TAnimFileData data;
        EXPECT_FALSE(ReadText(c.xml, data));
        EXPECT_TRUE(Logged(c.message)) << Log();
    }

    TAnimFileData data;
    // This file is never written. A missing file gives the same message as an empty one, so the
    // log does not tell them apart.
    EXPECT_FALSE(TAnimFile::ReadXml(Engine("none.xml"), "none", data));
    EXPECT_TRUE(Logged("Animation none does not contain a sequence node"));
}

TEST_F(AnimXml, FailureKeepsWhatWasReadBefore) {
    TAnimFileData data;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("coin.xml"), "coin.xml", data));
    // The root and img are read before the missing framelist ends the read, so their values have
    // already replaced those of coin.xml.
    ASSERT_FALSE(ReadText("<s name='n'><img name='other.png'/></s>", data));
    EXPECT_EQ(data.nameAttribute, "n");
    EXPECT_EQ(data.image, "other.png");
    // The "main" timeline made for coin.xml is gone even though the second read failed, so after a
    // failure `data` is a mix of both files.
    EXPECT_TRUE(data.timelines.empty());
    EXPECT_EQ(data.frames.size(), 2u);  // the frames are replaced only once frames are found
}

}  // namespace
