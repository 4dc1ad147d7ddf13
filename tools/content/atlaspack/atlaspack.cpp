// atlaspack: packs named frames onto one texture page with the engine's rectangle packer and
// writes the page, its frame map and, when asked, an animation description of the same page.
//
//   atlaspack --page <out.png> --map <out.xml> [--anim <out.xml> --frametime <ms>
//             [--loop <sequence>]...] <name>=<frame.png>@<regx>,<regy> ...
//
// The page is the smallest (by area) on which every frame fits, at most 2048 pixels a side (the
// largest image the engine loads), cut to the frames' extent: the engine takes textures of any
// size, and a driver keeps a whole copy of a page however little of it is used. Frames are never
// turned, because a frame map has no way to say so.
// Each frame is packed with a one-pixel transparent border of its own, so that filtering at a
// frame's edge never reads a neighbour, and transparent pixels take the colour of the nearest
// opaque ones (no dark fringes when frames are scaled).
//
// The frame map names each frame "<name>.png" (the reader drops the four-character extension).
// The animation description lists the same frames and one timeline per sequence: frames whose
// names end in a number ("grow01", "grow02") form the sequence named by what comes before it
// (a dot before the number is dropped: "anim1.01" belongs to "anim1").
// A sequence plays once and stays on its last frame; one named with --loop jumps back to its
// first frame instead (walk cycles).
// Outputs are written under temporary names and renamed.
#include <png.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"
#include "core/anim/KeyFramedAnimation.h"
#include "core/image/RectPacker.h"
#include "platform/texture/Texture.h"

namespace {

using VR50::str;

constexpr int kBorder = 1;

struct TFrame : VR50::TImageInfo {
    std::string name;
    std::string png;
    int regX = 0;
    int regY = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // straight alpha, rows of width * 4 bytes
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "atlaspack: %s\n", message.c_str());
    return false;
}

bool ReadPng(TFrame& frame) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, frame.png.c_str()))
        return Fail(frame.png + ": " + image.message);
    image.format = PNG_FORMAT_RGBA;
    frame.width = static_cast<int>(image.width);
    frame.height = static_cast<int>(image.height);
    frame.rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, frame.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return Fail(frame.png + ": " + image.message);
    }
    return true;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr))
        return Fail(path + ": " + image.message);
    return true;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Fail(path + ": cannot be written");
    return true;
}

bool Commit(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail(path + ": cannot be written");
    }
    return true;
}

// "name=file.png@regx,regy"
bool ParseFrame(const std::string& arg, TFrame& frame) {
    const size_t eq = arg.find('=');
    const size_t at = arg.rfind('@');
    const size_t comma = arg.rfind(',');
    if (eq == std::string::npos || at == std::string::npos || comma == std::string::npos ||
        !(eq < at && at < comma) || eq == 0)
        return Fail("frame argument '" + arg + "' is not name=file.png@regx,regy");
    frame.name = arg.substr(0, eq);
    frame.png = arg.substr(eq + 1, at - eq - 1);
    char* end = nullptr;
    frame.regX = static_cast<int>(std::strtol(arg.c_str() + at + 1, &end, 10));
    if (end != arg.c_str() + comma) return Fail("bad registration point in '" + arg + "'");
    frame.regY = static_cast<int>(std::strtol(arg.c_str() + comma + 1, &end, 10));
    if (*end != '\0') return Fail("bad registration point in '" + arg + "'");
    return true;
}

// The largest image the engine loads.
const int kMaxSide = static_cast<int>(VR50::TTexture::GetMaxTextureSize());

// Packs every frame on a w x h area; false when one does not fit.
bool PackOn(std::vector<std::unique_ptr<TFrame>>& frames, int w, int h) {
    std::vector<VR50::TImageInfo*> images;
    for (auto& frame : frames) {
        frame->rect = VR50::TRect(0, 0, frame->width + 2 * kBorder, frame->height + 2 * kBorder);
        frame->rotated = false;
        frame->noRotation = true;
        images.push_back(frame.get());
    }
    return VR50::TRectPacker::Pack(VR50::TRect(0, 0, w, h), images) ==
           static_cast<int>(images.size());
}

