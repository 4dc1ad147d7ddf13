// Text edits: typing against the length limit, editing keys, passwords, ignored characters,
// pasting from the clipboard, Tab through the edit group, and typed markup shown as typed.
#include <chrono>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "core/text/TextLayout.h"

namespace controls_test {
namespace {

constexpr int kBackspace = 8;
constexpr int kKeyUp = -128;
constexpr int kKeyLeft = -126;
constexpr int kKeyRight = -125;
constexpr int kKeyDelete = -1;
constexpr int kKeyPaste = -124;

// An edit that notes the decisions it is asked for.
class TRecEdit : public TTextEdit {
public:
    static TWindow* Make() { return new TRecEdit(); }
    bool HandleEdit(int kind, int character) override {
        kinds_ += std::to_string(kind);
        return TTextEdit::HandleEdit(kind, character);
    }
    std::string kinds_;
};

class TextEditTest : public ControlsTest {
protected:
    TRecEdit* MakeEdit(const std::string& extra, const char* name = "e") {
        factory_.AddWindowType("RecEdit", &TRecEdit::Make);
        auto* edit = static_cast<TRecEdit*>(Build(
            std::string("{typename='RecEdit', name='") + name +
            "', x=10, y=10, w=200, h=24, font={'__DEFAULT', 16, {1, 1, 1, 1}}" + extra + "}"));
        EXPECT_NE(edit, nullptr);
        return edit;
    }
    static std::string Shown(TTextEdit* edit) { return edit->GetGraphic()->GetText().c_str(); }
};

TEST_F(TextEditTest, TypingStopsAtTheLengthLimit) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", length=3");
        ASSERT_NE(edit, nullptr);
        Focus(edit);
        for (char c : std::string("abcd")) Char(unsigned(c));
        EXPECT_EQ(edit->GetLabel(), "abc");
        EXPECT_EQ(edit->GetCaret(), 3u);
        EXPECT_EQ(edit->kinds_, "00005");  // the fourth is refused and reported as kind 5
        // Each accepted character posted one changed message; the refused one none.
        EXPECT_EQ(TakeJournal(), std::vector<std::string>(3, "changed e"));
        EXPECT_FALSE(edit->OnChar(str("e")));
    });
}

TEST_F(TextEditTest, EditingKeysAnswerAsTheTableSays) {
    struct Case {
        const char* what;
        int lefts;  // caret moves left from the end of "abc" first
        bool isChar;
        int code;
        int modifiers;
        bool handled;
        const char* text;
        unsigned caret;
        const char* kinds;
        int changed;
    };
    const Case cases[] = {
        {"backspace at start", 3, true, kBackspace, 0, false, "abc", 0, "5", 0},
        {"backspace inside", 1, true, kBackspace, 0, true, "ac", 1, "1", 1},
        {"delete at end", 0, false, kKeyDelete, 0, true, "abc", 3, "5", 0},
        {"delete inside", 2, false, kKeyDelete, 0, true, "ac", 1, "", 0},
        {"left at start", 3, false, kKeyLeft, 0, true, "abc", 0, "5", 0},
        {"right at end", 0, false, kKeyRight, 0, true, "abc", 3, "5", 0},
        {"right inside", 1, false, kKeyRight, 0, true, "abc", 3, "1", 0},
        {"up is swallowed", 0, false, kKeyUp, 0, true, "abc", 3, "", 0},
        {"control up goes on", 0, false, kKeyUp, 2, false, "abc", 3, "", 0},
        {"letter key swallowed", 0, false, 'A', 0, true, "abc", 3, "", 0},
        {"control letter goes on", 0, false, 'A', 2, false, "abc", 3, "", 0},
        {"codes from 91 go on", 0, false, 'a', 0, false, "abc", 3, "", 0},
        {"escape goes to the dialog", 0, true, 27, 0, false, "abc", 3, "", 0},
        {"enter goes to the default button", 0, true, 13, 0, false, "abc", 3, "2", 0},
        {"tab without a next edit", 0, true, 9, 0, false, "abc", 3, "3", 0},
        {"other control characters", 0, true, 1, 0, true, "abc", 3, "", 1},
        {"insert inside", 1, true, 'x', 0, true, "abxc", 3, "0", 1},
    };
    InGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TRecEdit* edit = MakeEdit(", label='abc'");
            ASSERT_NE(edit, nullptr);
            for (int i = 0; i < c.lefts; ++i) EXPECT_TRUE(edit->OnKeyDown(char(kKeyLeft), 0));
            edit->kinds_.clear();
            const int posted = manager_->GetPostedCount();
            const bool handled = c.isChar ? edit->OnChar(str(unsigned(c.code)))
                                          : edit->OnKeyDown(char(c.code), c.modifiers);
            EXPECT_EQ(handled, c.handled);
            EXPECT_EQ(edit->GetLabel(), c.text);
            EXPECT_EQ(edit->GetCaret(), c.caret);
            EXPECT_EQ(edit->kinds_, c.kinds);
            EXPECT_EQ(manager_->GetPostedCount() - posted, c.changed);
            Deliver();
            TakeJournal();
        }
    });
}

