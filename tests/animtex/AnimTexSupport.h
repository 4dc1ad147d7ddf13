// Shared pieces of the animated texture tests: a source picture, animation data over it, and the
// files (picture, XML and ".anm" descriptions) written into a test's scratch folder.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/anim/AnimFile.h"
#include "core/anim/AnimFileWriter.h"
#include "core/anim/KeyFramedAnimation.h"
#include "texture/TextureTestSupport.h"

namespace animtex_test {

constexpr uint32_t kSourceW = 64;
constexpr uint32_t kSourceH = 32;

// Distinct neighbours, so a misplaced texel shows.
inline uint32_t Picture(uint32_t x, uint32_t y) {
    const uint32_t r = (x * 8u) & 0xFFu;
    const uint32_t g = (y * 16u) & 0xFFu;
    const uint32_t b = ((x + y) % 2) ? 0xF0u : 0x30u;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

inline texture_test::Image MakePicture() {
    texture_test::Image image;
    image.width = kSourceW;
    image.height = kSourceH;
    for (uint32_t y = 0; y < kSourceH; ++y)
        for (uint32_t x = 0; x < kSourceW; ++x) image.pixels.push_back(Picture(x, y));
    return image;
}

inline VR50::TAnimatedTextureFrame Frame(int x, int y, int w, int h, int regX, int regY) {
    VR50::TAnimatedTextureFrame f;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.regX = regX;
    f.regY = regY;
    return f;
}

// Three frames of different sizes over the picture, and (with a timeline) "main" of 100 ms each.
inline VR50::TAnimFileData MakeData(const char* image, bool withTimeline) {
    VR50::TAnimFileData data;
    data.nameAttribute = "walk";
    data.image = image;
    data.frames = {Frame(0, 0, 16, 16, 8, 15), Frame(16, 0, 24, 20, 3, 4),
                   Frame(40, 8, 20, 24, 10, 20)};
    for (const auto& f : data.frames) {
        data.widest = std::max(data.widest, f.width);
        data.tallest = std::max(data.tallest, f.height);
    }
    if (withTimeline) {
        auto main = std::make_shared<VR50::TKeyFramedAnimation>("main", 50);
        for (int i = 0; i < 3; ++i) {
            VR50::T2dKeyFrame k;
            k.time = 100;
            k.frame = i;
            EXPECT_TRUE(main->GetKeyFrames().PushBack(k));
        }
        main->ComputeDuration();
        data.timelines["main"] = main;
    }
    return data;
}

// The scratch folder "anims" of a texture test, as an engine path ("user:anims/") and on disk.
inline std::string MakeAnimFolder(const std::string& root) {
    ::mkdir((root + "/anims").c_str(), 0755);
    return "user:anims/";
}

}  // namespace animtex_test
