/*
 * Reads the frame map once, in the constructor, into a list of draw specs, and fetches the atlas
 * texture on the way. A step that fails returns early and keeps what was reached: a file without a
 * frame list still has its texture. Lookups walk the frames in the order they were added, so of
 * two equal names the first wins, and the other shows up only in getFrameSpecs.
 */
#include "game/sprite/KTextureMap.h"

#include <tinyxml.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/files/XmlParse.h"
#include "game/core/FileBytes.h"

namespace {

// A missing attribute counts as 0, as does text that does not start with a number.
int IntAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value ? std::atoi(value) : 0;
}

}  // namespace

KTextureMap::KTextureMap(const VR50::str& fileName) : fileName_(fileName), imageName_(fileName) {
    imageName_.Replace(".xml", "");
    const std::optional<std::string> text = ReadFileBytes(fileName_);
    if (!text) return;
    TiXmlDocument document;
    if (!VR50::ParseXml(document, *text, fileName_.c_str())) return;
    const TiXmlElement* sequence = document.RootElement();
    if (!sequence || std::string(sequence->Value()) != "sequence") return;
    const TiXmlElement* img = sequence->FirstChildElement("img");
    const char* mask = img ? img->Attribute("mask") : nullptr;
    // An empty mask attribute counts as no mask.
    if (mask && *mask) {
        maskName_ = fileName_ + VR50::str(mask);
        texture_ = VR50::TTexture::GetWithMask(imageName_, maskName_);
    } else {
        texture_ = VR50::TTexture::Get(imageName_);
    }
    const TiXmlElement* list = sequence->FirstChildElement("framelist");
    if (!list) return;
    for (const TiXmlElement* f = list->FirstChildElement("frame"); f;
         f = f->NextSiblingElement("frame")) {
        const char* name = f->Attribute("name");
        addFrame(VR50::str(name), IntAttribute(f, "regx"), IntAttribute(f, "regy"),
                 IntAttribute(f, "x"), IntAttribute(f, "y"), IntAttribute(f, "w"),
                 IntAttribute(f, "h"));
    }
}

KTextureMap::~KTextureMap() = default;

void KTextureMap::addFrame(const VR50::str& name, int regx, int regy, int x, int y, int w, int h) {
    // "hat.png" is kept as "hat"; a name of four characters or fewer is kept as an empty one.
    auto frame = std::make_unique<KTextureFrame>();
    // Frame names carry a four-character extension (".png") that lookups leave out.
    frame->name = name.Length() > 4 ? name.Substr(0, name.Length() - 4) : VR50::str();
    frame->spec = VR50::TDrawSpec(VR50::TVec2(), 1.0f, 1.0f, 0);
    frame->spec.flags = VR50::kDrawSourceRect | VR50::kDrawExplicitCenter;
    frame->spec.center = VR50::TVec2(float(regx), float(regy));
    // The file gives a width and height, the rectangle wants edges: x 32 with w 16 spans 32 to 48.
    frame->spec.sourceRect = VR50::TRect(x, y, x + w, y + h);
    frames_.push_back(std::move(frame));
}

// The map owns the frame. Its address outlasts later addFrame calls, because the vector holds
// pointers and not the frames themselves.
const KTextureFrame* KTextureMap::find(const VR50::str& name) const {
    for (const auto& frame : frames_) {
        if (frame->name == name) return frame.get();
    }
    return nullptr;
}

bool KTextureMap::findFrame(const VR50::str& name) const {
    return find(name) != nullptr;
}

VR50::TDrawSpec KTextureMap::getFrameSpec(const VR50::str& name) const {
    const KTextureFrame* frame = find(name);
    // An unknown name is not reported here; findFrame tells it from a real one.
    return frame ? frame->spec : VR50::TDrawSpec(VR50::TVec2(), 1.0f, 1.0f, 0);
}

std::vector<VR50::TDrawSpec> KTextureMap::getFrameSpecs() const {
    std::vector<VR50::TDrawSpec> specs;
    specs.reserve(frames_.size());
    for (const auto& frame : frames_) specs.push_back(frame->spec);
    return specs;
}
