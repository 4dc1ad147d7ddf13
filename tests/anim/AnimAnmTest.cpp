// The ".anm" reader, the writer, the choice of file for a name, and both file forms agreeing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AnimTestSupport.h"
#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"

namespace {

using animtest::AnmFrame;
using animtest::AnmHead;
using animtest::Bytes;
using VR50::T2dKeyFrame;
using VR50::TAnimatedTextureFrame;
using VR50::TAnimFile;
using VR50::TAnimFileData;
using VR50::TAnimFileWriter;

// Fixture for tests that build ".anm" bytes by hand or through the writer and compare what the
// reader makes of them. Read names each buffer "anims/x.anm", the name the refusal messages are
// checked for.
class AnimAnm : public animtest::AnimTest {
protected:
    // Reads from a heap block of exactly the file's size, so that a read past the end is caught
    // by the address sanitizer rather than landing in spare capacity.
    bool Read(const std::vector<uint8_t>& bytes, TAnimFileData& data) {
        // An empty file still allocates one byte, but the size handed to the reader stays 0, so it
        // may not touch that byte.
        std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
        std::copy(bytes.begin(), bytes.end(), block.get());
        return TAnimFile::ReadAnmBytes(block.get(), bytes.size(), "anims/x.anm", data);
    }
};

// One two-frame file is built per version and, alpha aside, the same fields are expected from
// each. Versions below 2 are given an alpha of 0.5 and must still read 1, since their frames carry
// none; from 2 on the alpha in the file comes back.
TEST_F(AnimAnm, VersionsDecideFloatsAndAlpha) {
    struct Case {
        int32_t version;
        float alphaInFile;
        float alphaRead;
    };
    const Case cases[] = {
        {0, 0.5f, 1.0f},    // neither the image floats nor frame alpha
        {1, 0.5f, 1.0f},    // four image floats, no frame alpha
        {2, 0.5f, 0.5f},    // frame alpha, no image floats
        {7, 0.25f, 0.25f},  // any later version as 2
        {-3, 0.5f, 1.0f},   // as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Bytes file = AnmHead(c.version, 2, "body.png", "body_mask.png");
        AnmFrame(file, c.version, 0, c.alphaInFile, "first");
        AnmFrame(file, c.version, 16, c.alphaInFile, "second");
        TAnimFileData data;
        ASSERT_TRUE(Read(file.b, data));
        EXPECT_EQ(data.nameAttribute, "anim");
        EXPECT_EQ(data.sourceAttribute, "src");
        EXPECT_EQ(data.image, "body.png");
        EXPECT_EQ(data.mask, "body_mask.png");
        EXPECT_EQ(data.imageRegX, 1);
        EXPECT_EQ(data.imageRegY, 2);
        EXPECT_EQ(data.imageWidth, 300);
        EXPECT_EQ(data.imageHeight, 200);
        ASSERT_EQ(data.frames.size(), 2u);
        // The second frame is the one checked: if the reader took too many or too few bytes for
        // the header or the first frame, these values would be shifted.
        const TAnimatedTextureFrame& f = data.frames[1];
        EXPECT_EQ(f.name, "second");
        EXPECT_EQ(f.regX, 4);
        EXPECT_EQ(f.regY, 5);
        EXPECT_EQ(f.x, 16);
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.height, 24);
        EXPECT_EQ(f.alpha, c.alphaRead);
        EXPECT_FALSE(f.HasTransform());
        EXPECT_EQ(data.widest, 16);
        EXPECT_EQ(data.tallest, 24);
        // No script: the default timeline.
        ASSERT_EQ(data.timelines.count("main"), 1u);
        EXPECT_EQ(data.timelines.at("main")->GetKeyFrameCount(), 2);
    }
}

