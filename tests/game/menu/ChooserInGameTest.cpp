// The player chooser in the running game, reached with the main menu's Play by a first player: a
// typed name is taken by OK and by Enter as well as by Add, and the chooser's controls stand on
// its card, which hides the menu's buttons behind the shade. From every state Escape and Back
// return to the main menu, and OK goes on wherever there is a way on. Names from the profiles
// are shown as written, never read as text markup.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/files/PrefsDB.h"
#include "core/files/StringTable.h"
#include "core/text/TextLayout.h"
#include "game/core/KScriptInterface.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/MenuRunSupport.h"
#include "game/screen/TChoosePlayer.h"
#include "platform/controls/Text.h"

// Named: the program builds its sources as one unit, beside other files' helpers.
namespace chooser_test {

using namespace game_run;
using namespace VR50;
using menu_run::FindOnTop;
using menu_run::OpenChooserFromMenu;
using menu_run::PressEnter;
using menu_run::PressEscape;
using menu_run::Type;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kChooserRunLimitMs = 180000;
// The main menu's buttons under the chooser (mainmenu.lua).
const TRect kMenuOptions(362, 604, 362 + 142, 604 + 36);
const TRect kMenuHiscores(520, 604, 520 + 142, 604 + 36);

// The main menu's "Not you? Change player" link, shown once there is a player.
constexpr int kChangePlayerX = 352 + 160, kChangePlayerY = 548 + 12;

// The chooser's slot now chosen, or -1.
int ChosenPlate() {
    auto* chooser = WindowCast<TChoosePlayer>(FindOnTop("chooser"));
    return chooser != nullptr ? chooser->GetCurrentSelectedUser() : -1;
}

int Players() {
    return KScriptInterface::getInstance()->GetNumUsers();
}

bool Inside(const TRect& inner, const TRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class ChooserInGame : public GameRun {
protected:
    // A first player opens the chooser with Play, types "Lena" and confirms with `confirmAct`,
    // given again until the chooser has gone; answers the top modal level then (or
    // "chooseplayer" if it stayed) and keeps the players then in players_ and the current one in
    // current_.
    std::string TypeAndConfirm(const std::function<void()>& confirmAct,
                               const char* shot = nullptr) {
        int phase = 0, at = 0;
        std::string topAfter;
        RunGame([&](int n) {
            if (PlayedLongerThan(kChooserRunLimitMs)) return false;
            const std::string top = game::topModalName().c_str();
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    if (OpenChooserFromMenu(n)) {
                        phase = 1;
                        at = n;
                    }
                    return true;
                case 1:
                    if (n < at + 5) return true;
                    // Typed text is taken at once: nothing to give again.
                    Act(
                        "Lena typed", [] { Type("Lena"); }, Taken);
                    phase = 2;
                    at = n;
                    return true;
                case 2:
                    if (n < at + 5) return true;
                    if (shot) Shoot(shot);
                    Act("the name confirmed", confirmAct,
                        [] { return TopName() != "chooseplayer"; });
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
    const auto okAct = [] { Click(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY); };
    EXPECT_NE(TypeAndConfirm(okAct, "chooser_name_typed"), "chooseplayer");
    ExpectOnePlayerLena();
}

TEST_F(ChooserInGame, EnterTakesTheTypedName) {
    EXPECT_NE(TypeAndConfirm(PressEnter), "chooseplayer");
    ExpectOnePlayerLena();
}

// Add still adds without leaving (for a second name); OK then plays as the one added.
TEST_F(ChooserInGame, AddThenOkAddsOnce) {
    // Given again, Add finds the field empty and adds nothing.
    const auto addThenOkAct = [] {
        Click(MenuToLevel::kAddX, MenuToLevel::kAddY);
        Click(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY);
    };
    EXPECT_NE(TypeAndConfirm(addThenOkAct), "chooseplayer");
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
    const auto pressAct = [](int x, int y) { return [x, y] { Click(x, y); }; };
    const auto players = [](int count) { return [count] { return Players() >= count; }; };
    const auto chooser = TopIs("chooseplayer");
    std::vector<RouteStep> steps = {
        {"Lena typed", chooser, 5, [] { Type("Lena"); }, Taken},
        {"the chooser's Add", chooser, 5, pressAct(MenuToLevel::kAddX, MenuToLevel::kAddY),
         players(1)},
        {"Maya typed", chooser, 5, [] { Type("Maya"); }, Taken},
        {"the chooser's Add", chooser, 5, pressAct(MenuToLevel::kAddX, MenuToLevel::kAddY),
         players(2)},
    };
    for (const int plate : GetParam().plates) {
        steps.push_back({"plate " + std::to_string(plate), chooser, 5,
                         pressAct(kPlateX, kFirstPlateY + plate * kPlateStep),
                         [plate] { return ChosenPlate() == plate; }});
    }
    steps.push_back({"the chooser's OK", chooser, 5,
                     pressAct(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY),
                     [] { return TopName() != "chooseplayer"; }});
    RouteSteps route(std::move(steps));
    bool opened = false;
    int at = 0;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        if (!opened) {
            if (OpenChooserFromMenu(n)) opened = true;
            return true;
        }
        if (route.Frame(route_)) {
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
    EXPECT_EQ(route.Done(), route.Count());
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
             {"title", "button0", "button4", "hint", "newname", "add", "delete", "ok", "back"}) {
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
            // Typed text is taken at once: nothing to give again.
            Act(
                "Lena typed", [] { Type("Lena"); }, Taken);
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
    MenuToLevel toMap;
    int phase = 0, at = 0;
    bool opened = false;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        const std::string top = game::topModalName().c_str();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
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
                PressAct("the map's Back", kMapBackX, kMapBackY, TopIs("mainmenu"));
                phase = 2;
                return true;
            case 2:
                if (top != "mainmenu") return true;
                phase = 3;
                at = n;
                return true;
            case 3:
                if (n < at + 10) return true;
                PressAct("the menu's change-player link", kChangePlayerX, kChangePlayerY,
                         TopIs("chooseplayer"));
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

// A state of the chooser: the players named first (each typed and added), then what the field
// holds; and what OK does from there: goes on as `chosen` with `playersAfter` players, or stays
// and says `hint`.
struct ChooserState {
    const char* what;
    std::vector<std::string> players;
    std::string typed;
    bool okGoesOn;
    int playersAfter;
    const char* chosen;
    const char* hint;
};

void PrintTo(const ChooserState& state, std::ostream* out) {
    *out << state.what;
}

// What one way out of the chooser left behind, and the text of the hint the state expects.
struct Outcome {
    std::string top;
    int players = -1;
    std::string current;
    std::string hint;
    std::string wantHint;
};

class ChooserStates : public ChooserInGame, public testing::WithParamInterface<ChooserState> {};

// From each state, Escape and then Back (the chooser opened again each time, by Play while there
// is no player and by the menu's change-player link once there is one) lead to the main menu and
// leave the players as they were; then OK goes on where there is a way on and otherwise stays
// and says why.
TEST_P(ChooserStates, EscapeAndBackReachTheMenuAndOkGoesOn) {
    const ChooserState& state = GetParam();
    enum Way { kEscape, kBack, kOk, kWays };
    Outcome outcomes[kWays];
    int beforePlayers = -1;
    std::string beforeCurrent;
    // The run's route: each act given again until the game answers it.
    const auto settings = [] { return KScriptInterface::getInstance(); };
    const auto chooser = TopIs("chooseplayer");
    const auto menu = TopIs("mainmenu");
    // The chooser by Play while there is no player, by the menu's change-player link once there
    // is one.
    const auto openAct = [] {
        if (Players() == 0) return Click(kPlayX, kPlayY);
        Click(kChangePlayerX, kChangePlayerY);
    };
    const auto pressAct = [](int x, int y) { return [x, y] { Click(x, y); }; };
    const auto typeAct = [](const std::string& text) { return [text] { Type(text); }; };
    // The state's text typed, the players before it kept.
    const auto typeStateAct = [&] {
        beforePlayers = settings()->GetNumUsers();
        beforeCurrent = settings()->getCurrentUserName().c_str();
        Type(state.typed);
    };
    std::vector<RouteStep> steps;
    steps.push_back({"the way to the chooser", menu, 5, openAct, chooser});
    for (size_t k = 0; k < state.players.size(); ++k) {
        steps.push_back(
            {state.players[k] + " typed", chooser, 5, typeAct(state.players[k]), Taken});
        const int added = int(k) + 1;
        steps.push_back({"the chooser's Add", chooser, 5,
                         pressAct(MenuToLevel::kAddX, MenuToLevel::kAddY),
                         [added] { return Players() >= added; }});
    }
    for (int way = kEscape; way < kWays; ++way) {
        if (way != kEscape) steps.push_back({"the way to the chooser", menu, 5, openAct, chooser});
        steps.push_back({"the state's text typed", chooser, 5, typeStateAct, Taken});
        // Escape and Back lead to the main menu; OK goes on, or stays and says why (nothing
        // to wait for: the outcome is read twenty frames on).
        std::function<void()> leave = PressEscape;
        std::function<bool()> left = menu;
        if (way == kBack) leave = pressAct(MenuToLevel::kChooserBackX, MenuToLevel::kChooserBackY);
        if (way == kOk) {
            leave = pressAct(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY);
            left = state.okGoesOn
                       ? std::function<bool()>([] { return TopName() != "chooseplayer"; })
                       : std::function<bool()>(Taken);
        }
        const char* names[] = {"Escape on the chooser", "the chooser's Back", "the chooser's OK"};
        steps.push_back({names[way], chooser, 5, leave, left});
        steps.push_back(
            {"the outcome read", nullptr, way == kOk && !state.okGoesOn ? 20 : 1,
             [&, way] {
                 Outcome& out = outcomes[way];
                 out.top = TopName();
                 out.players = settings()->GetNumUsers();
                 out.current = settings()->getCurrentUserName().c_str();
                 if (auto* hint = WindowCast<TText>(FindOnTop("hint"))) {
                     out.hint = hint->GetLabel().c_str();
                 }
                 if (state.hint[0] != '\0') {
                     out.wantHint =
                         TPlatform::Get()->GetStringTable()->GetString(state.hint).c_str();
                 }
             },
             Taken});
    }
    RouteSteps route(std::move(steps));
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        if (n == 8) GainWindowFocus();
        if (n < 12) return true;
        return route.Frame(route_);
    });
    EXPECT_EQ(route.Done(), route.Count()) << "the run stopped at step " << route.Done();
    for (int way : {kEscape, kBack}) {
        SCOPED_TRACE(way == kEscape ? "Escape" : "Back");
        EXPECT_EQ(outcomes[way].top, "mainmenu");
        EXPECT_EQ(outcomes[way].players, int(state.players.size())) << "the typed name is not kept";
    }
    const Outcome& ok = outcomes[kOk];
    if (state.okGoesOn) {
        EXPECT_NE(ok.top, "chooseplayer");
        EXPECT_EQ(ok.players, state.playersAfter);
        EXPECT_EQ(ok.current, state.chosen);
    } else {
        EXPECT_EQ(ok.top, "chooseplayer");
        EXPECT_EQ(ok.players, beforePlayers);
        EXPECT_EQ(ok.current, beforeCurrent);
        EXPECT_EQ(ok.hint, ok.wantHint);
    }
}

const std::vector<std::string> kTwo = {"Lena", "Maya"};
const std::vector<std::string> kFive = {"Ann", "Bo", "Cy", "Dee", "Eve"};

INSTANTIATE_TEST_SUITE_P(
    Every, ChooserStates,
    testing::Values(
        ChooserState{"no player, nothing typed", {}, "", false, 0, "", "chooser_newname"},
        ChooserState{"no player, spaces typed", {}, "   ", false, 0, "", "chooser_newname"},
        ChooserState{"no player, a new name", {}, "Lena", true, 1, "Lena", ""},
        // The field keeps the first twelve characters.
        ChooserState{
            "no player, a name too long", {}, "Maximilianus Jones", true, 1, "Maximilianus", ""},
        ChooserState{"two players, nothing typed", kTwo, "", true, 2, "Maya", ""},
        ChooserState{"two players, a new name", kTwo, "Noor", true, 3, "Noor", ""},
        ChooserState{"two players, a taken name", kTwo, "Lena", true, 2, "Lena", ""},
        ChooserState{"five players, nothing typed", kFive, "", true, 5, "Eve", ""},
        ChooserState{"five players, a new name", kFive, "Zed", false, 5, "", "chooser_full"},
        ChooserState{"five players, a taken name", kFive, "Bo", true, 5, "Bo", ""}),
    [](const testing::TestParamInfo<ChooserState>& param) {
        std::string name;
        for (const char* c = param.param.what; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        }
        return name;
    });

// What a text window shows: the characters its layout draws (an escaped character drawn as
// itself), without the spaces a wrap drops; and a fault when a tag restyled or resized it.
testing::AssertionResult ShowsAsWritten(TWindow* window, const std::string& expected) {
    auto* text = WindowCast<TText>(window);
    if (text == nullptr || text->GetGraphic() == nullptr) {
        return testing::AssertionFailure() << "no text window";
    }
    const TTextGraphic& graphic = *text->GetGraphic();
    const str& codes = graphic.GetText();
    std::string shown;
    int size = -1;
    for (const auto& line : graphic.GetLines()) {
        for (const TTextRun& run : line->runs) {
            if (run.bold || run.italic || run.underline || (size >= 0 && run.size != size)) {
                return testing::AssertionFailure()
                       << "a run of '" << codes.c_str() << "' is styled";
            }
            size = run.size;
            for (int i = run.first; i <= run.last; ++i) {
                unsigned c = codes.CharAt(i);
                if (c == '\\' && i + 1 <= run.last) c = codes.CharAt(++i);
                if (c != ' ') shown += char(c);
            }
        }
    }
    std::string want;
    for (char c : expected) {
        if (c != ' ') want += c;
    }
    if (shown != want) {
        return testing::AssertionFailure() << "shows '" << shown << "' for '" << expected << "'";
    }
    // A text of this size takes a few lines at most: a break's padding would make it tall.
    if (graphic.GetTotalHeight() > 4 * size) {
        return testing::AssertionFailure() << "is " << graphic.GetTotalHeight() << " pixels tall";
    }
    return testing::AssertionSuccess();
}

// Names in the profiles that look like text markup (a name typed elsewhere, or a save from
// another copy of the game; the name field itself refuses "<") are shown as written on the
// chooser's plates, in the question before a deletion and in the main menu's greeting.
TEST_F(ChooserInGame, NamesFromTheProfilesShowAsWritten) {
    const std::string names[] = {"<b>x", "<br pad=999999999>Zed"};
    TStringTable* strings = nullptr;
    int phase = 0, at = 0;
    std::vector<std::pair<std::string, testing::AssertionResult>> seen;
    const auto look = [&](const std::string& where, const std::string& expected) {
        seen.emplace_back(where, ShowsAsWritten(FindOnTop(where.c_str()), expected));
    };
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        const std::string top = game::topModalName().c_str();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        if (phase > 0 && n < at + 5) return true;
        switch (phase) {
            case 0:
                if (!OpenChooserFromMenu(n)) return true;
                // The chooser's own calls, as its Add makes them, with names the field refuses.
                for (const std::string& name : names) {
                    KScriptInterface::getInstance()->CreateNewUser(str(name.c_str()));
                }
                EXPECT_EQ(luaL_dostring(game::GameScriptState(), "SetPlayerChoices()"), 0);
                strings = TPlatform::Get()->GetStringTable();
                break;
            case 1:
                for (int slot = 0; slot < 2; ++slot) {
                    for (const char* side : {"", "left", "right", "up", "down"}) {
                        look(str::Format("buttonsh%d%s", slot, side).c_str(), names[slot]);
                    }
                }
                Shoot("chooser_markup_names");
                // Delete asks about the chosen player, the last added.
                PressAct("the chooser's Delete", 520 + 71, 606 + 18, TopIs("yesnoplayer"));
                break;
            case 2:
                if (top != "yesnoplayer") return n < at + 300;
                look("body",
                     strings->GetString("chooser_delete_body", str(names[1].c_str())).c_str());
                Act("Escape on the question: no", PressEscape, TopIs("chooseplayer"));
                break;
            case 3:
                if (top != "chooseplayer") return n < at + 300;
                EXPECT_EQ(KScriptInterface::getInstance()->GetNumUsers(), 2) << "Escape said no";
                Act("Escape on the chooser", PressEscape, TopIs("mainmenu"));
                break;
            case 4:
                if (top != "mainmenu") return n < at + 300;
                for (const char* side : {"", "left", "right", "up", "down"}) {
                    look(std::string("welcome") + side,
                         strings->GetString("welcome", str(names[1].c_str())).c_str());
                }
                Shoot("menu_markup_name");
                break;
            default:
                return false;
        }
        ++phase;
        at = n;
        return true;
    });
    EXPECT_EQ(phase, 5);
    ASSERT_EQ(seen.size(), 16u);
    for (const auto& [where, result] : seen) EXPECT_TRUE(result) << where;
}

// A name of a damaged or edited save that is no well-formed UTF-8 shows whole on its plate and in
// the menu's greeting, one "?" for each broken sequence, instead of ending at the first one.
TEST_F(ChooserInGame, ANameOfBrokenUtf8ShowsWholeWithAMarkForEachBrokenSequence) {
    const std::string name =
        "bad\xff"
        "food\xe2\x82!";
    const std::string shown = "bad?food?!";
    int phase = 0, at = 0;
    std::vector<std::pair<std::string, testing::AssertionResult>> seen;
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        const std::string top = game::topModalName().c_str();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        if (phase > 0 && n < at + 5) return true;
        switch (phase) {
            case 0:
                if (!OpenChooserFromMenu(n)) return true;
                KScriptInterface::getInstance()->CreateNewUser(str(name.c_str()));
                EXPECT_EQ(luaL_dostring(game::GameScriptState(), "SetPlayerChoices()"), 0);
                break;
            case 1:
                seen.emplace_back("plate", ShowsAsWritten(FindOnTop("buttonsh0"), shown));
                Act("Escape on the chooser", PressEscape, TopIs("mainmenu"));
                break;
            case 2:
                if (top != "mainmenu") return true;
                seen.emplace_back("greeting",
                                  ShowsAsWritten(FindOnTop("welcome"),
                                                 TPlatform::Get()
                                                     ->GetStringTable()
                                                     ->GetString("welcome", str(shown.c_str()))
                                                     .c_str()));
                break;
            default:
                return false;
        }
        ++phase;
        at = n;
        return true;
    });
    EXPECT_EQ(phase, 3);
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [where, result] : seen) EXPECT_TRUE(result) << where;
}

