// The cross-sell window: filled from its description file, drawn for real on the offscreen GL
// driver, links opened only through the test's hook, script functions unbound when it goes.
#include <fstream>
#include <string>
#include <vector>

#include "controls/ControlsTestSupport.h"
#include "d3d9/d3d9_test_util.h"
#include "oslayer/dxut/dxut.h"
#include "platform/online/XSellWindow.h"
#include "platform/render/Renderer.h"

namespace online_test {
namespace {

using namespace VR50;

// A rounded, outlined plate of the given colour; stands in for button and logo art.
d3d9test::Pixels Plate(int w, int h, std::uint32_t fill, std::uint32_t outline) {
    d3d9test::Pixels p;
    p.width = d3d9::UINT(w);
    p.height = d3d9::UINT(h);
    p.argb.assign(std::size_t(w * h), 0);
    // The corner radius is a third of the height: 8 for the 72 by 24 button, 10 for the 96 by 30
    // logo.
    const int r = h / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // How far the column reaches into a corner zone, zero between the zones. With w=72 and
            // r=8, x=0 gives 8, x=7 gives 1, x=8 to 63 give 0, x=64 gives 1 and x=71 gives 8, so
            // both sides mirror each other.
            const int cx = x < r ? r - x : (x >= w - r ? x - (w - r - 1) : 0);
            const int cy = y < r ? r - y : (y >= h - r ? y - (h - r - 1) : 0);
            const int d2 = cx * cx + cy * cy;
            // Outside the rounded corner the pixel keeps the transparent zero from assign. At (0,
            // 0) of the button d2 is 64 + 64 = 128, over 64.
            if (d2 > r * r) continue;
            // The first test draws the outline round the corners, the others draw it two pixels
            // wide along the straight sides, where a distance of zero would not show it.
            const bool edge = d2 > (r - 2) * (r - 2) || y < 2 || y >= h - 2 || x < 2 || x >= w - 2;
            p.argb[std::size_t(y * w + x)] = edge ? outline : fill;
        }
    }
    return p;
}