// For every width, the least height the packer manages (searched by halves: a packer that fits
// the frames on an area nearly always fits them on a taller one, and the answer is packed again
// anyway); the page of least area wins, the squarer on a tie. The frames' places are those of
// the winning page, which is then cut to their extent.
bool PackFrames(std::vector<std::unique_ptr<TFrame>>& frames, int& pageW, int& pageH) {
    int widest = 0;
    int tallest = 0;
    for (const auto& frame : frames) {
        widest = std::max(widest, frame->width + 2 * kBorder);
        tallest = std::max(tallest, frame->height + 2 * kBorder);
    }
    const std::string largest = std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
    if (widest > kMaxSide || tallest > kMaxSide)
        return Fail("a frame is larger than a " + largest + " page");
    int bestW = 0;
    int bestH = 0;
    for (int w = widest; w <= kMaxSide; ++w) {
        if (!PackOn(frames, w, kMaxSide)) continue;
        int low = tallest;    // the least height not yet known to fail
        int high = kMaxSide;  // a height known to fit
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (PackOn(frames, w, mid)) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        const long area = static_cast<long>(w) * high;
        const long bestArea = static_cast<long>(bestW) * bestH;
        if (bestW == 0 || area < bestArea ||
            (area == bestArea && std::max(w, high) < std::max(bestW, bestH))) {
            bestW = w;
            bestH = high;
        }
        // A wider page cannot be smaller once the tallest frame alone sets its height.
        if (high == tallest) break;
    }
    if (bestW == 0 || !PackOn(frames, bestW, bestH))
        return Fail("the frames do not fit on a " + largest + " page");
    pageW = 0;
    pageH = 0;
    for (const auto& frame : frames) {
        pageW = std::max(pageW, frame->rect.right);
        pageH = std::max(pageH, frame->rect.bottom);
    }
    return true;
}

// Gives fully transparent pixels the colour of an opaque neighbour, growing outwards a few
// steps, so bilinear filtering at shape edges blends towards the shape's own colour.
void BleedColours(std::vector<uint8_t>& rgba, int width, int height) {
    std::vector<uint8_t> known(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < known.size(); ++i) known[i] = rgba[i * 4 + 3] != 0;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<uint8_t> next = known;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                if (known[i]) continue;
                int r = 0, g = 0, b = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        const size_t j = static_cast<size_t>(ny) * width + nx;
                        if (!known[j]) continue;
                        r += rgba[j * 4];
                        g += rgba[j * 4 + 1];
                        b += rgba[j * 4 + 2];
                        ++n;
                    }
                }
                if (n == 0) continue;
                rgba[i * 4] = static_cast<uint8_t>(r / n);
                rgba[i * 4 + 1] = static_cast<uint8_t>(g / n);
                rgba[i * 4 + 2] = static_cast<uint8_t>(b / n);
                next[i] = 1;
            }
        }
        known.swap(next);
    }
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FrameMapXml(const std::string& pageName, const std::vector<const TFrame*>& frames) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* sequence = new TiXmlElement("sequence");
    doc.LinkEndChild(sequence);
    auto* img = new TiXmlElement("img");
    img->SetAttribute("name", pageName.c_str());
    sequence->LinkEndChild(img);
    auto* list = new TiXmlElement("framelist");
    sequence->LinkEndChild(list);
    for (const TFrame* frame : frames) {
        auto* e = new TiXmlElement("frame");
        e->SetAttribute("name", (frame->name + ".png").c_str());
        e->SetAttribute("x", frame->rect.left + kBorder);
        e->SetAttribute("y", frame->rect.top + kBorder);
        e->SetAttribute("w", frame->width);
        e->SetAttribute("h", frame->height);
        e->SetAttribute("regx", frame->regX);
        e->SetAttribute("regy", frame->regY);
        list->LinkEndChild(e);
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

// Splits "grow01" into ("grow", 1); false for a name without a trailing number. A dot before
// the number ends a sequence name that itself ends in a digit: "anim1.01" is ("anim1", 1).
bool SplitSequence(const std::string& name, std::string& sequence, int& number) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    if (digits == name.size() || digits == 0) return false;
    sequence = name.substr(0, digits);
    if (sequence.size() > 1 && sequence.back() == '.') sequence.pop_back();
    number = std::atoi(name.c_str() + digits);
    return true;
}

