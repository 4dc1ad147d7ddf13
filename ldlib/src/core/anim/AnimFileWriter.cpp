/*
 * Turns one TAnimFileData into either animation file form and saves the result. The binary side
 * appends fields to a byte vector through small Put helpers; nothing in the stream names a field,
 * so the order of the calls is the format. The XML side builds a TinyXML tree and prints it, and
 * its named attributes let some values be left out. Both encoders finish in memory before the
 * shared write step opens the file, and its bool tells the caller whether open, write and close
 * all succeeded.
 */
#include "core/anim/AnimFileWriter.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "core/base/Log.h"
#include "core/files/File.h"

namespace VR50 {

namespace {

// Appends raw bytes. Growing with resize and copying in (rather than insert) also keeps GCC 12's
// stringop-overflow check from misreading vector growth at -O3.
void PutBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    // An empty vector or string may hand over a null data pointer, which memcpy must not get even
    // for zero bytes.
    if (count == 0) return;
    // The old size is kept as an offset, not a pointer, because resize may move the buffer. For
    // the same reason the source bytes must not lie inside out.
    const size_t at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, count);
}

void PutInt(std::vector<uint8_t>& out, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    // Shifting fixes the order as low byte first on any host: 258 becomes 02 01 00 00. The
    // unsigned copy gives negative values their two's complement bytes, so -1 becomes FF FF FF FF.
    const uint8_t le[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                           static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
    PutBytes(out, le, 4);
}

void PutFloat(std::vector<uint8_t>& out, float value) {
    int32_t bits = 0;
    // Copying the bits avoids the undefined behavior of reading a float through an int pointer.
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    PutInt(out, bits);
}

void PutString(std::vector<uint8_t>& out, const str& text) {
    const std::string_view bytes = text.View();
    // The length in bytes comes first and no terminator follows: "abc" takes 7 bytes, an empty
    // string just the 4 of its zero length.
    PutInt(out, static_cast<int32_t>(bytes.size()));
    PutBytes(out, bytes.data(), bytes.size());
}

void PutMagic(std::vector<uint8_t>& out, const char* magic) {
    // Exactly four characters are copied, with neither length nor terminator, so magic must point
    // to at least four.
    PutBytes(out, magic, 4);
}

// Nine significant digits read back as the same float.
std::string FloatText(float value) {
    // The longest results, such as -1.17549435e-38, need 15 characters and a terminator, so 32
    // bytes cannot overflow. 0.1f gives 0.100000001.
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(value));
    return buffer;
}

std::string TimeText(int32_t time) {
    if (time == T2dKeyFrame::kTimePause) return "pause";
    return std::to_string(time);
}

bool WriteBytes(const str& path, const void* bytes, size_t size) {
    // A failure is logged by the file layer, once.
    TFile file;
    if (!file.Open(path, kFileWrite)) return false;
    const int written = file.Write(bytes, static_cast<int>(size));
    // Close stands first so that it runs even after a short write; with the operands swapped, &&
    // would skip it.
    return file.Close() && written == static_cast<int>(size);
}

}  // namespace

std::vector<uint8_t> TAnimFileWriter::EncodeAnm(const TAnimFileData& data, int32_t version) {
    std::vector<uint8_t> out;
    PutMagic(out, "ANIM");
    PutInt(out, 0);
    PutInt(out, version);
    PutString(out, data.nameAttribute);
    PutString(out, data.sourceAttribute);
    PutMagic(out, "IMGN");
    PutInt(out, data.imageRegX);
    PutInt(out, data.imageRegY);
    PutInt(out, data.imageWidth);
    PutInt(out, data.imageHeight);
    // These 16 bytes exist in version 1 alone, between the image size and the image name. Version
    // 0 has neither them nor the frame alpha.
    if (version == 1) {
        for (int i = 0; i < 4; ++i) PutFloat(out, 0.0f);
    }
    PutString(out, data.image);
    PutString(out, data.mask);
    PutMagic(out, "FRMS");
    // The count goes ahead of the records, since nothing marks where the list of frames ends. The
    // anchors inside each frame work the same way.
    PutInt(out, static_cast<int32_t>(data.frames.size()));
    for (const TAnimatedTextureFrame& frame : data.frames) {
        PutInt(out, frame.regX);
        PutInt(out, frame.regY);
        PutInt(out, frame.x);
        PutInt(out, frame.y);
        PutInt(out, frame.width);
        PutInt(out, frame.height);
        // Leaving alpha out makes each frame record of versions 0 and 1 four bytes shorter, so the
        // version decides where the following fields lie.
        if (version > 1) PutFloat(out, frame.alpha);
        for (float value : frame.transform) PutFloat(out, value);
        PutString(out, frame.name);
        PutInt(out, static_cast<int32_t>(frame.anchors.size()));
        for (const TFrameAnchor& anchor : frame.anchors) {
            PutInt(out, anchor.x);
            PutInt(out, anchor.y);
            PutString(out, anchor.name);
        }
    }
    if (data.script.IsNotEmpty()) {
        PutMagic(out, "SCRP");
        PutString(out, data.script);
    }
    return out;
}