// After the last frame only a whole "SCRP" marker starts a script. A shorter tail or another
// marker is passed over without failing the read, and the data then gets the default "main"
// timeline; with a script no timeline is made.
TEST_F(AnimAnm, WhatFollowsTheFrames) {
    struct Case {
        const char* what;
        std::string tail;
        bool hasMain;
        const char* script;
    };
    const std::vector<uint8_t> scriptBytes = Bytes().Magic("SCRP").Str("function f() end").b;
    const std::string script(scriptBytes.begin(), scriptBytes.end());
    const Case cases[] = {
        {"nothing", "", true, ""},
        {"part of a marker", "SC", true, ""},
        {"another marker", "ENDX", true, ""},
        {"a script", script, false, "function f() end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = AnmHead(2, 1);
        AnmFrame(file, 2, 0);
        file.Raw(c.tail);
        TAnimFileData data;
        ASSERT_TRUE(Read(file.b, data));
        EXPECT_EQ(data.timelines.count("main"), c.hasMain ? 1u : 0u);
        EXPECT_EQ(data.timelines.size(), c.hasMain ? 1u : 0u);
        EXPECT_EQ(data.script, c.script);
    }
}

// The record is spelled out by hand so that string lengths can be set directly. After the six
// transform floats come the frame name, the anchor count 2, and for each anchor x, y and then its
// name, so 3, 4, "hand" becomes {"hand", 3, 4}.
TEST_F(AnimAnm, StringsAndAnchors) {
    const std::string longName(300, 'n');
    Bytes file;
    file.Magic("ANIM").Int(0).Int(2).Str(longName).Int(-5).Magic("IMGN");
    file.Int(0).Int(0).Int(0).Int(0);
    // The declared length is 8: the five characters of "a.png", the zero, and "zz". All eight must
    // be consumed, or the mask length after them would be misread, though the text ends at the
    // zero.
    file.Int(8).Raw(std::string("a.png\0zz", 8)).Int(0).Magic("FRMS").Int(1);
    file.Int(0).Int(0).Int(0).Int(0).Int(1).Int(1).Float(1);
    file.Float(1).Float(0.5f).Float(-0.5f).Float(1).Float(10).Float(20);
    file.Str("f").Int(2).Int(3).Int(4).Str("hand").Int(-1).Int(-2).Str("");
    TAnimFileData data;
    ASSERT_TRUE(Read(file.b, data));
    EXPECT_EQ(data.nameAttribute, VR50::str(longName.c_str()));  // longer than 255: read whole
    EXPECT_EQ(data.sourceAttribute, "");                         // -5: empty, no bytes
    EXPECT_EQ(data.image, "a.png");                              // an embedded zero ends it
    ASSERT_EQ(data.frames.size(), 1u);
    const TAnimatedTextureFrame& f = data.frames[0];
    EXPECT_TRUE(f.HasTransform());
    EXPECT_EQ(f.transform[1], 0.5f);
    EXPECT_EQ(f.transform[5], 20.0f);
    ASSERT_EQ(f.anchors.size(), 2u);
    EXPECT_TRUE((f.anchors[0] == VR50::TFrameAnchor{"hand", 3, 4}));
    EXPECT_TRUE((f.anchors[1] == VR50::TFrameAnchor{"", -1, -2}));
}

// A count of zero or less means no frames, not a damaged file. The default timeline is still made,
// with no key frames.
TEST_F(AnimAnm, NoFramesIsNotAFailure) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        TAnimFileData data;
        data.frames.resize(3);  // released by the read
        ASSERT_TRUE(Read(AnmHead(2, count).b, data));
        EXPECT_TRUE(data.frames.empty());
        EXPECT_EQ(data.timelines.at("main")->GetKeyFrameCount(), 0);
    }
}