// One text window's text on exactly one line.
testing::AssertionResult OnOneLine(TWindow* window) {
    auto* text = WindowCast<TText>(window);
    if (text == nullptr || text->GetGraphic() == nullptr) {
        return testing::AssertionFailure() << "no text window";
    }
    const size_t lines = text->GetGraphic()->GetLines().size();
    if (lines != 1) return testing::AssertionFailure() << "takes " << lines << " lines";
    return testing::AssertionSuccess();
}

// A name with control characters, typed (a paste can bring them) or stored in the profiles,
// shows as one line of printable text on its plate and in the menu's greeting: each run of them
// is one space, and none at either end. A line break in one broke the greeting, and only its
// middle line showed.
TEST_F(ChooserInGame, NamesWithControlCharactersShowOnOneLine) {
    const std::string typed = "Ma\r\nren", stored = "\x1bZe\x1b[31md\x07\tTwo\r\n";
    const std::string shown[] = {"Ma ren", "Ze [31md Two"};
    int phase = 0, at = 0;
    std::vector<std::pair<std::string, testing::AssertionResult>> seen;
    const auto look = [&](const std::string& where, const std::string& expected) {
        seen.emplace_back(where, ShowsAsWritten(FindOnTop(where.c_str()), expected));
        seen.emplace_back(where + " on one line", OnOneLine(FindOnTop(where.c_str())));
    };
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        const std::string top = game::topModalName().c_str();
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        if (phase > 0 && n < at + 5) return true;
        KScriptInterface* settings = KScriptInterface::getInstance();
        switch (phase) {
            case 0:
                if (!OpenChooserFromMenu(n)) return true;
                settings->CreateNewUser(str(typed.c_str()));
                settings->CreateNewUser("Placeholder");
                settings->getPrefs()->SetValue("name", str(stored.c_str()), 1, true);
                EXPECT_EQ(luaL_dostring(game::GameScriptState(), "SetPlayerChoices()"), 0);
                break;
            case 1:
                look("buttonsh0", shown[0]);
                look("buttonsh1", shown[1]);
                EXPECT_EQ(settings->getUserName(0), str(shown[0].c_str())) << "as stored";
                Act("Escape on the chooser", PressEscape, TopIs("mainmenu"));
                break;
            case 2:
                if (top != "mainmenu") return true;
                look("welcome", TPlatform::Get()
                                    ->GetStringTable()
                                    ->GetString("welcome", str(shown[1].c_str()))
                                    .c_str());
                break;
            default:
                return false;
        }
        ++phase;
        at = n;
        return true;
    });
    EXPECT_EQ(phase, 3);
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [where, result] : seen) EXPECT_TRUE(result) << where;
}