// Fixture for tests that run inside a started game: InXSellGame enters it, BuildLayout makes the
// window and its children, and Do and Eval reach the script side. Links the window opens are
// collected in opened_.
class XSellWindowTest : public controls_test::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        opened_.clear();
        TXSellWindow::SetLinkOpener([this](const str& url) { opened_.push_back(url.c_str()); });
    }
    void TearDown() override {
        // The opener is shared by the whole class and captures this fixture, so it has to be
        // cleared before the fixture is destroyed.
        TXSellWindow::SetLinkOpener({});
        ControlsTest::TearDown();
    }

    // The game's screen with the cross-sell type known to the test's factory as well.
    bool SetUpXSellGame(int width, int height) {
        // The base set-up comes first, since the factory and the manager are used right after it.
        // The lookup proves that a layout script can name the type before any test builds one.
        if (!SetUpGame(width, height)) return false;
        factory_.AddWindowType("XSellWindow", TXSellWindow::ClassId());
        return manager_->GetWindowScript()->FindWindowType("XSellWindow") ==
               TXSellWindow::ClassId();
    }
    // Runs the body inside the game's init callback and then returns false whatever the body did,
    // so these tests need no draw callback. A failed ASSERT in the body leaves only the body; the
    // clean-up after it still runs.
    void InXSellGame(const std::function<void()>& body) {
        game_.init = [&](const char*) {
            if (SetUpXSellGame(640, 480)) body();
            manager_ = nullptr;
            return false;
        };
        Run("");
    }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = root_ + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the path is handed out.
        std::ofstream(path) << text;
        return "::" + path;
    }

    // The layout of a cross-sell screen: descriptions and buttons for eight slots, the centre
    // texts, the site button and two logos. Buttons are placed by their centres.
    TXSellWindow* BuildLayout(const std::string& config, int width, int height) {
        const std::string button = root_ + "/button.png";
        const std::string logo = root_ + "/logo.png";
        // The art is written before the windows are built, because the Bitmap children below name
        // these files.
        EXPECT_TRUE(d3d9test::WritePng(button, Plate(72, 24, 0xFF3FA34Du, 0xFF1E5B27u)));
        EXPECT_TRUE(d3d9test::WritePng(logo, Plate(96, 30, 0xFFF2C14Eu, 0xFF8A5A12u)));
        auto* xsell = BuildAs<TXSellWindow>(
            "{typename='XSellWindow', name='xsell', x=0, y=0, w=" + std::to_string(width) +
            ", h=" + std::to_string(height) + ", autoexpand=true, config='" + config + "'}");
        // The children need a parent; callers test for null before they go on.
        if (xsell == nullptr) return nullptr;
        const std::string dark = "font={'__DEFAULT', 14, {0.15, 0.2, 0.3, 1}}";
        Build(
            "{typename='Text', name='centertext1', x=10, y=8, w=300, h=22, font={'__DEFAULT', "
            "18, {0.6, 0.15, 0.35, 1}}}",
            xsell);
        Build("{typename='Text', name='centertext2', x=10, y=30, w=300, h=18, " + dark + "}",
              xsell);
        for (int i = 1; i <= 8; ++i) {
            // Slots are 40 apart: slot 1 starts at 56 and slot 8 at 56 + 7 * 40 = 336. In a window
            // 240 high the last slots lie below the edge, which does not matter to tests that read
            // the visible flag.
            const int y = 56 + (i - 1) * 40;
            Build("{typename='Text', name='descrip" + std::to_string(i) +
                      "', x=10, y=" + std::to_string(y) + ", w=220, h=36, " + dark + "}",
                  xsell);
            // No size is given here, only a position; the y is 14 below the top of the
            // description, so the button of slot 1 is placed at 70.
            Build("{typename='Bitmap', name='xsellbutton" + std::to_string(i) +
                      "', x=280, y=" + std::to_string(y + 14) + ", image='::" + button + "'}",
                  xsell);
        }
        Build("{typename='Bitmap', name='gamesite', x=80, y=" + std::to_string(height - 24) +
                  ", image='::" + button + "'}",
              xsell);
        Build("{typename='Bitmap', name='sitelogo', x=250, y=" + std::to_string(height - 24) +
                  ", image='::" + logo + "'}",
              xsell);
        return xsell;
    }

    // Runs Lua code in the window script's state; the error text, or empty.
    std::string Do(const std::string& code) {
        if (luaL_dostring(L(), code.c_str()) == 0) return "";
        // Lua leaves the message on top of the stack. It is copied before the pop, since Lua may
        // free the string afterwards, and the pop keeps the stack level for the next call.
        std::string error = lua_tostring(L(), -1);
        lua_pop(L(), 1);
        return error;
    }

    TWindow* Child(TWindow* root, const std::string& name) {
        return root->FindChildWindow(name.c_str(), -1);
    }
    // A child that does not exist counts as not visible. Only the child's own flag is read, not
    // those of its parents.
    bool Visible(TWindow* root, const std::string& name) {
        TWindow* w = Child(root, name);
        return w != nullptr && (w->GetFlags() & kWindowVisible) != 0;
    }

    std::vector<std::string> opened_;
};

// Each entry covers another case: a six-digit colour, a colour of the wrong length, and a game
// with no link text whose link is not a web address.
constexpr const char* kThreeGames =
    "<xsell>"
    "<gameinfo description='Run a flower shop by the sea.' linktext='Play Seaside Blooms' "
    "color='c0307a' link='https://games.example.org/seaside'/>"
    "<gameinfo description='Grow a garden on the moon.' linktext='Play Moon Garden' "
    "color='12345678' link='http://games.example.org/moon'/>"
    "<gameinfo description='Bake for a busy village.' link='javascript:alert(1)'/>"
    "<sitelink link='https://example.org/'/>"
    "<centertext text1='More games from Ludara' text2='Free to try, one click away'/>"
    "</xsell>";

// Selects another backend than the base fixture's choice, because this test reads back real
// pixels.
class XSellDrawTest : public XSellWindowTest {
protected:
    const char* Backend() const override { return "sdl"; }
};