TEST_F(AnimAnm, MalformedFilesAreRefusedAndLogged) {
    auto oneFrame = [](int32_t declared) {
        Bytes f = AnmHead(2, declared);
        AnmFrame(f, 2, 0);
        return f;
    };
    Bytes badAnim = AnmHead(2, 0);
    badAnim.b[0] = 'a';
    Bytes badImgn;
    badImgn.Magic("ANIM").Int(0).Int(2).Str("").Str("").Magic("IMGX");
    Bytes badFrms;
    badFrms.Magic("ANIM").Int(0).Int(2).Str("").Str("").Magic("IMGN").Int(0).Int(0).Int(0).Int(0);
    badFrms.Str("i.png").Str("").Magic("FRMZ").Int(0);
    Bytes longString;
    longString.Magic("ANIM").Int(0).Int(2).Int(1000).Raw("short");
    Bytes hugeString;
    // Adding this length to a signed 32-bit read position would overflow, so the limit has to be
    // tested against the bytes left.
    hugeString.Magic("ANIM").Int(0).Int(2).Int(INT32_MAX).Raw("short");
    Bytes hugeAnchors = AnmHead(2, 1);
    hugeAnchors.Int(0).Int(0).Int(0).Int(0).Int(1).Int(1).Float(1);
    for (int i = 0; i < 6; ++i) hugeAnchors.Float(0);
    // Two ints and a string length make the smallest anchor 12 bytes, so 0x10000000 of them would
    // need 3221225472 bytes, more than a signed 32-bit size holds. The count must be refused
    // without that product wrapping.
    hugeAnchors.Str("f").Int(0x10000000);
    Bytes cutFrame = oneFrame(1);
    // Ten bytes short, the file must still pass the frame count check and fail while the frame is
    // being read, as the expected message shows.
    cutFrame.b.resize(cutFrame.b.size() - 10);
    Bytes cutScript = oneFrame(1);
    // Fifty bytes are declared and eight follow: a whole marker with a cut script refuses the
    // file, unlike a tail without the whole marker.
    cutScript.Magic("SCRP").Int(50).Raw("print(1)");
    Bytes cutHeader = AnmHead(1, 0);
    cutHeader.b.resize(40);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty file", {}, "no \"ANIM\" marker"},
        {"wrong first magic", badAnim.b, "no \"ANIM\" marker"},
        {"wrong image magic", badImgn.b, "no \"IMGN\" marker"},
        {"wrong frames magic", badFrms.b, "no \"FRMS\" marker"},
        {"frame count past the end", oneFrame(2).b, "the frame count reaches past the end"},
        {"huge frame count", oneFrame(INT32_MAX).b, "the frame count reaches past the end"},
        {"string past the end", longString.b, "the file ends inside a record"},
        {"huge string", hugeString.b, "the file ends inside a record"},
        {"huge anchor count", hugeAnchors.b, "an anchor count reaches past the end"},
        {"file ends inside a frame", cutFrame.b, "the file ends inside a record"},
        {"script past the end", cutScript.b, "the file ends inside a record"},
        {"file ends inside the header", cutHeader.b, "the file ends inside a record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAnimFileData data;
        EXPECT_FALSE(Read(c.bytes, data));
        EXPECT_TRUE(Logged(std::string("Animation anims/x.anm refused: ") + c.message)) << Log();
    }
}

// Every cut of a valid file, and every byte of it spoiled, is read or refused: never read
// outside the buffer (run under the address sanitizer) and never a crash.
TEST_F(AnimAnm, EveryCutAndSpoiledByteIsSafe) {
    TAnimFileData source;
    source.nameAttribute = "n";
    source.image = "i.png";
    source.script = "print(1)";
    for (int i = 0; i < 3; ++i) {
        TAnimatedTextureFrame f;
        f.name = "frame";
        f.anchors = {{"a", 1, 2}, {"b", 3, 4}};
        source.frames.push_back(f);
    }
    const std::vector<uint8_t> whole = TAnimFileWriter::EncodeAnm(source, 2);
    for (size_t size = 0; size < whole.size(); ++size) {
        TAnimFileData data;
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(size));
        // A cut exactly at the end of the frames, or inside the script marker, still reads.
        const bool read = Read(cut, data);
        if (read) {
            // The loop stops before the full size, so the script lacks at least one byte and may
            // not be returned in part. The frame count is declared up front, so a cut that still
            // reads must hold all three frames.
            EXPECT_EQ(data.frames.size(), 3u) << size;
            EXPECT_EQ(data.script, "") << size;
        }
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        // In the top byte of a count or length, 0x7f makes the number huge and 0xff makes it
        // negative. The answer is ignored, because a changed letter in a name, for one, still
        // leaves a valid file.
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7f), uint8_t(0xff)}) {
            std::vector<uint8_t> spoiled = whole;
            spoiled[at] = value;
            TAnimFileData data;
            (void)Read(spoiled, data);
        }
    }
}