TEST_F(TextEditTest, PasswordsShowAsterisksAndKeepTheText) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", password=true, utf8=false");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->OnChar(str("s")));
        EXPECT_TRUE(edit->OnChar(str("<")));
        EXPECT_TRUE(edit->OnChar(str(0xE9u)));  // above 127: allowed for passwords
        EXPECT_EQ(Shown(edit), "***");
        EXPECT_EQ(edit->GetLabel(), "s<\xC3\xA9");
        // Without the password flag, utf8 off refuses characters above 127 outright.
        TRecEdit* plain = MakeEdit(", utf8=false", "plain");
        EXPECT_FALSE(plain->OnChar(str(0xE9u)));
        EXPECT_EQ(plain->kinds_, "");
        EXPECT_EQ(plain->GetLabel(), "");
    });
}

TEST_F(TextEditTest, IgnoredCharactersPostAChangeAndInsertNothing) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", ignore='x-'");
        ASSERT_NE(edit, nullptr);
        Focus(edit);
        Char('a');
        Char('x');
        Char('-');
        Char('b');
        EXPECT_EQ(edit->GetLabel(), "ab");
        EXPECT_EQ(TakeJournal().size(), 4u);
    });
}

TEST_F(TextEditTest, PasteReplacesTheTextCleanedAndCut) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", label='old', length=8, ignore='x'");
        ASSERT_NE(edit, nullptr);
        Focus(edit);
        ASSERT_TRUE(TPlatform::Get()->SetClipboardText("ab\tx<c>defghij"));
        edit->kinds_.clear();
        // Cut to eight characters first ("ab\tx<c>d"), then without "x" and the tab.
        Key('V', 2);
        EXPECT_EQ(edit->GetLabel(), "ab<c>d");
        EXPECT_EQ(edit->GetCaret(), 6u);
        EXPECT_EQ(edit->kinds_, "40");  // asked to paste, then once with a space
        EXPECT_EQ(manager_->GetPostedCount(), 0);
        // The paste key does the same; an empty clipboard pastes nothing and the key goes on.
        ASSERT_TRUE(TPlatform::Get()->SetClipboardText("zz"));
        EXPECT_TRUE(edit->OnKeyDown(char(kKeyPaste), 0));
        EXPECT_EQ(edit->GetLabel(), "zz");
        ASSERT_TRUE(TPlatform::Get()->SetClipboardText(""));
        EXPECT_FALSE(edit->OnKeyDown('V', 2));
        EXPECT_EQ(edit->GetLabel(), "zz");
        // With utf8 off, text that is not ASCII is not pasted.
        TRecEdit* ascii = MakeEdit(", utf8=false", "ascii");
        ASSERT_TRUE(TPlatform::Get()->SetClipboardText("caf\xC3\xA9"));
        EXPECT_FALSE(ascii->OnKeyDown('V', 2));
        EXPECT_EQ(ascii->GetLabel(), "");
    });
}

TEST_F(TextEditTest, TabMovesThroughTheGroupSkippingInactiveEdits) {
    InGame([&] {
        TRecEdit* a = MakeEdit(", y=10", "a");
        TRecEdit* b = MakeEdit(", y=40", "b");
        TRecEdit* c = MakeEdit(", y=70", "c");
        ASSERT_TRUE(a && b && c);
        ASSERT_TRUE(a->GetEditGroup());
        EXPECT_EQ(a->GetEditGroup(), c->GetEditGroup());
        EXPECT_EQ(a->GetEditGroup()->size(), 3u);
        Focus(c);
        Char(9);
        EXPECT_EQ(manager_->GetFocusWindow(), a);  // from the last to the first
        b->SetVisible(false);
        Char(9);
        EXPECT_EQ(manager_->GetFocusWindow(), c);
        b->SetVisible(true);
        b->SetEnabled(false);
        Char(9);
        EXPECT_EQ(manager_->GetFocusWindow(), a);
        Char(9);
        EXPECT_EQ(manager_->GetFocusWindow(), c);
        // A destroyed edit leaves the group.
        manager_->SafeDestroyWindow(b);
        manager_->DestroyQueuedWindows();
        EXPECT_EQ(a->GetEditGroup()->size(), 2u);
    });
}

