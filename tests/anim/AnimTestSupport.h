#pragma once

// Shared helpers of the animation tests: a temporary folder with the debug log in it, engine
// paths into that folder, and a little-endian byte builder for ".anm" files written by hand.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"

namespace VR50 {
// Readable failure output for the engine's text and key frames.
inline void PrintTo(const str& text, std::ostream* os) {
    *os << '"' << text.c_str() << '"';
}
inline void PrintTo(const T2dKeyFrame& k, std::ostream* os) {
    *os << "{time " << k.time << ", frame " << k.frame << ", kind " << k.kind << ", label \""
        << k.label.c_str() << "\", arg \"" << k.argument.c_str() << "\"}";
}
}  // namespace VR50

namespace animtest {

// Key-frame kinds by one letter, so that tables of key frames read as rows.
namespace kinds {
constexpr int32_t F = VR50::T2dKeyFrame::kFrame;
constexpr int32_t J = VR50::T2dKeyFrame::kJumpTo;
constexpr int32_t S = VR50::T2dKeyFrame::kSwitchToTimeline;
constexpr int32_t L = VR50::T2dKeyFrame::kLua;
constexpr int32_t D = VR50::T2dKeyFrame::kDelay;
constexpr int32_t C = VR50::T2dKeyFrame::kComment;
}  // namespace kinds

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50animXXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        VR50::OpenLogFile((root_ + "/logs").c_str());
        // Files are written through "user:", which resolves into the temporary folder.
        VR50::SetSpecialFolders(root_.c_str(), "", "");
        VR50::ClearPathTable();
        VR50::SetSetting("animreadoldscript", "0");
        VR50::TAnimFile::ResetCachedSettings();
    }
    void TearDown() override {
        VR50::OpenLogFile(nullptr);
        VR50::SetSpecialFolders("", "", "");
        VR50::ClearPathTable();
        VR50::SetSetting("animreadoldscript", "0");
        VR50::TAnimFile::ResetCachedSettings();
        const std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    static void SetOldScript(bool on) {
        VR50::SetSetting("animreadoldscript", on ? "1" : "0");
        VR50::TAnimFile::ResetCachedSettings();
    }
    // An engine path (raw file-system form) of a file in the temporary folder.
    VR50::str Engine(const std::string& name) const {
        return VR50::str(("::" + root_ + "/" + name).c_str());
    }
    // The same folder through the writable user prefix.
    static VR50::str User(const std::string& name) { return VR50::str(("user:" + name).c_str()); }
    static VR50::str Fixture(const std::string& name) {
        return VR50::str((std::string("::") + VR50_TEST_DIR + "/fixtures/anim/" + name).c_str());
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(root_ + "/" + name, std::ios::binary);
        out << bytes;
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Log() const {
        std::ifstream in(root_ + "/logs/logfile.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    std::string root_;
};

// Builds ".anm" bytes field by field, independently of the engine's writer.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& Int(int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
        return *this;
    }
    Bytes& Float(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return Int(v);
    }
    Bytes& Magic(const char* m) {
        b.insert(b.end(), m, m + 4);
        return *this;
    }
    Bytes& Str(const std::string& s) {
        Int(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

// Header up to and including the frame count.
inline Bytes AnmHead(int32_t version, int32_t frameCount, const std::string& image = "img.png",
                     const std::string& mask = "") {
    Bytes out;
    out.Magic("ANIM").Int(0).Int(version).Str("anim").Str("src").Magic("IMGN");
    out.Int(1).Int(2).Int(300).Int(200);
    if (version == 1) out.Float(9.0f).Float(9.0f).Float(9.0f).Float(9.0f);
    out.Str(image).Str(mask).Magic("FRMS").Int(frameCount);
    return out;
}

// One frame record without anchors.
inline void AnmFrame(Bytes& out, int32_t version, int32_t x, float alpha = 1.0f,
                     const std::string& name = "f") {
    out.Int(4).Int(5).Int(x).Int(0).Int(16).Int(24);
    if (version > 1) out.Float(alpha);
    out.Float(VR50::kNoFrameTransform).Float(0).Float(0).Float(0).Float(0).Float(0);
    out.Str(name).Int(0);
}

// Key frames of a timeline as a plain vector.
inline std::vector<VR50::T2dKeyFrame> KeyFramesOf(const VR50::T2dAnimation& timeline) {
    std::vector<VR50::T2dKeyFrame> out;
    const VR50::TKeyFrameList& list = timeline.GetKeyFrames();
    for (VR50::TKeyFrameList::TIterator it = list.Begin(), end = list.End(); it != end; ++it) {
        out.push_back(*it);
    }
    return out;
}

// Everything a reader fills, timelines by name, key frames and default time.
inline void ExpectSameData(const VR50::TAnimFileData& a, const VR50::TAnimFileData& b) {
    EXPECT_EQ(a.nameAttribute, b.nameAttribute);
    EXPECT_EQ(a.sourceAttribute, b.sourceAttribute);
    EXPECT_EQ(a.image, b.image);
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.script, b.script);
    EXPECT_EQ(a.widest, b.widest);
    EXPECT_EQ(a.tallest, b.tallest);
    EXPECT_EQ(a.imageRegX, b.imageRegX);
    EXPECT_EQ(a.imageRegY, b.imageRegY);
    EXPECT_EQ(a.imageWidth, b.imageWidth);
    EXPECT_EQ(a.imageHeight, b.imageHeight);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(a.frames[i] == b.frames[i]);
    }
    ASSERT_EQ(a.timelines.size(), b.timelines.size());
    for (auto ia = a.timelines.begin(), ib = b.timelines.begin(); ia != a.timelines.end();
         ++ia, ++ib) {
        SCOPED_TRACE(ia->first.c_str());
        EXPECT_EQ(ia->first, ib->first);
        EXPECT_EQ(ia->second->GetDefaultFrameTime(), ib->second->GetDefaultFrameTime());
        EXPECT_EQ(KeyFramesOf(*ia->second), KeyFramesOf(*ib->second));
    }
}

}  // namespace animtest
