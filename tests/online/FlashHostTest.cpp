// The Flash host on a platform without Flash: Start answers false and leaves nothing behind,
// and the window script's movie functions take their failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controls/ControlsTestSupport.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "d3d9/d3d9_test_util.h"
#include "oslayer/dxut/dxut.h"
#include "platform/online/FlashHost.h"
#include "platform/render/Renderer.h"

namespace online_test {
namespace {

using namespace VR50;

// Runs all four combinations of the two flags, because each must fail in the same way and leave a
// host that can still be queried and stopped.
TEST(FlashHost, StartFailsHarmlessly) {
    EXPECT_FALSE(TFlashHost::IsFlashInstalled());
    struct Case {
        bool passVars;
        bool interactive;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        // Packs both flags into one number for the failure message: {true, false} shows as 2,
        // {true, true} as 3.
        SCOPED_TRACE(c.passVars * 2 + c.interactive);
        TFlashHost host("comics/intro.swf");
        // Being available is a separate answer from Flash being installed: the host says true here
        // although Start fails on the next line.
        EXPECT_TRUE(host.IsAvailable());
        EXPECT_FALSE(host.Start(false, c.passVars, c.interactive));
        EXPECT_FALSE(host.IsPlaying());
        // With no movie running the caller's fallback comes back. The SetVariable that follows
        // only has to be harmless; its value is not read again.
        EXPECT_STREQ(host.GetVariable("done", "no").c_str(), "no");
        host.SetVariable("done", "yes");
        host.Stop();
        host.Stop();  // a second Stop finds nothing to take down
    }
}

TEST(FlashHost, FlashVarsFromTheStringTable) {
    // Builds a string table from spreadsheet XML, the form AddRows takes. The caller owns the
    // result.
    const auto table = [](const std::string& rows) {
        auto t = std::make_unique<TStringTable>();
        const std::string doc =
            "<Workbook><Worksheet><Table>" + rows + "</Table></Worksheet></Workbook>";
        t->AddRows(doc.c_str(), doc.size());
        return t;
    };
    // The text goes into the XML without escaping, so "Bloom & Grow" reaches the table's reader
    // with a bare ampersand, and the expected "%26" requires that it survives.
    const auto row = [](const char* label, const char* text) {
        return std::string("<Row><Cell><Data ss:Type=\"String\">") + label +
               "</Data></Cell><Cell><Data ss:Type=\"String\">" + text + "</Data></Cell></Row>";
    };
    struct Case {
        const char* what;
        std::string rows;
        const char* vars;
    };
    const Case cases[] = {
        {"FLASH_ labels lose the prefix, texts are URL-encoded",
         row("FLASH_mvolume", "0.50") + row("menu", "Play") + row("FLASH_title", "Bloom & Grow"),
         "mvolume=0.50&title=Bloom%20%26%20Grow"},
        {"numbered labels keep their whole name", row("flash01_02", "a b") + row("flash3_4", "c"),
         "flash01_02=a%20b&flash3_4=c"},
        {"no Flash labels", row("menu", "Play"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary table lives until the end of the full expression, so the raw pointer from
        // get() stays valid for the whole call.
        EXPECT_STREQ(TFlashHost::BuildFlashVars(table(c.rows).get()).c_str(), c.vars);
    }
    EXPECT_STREQ(TFlashHost::BuildFlashVars(nullptr).c_str(), "");
}

// Adds nothing to its base. It gives the tests that need a running game, through InGame and Eval,
// a suite name of their own.
class FlashScriptTest : public controls_test::ControlsTest {};

// A global, so the hook lambda below can count without capturing anything. The test resets it
// before installing the hook.
int gFramesBegun = 0;

// The device calls recorded while f runs, by name.
std::vector<std::string> CallsDuring(d3d9::IDirect3DDevice9* device,
                                     const std::function<void()>& f) {
    d3d9::SetRecording(device, true);
    f();
    // The names are copied while recording is still on, so the result does not depend on what
    // switching it off does to the list.
    std::vector<std::string> names;
    for (const auto& call : d3d9::RecordedCalls(device)) names.push_back(call.name);
    d3d9::SetRecording(device, false);
    return names;
}

// The host here never started a movie, yet Stop still paints. The counter shows how many frames
// were begun, the recorded calls what the first of them held.
TEST_F(FlashScriptTest, StopPaintsTheScreenOverTheMovieInOneFrame) {
    InGame([&] {
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        gFramesBegun = 0;
        TRenderer::SetBeforeDrawHook([] { ++gFramesBegun; });
        TFlashHost host("comics/intro.swf");
        const std::vector<std::string> calls = CallsDuring(device, [&] { host.Stop(); });
        EXPECT_EQ(gFramesBegun, 1);
        // One scene holding the fill (two triangles over the screen).
        const auto at = [&](const char* name) {
            // Gives the position of the first call with that name, or calls.size() when there is
            // none. The three comparisons below therefore also prove that each call was made: a
            // missing EndScene would fail the last one.
            return std::find(calls.begin(), calls.end(), name) - calls.begin();
        };
        ASSERT_LT(at("BeginScene"), at("DrawPrimitiveUP"));
        ASSERT_LT(at("DrawPrimitiveUP"), at("EndScene"));
        EXPECT_LT(at("EndScene"), std::ptrdiff_t(calls.size()));
        host.Stop();  // a second Stop paints again
        EXPECT_EQ(gFramesBegun, 2);
        // Inside a frame (a script stopping the movie while the game draws) nothing nests.
        ASSERT_TRUE(TRenderer::Instance()->BeginDraw());
        host.Stop();
        TRenderer::Instance()->EndDraw(1);
        // Two frames came from the earlier Stops and the third from the test's own BeginDraw, so
        // the Stop inside it began none.
        EXPECT_EQ(gFramesBegun, 3);
        // The hook is set on the class and not on an object, so it would go on counting frames
        // after this test if it were left in place.
        TRenderer::SetBeforeDrawHook(nullptr);
    });
}

// The same failures seen from a script: the results arrive as text, and a failed start must not
// leave a movie host behind in the window script.
TEST_F(FlashScriptTest, ScriptMovieFunctionsFail) {
    InGame([&] {
        EXPECT_EQ(Eval("_StartMovie('comics/intro.swf', true, false)"), "false");
        EXPECT_FALSE(manager_->GetWindowScript()->HasMovieHost());
        EXPECT_EQ(Eval("_IsMoviePlaying()"), "false");
        EXPECT_EQ(Eval("IsMovieReady()"), "false");
        // The script's own default comes back, as it does from GetVariable in
        // StartFailsHarmlessly.
        EXPECT_EQ(Eval("_GetMovieVariable('done', 'skipped')"), "skipped");
    });
}

}  // namespace
}  // namespace online_test
