// A vector font file: loaded by face name, a string laid out and drawn into pixels with it.
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "core/text/GlyphRaster.h"
#include "core/text/TextLayout.h"
#include "core/text/VectorFont.h"

using namespace VR50;

namespace {
const TColorF kFuzzInk(0, 0, 0, 1);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const str face = fuzz::PutMemoryFile("fonts/fuzz.mvec", data, size);
    ReleaseFonts();
    std::unique_ptr<TTextGraphic> text(TTextGraphic::Create(
        str("Hello, <b>garden</b> \xc3\xa9t\xc3\xa9 0123"), 96, 48, 0, face, 18, &kFuzzInk));
    if (text) {
        std::vector<uint32_t> pixels(96 * 48, 0u);
        TPixelTarget target{pixels.data(), 96 * 4, 96, 48};
        text->Draw(TVec2(0, 0), 48, 1.0f, 1.0f, &target);
    }
    text.reset();
    ReleaseFonts();
    return 0;
}