// A stored current profile whose name is empty, or holds only control characters, is told and
// chosen again, as a stored index of no profile is: the menu greets nobody ("Welcome, !") and
// asks nobody "Not you?".
TEST_F(ChooserInGame, AStoredProfileWithoutANameIsChosenAgain) {
    for (const char* name : {"", "\r\n\t"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        RunGame([&](int n) {
            if (n < 5) return true;
            KScriptInterface* settings = KScriptInterface::getInstance();
            if (settings->GetNumUsers() == 0) settings->CreateNewUser("Robin");
            settings->SetCurrentUser(0);
            settings->getPrefs()->SetValue("name", str(name), 0, true);
            return false;
        });
        bool greeted = true, askedNotYou = true;
        int current = 0;
        RunGame([&](int n) {
            if (n < 12) {
                if (n == 8) GainFocus();
                return true;
            }
            greeted = (FindOnTop("welcome")->GetFlags() & kWindowVisible) != 0;
            askedNotYou = (FindOnTop("changeplayer")->GetFlags() & kWindowVisible) != 0;
            current = KScriptInterface::getInstance()->getCurrentUser();
            return false;
        });
        EXPECT_FALSE(greeted) << "no \"Welcome, !\"";
        EXPECT_FALSE(askedNotYou);
        EXPECT_EQ(current, -1);
    }
}

// A stored current-profile index that names no profile (999 past the one profile, or 2,000,000,000,
// which the engine refuses) is a start without a player, as a first start is: the menu greets
// nobody and asks nobody "Not you?", Play opens the chooser, and its OK plays as the player chosen
// there, whose progress is hers as before.
TEST_F(ChooserInGame, AStoredIndexOfNoProfileOpensTheChooserAtPlay) {
    for (const int stored : {999, 2000000000}) {
        SCOPED_TRACE(stored);
        // A run before: Robin, who has seen the comic and won level 1, then the index as a
        // damaged or edited file leaves it.
        RunGame([&](int n) {
            if (n < 5) return true;
            KScriptInterface* settings = KScriptInterface::getInstance();
            if (settings->GetNumUsers() == 0) settings->CreateNewUser("Robin");
            settings->SetCurrentUser(0);
            KGameGlobal::setUserInt("WATCHED_COMIC_1", 1);
            KGameGlobal::setUserInt("win_level1", 1);
            settings->getPrefs()->SetInt("curuser", stored, TPrefsDB::kGlobal, true);
            return false;
        });
        bool greeted = true, askedNotYou = true, onMap = false;
        std::string afterPlay, player = "?";
        int players = -1, won = -1, wonBefore = -1;
        int phase = 0, at = 0;
        RunGame([&](int n) {
            if (PlayedLongerThan(kChooserRunLimitMs)) return false;
            const std::string top = game::topModalName().c_str();
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:
                    if (n < 12) {
                        if (n == 8) GainFocus();
                        return true;
                    }
                    greeted = (FindOnTop("welcome")->GetFlags() & kWindowVisible) != 0;
                    askedNotYou = (FindOnTop("changeplayer")->GetFlags() & kWindowVisible) != 0;
                    wonBefore = KGameGlobal::getUserInt("win_level1", -1);
                    phase = 1;
                    at = n;
                    return true;
                case 1:
                    if (top == "mainmenu") {
                        PressAct("the main menu's Play", kPlayX, kPlayY,
                                 [] { return TopName() != "mainmenu"; });
                        return true;
                    }
                    afterPlay = top;
                    phase = 2;
                    at = n;
                    return top == "chooseplayer";
                case 2:
                    if (top == "chooseplayer" && n >= at + 5) {
                        PressAct("the chooser's OK", MenuToLevel::kChooserOkX,
                                 MenuToLevel::kChooserOkY,
                                 [] { return TopName() != "chooseplayer"; });
                        return true;
                    }
                    if (top != "metamap") return true;
                    onMap = true;
                    players = KScriptInterface::getInstance()->GetNumUsers();
                    player = KScriptInterface::getInstance()->getCurrentUserName().c_str();
                    won = KGameGlobal::getUserInt("win_level1", -1);
                    return false;
            }
            return false;
        });
        EXPECT_FALSE(greeted) << "no \"Welcome, !\"";
        EXPECT_FALSE(askedNotYou);
        EXPECT_EQ(wonBefore, -1) << "nobody's progress is shown";
        EXPECT_EQ(afterPlay, "chooseplayer");
        EXPECT_TRUE(onMap);
        EXPECT_EQ(players, 1);
        EXPECT_EQ(player, "Robin");
        EXPECT_EQ(won, 1);
    }
}

