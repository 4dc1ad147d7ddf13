// The platform object's services through the engine entry on the null backend: URL launch,
// clipboard, display modes and the letterbox, cursor conversion, random numbers, tasks.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "core/anim/TaskList.h"
#include "core/files/StringTable.h"
#include "oslayer/dxut/dxut.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/render/Renderer.h"
#include "platform/texture/Texture.h"
#include "platform/texture/TextureSurface.h"
#include "platform/window/WindowManager.h"

using namespace platform_test;

namespace {

// Starts the engine with a chosen command line and exercises the live platform object from inside
// the game's init callback, while window, device and settings exist. Results are compared with
// what the null backend recorded, such as opened URLs, clipboard text, cursor state and device
// events. Values needed after the run are copied into locals of the test, because the platform is
// gone once the run returns. Tests that start the engine once per table row renew the fixture by
// hand between rows.
class Services : public EngineTest {
protected:
    // Hands the body to the engine as the game's init and then answers false, so the run ends
    // without the game asking to go on. The body is captured by reference, which holds because Run
    // is called before this method returns.
    void InGame(const std::string& line, const std::function<void()>& body) {
        game_.init = [&](const char*) {
            body();
            return false;
        };
        Run(line);
    }
};

TEST_F(Services, UrlsOpenOnlyWhenWeb) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The upper-case scheme shows that case does not matter. The last row has an allowed scheme
    // but is refused for its line break, so the scheme alone does not decide.
    const Case cases[] = {
        {"http://example.com/a?b=c", true}, {"HTTPS://example.com/", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},          {"http://example.com/\n--evil", false},
    };
    InGame("", [&] {
        (void)win32::null::TakeOpenedUrls();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url);
            P()->LaunchUrl(c.url);
            // Taking the list also empties it. Otherwise the second row would still see the first
            // row's URL and the exact comparison would fail.
            const std::vector<std::string> opened = win32::null::TakeOpenedUrls();
            EXPECT_EQ(opened,
                      c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        }
    });
}

TEST_F(Services, HostSwitchNamesNoProgramToRun) {
    std::vector<std::string> opened;
    InGame("--axtest -host=/bin/sh", [&] {
        EXPECT_TRUE(Data()->hosted);
        (void)win32::null::TakeOpenedUrls();
        P()->LaunchUrl("https://example.com/x");
        opened = win32::null::TakeOpenedUrls();
    });
    // The link itself goes to the desktop's handler; the named program is never started.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
}

TEST_F(Services, ClipboardCarriesUtf8) {
    InGame("", [&] {
        P()->SetDisplayMode(640, 480, false, false, 0);
        // Mixes ASCII, a two-byte character and a four-byte one beyond the 16-bit range, so a
        // conversion that handles only short sequences would show.
        const VR50::str text("Gärtnerin Maren \xF0\x9F\x8C\xB7");
        EXPECT_TRUE(P()->SetClipboardText(text));
        // The backend's own copy is checked as well as the round trip, since matching errors in
        // writing and reading would cancel out in the latter.
        EXPECT_EQ(win32::null::ClipboardText(), std::string(text.c_str()));
        EXPECT_EQ(P()->GetClipboardText(), text);
        // Empty text is a valid value: setting it succeeds and replaces the earlier text instead
        // of leaving it in place.
        EXPECT_TRUE(P()->SetClipboardText(""));
        EXPECT_EQ(P()->GetClipboardText(), "");
    });
}

TEST_F(Services, WindowThatDoesNotFitOpensFullScreen) {
    win32::null::SetDesktopSize(1024, 768);
    InGame("", [&] {
        // A window is asked for at exactly the desktop's size, and the platform goes to full
        // screen instead.
        P()->SetDisplayMode(1024, 768, false, false, 0);
        EXPECT_TRUE(P()->IsFullScreen());
        EXPECT_FALSE(P()->SetFullScreen(false));  // still does not fit
        EXPECT_TRUE(P()->IsFullScreen());
        EXPECT_TRUE(P()->SetFullScreen(true));  // already there
    });
}

