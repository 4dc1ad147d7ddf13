// The player chooser in the running game, reached with the main menu's Play by a first player: a
// typed name is taken by OK and by Enter as well as by Add, and the chooser's controls stand on
// its card, which hides the menu's buttons behind the shade.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "game/core/KScriptInterface.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/MenuRunSupport.h"

// Named: the program builds its sources as one unit, beside other files' helpers.
namespace chooser_test {

using namespace game_run;
using namespace VR50;
using menu_run::FindOnTop;
using menu_run::OpenChooserFromMenu;
using menu_run::PressEnter;
using menu_run::Type;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kChooserRunLimitMs = 180000;
// The main menu's buttons under the chooser (mainmenu.lua).
const TRect kMenuOptions(362, 604, 362 + 142, 604 + 36);
const TRect kMenuHiscores(520, 604, 520 + 142, 604 + 36);

bool Inside(const TRect& inner, const TRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class ChooserInGame : public GameRun {
protected:
    // A first player opens the chooser with Play, types "Lena" and confirms with `confirm`;
    // answers the top modal level once the chooser has gone (or "chooseplayer" if it stayed) and
    // keeps the players then in players_ and the current one in current_.
    std::string TypeAndConfirm(const std::function<void()>& confirm, const char* shot = nullptr) {
        int phase = 0, at = 0;
        std::string topAfter;
        RunGame([&](int n) {
            if (PlayedLongerThan(kChooserRunLimitMs)) return false;
            const std::string top = game::topModalName().c_str();
            switch (phase) {
                case 0:
                    if (OpenChooserFromMenu(n)) {
                        phase = 1;
                        at = n;
                    }
                    return true;
                case 1:
                    if (n < at + 5) return true;
                    Type("Lena");
                    phase = 2;
                    at = n;
                    return true;
                case 2:
                    if (n < at + 5) return true;
                    if (shot) Shoot(shot);
                    confirm();
                    phase = 3;
                    at = n;
                    return true;
                default:
                    if (n < at + 20 && top == "chooseplayer") return true;
                    topAfter = top;
                    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
                        players_ = settings->GetNumUsers();
                        current_ = settings->getCurrentUserName().c_str();
                    }
                    return false;
            }
        });
        return topAfter;
    }

    void ExpectOnePlayerLena() const {
        EXPECT_EQ(players_, 1);
        EXPECT_EQ(current_, "Lena");
    }

    int players_ = -1;
    std::string current_;
};

// A first player confirms her name the way she would confirm any box: OK, or Enter in the field.
// Either makes her the player and goes on towards the game.
TEST_F(ChooserInGame, OkTakesTheTypedName) {
    EXPECT_NE(TypeAndConfirm([] { Click(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY); },
                             "chooser_name_typed"),
              "chooseplayer");
    ExpectOnePlayerLena();
}

TEST_F(ChooserInGame, EnterTakesTheTypedName) {
    EXPECT_NE(TypeAndConfirm(PressEnter), "chooseplayer");
    ExpectOnePlayerLena();
}

// Add still adds without leaving (for a second name); OK then plays as the one added.
TEST_F(ChooserInGame, AddThenOkAddsOnce) {
    EXPECT_NE(TypeAndConfirm([] {
                  Click(MenuToLevel::kAddX, MenuToLevel::kAddY);
                  Click(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY);
              }),
              "chooseplayer");
    ExpectOnePlayerLena();
}

// With two players, the plate clicked last is the one OK plays as: the plates are one radio
// group, so checking one unchecks the other, whichever was checked before.
struct PlateClicks {
    std::vector<int> plates;
    const char* player;
};

class ChooserPlates : public ChooserInGame, public testing::WithParamInterface<PlateClicks> {};

TEST_P(ChooserPlates, OkPlaysAsThePlayerWhosePlateIsClickedLast) {
    constexpr int kPlateX = 362 + 140, kFirstPlateY = 196 + 25, kPlateStep = 62;
    std::vector<std::function<void()>> steps = {
        [] { Type("Lena"); },
        [] { Click(MenuToLevel::kAddX, MenuToLevel::kAddY); },
        [] { Type("Maya"); },
        [] { Click(MenuToLevel::kAddX, MenuToLevel::kAddY); },
    };
    for (const int plate : GetParam().plates) {
        steps.push_back([=] { Click(kPlateX, kFirstPlateY + plate * kPlateStep); });
    }
    steps.push_back([] { Click(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY); });
    bool opened = false;
    size_t next = 0;
    int at = 0;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        if (!opened) {
            if (OpenChooserFromMenu(n)) opened = true, at = n;
            return true;
        }
        if (n < at + 5) return true;
        if (next < steps.size()) {
            steps[next++]();
            at = n;
            return true;
        }
        if (n < at + 20 && game::topModalName() == "chooseplayer") return true;
        if (KScriptInterface* settings = KScriptInterface::getInstance()) {
            players_ = settings->GetNumUsers();
            current_ = settings->getCurrentUserName().c_str();
        }
        return false;
    });
    EXPECT_EQ(players_, 2);
    EXPECT_EQ(current_, GetParam().player);
}

INSTANTIATE_TEST_SUITE_P(Clicks, ChooserPlates,
                         testing::Values(PlateClicks{{0}, "Lena"}, PlateClicks{{0, 1}, "Maya"},
                                         PlateClicks{{1, 0}, "Lena"}));