TEST_F(AnimAnm, ReadsFilesByPath) {
    Bytes file = AnmHead(2, 1);
    AnmFrame(file, 2, 0);
    Write("walk.anm", file.b);
    TAnimFileData data;
    EXPECT_TRUE(TAnimFile::ReadAnm(Engine("walk.anm"), "walk.anm", data));
    // A missing file is reported as "cannot read", apart from the "refused" of a file whose bytes
    // are wrong.
    EXPECT_FALSE(TAnimFile::ReadAnm(Engine("none.anm"), "none.anm", data));
    EXPECT_TRUE(Logged("Animation none.anm: cannot read"));
}

// Varied data for the round trips: an empty name, names and a script with characters XML must
// escape, negative offsets, a transform on frame 2 only and anchors on frame 0 only. The sizes
// give widest 42 and tallest 60. It sets no timeline; tests that need one add it.
TAnimFileData SampleData(bool withScript) {
    TAnimFileData data;
    data.nameAttribute = "runner";
    data.sourceAttribute = "runner.psd";
    data.image = "runner.png";
    data.mask = "runner_a.png";
    data.imageRegX = -3;
    data.imageRegY = 9;
    data.imageWidth = 512;
    data.imageHeight = 256;
    if (withScript) data.script = "x = 'a' .. \"b\" < 3 and 4 > 5\nprint(x)";
    for (int i = 0; i < 3; ++i) {
        TAnimatedTextureFrame f;
        f.name = i == 1 ? "" : "run <&>";
        f.x = i * 40;
        f.y = 7;
        f.width = 40 + i;
        f.height = 60 - i;
        f.regX = 20 + i;
        f.regY = -i;
        f.alpha = 0.1f * float(i + 1);
        if (i == 2) {
            const float t[6] = {0.866025388f, 0.5f, -0.5f, 0.866025388f, 12.25f, -3.0f};
            std::copy(t, t + 6, f.transform);
        }
        if (i == 0) f.anchors = {{"hand", 1, 2}, {"foot", -5, 60}};
        data.frames.push_back(f);
        data.widest = std::max(data.widest, f.width);
        data.tallest = std::max(data.tallest, f.height);
    }
    return data;
}

TEST_F(AnimAnm, WriterRoundTrips) {
    for (int32_t version : {0, 1, 2}) {
        for (bool withScript : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " script " << withScript);
            TAnimFileData expected = SampleData(withScript);
            if (version < 2) {
                // These versions store no frame alpha, so the 0.1 to 0.3 of the sample come back
                // as 1.
                for (TAnimatedTextureFrame& f : expected.frames) f.alpha = 1.0f;
            }
            // The reader makes the default timeline only for a file without a script, so the
            // expected data must follow the same rule.
            if (!withScript) TAnimFile::MakeDefaultTimeline(expected);

            ASSERT_TRUE(
                TAnimFileWriter::WriteAnm(User("out.anm"), SampleData(withScript), version));
            TAnimFileData read;
            ASSERT_TRUE(TAnimFile::ReadAnm(User("out.anm"), "out.anm", read));
            animtest::ExpectSameData(read, expected);
        }
    }
}