// Init builds and fills the window through the script function, and the second frame draws it and
// keeps the pixels. They are compared after Run has returned.
TEST_F(XSellDrawTest, ThreeGamesMatchTheReference) {
    d3d9test::Pixels pixels;
    int frames = 0;
    game_.init = [&](const char*) {
        if (!SetUpXSellGame(320, 240)) return false;
        TXSellWindow* xsell = BuildLayout(WriteFile("xsell.xml", kThreeGames), 320, 240);
        if (xsell == nullptr) return false;
        EXPECT_EQ(Eval("type(SetupXSell)"), "function");
        EXPECT_EQ(Do("SetupXSell()"), "");
        // True lets the game go on to its frames, unlike InXSellGame, which ends after init.
        return true;
    };
    game_.draw = [&] {
        if (++frames < 2) return;  // textures are loaded and uploaded by the second frame
        TRenderer* renderer = TRenderer::Instance();
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        // If BeginDraw fails, pixels stays empty and the size checks after Run report it.
        if (frames == 2 && renderer->BeginDraw()) {
            device->Clear(0, nullptr, d3d9::D3DCLEAR_TARGET, 0xFFF7F1E3u, 1.0f, 0);
            (void)dialog_->DrawTree(0);
            // Draws still held in the cache must reach the target before it is read, or they would
            // be absent from the picture.
            renderer->GetData()->FlushDrawCache();
            pixels = d3d9test::ReadTarget(device);
            renderer->EndDraw(true);
        }
        // Asked for whether or not drawing worked, so Run cannot go on for ever.
        TPlatform::Get()->PostQuit(0);
    };
    Run("");
    ASSERT_EQ(pixels.width, 320u);
    ASSERT_EQ(pixels.height, 240u);
    d3d9test::ExpectMatchesReference(pixels, "xsell_three_games", 3, 8);
}

TEST_F(XSellWindowTest, FillsHidesAndCentres) {
    InXSellGame([&] {
        TXSellWindow* xsell = BuildLayout(WriteFile("xsell.xml", kThreeGames), 320, 240);
        ASSERT_NE(xsell, nullptr);
        // Measured before SetupXSell moves the buttons, as the base for the centring checks below.
        const TRect before = Child(xsell, "xsellbutton1")->GetScreenRect();
        xsell->SetupXSell();
        for (int i = 1; i <= 8; ++i) {
            SCOPED_TRACE(i);
            // The file has three games, so slots 1 to 3 show and 4 to 8 are hidden, description
            // and button alike.
            EXPECT_EQ(Visible(xsell, "descrip" + std::to_string(i)), i <= 3);
            EXPECT_EQ(Visible(xsell, "xsellbutton" + std::to_string(i)), i <= 3);
        }
        EXPECT_TRUE(Visible(xsell, "gamesite"));
        auto* d1 = WindowCast<TText>(Child(xsell, "descrip1"));
        auto* d2 = WindowCast<TText>(Child(xsell, "descrip2"));
        auto* d3 = WindowCast<TText>(Child(xsell, "descrip3"));
        // The link text is appended as an anchor whose id is the name of the slot's button, in the
        // colour from the file.
        EXPECT_STREQ(d1->GetLabel().c_str(),
                     "Run a flower shop by the sea. <u><font color=\"c0307a\"><a "
                     "id='xsellbutton1'>Play Seaside Blooms</a></font></u>");
        // Eight characters are no colour: the default link colour.
        EXPECT_NE(std::string(d2->GetLabel().c_str()).find("color=\"003cff\""), std::string::npos);
        // Without a link text the label is the bare description, even though the entry has a link.
        EXPECT_STREQ(d3->GetLabel().c_str(), "Bake for a busy village.");
        EXPECT_STREQ(WindowCast<TText>(Child(xsell, "centertext1"))->GetLabel().c_str(),
                     "More games from Ludara");
        // The layout's position becomes the centre; a second run moves it again.
        const TRect once = Child(xsell, "xsellbutton1")->GetScreenRect();
        // Half the button's size is taken off each time: a width of 72 moves it 36 to the left,
        // and a second run another 36. SetupXSell is therefore meant to run once per layout.
        EXPECT_EQ(once.left, before.left - before.Width() / 2);
        EXPECT_EQ(once.top, before.top - before.Height() / 2);
        xsell->SetupXSell();
        const TRect twice = Child(xsell, "xsellbutton1")->GetScreenRect();
        EXPECT_EQ(twice.left, once.left - once.Width() / 2);
    });
}

