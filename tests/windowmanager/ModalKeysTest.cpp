// Enter, Escape and hot keys on a modal level, with real buttons, and the level's "http="
// messages.
#include <algorithm>

#include "ManagerTestSupport.h"
#include "platform/controls/Button.h"

using namespace manager_test;
using Journal = std::vector<std::string>;

namespace {

class ModalKeys : public ManagerTest {
protected:
    // A level with a text probe holding the focus and a button named "ok".
    void Build() {
        level_ = PushLevel("level");
        edit_ = new TFocusProbe(&journal_, "edit", TRect(0, 0, 100, 20), false);
        ok_ = new TButton();
        ok_->SetName("ok");
        ok_->SetPosition(0, 100);
        ok_->SetSize(50, 20);
        (void)level_->AddChild(ok_, false);
        (void)level_->AddChild(edit_, false);
        (void)Manager()->SetFocus(edit_);
        Take();
    }
    void KeyDown(int vk) { Send(win32::WM_KEYDOWN, vk, 0); }
    void KeyUp(int vk) { Send(win32::WM_KEYUP, vk, 0); }

    TRecordingModal* level_ = nullptr;
    TFocusProbe* edit_ = nullptr;
    TButton* ok_ = nullptr;
};

TEST_F(ModalKeys, HotKeyPressesItsButtonAndSwallowsTheCharacter) {
    WithScreen([&] {
        Build();
        level_->SetHotKey("Ctrl-x", "ok");
        KeyDown(win32::VK_CONTROL);
        Take();
        KeyDown('X');  // types its control character, 24
        KeyUp('X');
        KeyUp(win32::VK_CONTROL);
        const Journal journal = Take();
        EXPECT_TRUE(Has(journal, "level msg 3:ok")) << "the button's press message";
        EXPECT_FALSE(Has(journal, "edit char \x18")) << "the hot key's character is swallowed";
        Type('y');
        EXPECT_EQ(Take(), Journal{"edit char y"});
    });
}

TEST_F(ModalKeys, HotKeyWithoutACharacterDoesNotSwallowTheNextOne) {
    WithScreen([&] {
        Build();
        level_->SetHotKey("F1", "ok");
        KeyDown(win32::VK_F1);
        KeyUp(win32::VK_F1);
        EXPECT_TRUE(Has(Take(), "level msg 3:ok"));
        KeyDown('Q');
        Type('q');
        EXPECT_TRUE(Has(Take(), "edit char q"));
    });
}

TEST_F(ModalKeys, AtEntriesMatchWhateverModifiersAreHeld) {
    WithScreen([&] {
        Build();
        level_->SetHotKey("@a", "ok");
        KeyDown(win32::VK_SHIFT);
        KeyDown('A');
        EXPECT_TRUE(Has(Take(), "level msg 3:ok"));
        KeyUp('A');
        KeyUp(win32::VK_SHIFT);
        // An empty button name removes the key: the key now reaches nobody and is posted.
        level_->SetHotKey("@A", "");
        EXPECT_TRUE(level_->GetHotKeys().empty());
        Take();
        KeyDown('A');
        EXPECT_TRUE(Has(Take(), "level msg 4:raw:A"));
    });
}

TEST_F(ModalKeys, HotKeyForAMissingButtonIsLoggedAndStillHandled) {
    WithScreen([&] {
        Build();
        level_->SetHotKey("F4", "missing");
        window_test::TLogCapture log;
        KeyDown(win32::VK_F4);
        EXPECT_EQ(log.Count("ERROR: Hot key button not found. Button:'missing'"), 1);
        EXPECT_FALSE(Has(Take(), "level msg 4:key:F4")) << "a handled key posts nothing";
    });
}

TEST_F(ModalKeys, EnterAndEscapePressTheDefaultAndCancelButtons) {
    struct Case {
        const char* what;
        unsigned flag;
        bool active;
        int character;
        bool pressed;
    };
    const Case cases[] = {
        {"Enter presses the default button", kButtonDefault, true, 13, true},
        {"Escape presses the cancel button", kButtonCancel, true, 27, true},
        {"Enter ignores the cancel button", kButtonCancel, true, 13, false},
        {"an inactive default button is passed over", kButtonDefault, false, 13, false},
    };
    WithScreen([&] {
        Build();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ok_->SetFlags((ok_->GetFlags() & ~(kButtonDefault | kButtonCancel)) | c.flag);
            ok_->SetVisible(c.active);
            Take();
            Type(c.character);
            const Journal journal = Take();
            EXPECT_EQ(Has(journal, "level msg 3:ok"), c.pressed);
            // Without a Lua action the button's command does not take the key: the default
            // action goes to the focus window and up from there.
            EXPECT_TRUE(Has(journal, "edit msg "));
            EXPECT_TRUE(Has(journal, "level msg 2:"));
        }
        // Other characters are not the level's.
        Type('k');
        EXPECT_EQ(Take(), Journal{"edit char k"});
    });
}

TEST_F(ModalKeys, ClickOnNothingGivesTheFocusBackToTheLevelsFocusWindow) {
    WithScreen([&] {
        Build();
        level_->SetFocusWindow(edit_);
        (void)Manager()->SetFocus(ok_);
        Click(300, 300);
        EXPECT_EQ(Manager()->GetFocusWindow(), edit_);
    });
}

TEST_F(ModalKeys, HttpMessagesOpenOnlyWebAddresses) {
    struct Case {
        const char* name;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"http=https://example.com/more", {"https://example.com/more"}},
        {"http=http://example.com", {"http://example.com"}},
        {"http=", {}},
        {"http=file:///etc/passwd", {}},
        {"http=javascript:alert(1)", {}},
    };
    WithScreen([&] {
        Build();
        (void)win32::null::TakeOpenedUrls();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto* message = new TMessage(TMessage::kGeneric, c.name, 0);
            EXPECT_TRUE(level_->OnMessage(message));
            delete message;
            EXPECT_EQ(win32::null::TakeOpenedUrls(), c.opened);
        }
    });
}

}  // namespace