TEST_F(AnimAnm, XmlWriterRoundTripsTimelines) {
    SetOldScript(true);
    TAnimFileData original;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("walk.xml"), "walk.xml", original));
    ASSERT_TRUE(TAnimFileWriter::WriteXml(User("walk.xml"), original));
    TAnimFileData read;
    ASSERT_TRUE(TAnimFile::ReadXml(User("walk.xml"), "walk.xml", read));
    animtest::ExpectSameData(read, original);

    TAnimFileData sample = SampleData(true);
    TAnimFile::MakeDefaultTimeline(sample);
    ASSERT_TRUE(TAnimFileWriter::WriteXml(User("sample.xml"), sample));
    // The variable read still holds the walk data here, so the comparison also needs the reader to
    // replace old contents rather than add to them.
    ASSERT_TRUE(TAnimFile::ReadXml(User("sample.xml"), "sample.xml", read));
    animtest::ExpectSameData(read, sample);
}

TEST_F(AnimAnm, XmlAndBinaryFormsReadTheSame) {
    TAnimFileData fromXml;
    ASSERT_TRUE(TAnimFile::ReadXml(Fixture("coin.xml"), "coin.xml", fromXml));

    // coin.xml written by hand in the binary form; the second frame carries the first's
    // registration point, which the binary form spells out.
    Bytes file;
    file.Magic("ANIM").Int(0).Int(2).Str("coin").Str("coin.svg").Magic("IMGN");
    file.Int(0).Int(0).Int(64).Int(16).Str("coin.png").Str("").Magic("FRMS").Int(2);
    file.Int(8).Int(8).Int(0).Int(0).Int(16).Int(16).Float(1.0f);
    // All six transform floats are written even for a frame whose first one is kNoFrameTransform,
    // because the name comes at a fixed distance after them.
    file.Float(VR50::kNoFrameTransform).Float(0).Float(0).Float(0).Float(0).Float(0);
    file.Str("c0").Int(0);
    file.Int(8).Int(8).Int(16).Int(0).Int(16).Int(16).Float(0.25f);
    file.Float(1).Float(0).Float(0).Float(1).Float(4).Float(-2);
    file.Str("c1").Int(1).Int(3).Int(4).Str("glint");
    TAnimFileData fromAnm;
    ASSERT_TRUE(Read(file.b, fromAnm));
    animtest::ExpectSameData(fromAnm, fromXml);

    // And the writer's binary form of the XML data reads back the same as well.
    TAnimFileData again;
    const std::vector<uint8_t> written = TAnimFileWriter::EncodeAnm(fromXml, 2);
    ASSERT_TRUE(Read(written, again));
    animtest::ExpectSameData(again, fromXml);
}