std::string AnimationXml(const std::string& pageName, int pageW, int pageH, int frameTime,
                         const std::vector<const TFrame*>& frames,
                         const std::set<std::string>& loops) {
    VR50::TAnimFileData data;
    data.nameAttribute = str(pageName.c_str());
    data.image = str(pageName.c_str());
    data.imageWidth = pageW;
    data.imageHeight = pageH;
    std::map<std::string, std::map<int, int>> sequences;  // name -> number -> frame index
    for (size_t i = 0; i < frames.size(); ++i) {
        const TFrame* frame = frames[i];
        VR50::TAnimatedTextureFrame out;
        out.name = str(frame->name.c_str());
        out.x = frame->rect.left + kBorder;
        out.y = frame->rect.top + kBorder;
        out.width = frame->width;
        out.height = frame->height;
        out.regX = frame->regX;
        out.regY = frame->regY;
        data.frames.push_back(out);
        std::string sequence;
        int number = 0;
        if (SplitSequence(frame->name, sequence, number))
            sequences[sequence][number] = static_cast<int>(i);
    }
    for (const auto& [name, numbered] : sequences) {
        auto timeline = std::make_shared<VR50::TKeyFramedAnimation>(str(name.c_str()), frameTime);
        for (const auto& [number, index] : numbered) {
            VR50::T2dKeyFrame key;
            key.kind = VR50::T2dKeyFrame::kFrame;
            key.frame = index;
            key.time = VR50::T2dKeyFrame::kTimeDefault;
            (void)timeline->GetKeyFrames().PushBack(key);
        }
        if (loops.count(name) != 0) {
            VR50::T2dKeyFrame jump;
            jump.kind = VR50::T2dKeyFrame::kJumpTo;
            jump.argument = str("0");
            (void)timeline->GetKeyFrames().PushBack(jump);
        }
        data.timelines[str(name.c_str())] = timeline;
    }
    return VR50::TAnimFileWriter::EncodeXml(data);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: atlaspack --page <out.png> --map <out.xml> [--anim <out.xml> "
                 "--frametime <ms> [--loop <sequence>]...] <name>=<frame.png>@<regx>,<regy> ...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pagePath, mapPath, animPath;
    int frameTime = 100;
    std::set<std::string> loops;
    std::vector<std::unique_ptr<TFrame>> frames;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--page" && hasValue) {
            pagePath = argv[++i];
        } else if (arg == "--map" && hasValue) {
            mapPath = argv[++i];
        } else if (arg == "--anim" && hasValue) {
            animPath = argv[++i];
        } else if (arg == "--frametime" && hasValue) {
            frameTime = std::atoi(argv[++i]);
        } else if (arg == "--loop" && hasValue) {
            loops.insert(argv[++i]);
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            auto frame = std::make_unique<TFrame>();
            if (!ParseFrame(arg, *frame)) return 1;
            frames.push_back(std::move(frame));
        }
    }
    if (pagePath.empty() || mapPath.empty() || frames.empty() || frameTime <= 0) return Usage();

    // The argument order is the file order of the frame map and the animation.
    std::vector<const TFrame*> order;
    for (auto& frame : frames) {
        if (!ReadPng(*frame)) return 1;
        order.push_back(frame.get());
    }
    int pageW = 0;
    int pageH = 0;
    if (!PackFrames(frames, pageW, pageH)) return 1;

    std::vector<uint8_t> page(static_cast<size_t>(pageW) * pageH * 4, 0);
    for (const TFrame* frame : order) {
        const int left = frame->rect.left + kBorder;
        const int top = frame->rect.top + kBorder;
        for (int y = 0; y < frame->height; ++y) {
            std::memcpy(&page[(static_cast<size_t>(top + y) * pageW + left) * 4],
                        &frame->rgba[static_cast<size_t>(y) * frame->width * 4],
                        static_cast<size_t>(frame->width) * 4);
        }
    }
    BleedColours(page, pageW, pageH);

    const std::string pageName = BaseName(pagePath);
    if (!WritePng(pagePath + ".tmp", pageW, pageH, page) || !Commit(pagePath + ".tmp", pagePath))
        return 1;
    if (!WriteText(mapPath + ".tmp", FrameMapXml(pageName, order)) ||
        !Commit(mapPath + ".tmp", mapPath))
        return 1;
    if (!animPath.empty()) {
        const std::string xml = AnimationXml(pageName, pageW, pageH, frameTime, order, loops);
        if (!WriteText(animPath + ".tmp", xml) || !Commit(animPath + ".tmp", animPath)) return 1;
    }
    return 0;
}
