// The Flash host on a platform without Flash: Start answers false and leaves nothing behind,
// and the window script's movie functions take their failure paths.
#include <gtest/gtest.h>

#include "controls/ControlsTestSupport.h"
#include "core/files/Settings.h"
#include "platform/online/FlashHost.h"

namespace online_test {
namespace {

using namespace VR50;

TEST(FlashHost, StartFailsHarmlessly) {
    EXPECT_FALSE(TFlashHost::IsFlashInstalled());
    struct Case {
        bool passVars;
        bool interactive;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passVars * 2 + c.interactive);
        TFlashHost host("comics/intro.swf");
        EXPECT_TRUE(host.IsAvailable());
        EXPECT_FALSE(host.Start(false, c.passVars, c.interactive));
        EXPECT_FALSE(host.IsPlaying());
        EXPECT_STREQ(host.GetVariable("done", "no").c_str(), "no");
        host.SetVariable("done", "yes");
        host.Stop();
        host.Stop();  // a second Stop finds nothing to take down
    }
}

class FlashScriptTest : public controls_test::ControlsTest {};

TEST_F(FlashScriptTest, ScriptMovieFunctionsFail) {
    InGame([&] {
        EXPECT_EQ(Eval("_StartMovie('comics/intro.swf', true, false)"), "false");
        EXPECT_FALSE(manager_->GetWindowScript()->HasMovieHost());
        EXPECT_EQ(Eval("_IsMoviePlaying()"), "false");
        EXPECT_EQ(Eval("IsMovieReady()"), "false");
        EXPECT_EQ(Eval("_GetMovieVariable('done', 'skipped')"), "skipped");
    });
}

}  // namespace
}  // namespace online_test
