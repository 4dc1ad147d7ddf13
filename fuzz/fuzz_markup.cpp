// Text markup: any text laid out with the built-in font and drawn into a small target.
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "core/text/GlyphRaster.h"
#include "core/text/TextLayout.h"

using namespace VR50;

namespace {
const TColorF kInk(0, 0, 0, 1);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WorkFolder();
    const str text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::unique_ptr<TTextGraphic> graphic(TTextGraphic::Create(text, 96, 48, 0, str(), 14, &kInk));
    if (graphic) {
        std::vector<uint32_t> pixels(96 * 48, 0u);
        TPixelTarget target{pixels.data(), 96 * 4, 96, 48};
        graphic->Draw(TVec2(0, 0), 48, 1.0f, 1.0f, &target);
        (void)graphic->GetLinesThatFit(1.0f);
    }
    return 0;
}