TEST_F(TextEditTest, InitialLabelIsKeptWholeAndNeverTranslated) {
    InGame([&] {
        const bool before = manager_->SetScriptFlag(true);
        TRecEdit* edit = MakeEdit(", label='Greeting', length=3");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(manager_->SetScriptFlag(before));  // the flag was restored after Init
        EXPECT_EQ(edit->GetLabel(), "Greeting");
        EXPECT_FALSE(edit->OnChar(str("!")));
        EXPECT_EQ(edit->GetLabel(), "Greeting");
    });
}

// A player's text is shown as typed: markup characters are escaped for the layout, the stored
// text stays raw, and the caret tag is the only markup in the shown text.
TEST_F(TextEditTest, TypedMarkupIsShownAsTyped) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", length=20");
        ASSERT_NE(edit, nullptr);
        for (char c : std::string("<b>bold\\")) EXPECT_TRUE(edit->OnChar(str(unsigned(c))));
        EXPECT_EQ(edit->GetLabel(), "<b>bold\\");
        EXPECT_EQ(Shown(edit), "\\<b>bold\\\\");
        for (const auto& line : edit->GetGraphic()->GetLines()) {
            for (const TTextRun& run : line->runs) EXPECT_FALSE(run.bold);
        }
        // Focused, in the shown half of the blink the caret tag goes in at the caret.
        Focus(edit);
        EXPECT_TRUE(edit->OnKeyDown(char(kKeyLeft), 0));
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(edit->OnKeyDown(char(kKeyLeft), 0));
        edit->GetCaretClock()->SetTime(500);
        edit->UpdateDisplay();
        EXPECT_EQ(Shown(edit), "\\<b<cursor>>bold\\\\");
        edit->GetCaretClock()->SetTime(1200);  // phase 400: hidden
        edit->UpdateDisplay();
        EXPECT_EQ(Shown(edit), "\\<b>bold\\\\");
    });
}

// The field is one line: a text wider than it scrolls sideways to keep the caret in sight, in
// both halves of the blink, and comes back to its start when the caret goes there. A hostile
// length (a pasted-in label of 20,000 wide letters) is shown on one line too, in little time.
TEST_F(TextEditTest, AWideTextStaysOnOneLineWithTheCaretInSight) {
    InGame([&] {
        TRecEdit* edit = MakeEdit(", length=24");
        ASSERT_NE(edit, nullptr);
        Focus(edit);
        auto at = [&](int ms) {
            edit->GetCaretClock()->SetTime(unsigned(ms));
            edit->UpdateDisplay();
            return Shown(edit);
        };
        for (int i = 0; i < 24; ++i) {
            EXPECT_TRUE(edit->OnChar(str(unsigned(i % 2 ? 'M' : 'W'))));
            for (int ms : {500, 1200}) {
                const std::string shown = at(ms);
                SCOPED_TRACE(std::to_string(i) + " letters, shown " + shown);
                EXPECT_EQ(edit->GetGraphic()->GetLineCount(), 1);
                if (ms == 500) {
                    ASSERT_GE(shown.size(), 8u);
                    EXPECT_EQ(shown.substr(shown.size() - 8), "<cursor>") << "caret at the end";
                }
            }
        }
        EXPECT_EQ(edit->GetLabel().Length(), 24);
        EXPECT_GT(edit->GetFirstShown(), 0) << "24 wide letters do not fit 200 pixels";
        // The caret walks back to the start: the text scrolls back with it.
        for (int i = 0; i < 24; ++i) {
            EXPECT_TRUE(edit->OnKeyDown(char(kKeyLeft), 0));
            const std::string shown = at(500);
            EXPECT_EQ(edit->GetGraphic()->GetLineCount(), 1);
            EXPECT_NE(shown.find("<cursor>"), std::string::npos);
        }
        EXPECT_EQ(edit->GetFirstShown(), 0);
        EXPECT_EQ(at(500).substr(0, 9), "<cursor>W");
        // Deleting shows more of the start again.
        edit->SetLabel(str(std::string(30, 'W').c_str()));
        EXPECT_GT(edit->GetFirstShown(), 0);
        for (int i = 0; i < 26; ++i) EXPECT_TRUE(edit->OnChar(str(unsigned(kBackspace))));
        (void)at(500);
        EXPECT_EQ(edit->GetFirstShown(), 0);
        EXPECT_EQ(Shown(edit), "WWWW<cursor>");

        const auto start = std::chrono::steady_clock::now();
        edit->SetLabel(str(std::string(20000, 'W').c_str()));
        EXPECT_EQ(at(500).size(), Shown(edit).size());
        EXPECT_EQ(edit->GetGraphic()->GetLineCount(), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    });
}

}  // namespace
}  // namespace controls_test