std::string TAnimFileWriter::EncodeXml(const TAnimFileData& data) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    // LinkEndChild hands each new node to its parent, and the document on the stack deletes the
    // whole tree on return. No node may be deleted here or linked twice.
    auto* sequence = new TiXmlElement("sequence");
    doc.LinkEndChild(sequence);
    sequence->SetAttribute("name", data.nameAttribute.c_str());
    sequence->SetAttribute("source", data.sourceAttribute.c_str());

    auto* img = new TiXmlElement("img");
    sequence->LinkEndChild(img);
    img->SetAttribute("name", data.image.c_str());
    if (data.mask.IsNotEmpty()) img->SetAttribute("mask", data.mask.c_str());
    img->SetAttribute("regx", data.imageRegX);
    img->SetAttribute("regy", data.imageRegY);
    img->SetAttribute("w", data.imageWidth);
    img->SetAttribute("h", data.imageHeight);

    auto* framelist = new TiXmlElement("framelist");
    sequence->LinkEndChild(framelist);
    for (const TAnimatedTextureFrame& frame : data.frames) {
        auto* f = new TiXmlElement("frame");
        framelist->LinkEndChild(f);
        if (frame.name.IsNotEmpty()) f->SetAttribute("name", frame.name.c_str());
        f->SetAttribute("x", frame.x);
        f->SetAttribute("y", frame.y);
        f->SetAttribute("w", frame.width);
        f->SetAttribute("h", frame.height);
        f->SetAttribute("regx", frame.regX);
        f->SetAttribute("regy", frame.regY);
        f->SetAttribute("alpha", FloatText(frame.alpha).c_str());
        std::string xform;
        for (int i = 0; i < 6; ++i) {
            // Single spaces go between the six numbers and none at the ends, as in "1 0 0 1 0 0".
            if (i > 0) xform += ' ';
            xform += FloatText(frame.transform[i]);
        }
        f->SetAttribute("xform", xform.c_str());
        for (const TFrameAnchor& anchor : frame.anchors) {
            auto* a = new TiXmlElement("anchor");
            f->LinkEndChild(a);
            a->SetAttribute("name", anchor.name.c_str());
            a->SetAttribute("x", anchor.x);
            a->SetAttribute("y", anchor.y);
        }
    }

    for (const auto& [name, timeline] : data.timelines) {
        // A name without a timeline object leaves no element behind.
        if (!timeline) continue;
        auto* t = new TiXmlElement("timeline");
        sequence->LinkEndChild(t);
        t->SetAttribute("name", name.c_str());
        t->SetAttribute("frametime", timeline->GetDefaultFrameTime());
        const TKeyFrameList& keyFrames = timeline->GetKeyFrames();
        for (TKeyFrameList::TIterator it = keyFrames.Begin(), end = keyFrames.End(); it != end;
             ++it) {
            const T2dKeyFrame& k = *it;
            auto* e = new TiXmlElement("keyframe");
            t->LinkEndChild(e);
            // The reader takes the frame first and lets a command override the kind, keeping
            // the frame for Lua and comment key frames.
            const bool writesFrame =
                k.kind == T2dKeyFrame::kFrame ||
                ((k.kind == T2dKeyFrame::kLua || k.kind == T2dKeyFrame::kComment) && k.frame != 0);
            // Frames count from 0 in memory but from 1 in the file: frame 0 is written as "1", and
            // -1, which shows none, as "0". A Lua key frame with frame 4 gets "5", while one with
            // frame 0 gets no attribute.
            if (writesFrame) e->SetAttribute("frame", std::to_string(k.frame + 1).c_str());
            if (k.label.IsNotEmpty()) e->SetAttribute("name", k.label.c_str());
            const char* command = nullptr;
            switch (k.kind) {
                case T2dKeyFrame::kJumpTo:
                    command = "jumpto";
                    break;
                case T2dKeyFrame::kSwitchToTimeline:
                    command = "switchtotimeline";
                    break;
                case T2dKeyFrame::kLua:
                    command = "lua";
                    break;
                case T2dKeyFrame::kComment:
                    command = "comment";
                    break;
                // Plain frames and delays have no command attribute. A delay also has no frame, so
                // its element carries at most a name and a time.
                default:
                    break;
            }
            if (command != nullptr) e->SetAttribute(command, k.argument.c_str());
            // A missing time attribute stands for the default frame time. A time of 0 is a real
            // value and is written, and -1 becomes "pause".
            if (k.time != T2dKeyFrame::kTimeDefault)
                e->SetAttribute("time", TimeText(k.time).c_str());
        }
    }

    if (data.script.IsNotEmpty()) {
        auto* script = new TiXmlElement("script");
        sequence->LinkEndChild(script);
        script->SetAttribute("luascript", data.script.c_str());
    }

    TiXmlPrinter printer;
    doc.Accept(&printer);
    // The text is copied into the returned string before the printer that holds it is destroyed.
    return printer.Str();
}

bool TAnimFileWriter::WriteAnm(const str& path, const TAnimFileData& data, int32_t version) {
    const std::vector<uint8_t> bytes = EncodeAnm(data, version);
    return WriteBytes(path, bytes.data(), bytes.size());
}

bool TAnimFileWriter::WriteXml(const str& path, const TAnimFileData& data) {
    const std::string text = EncodeXml(data);
    return WriteBytes(path, text.data(), text.size());
}

}  // namespace VR50