// The widest names the field takes (it keeps twelve characters) stand on one line on their
// plates, within the plate's text box, and in the main menu's greeting: a name that wraps is
// pushed up over the plate's frame and loses its last letters below it.
TEST_F(ChooserInGame, TheWidestNamesStandOnOneLine) {
    const std::string typed[] = {"WWWWWWWWWWWWWW", "MMMMMMMMMMMM", "@@@@@@@@@@@@", "%%%%%%%%%%%%",
                                 "WMWMWMWMWMWM"};
    int phase = 0, at = 0;
    std::vector<std::pair<std::string, std::string>> faults;
    const auto look = [&](const std::string& where) {
        auto* text = WindowCast<TText>(FindOnTop(where.c_str()));
        if (text == nullptr || text->GetGraphic() == nullptr) {
            faults.emplace_back(where, "no text window");
            return;
        }
        const TTextGraphic& graphic = *text->GetGraphic();
        const TRect bounds = graphic.GetTextBounds(1.0f);
        const int width = text->GetScreenRect().Width();
        if (graphic.GetLines().size() != 1 || bounds.left < 0 || bounds.right > width) {
            faults.emplace_back(
                where, str::Format("'%s': %d lines, ink %d..%d in a box %d wide",
                                   graphic.GetText().c_str(), int(graphic.GetLines().size()),
                                   bounds.left, bounds.right, width)
                           .c_str());
        }
    };
    RunGame([&](int n) {
        if (PlayedLongerThan(kChooserRunLimitMs)) return false;
        // Each act waits for its answer before the run goes on.
        if (route_.Waiting()) return true;
        if (phase > 0 && n < at + 5) return true;
        const int added = (phase - 1) / 2;
        if (phase == 0) {
            if (!OpenChooserFromMenu(n)) return true;
        } else if (added < 5 && phase % 2 == 1) {
            // Typed text is taken at once: nothing to give again.
            const std::string name = typed[added];
            Act(
                "a wide name typed", [name] { Type(name); }, Taken);
        } else if (added < 5) {
            PressAct("the chooser's Add", MenuToLevel::kAddX, MenuToLevel::kAddY,
                     [added] { return Players() > added; });
        } else if (phase == 11) {
            EXPECT_EQ(KScriptInterface::getInstance()->GetNumUsers(), 5);
            for (int slot = 0; slot < 5; ++slot) {
                for (const char* side : {"", "left", "right", "up", "down"}) {
                    look(str::Format("buttonsh%d%s", slot, side).c_str());
                }
            }
            Shoot("chooser_widest_names");
            Act("Escape on the chooser", PressEscape, TopIs("mainmenu"));
        } else {
            if (game::topModalName() != "mainmenu") return n < at + 300;
            for (const char* side : {"", "left", "right", "up", "down"}) {
                look(std::string("welcome") + side);
            }
            Shoot("menu_widest_name");
            return false;
        }
        ++phase;
        at = n;
        return true;
    });
    EXPECT_EQ(phase, 12);
    for (const auto& [where, fault] : faults) ADD_FAILURE() << where << ": " << fault;
}

}  // namespace chooser_test
