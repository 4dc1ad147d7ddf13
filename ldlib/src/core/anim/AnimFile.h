#pragma once

// Animation files: the XML form and the compact ".anm" form of an animated texture's description
// (source image, optional mask, frames as rectangles of that image, timelines of key frames).
// The readers fill a TAnimFileData, the animated texture's file data; the texture then makes its
// frame textures from the frames and becomes the owner of the timelines.
//
// Failures are logged and answered with false. Whatever was read before a failure stays in the
// data record (the texture's load fails in that case anyway). Every read is bounds-checked: a
// count or length that points past the end of a file refuses the file.
//
// Threads: the readers run on whichever thread loads the texture; they touch only the record
// they are given and the settings table.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/anim/KeyFramedAnimation.h"
#include "core/base/str.h"

class TiXmlElement;

namespace VR50 {

class TFile;

// A named point of a frame; carried along, used by no engine operation.
struct TFrameAnchor {
    str name;
    int32_t x = 0;
    int32_t y = 0;

    friend bool operator==(const TFrameAnchor& a, const TFrameAnchor& b) {
        return a.name == b.name && a.x == b.x && a.y == b.y;
    }
};

// The value of transform[0] that stands for "the frame has no transform of its own".
constexpr float kNoFrameTransform = -10000000.0f;

struct TAnimatedTextureFrame {
    str name;
    int32_t x = 0;  // top-left corner in the source image, pixels, y downward
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t regX = 0;  // registration point in frame pixels: the draw centre by default
    int32_t regY = 0;
    std::vector<TFrameAnchor> anchors;
    // a, b, c, d, e, f: the affine matrix with rows (a, b, 0), (c, d, 0), (e, f, 1), applied
    // before the caller's transform.
    float transform[6] = {kNoFrameTransform, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float alpha = 1.0f;  // opacity multiplier

    bool HasTransform() const { return transform[0] != kNoFrameTransform; }
    friend bool operator==(const TAnimatedTextureFrame& a, const TAnimatedTextureFrame& b);
};

using TTimelineMap = std::map<str, std::shared_ptr<TKeyFramedAnimation>>;

struct TAnimFileData {
    str nameAttribute;    // the file's own name for the animation; informative
    str sourceAttribute;  // where the file came from; informative
    str image;            // source image, relative to folder
    str mask;             // image giving the source's alpha; empty for none
    str folder;           // folder of the animation file with its trailing separator
    str script;           // Lua text of old-style files; informative
    int32_t widest = 0;   // largest frame width and height; informative
    int32_t tallest = 0;
    int32_t imageRegX = 0;  // the file's image record; informative
    int32_t imageRegY = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    std::vector<TAnimatedTextureFrame> frames;
    TTimelineMap timelines;  // by name; their owner is set by the texture that adopts them
};

// Forward reader over a whole ".anm" file in memory. Reads never go past the end: a read that
// would fails, leaves its output at 0 (0.0, empty) and marks the cursor failed.
class TAnmCursor {
public:
    TAnmCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Remaining() const { return size_ - pos_; }
    size_t Position() const { return pos_; }
    bool Failed() const { return failed_; }
    // Copies count bytes out; false (and nothing copied) when fewer remain.
    [[nodiscard]] bool ReadBytes(void* out, size_t count);
    // Marks the cursor failed, as a read past the end does.
    void Fail() { failed_ = true; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

class TAnimFile {
public:
    // Reads an XML animation file (an engine path) into data. name (the texture's name, options
    // included) is used in the log lines. False after a logged failure: no document element, a
    // missing img or framelist element, no frames, or a document that is not well-formed.
    [[nodiscard]] static bool ReadXml(const str& path, const str& name, TAnimFileData& data);
    // One timeline element; its jump labels are resolved and its duration summed.
    static std::shared_ptr<TKeyFramedAnimation> ReadTimelineXml(const TiXmlElement& timeline);

    // Reads a ".anm" file (an engine path). False, with a log line, when the file cannot be
    // opened, a magic does not match, or a count or length reaches past the end of the file.
    [[nodiscard]] static bool ReadAnm(const str& path, const str& name, TAnimFileData& data);
    // The same over bytes already in memory.
    [[nodiscard]] static bool ReadAnmBytes(const uint8_t* bytes, size_t size, const str& name,
                                           TAnimFileData& data);
    // Little-endian int32 and float32, and an int32-counted UTF-8 text (a count of 0 or less is
    // the empty text and consumes only the count; an embedded zero byte ends the text).
    [[nodiscard]] static bool ReadAnmInt(TAnmCursor& cursor, int32_t& value);
    [[nodiscard]] static bool ReadAnmFloat(TAnmCursor& cursor, float& value);
    [[nodiscard]] static bool ReadAnmString(TAnmCursor& cursor, str& value);

    // The timeline "main" used when a file has none: every frame once, in order, for the
    // default frame time (50 ms). Its duration stays 0 until its default time is set again.
    static void MakeDefaultTimeline(TAnimFileData& data);

    // Chooses and reads the file of an animated texture's name (options after "?" allowed): the
    // name itself, else name + ".xml", else, with "animreadoldscript" on, name + ".xml.anm";
    // paths containing ".xml" go to the XML reader, with the setting on paths containing ".anm"
    // to the ".anm" reader. On success the folder is set, non-empty image and mask arguments
    // replace the file's, and the name's options ("?" included) are appended to the image.
    [[nodiscard]] static bool ReadAnimationFile(const str& name, const str& image, const str& mask,
                                                TAnimFileData& data);
    // The name unchanged when its XML file exists (the text before "?", ASCII lower-cased, with
    // ".xml" appended unless it ends so), else empty.
    static str FindAnimationFile(const str& name);
    // The folder part of a name (before "?"), with its trailing "/" or "\"; empty for none.
    static str GetFolder(const str& name);

    // Names of an animated texture's options and frames. GetOptionValue: the text after key
    // (e.g. "image=" or "mask="), searched from the first "?", up to the next "," or "?"; empty
    // when the name has no such option. FrameProxyName: the frame texture the animated texture
    // makes itself, e.g. "anims/walk.xml?proxyload,slow[0]". AtlasFrameName: the one a texture
    // atlas makes for it, e.g. "anims/walk.xml[0]".
    static str GetOptionValue(const str& name, const char* key);
    static str FrameProxyName(const str& name, int index);
    static str AtlasFrameName(const str& name, int index);

    // "animreadoldscript", read once at the first use and kept; ResetCachedSettings makes the
    // next use read it again (tests, and an engine restart within one process).
    static bool ReadOldScriptSetting();
    static void ResetCachedSettings();
};

}  // namespace VR50
