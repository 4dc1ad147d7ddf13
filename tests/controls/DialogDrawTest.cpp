// A dialog holding every control, drawn by the engine on the offscreen GL driver and compared
// with its reference image.
#include <string>

#include "ControlsTestSupport.h"
#include "d3d9/d3d9_test_util.h"
#include "oslayer/dxut/dxut.h"
#include "platform/render/Renderer.h"

namespace controls_test {
namespace {

// Builds a dialog of texts, buttons, images, edits and sliders from Lua tables, draws it on a real
// rendering backend and compares the pixels with a stored picture. The init callback sets up the
// screen and windows, the draw callback captures one frame and asks the engine to quit, and the
// comparison runs once the engine loop has returned. The captured pixels therefore live in the
// test body, outside both callbacks.
class DialogDrawTest : public ControlsTest {
protected:
    const char* Backend() const override { return "sdl"; }

    void BuildDialog() {
        const std::string white = "font={'__DEFAULT', 18, {1, 1, 1, 1}}";
        const std::string looks = "graphics={'" + Fixture("button0.png") + "','" +
                                  Fixture("button1.png") + "','" + Fixture("button2.png") + "','" +
                                  Fixture("button3.png") + "'}";
        // Left open inside the label string: a caller appends the caption and then '}} to close
        // the string, this text table and the button table around it.
        const std::string label =
            "{typename='Text', name='label', x=0, y=0, w=80, h=28, flags=5, " + white + ", label='";
        Build(
            "{typename='Text', name='title', x=10, y=6, w=300, h=26, font={'__DEFAULT', 20, "
            "{1, 0.9, 0.5, 1}}, label='Garden <a id=\"play\">options</a>'}");
        Build("{typename='Button', name='play', x=10, y=40, " + looks + ", " + label + "Play'}}");
        Build("{typename='Button', name='sound', x=110, y=40, type=1, on=true, " + looks + ", " +
              label + "Sound'}}");
        Build("{typename='Bitmap', name='picture', x=210, y=38, scale=2, image='" +
              Fixture("picture.png") + "'}");
        Build("{typename='Bitmap', name='turned', x=290, y=100, rotate=true, alpha=true, image='" +
              Fixture("picture_alpha.png") + "'}");
        Build("{typename='TextEdit', name='player', x=10, y=90, w=200, h=24, label='Maren <3', " +
              white + "}");
        Build(
            "{typename='TextEdit', name='secret', x=10, y=118, w=200, h=24, password=true, "
            "label='rosebud', " +
            white + "}");
        // Neither slider sets hslider, so the longer side decides: 200 x 10 lies flat, and the 14
        // x 120 one below stands upright.
        Build(
            "{typename='Slider', name='volume', x=10, y=160, w=200, h=10, value=0.25, "
            "railtop='" +
            Fixture("rail_top.png") + "', railmid='" + Fixture("rail_mid.png") + "', railbot='" +
            Fixture("rail_bot.png") + "', sliderimage='" + Fixture("thumb.png") + "'}");
        Build("{typename='Slider', name='zoom', x=260, y=90, w=14, h=120, value=0.75, railtop='" +
              Fixture("rail_top.png") + "', railmid='" + Fixture("rail_mid.png") + "', railbot='" +
              Fixture("rail_bot.png") + "', sliderimage='" + Fixture("thumb.png") + "'}");
    }
};

TEST_F(DialogDrawTest, EveryControlMatchesTheReference) {
    d3d9test::Pixels pixels;
    int frames = 0;
    // InGame is not used here because its init callback returns false after the body; this one
    // returns true so that frames get drawn.
    game_.init = [&](const char*) {
        if (!SetUpGame(320, 200)) return false;
        BuildDialog();
        return true;
    };
    game_.draw = [&] {
        // The second frame: every texture has been loaded and uploaded by then.
        if (++frames < 2) return;
        TRenderer* renderer = TRenderer::Instance();
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        if (frames == 2 && renderer->BeginDraw()) {
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFF202830u, 1.0f, 0);
            (void)dialog_->DrawTree(0);
            // Drawing is batched, so the cache has to be flushed before the target is read, or the
            // pixels could lack the last windows.
            renderer->GetData()->FlushDrawCache();
            pixels = d3d9test::ReadTarget(device);
            renderer->EndDraw(true);
        }
        // Asked for even when BeginDraw failed, so the run still ends and the size checks below
        // report the lack of a picture.
        TPlatform::Get()->PostQuit(0);
    };
    Run("");
    ASSERT_EQ(pixels.width, 320u);
    ASSERT_EQ(pixels.height, 200u);
    d3d9test::ExpectMatchesReference(pixels, "dialog", 3, 8);
}

}  // namespace
}  // namespace controls_test