// Every control of the chooser stands on its card, and the card hides the menu's Options and
// High Scores buttons: nothing of the dimmed menu shows between the chooser's own parts.
TEST_F(ChooserInGame, ItsPartsStandOnItsCardOverTheMenu) {
    int at = -1;
    bool looked = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        if (!OpenChooserFromMenu(n)) return true;
        if (at < 0) at = n;
        if (n < at + 10) return true;
        Shoot("chooser_layout");
        TWindow* card = FindOnTop("card");
        EXPECT_NE(card, nullptr);
        if (card == nullptr) return false;
        const TRect cardRect = card->GetScreenRect();
        for (const char* name :
             {"title", "button0", "button4", "hint", "newname", "add", "delete", "ok"}) {
            SCOPED_TRACE(name);
            TWindow* part = FindOnTop(name);
            EXPECT_NE(part, nullptr);
            EXPECT_TRUE(part != nullptr && Inside(part->GetScreenRect(), cardRect));
        }
        EXPECT_TRUE(Inside(kMenuOptions, cardRect));
        EXPECT_TRUE(Inside(kMenuHiscores, cardRect));
        looked = true;
        return false;
    });
    EXPECT_TRUE(looked);
}

// A typed name sits in the middle of its field's face, as the names on the plates do in theirs:
// its letters' ink is as far from the face's top edge as from its bottom edge.
TEST_F(ChooserInGame, ATypedNameStandsInTheMiddleOfItsField) {
    // The rows of the field's picture (chooseplayer.lua).
    constexpr int kFieldTop = 542, kFieldHeight = 56;
    int phase = 0, at = 0;
    // Per row of the picture: dark bark-brown pixels across the field, and away from its ends,
    // where the frame's rounded corners reach into the face's first and last rows.
    std::vector<int> dark, inner;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        if (phase == 0) {
            if (!OpenChooserFromMenu(n)) return true;
            phase = 1;
            at = n;
            return true;
        }
        if (phase == 1) {
            if (n < at + 5) return true;
            Type("Lena");
            phase = 2;
            at = n;
            return true;
        }
        if (n < at + 10) return true;
        TWindow* field = FindOnTop("newname");
        EXPECT_NE(field, nullptr);
        if (field == nullptr) return false;
        const TRect edit = field->GetScreenRect();
        const d3d9test::Pixels frame = ReadFrame();
        for (int y = kFieldTop; y < kFieldTop + kFieldHeight; ++y) {
            int count = 0, away = 0;
            for (int x = edit.left; x < edit.right; ++x) {
                const std::uint32_t c = frame.At(unsigned(x), unsigned(y));
                const bool ink = d3d9test::Channel(c, 16) < 110 && d3d9test::Channel(c, 8) < 80 &&
                                 d3d9test::Channel(c, 0) < 60;
                count += ink;
                away += ink && x >= edit.left + 6 && x < edit.right - 6;
            }
            dark.push_back(count);
            inner.push_back(away);
        }
        Shoot("chooser_name_field");
        return false;
    });
    ASSERT_EQ(dark.size(), size_t(kFieldHeight));
    // The frame's lines run across the whole field; the face is the longest stretch between them.
    const int width = *std::max_element(dark.begin(), dark.end());
    int faceTop = -1, faceBottom = -1;
    for (int y = 0, start = -1; y <= kFieldHeight; ++y) {
        const bool line = y == kFieldHeight || dark[size_t(y)] * 10 >= width * 9;
        if (!line && start < 0) start = y;
        if (line && start >= 0) {
            if (y - start > faceBottom - faceTop) {
                faceTop = start;
                faceBottom = y;
            }
            start = -1;
        }
    }
    int inkTop = -1, inkBottom = -1;
    for (int y = faceTop; y < faceBottom; ++y) {
        if (inner[size_t(y)] == 0) continue;
        if (inkTop < 0) inkTop = y;
        inkBottom = y + 1;
    }
    ASSERT_GE(inkTop, 0) << "no name drawn in the field";
    EXPECT_LE(std::abs((inkTop - faceTop) - (faceBottom - inkBottom)), 4)
        << "face rows " << faceTop << ".." << faceBottom << ", ink rows " << inkTop << ".."
        << inkBottom << " (from the picture's top)";
}

// A returning player changes player with the main menu's "Not you? Change player" link: a new
// player names herself and reaches the map, goes back to the menu, and the link opens the chooser.
TEST_F(ChooserInGame, TheMenusChangePlayerLinkOpensTheChooser) {
    constexpr int kMapBackX = 12 + 71, kMapBackY = 720 + 17;
    constexpr int kChangePlayerX = 352 + 160, kChangePlayerY = 548 + 12;
    MenuToLevel toMap;
    int phase = 0, at = 0;
    bool opened = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        const std::string top = game::topModalName().c_str();
        switch (phase) {
            case 0:
                (void)toMap.step(n);
                if (toMap.onMap() && top == "metamap") {
                    phase = 1;
                    at = n;
                }
                return true;
            case 1:
                if (n < at + 10) return true;
                Click(kMapBackX, kMapBackY);
                phase = 2;
                return true;
            case 2:
                if (top != "mainmenu") return true;
                phase = 3;
                at = n;
                return true;
            case 3:
                if (n < at + 10) return true;
                Click(kChangePlayerX, kChangePlayerY);
                phase = 4;
                at = n;
                return true;
            default:
                opened = top == "chooseplayer";
                return !opened && n < at + 30;
        }
    });
    EXPECT_EQ(phase, 4);
    EXPECT_TRUE(opened);
}

}  // namespace chooser_test
