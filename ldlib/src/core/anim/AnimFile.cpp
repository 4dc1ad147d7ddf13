/*
 * Turns an animation file into a TAnimFileData record. ReadAnimationFile splits the options off
 * the name, settles which path exists and hands it to the XML or the binary reader; both load the
 * whole file through ReadWholeFile under one size limit. The binary reader walks the bytes once
 * with a TAnmCursor and checks counts against the bytes left before it allocates. The folder, the
 * caller's image and mask and the options are laid over the record after the read, which would
 * otherwise overwrite them. Calls share one piece of state, the cached script setting in
 * gReadOldScript.
 */
#include "core/anim/AnimFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/assets/Asset.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"

namespace VR50 {

namespace {

// Animation files are small (the largest shipped has 32 KB); anything larger is not one and is
// refused before it is read: the own XML documents' bound.
constexpr int kMaxAnimFileBytes = 16 * 1024 * 1024;

// Smallest possible encodings, used to refuse counts that the rest of the file cannot hold
// before anything is allocated for them.
constexpr size_t kMinFrameBytes = 6 * 4 + 6 * 4 + 4 + 4;  // ints, transform, name, anchors
// An anchor's x, its y and the length of an empty name: 12 bytes, so 120 remaining bytes can hold
// at most 10 anchors.
constexpr size_t kMinAnchorBytes = 4 + 4 + 4;

// The most frames, and anchors over all frames, one file may hold; the game's largest animation
// has 183 frames and no anchors. Each frame costs its record, its name and a key frame: 33 MB of
// a million XML frames held 925 MB while they were read.
constexpr size_t kMaxAnimFrames = 16384;
constexpr size_t kMaxAnimAnchors = 65536;

std::atomic<int> gReadOldScript{-1};  // -1 not read yet, else 0 or 1

str FromView(std::string_view bytes) {
    return str(bytes.data(), static_cast<int>(bytes.size()));
}

// C atoi and atof, without atoi's undefined overflow: out-of-range values saturate.
int32_t ToInt32(const char* text) {
    // Attribute() gives null for a missing attribute, so callers pass its result straight in and a
    // missing number reads as 0.
    if (text == nullptr) return 0;
    errno = 0;
    // strtoll stops at the first character that is no digit and saturates at its own limits; the
    // clamp then narrows to 32 bits. "12px" gives 12, "abc" gives 0 and "3000000000" gives
    // 2147483647.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Null reads as 0. A NaN fails both range comparisons and passes through the final cast as a NaN.
float ToFloat(const char* text) {
    if (text == nullptr) return 0.0f;
    const double value = std::strtod(text, nullptr);
    // Narrowing a double beyond the float range is undefined; such values become infinities.
    if (value > FLT_MAX) return HUGE_VALF;
    if (value < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(value);
}

// A missing attribute and an empty one both come back as the empty text; callers that must tell
// them apart ask Attribute() for null themselves.
str AttrText(const TiXmlElement& element, const char* key) {
    const char* value = element.Attribute(key);
    return str(value != nullptr ? value : "");
}

bool AttrNonEmpty(const TiXmlElement& element, const char* key) {
    const char* value = element.Attribute(key);
    return value != nullptr && value[0] != '\0';
}

// The whole file at an engine path; false when it cannot be opened or is too large to be an
// animation file.
bool ReadWholeFile(const str& path, const str& name, std::string& out) {
    out.clear();
    TFile file;
    if (!file.Open(path, kFileRead)) return false;
    const int length = file.Length();
    // The length is checked before the buffer is sized, since a negative value cast to size_t
    // would ask for a huge allocation.
    if (length < 0 || length > kMaxAnimFileBytes) {
        WriteLogLine(str("Animation %s: file %s has %d bytes, more than an animation file may"),
                     name, path, length);
        return false;
    }
    out.resize(static_cast<size_t>(length));
    // A short read keeps just the bytes that arrived, and a negative result counts as none. The
    // answer is still true then, so the readers must cope with empty or cut-off contents.
    const int got = length > 0 ? file.Read(out.data(), length) : 0;
    out.resize(static_cast<size_t>(std::max(got, 0)));
    return true;
}

bool ContainsNoCase(const str& text, const char* needle) {
    return text.Find(str(needle), str::kIgnoreCase) >= 0;
}

// The frame transform attribute: up to six floats, each starting at the next space after the
// first character of the one before, so runs of spaces read as zeros.
void ReadXform(const char* text, float transform[6]) {
    // "1 0 0 1 5 7" fills all six values. A shorter list leaves the rest of the array as it was:
    // "2 0" sets transform[0] and transform[1] and keeps the other four. An empty text sets
    // transform[0] to 0, which counts as having a transform.
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        transform[i] = ToFloat(p);
        // Without this stop, strchr would start at p + 1, past the terminator of an empty text.
        if (*p == '\0') break;
        p = std::strchr(p + 1, ' ');
        if (p == nullptr) break;
    }
}

}  // namespace

// Floats are compared exactly, with no tolerance, and anchors must match in order as well as in
// content. A frame holding a NaN is unequal even to itself.
bool operator==(const TAnimatedTextureFrame& a, const TAnimatedTextureFrame& b) {
    return a.name == b.name && a.x == b.x && a.y == b.y && a.width == b.width &&
           a.height == b.height && a.regX == b.regX && a.regY == b.regY && a.anchors == b.anchors &&
           std::equal(a.transform, a.transform + 6, b.transform) && a.alpha == b.alpha;
}

// ---- XML ---------------------------------------------------------------------------------------

bool TAnimFile::ReadXml(const str& path, const str& name, TAnimFileData& data) {
    std::string bytes;
    const bool opened = ReadWholeFile(path, name, bytes);
    TiXmlDocument doc;
    (void)ParseXml(doc, bytes, name.c_str());
    // The record may come in already filled; timelines left from before would otherwise mix with
    // those of this file.
    data.timelines.clear();

    // A document that is not well-formed may still hold the elements read before the error; it
    // is refused whole rather than read half.
    if (opened && !bytes.empty() && doc.Error()) {
        WriteLogLine(str("Animation %s: XML error \"%s\" at line %d"), name, doc.ErrorDesc(),
                     doc.ErrorRow());
    }
    // A parse error is turned into a null root here, so a malformed document leaves by the same
    // exit as one without elements. The root is taken whatever its tag is called.
    const TiXmlElement* sequence = doc.Error() ? nullptr : doc.FirstChildElement();
    if (sequence == nullptr) {
        WriteLogLine(str("Animation %s does not contain a sequence node"), name);
        return false;
    }
    data.nameAttribute = AttrText(*sequence, "name");
    data.sourceAttribute = AttrText(*sequence, "source");

    const TiXmlElement* img = sequence->FirstChildElement("img");
    if (img == nullptr) {
        WriteLogLine(str("Animation %s does not contain an img node"), name);
        return false;
    }
    // regx decides for the pair: regy is looked at only when regx is present, and a missing regy
    // then reads as 0.
    if (img->Attribute("regx") != nullptr) {
        data.imageRegX = ToInt32(img->Attribute("regx"));
        data.imageRegY = ToInt32(img->Attribute("regy"));
    }
    int value = 0;
    // A missing or non-numeric size leaves the record's former value in place, unlike the ToInt32
    // fields, which become 0.
    if (img->QueryIntAttribute("w", &value) == TIXML_SUCCESS) data.imageWidth = value;
    if (img->QueryIntAttribute("h", &value) == TIXML_SUCCESS) data.imageHeight = value;
    data.image = AttrText(*img, "name");
    data.mask = AttrText(*img, "mask");

    const TiXmlElement* framelist = sequence->FirstChildElement("framelist");
    if (framelist == nullptr) {
        WriteLogLine(str("Animation %s does not contain a framelist node"), name);
        return false;
    }
    // Frames are counted in a pass of their own so that the limit is tested, and the exact space
    // reserved, before the first frame record is built.
    size_t count = 0;
    for (const TiXmlElement* f = framelist->FirstChildElement("frame"); f != nullptr;
         f = f->NextSiblingElement("frame")) {
        ++count;
    }
    if (count == 0) {
        WriteLogLine(str("Animation %s does not contain any frames!"), name);
        return false;
    }
    if (count > kMaxAnimFrames) {
        WriteLogLine(str("Animation %s: %d frames, more than an animation may hold (%d); refused"),
                     name, int(count), int(kMaxAnimFrames));
        return false;
    }

    data.frames.clear();
    data.frames.reserve(count);
    data.widest = 0;
    data.tallest = 0;
    for (const TiXmlElement* f = framelist->FirstChildElement("frame"); f != nullptr;
         f = f->NextSiblingElement("frame")) {
        TAnimatedTextureFrame frame;
        // Points into the vector, so it may be used only until the push_back at the end of this
        // pass.
        const TAnimatedTextureFrame* previous = data.frames.empty() ? nullptr : &data.frames.back();
        frame.x = ToInt32(f->Attribute("x"));
        frame.y = ToInt32(f->Attribute("y"));
        frame.width = ToInt32(f->Attribute("w"));
        frame.height = ToInt32(f->Attribute("h"));
        frame.name = AttrText(*f, "name");
        frame.alpha = AttrNonEmpty(*f, "alpha") ? ToFloat(f->Attribute("alpha")) : 1.0f;
        if (f->Attribute("regx") != nullptr) {
            frame.regX = ToInt32(f->Attribute("regx"));
            frame.regY = ToInt32(f->Attribute("regy"));
        } else if (previous != nullptr) {
            // The registration point carries over from frame to frame. With regx="10" on the first
            // frame and none on the second, both get 10; a third with regx="4" but no regy gets 4
            // and 0, not the inherited y.
            frame.regX = previous->regX;
            frame.regY = previous->regY;
        }
        if (const char* xform = f->Attribute("xform")) {
            ReadXform(xform, frame.transform);
        } else if (previous != nullptr) {
            // Transforms carry over in the same way. Until a frame gives an xform, what is copied
            // is the kNoFrameTransform marker, so such frames still report that they have none.
            std::copy(previous->transform, previous->transform + 6, frame.transform);
        }
        // Both maxima start at 0, so negative sizes in a file do not affect them.
        data.widest = std::max(data.widest, frame.width);
        data.tallest = std::max(data.tallest, frame.height);
        for (const TiXmlElement* a = f->FirstChildElement("anchor"); a != nullptr;
             a = a->NextSiblingElement("anchor")) {
            TFrameAnchor anchor;
            anchor.name = AttrText(*a, "name");
            anchor.x = ToInt32(a->Attribute("x"));
            anchor.y = ToInt32(a->Attribute("y"));
            frame.anchors.push_back(anchor);
        }
        data.frames.push_back(std::move(frame));
    }

    bool anyTimeline = false;
    for (const TiXmlElement* t = sequence->FirstChildElement("timeline"); t != nullptr;
         t = t->NextSiblingElement("timeline")) {
        std::shared_ptr<TKeyFramedAnimation> timeline = ReadTimelineXml(*t);
        // Timelines are keyed by name, so a later one replaces an earlier one of the same name.
        // Unnamed timelines are called "main" and therefore replace each other too.
        data.timelines[timeline->GetName()] = timeline;
        anyTimeline = true;
    }
    if (!anyTimeline) MakeDefaultTimeline(data);

    if (ReadOldScriptSetting()) {
        if (const TiXmlElement* script = sequence->FirstChildElement("script")) {
            // The luascript attribute wins over the element's text, which is used only when the
            // attribute is missing or empty.
            if (AttrNonEmpty(*script, "luascript")) {
                data.script = AttrText(*script, "luascript");
            } else {
                const char* text = script->GetText();
                data.script = str(text != nullptr ? text : "");
            }
        }
    }
    return true;
}

std::shared_ptr<TKeyFramedAnimation> TAnimFile::ReadTimelineXml(const TiXmlElement& timeline) {
    str name = AttrText(timeline, "name");
    if (name.IsEmpty()) name = "main";
    auto animation =
        std::make_shared<TKeyFramedAnimation>(name, ToInt32(timeline.Attribute("frametime")));
    for (const TiXmlElement* k = timeline.FirstChildElement("keyframe"); k != nullptr;
         k = k->NextSiblingElement("keyframe")) {
        T2dKeyFrame keyFrame;
        // A key frame with none of the attributes tested below stays a plain delay on frame index
        // 0.
        keyFrame.frame = 0;
        keyFrame.kind = T2dKeyFrame::kDelay;
        if (AttrNonEmpty(*k, "frame")) {
            keyFrame.kind = T2dKeyFrame::kFrame;
            // Files count frames from 1. A number below 1 would give the frame index -1 or
            // less, which an instance takes for "not started" and restarts on every update:
            // it shows the first frame instead.
            const long long index = static_cast<long long>(ToInt32(k->Attribute("frame"))) - 1;
            if (index < 0) {
                WriteLogLine(TypedFormat(str("Animation timeline %s: key frame frame=\"%s\" is "
                                             "below 1 (frames count from 1); shows frame 1"),
                                         name, str(k->Attribute("frame"))));
            }
            // "3" becomes index 2, and "0" becomes -1 and then 0. The subtraction is done in long
            // long because the smallest int32 minus 1 would overflow.
            keyFrame.frame = static_cast<int32_t>(std::max<long long>(index, 0));
        }
        keyFrame.label = AttrText(*k, "name");
        // An action replaces the kind set by the frame attribute. The first non-empty one wins in
        // the order jumpto, switchtotimeline, lua, comment, so a key frame with both jumpto and
        // lua is a jump and its lua text is dropped.
        if (AttrNonEmpty(*k, "jumpto")) {
            keyFrame.kind = T2dKeyFrame::kJumpTo;
            keyFrame.argument = AttrText(*k, "jumpto");
            keyFrame.frame = 0;
        } else if (AttrNonEmpty(*k, "switchtotimeline")) {
            keyFrame.kind = T2dKeyFrame::kSwitchToTimeline;
            keyFrame.argument = AttrText(*k, "switchtotimeline");
            keyFrame.frame = 0;
        } else if (AttrNonEmpty(*k, "lua")) {
            // Unlike the two jumps above, lua and comment leave the frame index from the frame
            // attribute as it is.
            keyFrame.kind = T2dKeyFrame::kLua;
            keyFrame.argument = AttrText(*k, "lua");
        } else if (AttrNonEmpty(*k, "comment")) {
            keyFrame.kind = T2dKeyFrame::kComment;
            keyFrame.argument = AttrText(*k, "comment");
        }
        const char* time = k->Attribute("time");
        // An absent or empty time means the timeline's default; "pause" must match exactly, case
        // included. Other text is read as a number, so a misspelt word becomes 0.
        if (time == nullptr || time[0] == '\0') {
            keyFrame.time = T2dKeyFrame::kTimeDefault;
        } else if (std::strcmp(time, "pause") == 0) {
            keyFrame.time = T2dKeyFrame::kTimePause;
        } else {
            keyFrame.time = ToInt32(time);
        }
        (void)animation->GetKeyFrames().PushBack(keyFrame);
    }
    // Must come after the last key frame is added, because a jump may name a label that stands
    // further down in the file.
    animation->ResolveFrameNames();
    return animation;
}

// ---- .anm --------------------------------------------------------------------------------------

bool TAnmCursor::ReadBytes(void* out, size_t count) {
    // Comparing count with what remains, rather than adding it to pos_, cannot overflow and keeps
    // pos_ at or below size_, which Remaining() relies on. Once failed_ is set, later reads fail
    // as well, even those that would fit.
    if (failed_ || count > Remaining()) {
        failed_ = true;
        return false;
    }
    if (count > 0) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
    return true;
}

bool TAnimFile::ReadAnmInt(TAnmCursor& cursor, int32_t& value) {
    value = 0;
    uint8_t b[4];
    if (!cursor.ReadBytes(b, 4)) return false;
    // Building the number from single bytes gives the same result on hosts of either byte order:
    // 2C 01 00 00 reads as 300. The memcpy moves the bits to the signed type unchanged.
    const uint32_t u =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    std::memcpy(&value, &u, 4);
    return true;
}

bool TAnimFile::ReadAnmFloat(TAnmCursor& cursor, float& value) {
    value = 0.0f;
    // Going through the integer reader gives floats the same byte order and failure handling: 00
    // 00 80 3F reads as 1.0.
    int32_t bits = 0;
    if (!ReadAnmInt(cursor, bits)) return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool TAnimFile::ReadAnmString(TAnmCursor& cursor, str& value) {
    value = str();
    int32_t count = 0;
    if (!ReadAnmInt(cursor, count)) return false;
    if (count <= 0) return true;
    // Checked before allocating: a spoiled count must not ask for gigabytes.
    if (static_cast<size_t>(count) > cursor.Remaining()) {
        cursor.Fail();
        return false;
    }
    std::string bytes(static_cast<size_t>(count), '\0');
    if (!cursor.ReadBytes(bytes.data(), bytes.size())) return false;
    // The cursor has already moved past all count bytes, so cutting the text here does not shift
    // the fields that follow.
    bytes.resize(std::strlen(bytes.c_str()));  // an embedded zero byte ends the text
    value = FromView(bytes);
    return true;
}

namespace {

// The four bytes are consumed even when they do not match, so a caller cannot try a second marker
// at the same place. Too few bytes also count as no match.
bool ReadMagic(TAnmCursor& cursor, const char* magic) {
    char bytes[4];
    return cursor.ReadBytes(bytes, 4) && std::memcmp(bytes, magic, 4) == 0;
}

}  // namespace

bool TAnimFile::ReadAnm(const str& path, const str& name, TAnimFileData& data) {
    std::string bytes;
    if (!ReadWholeFile(path, name, bytes)) {
        WriteLogLine(str("Animation %s: cannot read %s"), name, path);
        return false;
    }
    return ReadAnmBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, data);
}

bool TAnimFile::ReadAnmBytes(const uint8_t* bytes, size_t size, const str& name,
                             TAnimFileData& data) {
    TAnmCursor c(bytes, size);
    // Returns false so that a caller can log and leave in one statement. The position is where the
    // cursor stands, which after a wrong marker is just behind it.
    auto refuse = [&](const char* why) {
        WriteLogLine(str("Animation %s refused: %s at byte %d"), name, why,
                     static_cast<int>(c.Position()));
        return false;
    };
    auto truncated = [&]() { return refuse("the file ends inside a record"); };

    data.timelines.clear();
    if (!ReadMagic(c, "ANIM")) return refuse("no \"ANIM\" marker");
    // Read only to step over the four bytes between the marker and the version.
    int32_t unused = 0;
    int32_t version = 0;
    if (!ReadAnmInt(c, unused) || !ReadAnmInt(c, version)) return truncated();
    if (!ReadAnmString(c, data.nameAttribute) || !ReadAnmString(c, data.sourceAttribute)) {
        return truncated();
    }

    if (!ReadMagic(c, "IMGN")) return refuse("no \"IMGN\" marker");
    if (!ReadAnmInt(c, data.imageRegX) || !ReadAnmInt(c, data.imageRegY) ||
        !ReadAnmInt(c, data.imageWidth) || !ReadAnmInt(c, data.imageHeight)) {
        return truncated();
    }
    // Version 1 has four more floats, 16 bytes, after the image numbers. They must be consumed or
    // the image name would be read from the wrong place.
    if (version == 1) {
        float dropped = 0.0f;
        for (int i = 0; i < 4; ++i) {
            if (!ReadAnmFloat(c, dropped)) return truncated();
        }
    }
    if (!ReadAnmString(c, data.image) || !ReadAnmString(c, data.mask)) return truncated();

    if (!ReadMagic(c, "FRMS")) return refuse("no \"FRMS\" marker");
    data.frames.clear();
    int32_t count = 0;
    if (!ReadAnmInt(c, count)) return truncated();
    // A count of 0 or less is accepted and leaves the frame list empty, where the XML reader
    // refuses a file without frames. It also keeps negative counts away from the size_t casts
    // below.
    if (count > 0) {
        const bool hasAlpha = version > 1;
        const size_t minFrame = kMinFrameBytes + (hasAlpha ? 4 : 0);
        // Dividing the remaining bytes avoids the overflow a multiplication could have. From
        // version 2 on a frame needs at least 60 bytes, so with 600 left a count of 10 passes and
        // 11 is refused.
        if (static_cast<size_t>(count) > c.Remaining() / minFrame) {
            return refuse("the frame count reaches past the end of the file");
        }
        if (static_cast<size_t>(count) > kMaxAnimFrames) {
            return refuse("more frames than an animation may hold");
        }
        data.frames.resize(static_cast<size_t>(count));
        data.widest = 0;
        data.tallest = 0;
        // One allowance shared by all frames: after a frame with 60000 anchors, 5536 are left for
        // the rest of the file.
        size_t anchorsLeft = kMaxAnimAnchors;
        for (TAnimatedTextureFrame& frame : data.frames) {
            // The reads follow the file's field order, registration point first, and || runs them
            // strictly left to right; reordering them would swap values without any error.
            if (!ReadAnmInt(c, frame.regX) || !ReadAnmInt(c, frame.regY) ||
                !ReadAnmInt(c, frame.x) || !ReadAnmInt(c, frame.y) || !ReadAnmInt(c, frame.width) ||
                !ReadAnmInt(c, frame.height)) {
                return truncated();
            }
            // Files without this field keep the frame's default alpha of 1.0.
            if (hasAlpha && !ReadAnmFloat(c, frame.alpha)) return truncated();
            // All six values are stored for each frame and nothing is inherited here; a frame
            // without a transform has to carry the kNoFrameTransform value in the file.
            for (float& value : frame.transform) {
                if (!ReadAnmFloat(c, value)) return truncated();
            }
            int32_t anchors = 0;
            if (!ReadAnmString(c, frame.name) || !ReadAnmInt(c, anchors)) return truncated();
            if (anchors > 0) {
                // Tested before the resize below, for the same reason as the frame count: the file
                // must be able to hold what is allocated.
                if (static_cast<size_t>(anchors) > c.Remaining() / kMinAnchorBytes) {
                    return refuse("an anchor count reaches past the end of the file");
                }
                if (static_cast<size_t>(anchors) > anchorsLeft) {
                    return refuse("more anchors than an animation may hold");
                }
                anchorsLeft -= static_cast<size_t>(anchors);
                frame.anchors.resize(static_cast<size_t>(anchors));
                for (TFrameAnchor& anchor : frame.anchors) {
                    if (!ReadAnmInt(c, anchor.x) || !ReadAnmInt(c, anchor.y) ||
                        !ReadAnmString(c, anchor.name)) {
                        return truncated();
                    }
                }
            }
            data.widest = std::max(data.widest, frame.width);
            data.tallest = std::max(data.tallest, frame.height);
        }
    }

    // Whatever follows the frames other than a script (nothing at all included) ends the
    // content; such files get the default timeline.
    char marker[4] = {0, 0, 0, 0};
    // Testing Remaining() first lets a file that ends here, or has up to three stray bytes, pass
    // without marking the cursor failed.
    if (c.Remaining() >= 4 && c.ReadBytes(marker, 4) && std::memcmp(marker, "SCRP", 4) == 0) {
        if (!ReadAnmString(c, data.script)) return truncated();
        // With a script the timeline map stays empty, since the default timeline is made only on
        // the other way out.
        return true;
    }
    MakeDefaultTimeline(data);
    return true;
}

// ---- Shared ------------------------------------------------------------------------------------

void TAnimFile::MakeDefaultTimeline(TAnimFileData& data) {
    // Key frame i shows frame i, so three frames give the indices 0, 1, 2. Call this after the
    // frames are read: it looks at data.frames once, and an empty list gives a timeline without
    // key frames.
    auto main = std::make_shared<TKeyFramedAnimation>(str("main"), 50);
    for (size_t i = 0; i < data.frames.size(); ++i) {
        T2dKeyFrame keyFrame;
        keyFrame.kind = T2dKeyFrame::kFrame;
        keyFrame.frame = static_cast<int32_t>(i);
        keyFrame.time = T2dKeyFrame::kTimeDefault;
        (void)main->GetKeyFrames().PushBack(keyFrame);
    }
    data.timelines[str("main")] = main;
}

bool TAnimFile::ReadAnimationFile(const str& name, const str& image, const str& mask,
                                  TAnimFileData& data) {
    const bool oldScript = ReadOldScriptSetting();
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    // "anims/walk?slow" splits into the path "anims/walk" and the options "?slow". Without a "?"
    // the substr takes the whole name, because npos as a length means up to the end.
    str path = FromView(whole.substr(0, question));
    const str options =
        question == std::string_view::npos ? str() : FromView(whole.substr(question));

    // The suffixes build on each other: "anims/walk" is tried first, then "anims/walk.xml", then
    // "anims/walk.xml.anm". The check after this block tests whichever path was left last.
    if (!FileExists(path)) {
        path += ".xml";
        if (oldScript && !FileExists(path)) path += ".anm";
    }
    if (!FileExists(path)) {
        WriteLogLine(str("Animation %s: no animation file"), name);
        return false;
    }
    bool read = false;
    if (ContainsNoCase(path, ".xml")) {
        read = ReadXml(path, name, data);
    } else if (oldScript && ContainsNoCase(path, ".anm")) {
        read = ReadAnm(path, name, data);
    } else {
        WriteLogLine(str("Animation %s: %s is not an animation file"), name, path);
        return false;
    }
    if (!read) return false;
    data.folder = GetFolder(name);
    if (image.IsNotEmpty()) data.image = image;
    if (mask.IsNotEmpty()) data.mask = mask;
    // Appended last so that the options land on the image really used, be it the file's or the
    // caller's: "walk.png" with "?slow" becomes "walk.png?slow". The mask gets none.
    data.image += options;
    return true;
}

str TAnimFile::FindAnimationFile(const str& name) {
    const std::string_view whole = name.View();
    std::string path(whole.substr(0, whole.find('?')));
    for (char& ch : path) {
        // Only the path used for the test is lower-cased; "Anims/Walk" checks for "anims/walk.xml"
        // and is returned as "Anims/Walk".
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    // The length test comes first because size() - 4 would wrap around for a shorter path.
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".xml") != 0) path += ".xml";
    return FileExists(str(path.c_str())) ? name : str();
}

str TAnimFile::GetFolder(const str& name) {
    std::string_view folder = name.View();
    // Options are cut off first, since a slash inside them would otherwise be taken for the end of
    // the folder: "anims/walk.xml?image=a/b.png" gives "anims/".
    folder = folder.substr(0, folder.find('?'));
    while (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder.remove_suffix(1);
    }
    return FromView(folder);
}

str TAnimFile::GetOptionValue(const str& name, const char* key) {
    const std::string_view whole = name.View();
    const size_t question = whole.find('?');
    if (question == std::string_view::npos) return str();
    const size_t at = whole.find(key, question);
    if (at == std::string_view::npos) return str();
    // In "a.xml?image=b.png,slow" with the key "image=", the key is found at 6, the value starts
    // at 12 and the comma is at 17, which gives the five characters "b.png". The last option has
    // no separator and runs to the end.
    const size_t start = at + std::strlen(key);
    const size_t end = whole.find_first_of(",?", start);
    return FromView(whole.substr(start, end == std::string_view::npos ? end : end - start));
}

str TAnimFile::FrameProxyName(const str& name, int index) {
    return TypedFormat(str("%s[%d]"), AddAssetOptions(StripAssetOptions(name), "slow,proxyload"),
                       index);
}

// The index counts from 0 and is written as given, without a check against the number of frames.
str TAnimFile::AtlasFrameName(const str& name, int index) {
    return TypedFormat(str("%s[%d]"), StripAssetOptions(name), index);
}

// Threads that arrive together at the first use may each look the setting up and store their
// result; no lock is held for that.
bool TAnimFile::ReadOldScriptSetting() {
    int cached = gReadOldScript.load(std::memory_order_acquire);
    if (cached < 0) {
        cached = IsSettingOn(str("animreadoldscript")) ? 1 : 0;
        gReadOldScript.store(cached, std::memory_order_release);
    }
    return cached == 1;
}

void TAnimFile::ResetCachedSettings() {
    gReadOldScript.store(-1, std::memory_order_release);
}

}  // namespace VR50