TEST_F(AnimAnm, FileChoiceForANameWithOptions) {
    std::string xml;
    {
        TAnimFileData coin;
        ASSERT_TRUE(TAnimFile::ReadXml(Fixture("coin.xml"), "coin.xml", coin));
        xml = TAnimFileWriter::EncodeXml(coin);
    }
    // The two contents differ by image, "coin.png" in the XML and "old.png" in the binary file, so
    // the expected image shows which content was read.
    Bytes anm = AnmHead(2, 1, "old.png");
    AnmFrame(anm, 2, 0);
    Write("walk.xml", xml);
    Write("run.anm", anm.b);
    Write("run.anm.xml", xml);   // what the texture's lookup needs before a ".anm" is read
    Write("jump.xml.anm", xml);  // contains ".xml": the XML reader takes it
    Write("plain", xml);         // exists, but names neither form

    const VR50::str folder = Engine("");
    struct Case {
        const char* what;
        VR50::str name;
        const char* image;
        // Handed to SetOldScript before the read; names that lead to a ".anm" file are only read
        // with it on.
        bool oldScript;
        bool read;
        VR50::str expectedImage;
    };
    const Case cases[] = {
        {"bare name finds .xml", Engine("walk"), "", false, true, "coin.png"},
        {"options go to the image", Engine("walk.xml?slow,alpha"), "", false, true,
         "coin.png?slow,alpha"},
        {"image option wins", Engine("walk.xml?image=alt.png"), "alt.png", false, true,
         "alt.png?image=alt.png"},
        {".anm needs the setting", Engine("run.anm"), "", false, false, ""},
        {".anm with the setting", Engine("run.anm"), "", true, true, "old.png"},
        {"name.xml.anm with the setting", Engine("jump"), "", true, true, "coin.png"},
        {"name.xml.anm without it", Engine("jump"), "", false, false, ""},
        {"neither form", Engine("plain"), "", true, false, ""},
        {"nothing there", Engine("gone"), "", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetOldScript(c.oldScript);
        TAnimFileData data;
        // Option text from the name is carried over to the image whole, as "coin.png?slow,alpha"
        // shows, and an image passed in replaces the file's own.
        EXPECT_EQ(TAnimFile::ReadAnimationFile(c.name, c.image, "", data), c.read);
        if (!c.read) continue;
        EXPECT_EQ(data.image, c.expectedImage);
        EXPECT_EQ(data.folder, folder);
    }

    // The last case left the setting on. A found file answers with the name as asked for, case and
    // options included and no extension added. "jump" answers empty here, although
    // ReadAnimationFile reads jump.xml.anm for it under the same setting.
    EXPECT_EQ(TAnimFile::FindAnimationFile(Engine("WALK?slow")), Engine("WALK?slow"));
    EXPECT_EQ(TAnimFile::FindAnimationFile(Engine("walk.xml")), Engine("walk.xml"));
    EXPECT_EQ(TAnimFile::FindAnimationFile(Engine("run.anm")), Engine("run.anm"));
    EXPECT_EQ(TAnimFile::FindAnimationFile(Engine("jump")), "");
}

// The folder keeps its closing separator, forward or backward, so a file name can be appended
// directly. Text after "?" does not count, otherwise the slash in "?x/y" would give
// "anims/walk.xml?x/".
TEST(AnimFileFolder, FolderOfAName) {
    struct Case {
        const char* name;
        const char* folder;
    };
    const Case cases[] = {
        {"anims/walk.xml", "anims/"},
        {"anims/walk.xml?x/y", "anims/"},
        {"a\\b\\c.xml", "a\\b\\"},
        {"walk", ""},
        {"", ""},
        {"/", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TAnimFile::GetFolder(c.name), c.folder);
    }
}

// A value ends at a comma or at a further "?", so "?mask=m.png?image=i.png" gives "m.png" and
// "i.png"; a name without "?" has no options, even if it starts with "image=".
TEST(AnimFileNames, OptionsAndFrameNames) {
    struct Case {
        const char* name;
        const char* image;
        const char* mask;
    };
    const Case cases[] = {
        {"a.xml?image=alt.png", "alt.png", ""},
        {"a.xml?slow,image=alt.png,alpha", "alt.png", ""},
        {"a.xml?mask=m.png?image=i.png", "i.png", "m.png"},
        {"image=x.png", "", ""},  // no options at all
        {"a.xml?image=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TAnimFile::GetOptionValue(c.name, "image="), c.image);
        EXPECT_EQ(TAnimFile::GetOptionValue(c.name, "mask="), c.mask);
    }
    EXPECT_EQ(TAnimFile::FrameProxyName("anims/walk.xml", 0), "anims/walk.xml?proxyload,slow[0]");
    // The name's own options, here "alpha,slow", are dropped and replaced by "proxyload,slow"; the
    // atlas name drops them and adds none. Both end in the frame index in brackets.
    EXPECT_EQ(TAnimFile::FrameProxyName("anims/walk.xml?alpha,slow", 12),
              "anims/walk.xml?proxyload,slow[12]");
    EXPECT_EQ(TAnimFile::AtlasFrameName("anims/walk.xml?alpha", 1), "anims/walk.xml[1]");
}

}  // namespace