TEST_F(XSellWindowTest, MissingFileHidesEverySlot) {
    InXSellGame([&] {
        // This path is never written, so the description file cannot be read.
        TXSellWindow* xsell = BuildLayout("::" + root_ + "/absent.xml", 320, 240);
        ASSERT_NE(xsell, nullptr);
        xsell->SetupXSell();
        for (int i = 1; i <= 8; ++i) {
            EXPECT_FALSE(Visible(xsell, "descrip" + std::to_string(i)));
            EXPECT_FALSE(Visible(xsell, "xsellbutton" + std::to_string(i)));
        }
        // The site button keeps its visible state here, while a file that loads but has no
        // sitelink hides it, as EighthGameIsIgnored shows.
        EXPECT_TRUE(Visible(xsell, "gamesite"));
    });
}

TEST_F(XSellWindowTest, EighthGameIsIgnored) {
    InXSellGame([&] {
        std::string xml = "<xsell>";
        // Eight games for eight laid-out slots, so the limit of seven comes from the window and
        // not from a lack of children.
        for (int i = 1; i <= 8; ++i) {
            xml += "<gameinfo description='Game " + std::to_string(i) +
                   "' link='https://example.org/" + std::to_string(i) + "'/>";
        }
        xml += "</xsell>";
        TXSellWindow* xsell = BuildLayout(WriteFile("eight.xml", xml), 320, 400);
        ASSERT_NE(xsell, nullptr);
        xsell->SetupXSell();
        // The seventh game is the last one kept, with its link unchanged.
        EXPECT_STREQ(xsell->GetGameLink(7).c_str(), "https://example.org/7");
        EXPECT_TRUE(xsell->GetSiteLink().IsEmpty());
        EXPECT_FALSE(Visible(xsell, "descrip8"));
        EXPECT_FALSE(Visible(xsell, "gamesite"));  // no sitelink
    });
}

TEST_F(XSellWindowTest, LinksOpenOnlyInRangeAndOnlyWeb) {
    InXSellGame([&] {
        TXSellWindow* xsell = BuildLayout(WriteFile("xsell.xml", kThreeGames), 320, 240);
        ASSERT_NE(xsell, nullptr);
        // The links are read from the file by this call, so it has to come before any
        // LaunchGameLink.
        EXPECT_EQ(Do("SetupXSell()"), "");
        struct Case {
            int n;
            const char* opens;  // null: nothing opens
        };
        // Number 0 is the site link and the games count from 1. A number with nothing to open is
        // ignored without a script error.
        const Case cases[] = {
            {0, "https://example.org/"},
            {1, "https://games.example.org/seaside"},
            {2, "http://games.example.org/moon"},
            {3, nullptr},  // javascript: is not a web link
            {4, nullptr},  // empty slot
            {7, nullptr},
            {8, nullptr},
            {-1, nullptr},
            {1000000, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.n);
            // Emptied for each case, so a link opened by an earlier one cannot satisfy or spoil
            // this one.
            opened_.clear();
            EXPECT_EQ(Do("LaunchGameLink(" + std::to_string(c.n) + ")"), "");
            if (c.opens == nullptr) {
                EXPECT_TRUE(opened_.empty());
            } else {
                // Compares the whole list, so a link opened twice fails as well.
                EXPECT_EQ(opened_, std::vector<std::string>{c.opens});
            }
        }
    });
}

TEST_F(XSellWindowTest, ScriptFunctionsGoWithTheWindow) {
    InXSellGame([&] {
        TXSellWindow* first = BuildLayout(WriteFile("xsell.xml", kThreeGames), 320, 240);
        ASSERT_NE(first, nullptr);
        // Built while the first window is still alive, so it takes the script functions over from
        // it.
        auto* second =
            BuildAs<TXSellWindow>("{typename='XSellWindow', name='other', x=0, y=0, w=10, h=10}");
        ASSERT_NE(second, nullptr);
        // The newest window owns the functions; deleting the older one leaves them alone.
        (void)recorder_->RemoveChild(first);
        // Detached from its parent first, so that the parent holds no pointer to a deleted window.
        delete first;
        EXPECT_EQ(Eval("type(LaunchGameLink)"), "function");
        (void)recorder_->RemoveChild(second);
        delete second;
        // The owner is gone now, so the names must be unbound; a function left behind could call
        // into a deleted window.
        EXPECT_EQ(Eval("type(LaunchGameLink)"), "nil");
        EXPECT_EQ(Eval("type(SetupXSell)"), "nil");
    });
}

}  // namespace
}  // namespace online_test
