/*
 * Publishes the newest block in sInstance; an older block's destructor leaves it alone.
 */
#include "core/RendererData.h"

namespace VR50 {

TRendererData* TRendererData::sInstance = nullptr;

TRendererData::TRendererData() {
    sInstance = this;
}

TRendererData::~TRendererData() {
    if (sInstance == this) sInstance = nullptr;
}

}  // namespace VR50