TEST_F(Services, LetterboxWidensTheBackBufferToTheDesktopAspect) {
    struct Case {
        const char* name;
        int desktopW, desktopH;
        int backW, backH;
        VR50::TPoint offset;
    };
    // The game is 1024x768. On 1920x1200 the height stays and the width becomes 768 * 1920 / 1200
    // = 1228.8, cut to 1228, with an offset of (1228 - 1024) / 2 = 102. In portrait the width
    // stays: 1024 * 1920 / 1200 gives 1638, offset (1638 - 768) / 2 = 435. 1280 / 980 is about
    // 1.306, only 0.027 from 4:3, so nothing is widened.
    const Case cases[] = {
        {"16:10 desktop", 1920, 1200, 1228, 768, VR50::TPoint(102, 0)},
        {"portrait desktop", 1200, 1920, 1024, 1638, VR50::TPoint(0, 435)},
        {"within 0.05 of 4:3", 1280, 980, 1024, 768, VR50::TPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::null::SetDesktopSize(c.desktopW, c.desktopH);
        InGame("", [&] {
            P()->SetDisplayMode(1024, 768, true, true, 0);
            EXPECT_EQ(Data()->GetBackBufferWidth(), c.backW);
            EXPECT_EQ(Data()->GetBackBufferHeight(), c.backH);
            EXPECT_EQ(Data()->GetDisplayOffset(), c.offset);
            // The start values differ from the expected ones, so the checks below pass only if the
            // query wrote each output.
            int w = 0, h = 0, ms = -1;
            bool fs = false, lb = false;
            P()->GetDisplayMode(&w, &h, &fs, &lb, &ms);
            EXPECT_EQ(w, 1024);
            EXPECT_EQ(h, 768);
            EXPECT_TRUE(fs);
            EXPECT_TRUE(lb);
            EXPECT_EQ(ms, 0);
        });
        // GoogleTest calls these only around the whole test, so each row gets its fresh fixture
        // here. Ending on SetUp leaves a live fixture for the automatic TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(Services, FullScreenSwitchAndLetterboxInAWindow) {
    InGame("", [&] {
        P()->SetDisplayMode(800, 600, false, false, 0);
        EXPECT_FALSE(P()->IsFullScreen());
        // A copy, not a reference, so that events added by the next call would show up as a
        // difference.
        const std::vector<int> before = VR50::TRendererImpl::sInstance->GetDeviceEvents();
        EXPECT_TRUE(P()->SetLetterbox(true));  // windowed: stored only, the device stays
        EXPECT_TRUE(P()->IsLetterbox());
        EXPECT_EQ(VR50::TRendererImpl::sInstance->GetDeviceEvents(), before);
        EXPECT_TRUE(P()->SetFullScreen(true));
        EXPECT_TRUE(P()->IsFullScreen());
        EXPECT_TRUE(P()->SetFullScreen(false));
        EXPECT_FALSE(P()->IsFullScreen());
        EXPECT_EQ(Data()->GetBackBufferWidth(), 800);
    });
}

TEST_F(Services, AltEnterSwitchesUnlessHostedWithoutPq) {
    struct Case {
        const char* line;
        bool switches;
    };
    // Being hosted turns the key off, and "-pq=" turns it on again even when hosted.
    const Case cases[] = {{"", true}, {"--axtest", false}, {"--axtest -pq=1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<int> fullScreenEvents;
        bool switched = false;
        InGame(c.line, [&] {
            P()->SetDisplayMode(640, 480, false, false, 0);
            const int before =
                static_cast<int>(VR50::TRendererImpl::sInstance->GetDeviceEvents().size());
            // The Alt bit travels in the message's key data. Without it this would be a plain
            // Return.
            win32::null::InjectInput(Data()->GetWindow(), win32::WM_SYSKEYDOWN, win32::VK_RETURN,
                                     win32::KF_ALTDOWN_BIT);
            // The body runs inside init, so it pumps the queue itself to bring the injected key to
            // the window procedure.
            win32::MSG m;
            while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
                win32::DispatchMessage(&m);
            }
            // Passes on the platform events that the messages gave rise to. The game's event list
            // is read only after this.
            Data()->DispatchEvents();
            // A longer device event list is the sign of a switch, because IsFullScreen cannot show
            // one in the "-pq=" row.
            switched =
                static_cast<int>(VR50::TRendererImpl::sInstance->GetDeviceEvents().size()) > before;
            for (const auto& e : game_.events) {
                if (e.type == VR50::kEventFullScreen) fullScreenEvents.push_back(e.code);
            }
        });
        EXPECT_EQ(switched, c.switches);
        // With "-pq=" the full-screen query always answers false.
        EXPECT_EQ(fullScreenEvents.size(), c.switches ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

TEST_F(Services, DisplayOffsetIsNeverNegative) {
    InGame("", [&] {
        P()->SetDisplayMode(640, 480, false, false, 0);
        // Half the difference would be (640 - 2000) / 2 = -680. The offset stops at zero instead.
        Data()->gameWidth = 2000;
        EXPECT_EQ(Data()->GetDisplayOffset(), VR50::TPoint(0, 0));
    });
}

TEST_F(Services, RandomRangesAndTimer) {
    InGame("", [&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(P()->RandRange(5, 5), 5);
            const int r = P()->RandRange(0, 9);
            EXPECT_GE(r, 0);
            EXPECT_LE(r, 9);
            const float f = P()->RandFloat();
            EXPECT_GE(f, 0.0f);
            EXPECT_LT(f, 1.0f);
        }
        // The whole int range reaches both signs; the top of the range stays inside it.
        bool positive = false;
        bool negative = false;
        // With evenly spread numbers, 64 draws miss one of the signs with a chance of about 1 in
        // 2^63, so the test does not fail by bad luck.
        for (int i = 0; i < 64; ++i) {
            // This range holds 2^32 values, a count that wraps to 0 in 32 bits, so a plain "max -
            // min + 1" would break here.
            const int wide = P()->RandRange(INT_MIN, INT_MAX);
            positive = positive || wide > 0;
            negative = negative || wide < 0;
            // The lower bound is enough: no int exceeds INT_MAX, and a sum that wrapped past it
            // would come out negative.
            EXPECT_GE(P()->RandRange(INT_MAX - 1, INT_MAX), INT_MAX - 1);
        }
        EXPECT_TRUE(positive);
        EXPECT_TRUE(negative);
        const int t0 = P()->GetTimer();
        // The null backend's clock is moved by hand, which is why exactly 40 can be expected, with
        // no tolerance.
        win32::null::AdvanceClock(40);
        EXPECT_EQ(P()->GetTimer() - t0, 40);
    });
}

TEST_F(Services, MachineIdIsStableAndPrintable) {
    const VR50::str a = VR50::MachineId();
    const VR50::str b = VR50::MachineId();
    EXPECT_EQ(a.ByteLength(), 16);
    // The range leaves out the space (0x20) and the delete character (0x7F) as well as control
    // codes and non-ASCII bytes.
    for (char c : a.View()) EXPECT_TRUE(c >= 0x21 && c <= 0x7E);
    // Stable where an adapter exists (a container may have none; then each start differs).
    bool adapter = false;
    for (const char* name : {"eth0", "ens3", "enp0s3", "wlan0"}) {
        // An adapter counts as present when its address file has content. The names are just
        // common ones, so a machine with other names skips the comparison.
        adapter = adapter || !ReadFile(std::string("/sys/class/net/") + name + "/address").empty();
    }
    if (adapter) {
        EXPECT_EQ(a, b);
    }
}

TEST_F(Services, VersionTextComesFromTheBuild) {
    std::string stored;
    std::string own;
    InGame("", [&] {
        stored = VR50::GetSetting("version", "<missing>").c_str();
        own = Data()->GetVersion().c_str();
    });
    EXPECT_EQ(stored, own);
    int parts[4] = {-1, -1, -1, -1};
    char rest = 0;
    EXPECT_EQ(std::sscanf(stored.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2],
                          &parts[3], &rest),
              4)
        << stored;
    // %d also accepts a minus sign, so the count alone would let negative parts through.
    for (int part : parts) EXPECT_GE(part, 0);
    EXPECT_GE(LogLineOf(LogText(), ", version " + stored + "."), 0) << LogText();
}

TEST_F(Services, NoFlipCenterSettingSwitchesTextureDrawing) {
    VR50::TTexture::SetNoFlipCenter(false);
    // The setting has to be in place before the engine entry runs, which is too early for the
    // InGame body.
    beforeEntry_ = [] { VR50::SetSetting("noflipcenter", "1"); };
    bool on = false;
    InGame("", [&] { on = VR50::TTexture::sNoFlipCenter; });
    // The flag is static and outlives the run, so it is put back for later tests. Its value was
    // already saved in the body.
    VR50::TTexture::SetNoFlipCenter(false);
    EXPECT_TRUE(on);
}

TEST_F(Services, SystemCursorIsAFileAndDesktopFolderFromXdg) {
    InGame("", [&] {
        EXPECT_TRUE(VR50::FileExists("__systemcursor__.png"));
        EXPECT_EQ(std::string(Data()->GetDesktopFolder().c_str()), root_ + "/desktop/");
    });
}

TEST_F(Services, StringFilesOfTheUserFolderFollowTheMainOne) {
    auto sheet = [](const std::string& rows) {
        return "<?xml version=\"1.0\"?><Workbook><Worksheet><Table>" + rows +
               "</Table></Worksheet></Workbook>";
    };
    auto cell = [](const char* label, const char* text) {
        return std::string("<Row><Cell><Data>") + label + "</Data></Cell><Cell><Data>" + text +
               "</Data></Cell></Row>";
    };
    // "shared" is in both the main file and the user's, so its value tells which was applied last.
    // "title" is only in the main one and must survive the merge.
    WriteFile(program_ + "assets/strings.xml",
              sheet(cell("title", "Bloom") + cell("shared", "main")));
    MakeDirs(UserFolder());
    WriteFile(UserFolder() + "/stringsExtra.xml", sheet(cell("shared", "user")));
    // This name contains "strings" but does not begin with it, so the file must be ignored. If it
    // were loaded, the title would read "wrong".
    WriteFile(UserFolder() + "/extrastrings.xml", sheet(cell("title", "wrong")));
    std::string title, shared;
    bool gameTable = false;
    InGame("", [&] {
        VR50::TStringTable* table = P()->GetStringTable();
        gameTable = table == &VR50::GameStringTable();
        // Copied to std::string because the table is empty again by the time the checks run.
        title = table->GetString("title").c_str();
        shared = table->GetString("shared").c_str();
    });
    EXPECT_TRUE(gameTable) << "the platform loads the game's one table";
    EXPECT_EQ(title, "Bloom");
    EXPECT_EQ(shared, "user");
    EXPECT_EQ(VR50::GameStringTable().Size(), 0u) << "the next platform starts from no strings";
}

TEST_F(Services, CursorVisibilityFollowsTheFlag) {
    InGame("", [&] {
        P()->SetDisplayMode(640, 480, false, false, 0);
        P()->ShowCursor(false);
        EXPECT_FALSE(win32::null::CursorVisible());
        // Win32 keeps a show count, not a flag. Two hides would take it from 0 to -2, and the
        // single show below would reach only -1, leaving the cursor hidden.
        P()->ShowCursor(false);  // no change, no second hide
        P()->ShowCursor(true);
        EXPECT_TRUE(win32::null::CursorVisible());
    });
}

// A cursor picture that nothing has loaded yet is loaded when it is chosen, before the first
// display mode as well as after.
TEST_F(Services, AChosenCursorIsLoadedAtOnce) {
    std::vector<uint32_t> states;
    InGame("", [&] {
        for (bool displayMode : {false, true}) {
            if (displayMode) P()->SetDisplayMode(640, 480, false, false, 0);
            // Not queued: nothing but the cursor call loads it.
            const VR50::TTextureHandle cursor =
                VR50::TSurfaceTexture::Get("__systemcursor__.png?noqueue", false);
            // A failed ASSERT leaves only this body, not the test. The final comparison then fails
            // too, because it expects two entries.
            ASSERT_TRUE(cursor);
            ASSERT_EQ(cursor->GetLoadState(), VR50::TAsset::kNotLoaded);
            P()->SetCursor(cursor, 3, 4);
            states.push_back(cursor->GetLoadState());
            // Drops the platform's cursor so that the second pass can again start from a picture
            // that is not loaded, as the assertion above requires.
            P()->SetCursor(nullptr, 0, 0);
        }
    });
    EXPECT_EQ(states, std::vector<uint32_t>(2, VR50::TAsset::kLoaded));
}

}  // namespace
