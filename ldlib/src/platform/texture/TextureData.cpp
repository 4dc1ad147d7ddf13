/*
 * Fallback behaviour for texture data without a device implementation of its own: changed areas
 * and preloading are ignored, and PVR loading logs both file names and fails.
 */
#include "platform/texture/TextureData.h"

#include "core/base/Log.h"

namespace VR50 {

TTextureData::TTextureData() = default;
TTextureData::~TTextureData() = default;

void TTextureData::AddChangedArea(const TRect&) {}

void TTextureData::PreLoad() {}

bool TTextureData::LoadPvr(const str& colorFile, const str& alphaFile) {
    WriteLogLine(str("PVR textures can not be loaded on devices other than iPhone. Color = %s\t"
                     "Alpha = %s"),
                 colorFile, alphaFile);
    return false;
}

}  // namespace VR50
