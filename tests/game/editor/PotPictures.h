// What the player sees of two pots' pictures together, read from the pictures' own pixels where
// the pots stand: the pixels both pictures show (a pixel at least half opaque is seen; a pot's
// soft shadow is not). Main thread; the pictures must be loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/garden/KMapObject.h"
#include "game/sprite/KGameSprite.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/Texture.h"

namespace pot_pictures {

constexpr uint32_t kSeenAlpha = 128;

// The alpha of each pixel of a pot's picture, row by row, and where it stands.
struct PotPixels {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint32_t> alpha;
    bool seenAt(int x, int y) const {
        x -= left;
        y -= top;
        return x >= 0 && y >= 0 && x < width && y < height &&
               alpha[size_t(y) * size_t(width) + size_t(x)] >= kSeenAlpha;
    }
};

inline PotPixels PixelsOf(const std::shared_ptr<KMapObject>& pot) {
    PotPixels picture;
    const auto image = pot->getSprite();
    const VR50::TTextureHandle texture =
        image && image->getSprite() ? image->getSprite()->GetTexture() : VR50::TTextureHandle();
    if (!texture) return picture;
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    EXPECT_TRUE(texture->Lock(&pixels, &pitch, VR50::kLockReadOnly));
    if (!pixels) return picture;
    picture.left = int(pot->getPosition().x);
    picture.top = int(pot->getPosition().y);
    picture.width = int(texture->GetWidth());
    picture.height = int(texture->GetHeight());
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            picture.alpha.push_back(pixels[size_t(y) * pitch + size_t(x)] >> 24);
        }
    }
    texture->Unlock();
    return picture;
}

// The pixels where both pots' pictures are seen.
inline int SeenTogether(const std::shared_ptr<KMapObject>& a,
                        const std::shared_ptr<KMapObject>& b) {
    const PotPixels pa = PixelsOf(a);
    const PotPixels pb = PixelsOf(b);
    int count = 0;
    for (int y = pa.top; y < pa.top + pa.height; ++y) {
        for (int x = pa.left; x < pa.left + pa.width; ++x) {
            if (pa.seenAt(x, y) && pb.seenAt(x, y)) ++count;
        }
    }
    return count;
}

}  // namespace pot_pictures
