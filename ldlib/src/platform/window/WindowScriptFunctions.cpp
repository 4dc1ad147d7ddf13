// The native functions the window script registers as Lua globals: building windows from
// tables, finding and changing windows by name, the modal stack, messages and waiting, strings,
// sounds, movies and asset loading. Each is a C closure bound to the window script; arguments
// are read from index 1 up with the engine's conversions (missing ones read as nil).
#include <cmath>
#include <cstring>
#include <memory>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "core/text/TextMarkup.h"
#include "platform/app/Platform.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/render/Renderer.h"
#include "platform/sound/Sound.h"
#include "platform/texture/ScriptedAssetLoader.h"
#include "platform/texture/Texture.h"
#include "platform/window/LayeredWindow.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// ---- Argument and result conversions -----------------------------------------------------

int ArgInt(lua_State* state, int index) {
    return LuaToInt(nullptr, state, index);
}

// A missing argument or one that is not a number reads as 0; a string holding a number is
// converted.
float ArgFloat(lua_State* state, int index) {
    return static_cast<float>(lua_tonumber(state, index));
}

// By Lua's rule only nil, false and a missing argument are false; the number 0 and the empty
// string count as true.
bool ArgBool(lua_State* state, int index) {
    return lua_toboolean(state, index) != 0;
}

str ArgText(lua_State* state, int index) {
    return LuaToStr(nullptr, state, index);
}

// Goes through double, which holds each 32-bit unsigned value exactly: 4294967295 reaches the
// script as that and not as -1. Like the other push helpers it answers 1, the result count a Lua C
// function has to return.
int PushUnsigned(lua_State* state, unsigned value) {
    lua_pushnumber(state, static_cast<double>(value));
    return 1;
}

int PushText(lua_State* state, const str& text) {
    PushStr(state, text);
    return 1;
}

int PushBoolean(lua_State* state, bool value) {
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

// ---- Window lookup -----------------------------------------------------------------------

TWindowManager* Manager() {
    return TWindowManager::Instance();
}

// Null both without a window manager and when the manager has no modal level, so callers need a
// single check.
TModalWindow* TopModal() {
    TWindowManager* manager = Manager();
    return manager != nullptr ? manager->GetTopModal() : nullptr;
}

// The first window of that name in the subtree; the empty name names no window.
TWindow* FindFrom(TWindow* start, const str& name) {
    if (start == nullptr || name.IsEmpty()) return nullptr;
    return start->FindChildWindow(name, -1);
}

// As FindFrom, but without entering the modal levels above `level`: each level answers for its
// own windows.
TWindow* FindInLevel(TWindow* level, const str& name) {
    if (level == nullptr || name.IsEmpty()) return nullptr;
    if (level->GetName() == name) return level;
    for (TWindow* child : level->GetChildren()) {
        if ((child->GetFlags() & kWindowModal) != 0) continue;
        if (TWindow* found = FindInLevel(child, name)) return found;
    }
    return nullptr;
}

// Searched from the top modal window, then from each window up its parent chain.
TWindow* FindUpTheChain(const str& name) {
    for (TWindow* level = TopModal(); level != nullptr; level = level->GetParent()) {
        if (TWindow* found = FindInLevel(level, name)) return found;
    }
    return nullptr;
}

}  // namespace

// Friends of the window script, so the functions reach its containers.
class TWindowScriptFunctions {
public:
    static void Register(TWindowScript* script);

private:
    // The cast relies on Register, which binds the functions to a TWindowScript; a function bound
    // to another object must not use it.
    static TWindowScript* Self(lua_State* state) {
        return static_cast<TWindowScript*>(GetClosureObject(state));
    }

    // Marks a window build in progress, also while a Lua error unwinds through it.
    struct TBuildScope {
        explicit TBuildScope(TWindowScript* script) : script_(script) {
            // Only the outermost build releases the tables of earlier builds. A nested build must
            // keep them, because the outer GenericCreate or PostCreate still uses a plain pointer
            // to its own.
            if (script_->buildDepth_ == 0) script_->heldTables_.clear();
            ++script_->buildDepth_;
        }
        ~TBuildScope() { --script_->buildDepth_; }
        TWindowScript* script_;
    };

    // A table wrapper over the argument, kept by the script until no build is in progress.
    // Window initialisation may run Lua (which releases the script's pending objects), so the
    // wrapper must not be among those.
    static TLuaTable* ArgTable(TWindowScript* self, lua_State* state, int index) {
        // The wrapper is made from the top of the stack, so the argument is copied there first.
        // The vector holds pointers, so the returned address stays valid when nested builds add
        // more tables.
        lua_pushvalue(state, index);
        self->heldTables_.push_back(std::make_unique<TLuaTable>(state));
        return self->heldTables_.back().get();
    }

    // Random numbers, timer, settings, clipboard.
    static int RandRange(lua_State* state) {
        TPlatform* platform = TPlatform::Get();
        const int low = ArgInt(state, 1);
        const int high = ArgInt(state, 2);
        // Without a platform the script gets the low bound, which still lies in the range it asked
        // for.
        const int value = platform != nullptr ? platform->RandRange(low, high) : low;
        return PushUnsigned(state, static_cast<unsigned>(value));
    }
    static int RandFloat(lua_State* state) {
        TPlatform* platform = TPlatform::Get();
        lua_pushnumber(state, platform != nullptr ? platform->RandFloat() : 0.0f);
        return 1;
    }
    static int GetTimer(lua_State* state) {
        TPlatform* platform = TPlatform::Get();
        return PushUnsigned(state, platform != nullptr ? static_cast<unsigned>(platform->GetTimer())
                                                       : GetPlatformTimer());
    }
    static int GetConfig(lua_State* state) {
        return PushText(state, GetSetting(ArgText(state, 1), ArgText(state, 2)));
    }
    static int IsEnabled(lua_State* state) {
        return PushBoolean(state, IsSettingOn(ArgText(state, 1)));
    }
    static int StringToClipboard(lua_State* state) {
        // False both without a platform and when the platform reports that the text was not set.
        TPlatform* platform = TPlatform::Get();
        return PushBoolean(state,
                           platform != nullptr && platform->SetClipboardText(ArgText(state, 1)));
    }

    // Asset loading.
    static int LoaderReset(lua_State* state) {
        // Only the list that GetLoadProgress averages is emptied, and progress then reads 1. The
        // loaders live on in loaderMap_ until they are unloaded or the script ends.
        Self(state)->loaders_.clear();
        return 0;
    }
    static int Load(lua_State* state) {
        TWindowScript* self = Self(state);
        const str file = ArgText(state, 1);
        const str list = ArgText(state, 2);
        // File and list together name a loader: "a.lua" with "menu" gives "a.lua:menu". A second
        // call with the same pair finds its slot filled, reuses that loader and does not list it
        // again.
        const str key = file + ":" + list;
        std::unique_ptr<TAssetLoader>& slot = self->loaderMap_[key];
        if (!slot) {
            slot = std::make_unique<TAssetLoader>();
            self->loaders_.push_back(slot.get());
        }
        // A failed list is logged by the loader; the loader stays, with nothing to load.
        (void)slot->RegisterScriptApi(file, list);
        slot->Start();
        return 0;
    }
    static int Unload(lua_State* state) {
        TWindowScript* self = Self(state);
        const str key = ArgText(state, 1) + ":" + ArgText(state, 2);
        auto it = self->loaderMap_.find(key);
        if (it == self->loaderMap_.end()) return 0;
        TAssetLoader* loader = it->second.get();
        // The borrowed pointer leaves the list before the map entry deletes the loader; otherwise
        // the next GetLoadProgress would call a deleted object. An unknown key has already
        // returned above.
        for (auto l = self->loaders_.begin(); l != self->loaders_.end();) {
            l = *l == loader ? self->loaders_.erase(l) : l + 1;
        }
        self->loaderMap_.erase(it);
        return 0;
    }

    // Building windows from tables.
    // A window whose build failed leaves the tree and the parent stack (it is destroyed later,
    // as a refused child is).
    static void Abandon(TWindowScript* self, TWindow* window) {
        // The stack is cleaned while the window is still in the tree, then the window is detached,
        // and only then is it handed over for destruction. A window without a parent skips the
        // middle step.
        self->ForgetSubtree(window);
        if (TWindow* parent = window->GetParent()) (void)parent->RemoveChild(window);
        TWindowHost::Get()->SafeDestroyWindow(window);
    }

    // Raises a failed wrapper read in the coroutine that called the building function, after
    // taking the half-built window (if any) out of the tree.
    static void RaiseReadError(TWindowScript* self, lua_State* state, TWindow* built) {
        str error;
        // Without a pending read error the call simply returns, so it can follow each step that
        // reads a table. With one, luaL_error does not return and nothing after the call runs.
        if (!TakeLuaReadError(error)) return;
        if (built != nullptr && TWindow::FindById(built->GetId()) == built) Abandon(self, built);
        (void)luaL_error(state, "%s", error.c_str());
    }

    // Answers the new window's id, or nothing when the type has no class or the window could not
    // be attached. On success the window is left as the current one, so children built next land
    // in it until PopWindow.
    static int GenericCreate(lua_State* state) {
        TWindowScript* self = Self(state);
        str stale;
        (void)TakeLuaReadError(stale);  // left by a read outside any build; not this build's
        TBuildScope scope(self);
        TLuaTable* table = ArgTable(self, state, 1);
        TWindowStyle style(table);
        const str typeName = style.GetString("typename", str());
        // No window exists yet, so there is nothing to take down.
        RaiseReadError(self, state, nullptr);
        auto it = self->windowTypes_.find(typeName);
        if (it == self->windowTypes_.end()) {
            // The unknown name is remembered with a null class, so later builds of it end at the
            // null check below. A later AddWindowType for that name replaces the null.
            self->windowTypes_[typeName] = nullptr;
            return 0;
        }
        if (it->second == nullptr) return 0;
        TWindow* window = CreateWindowOfClass(it->second);
        if (window == nullptr) return 0;
        // Taken now because AttachWindow may delete the window or hand it over for destruction,
        // after which the pointer must not be used.
        const unsigned id = window->GetId();
        window->SetFlag(kWindowInitPending | kWindowPostInitPending, true);
        // Restored also when Init raises a Lua error through this frame.
        struct TRestore {
            TLuaTable*& slot;
            TLuaTable* saved;
            ~TRestore() { slot = saved; }
        } restore{self->buildTable_, self->buildTable_};
        // AttachWindow reads the table from here. Builds can nest, so the previous value is put
        // back on leaving and the outer build finds its own table again.
        self->buildTable_ = table;
        const bool attached = self->AttachWindow(window);
        // Looked up by id rather than through the old pointer, since Init may run Lua that takes
        // the window down; null then means that it is gone.
        TWindow* built = attached ? TWindow::FindById(id) : nullptr;
        RaiseReadError(self, state, built);
        // The window's id lets the library take it down when its children fail.
        if (!attached || built == nullptr) return 0;
        lua_pushnumber(state, id);
        return 1;
    }
    // The window made by GenericCreate leaves the tree: building its children failed.
    static int AbandonWindow(lua_State* state) {
        // The id may be out of date; when no window answers to it, nothing happens.
        TWindow* window = TWindow::FindById(static_cast<unsigned>(lua_tonumber(state, 1)));
        if (window != nullptr) Abandon(Self(state), window);
        return 0;
    }
    static int PostCreate(lua_State* state) {
        TWindowScript* self = Self(state);
        TWindow* current = self->GetCurrentWindow();
        if (current == nullptr) return 0;
        TBuildScope scope(self);
        TWindowStyle style(ArgTable(self, state, 1));
        // Works on the window attached last, so it has to run after the children are built and
        // popped and before the window itself is popped.
        current->PostChildrenInit(style);
        // Null is passed, so the window stays in the tree here; taking it down is left to
        // _AbandonWindow, which needs the id from GenericCreate.
        RaiseReadError(self, state, nullptr);
        return 0;
    }
    static int PopWindow(lua_State* state) {
        Self(state)->PopWindow();
        return 0;
    }
    static int SetWindowName(lua_State* state) {
        if (TWindow* current = Self(state)->GetCurrentWindow()) current->SetName(ArgText(state, 1));
        return 0;
    }
    static int DoSelectLayer(lua_State* state) {
        auto* layered = WindowCast<TLayeredWindow>(Self(state)->GetCurrentWindow());
        // Any current window that is not layered is left alone.
        if (layered != nullptr) layered->SelectLayer(ArgInt(state, 1));
        return 0;
    }
    static int DoFitToChildren(lua_State* state) {
        if (TWindow* current = Self(state)->GetCurrentWindow()) current->FitToChildren();
        return 0;
    }

    // Finding and changing windows by name.
    static int GetLabel(lua_State* state) {
        // Failures come back as text instead of an error: a missing "title" gives
        // "title_is_not_found". Only the absence of a modal level gives the empty text, so a
        // caller cannot tell that case from an empty label.
        const str name = ArgText(state, 1);
        TModalWindow* top = TopModal();
        if (top == nullptr) return PushText(state, str());
        TWindow* window = FindFrom(top, name);
        if (window == nullptr) return PushText(state, name + "_is_not_found");
        if (auto* text = WindowCast<TText>(window)) return PushText(state, text->GetLabel());
        if (auto* button = WindowCast<TButton>(window)) return PushText(state, button->GetLabel());
        return PushText(state, name + "_is_not_a_TText_window_or_TButton");
    }
    static int SetLabel(lua_State* state) {
        TWindow* window = FindFrom(TopModal(), ArgText(state, 1));
        const str label = ArgText(state, 2);
        if (auto* text = WindowCast<TText>(window)) {
            text->SetLabel(label);
        } else if (auto* button = WindowCast<TButton>(window)) {
            button->SetLabel(label);
        }
        return 0;
    }
    static int SetPosition(lua_State* state) {
        TWindow* window = FindFrom(TopModal(), ArgText(state, 1));
        if (window == nullptr) return 0;
        int x = ArgInt(state, 2);
        int y = ArgInt(state, 3);
        // The alignment works on local copies, with the first flag false for x and width and true
        // for y and height. Only x and y are passed on, so the window's size is not set here.
        int width = window->GetWidth();
        int height = window->GetHeight();
        window->ApplyAlignment(x, width, false, false, false);
        window->ApplyAlignment(y, height, true, false, false);
        window->SetPosition(x, y);
        return 0;
    }
    static int SetWindowVisible(lua_State* state) {
        const bool visible = ArgBool(state, 2);
        // Searches the levels below the top modal window too, so a dialog's script can show or
        // hide something on the screen under it. A missing second argument hides the window.
        TWindow* window = FindUpTheChain(ArgText(state, 1));
        if (window == nullptr) return PushBoolean(state, false);
        window->SetFlag(kWindowVisible, visible);
        // A hidden button must not keep its rollover look.
        if (!visible && WindowCast<TButton>(window) != nullptr) (void)window->OnMouseLeave();
        // Asks for a redraw, and does so even when the flag already had this value.
        if (TWindowManager* manager = Manager()) manager->SetDirty();
        return PushBoolean(state, true);
    }
    static int GetButtonToggleState(lua_State* state) {
        // The first window of that name decides. If it is not a button the answer is false, even
        // when a lower level holds a button of the same name.
        auto* button = WindowCast<TButton>(FindUpTheChain(ArgText(state, 1)));
        return PushBoolean(state, button != nullptr && button->IsChecked());
    }
    static int SetButtonToggleState(lua_State* state) {
        const str name = ArgText(state, 1);
        const bool on = ArgBool(state, 2);
        // Does not stop at the first hit: in each level the first window of that name is set if it
        // is a button. With "mute" in both a dialog and its screen both change, while
        // GetButtonToggleState reads only the dialog's.
        for (TWindow* level = TopModal(); level != nullptr; level = level->GetParent()) {
            if (auto* button = WindowCast<TButton>(FindInLevel(level, name))) {
                button->SetChecked(on);
            }
        }
        return 0;
    }
    static int SetCommand(lua_State* state) {
        auto* button = WindowCast<TButton>(FindFrom(TopModal(), ArgText(state, 1)));
        if (button == nullptr) return 0;
        // The action takes the function from the top of the stack.
        button->SetAction(new TButton::LuaAction(state));
        return 0;
    }
    static int SetBitmap(lua_State* state) {
        auto* image = WindowCast<TImage>(FindFrom(TopModal(), ArgText(state, 1)));
        if (image == nullptr) return 0;
        image->SetTexture(TTexture::Get(ArgText(state, 2)), ArgFloat(state, 3));
        return 0;
    }
    static int ImageLoaded(lua_State* state) {
        auto* image = WindowCast<TImage>(FindFrom(TopModal(), ArgText(state, 1)));
        // False covers a missing window, a window that is no image and an image without a texture.
        return PushBoolean(state, image != nullptr && image->GetTexture() != nullptr);
    }
    static int RealSetFocus(lua_State* state) {
        // The search starts at the current window of the build, not at the top modal one, so a
        // name elsewhere in the level is not found.
        TWindow* current = Self(state)->GetCurrentWindow();
        TWindowManager* manager = Manager();
        if (current == nullptr || manager == nullptr) return 0;
        (void)manager->SetFocus(FindFrom(current, ArgText(state, 1)));
        return 0;
    }
    static int DestroyWindow(lua_State* state) {
        TWindowScript* self = Self(state);
        TWindow* window = FindFrom(self->GetCurrentWindow(), ArgText(state, 1));
        TWindowManager* manager = Manager();
        // A window without a parent, such as the root, cannot be destroyed from a script.
        if (window == nullptr || window->GetParent() == nullptr || manager == nullptr) return 0;
        // The current-parent stack must not keep a window that is about to go.
        self->ForgetSubtree(window);
        window->GetParent()->RemoveChild(window);
        manager->SafeDestroyWindow(window);
        return 0;
    }
    static int UpdateWindow(lua_State*) {
        if (TWindowManager* manager = Manager()) manager->SetDirty();
        return 0;
    }

    // Modal windows.
    static int PushModal(lua_State* state) {
        TWindowScript* self = Self(state);
        TWindowManager* manager = Manager();
        if (manager == nullptr) return PushText(state, str());
        auto* modal = new TModalWindow();
        modal->SetName(ArgText(state, 1));
        manager->PushModal(modal);
        // From here on new windows are built into this level. The entries of the level below are
        // dropped, not saved.
        self->ResetParentStack(modal);
        // The level's close message (kModalClosed) carries its identity text, so that is what
        // the waits compare with; DoPopModal accepts it as well.
        return PushText(state, modal->GetIdString());
    }
    static int DoPopModal(lua_State* state) {
        if (TWindowManager* manager = Manager()) manager->DoPopModal(ArgText(state, 1));
        return 0;
    }
    static int ClearModalChildren(lua_State* state) {
        TWindowScript* self = Self(state);
        TModalWindow* top = TopModal();
        if (top == nullptr) return 0;
        // Pending removals are carried out while the children still exist, before any of them is
        // deleted.
        top->GetTaskList().ApplyRemovals();
        const TWindow::TChildList children = top->GetChildren();
        // Only the children are forgotten. An entry for the level itself stays on the parent
        // stack, so the script can go on building into the emptied level.
        for (TWindow* child : children) self->ForgetSubtree(child);
        top->DeleteChildren();
        // The level stays open but loses its old size and place, so nothing of the former layout
        // carries over.
        top->SetSize(0, 0);
        top->SetPosition(0, 0);
        return 0;
    }
    static int GetWindowDepth(lua_State* state) {
        int depth = 0;
        // Counts the top modal window and each ancestor, the root included: a level directly below
        // the root gives 2, and no modal level gives 0.
        for (TWindow* w = TopModal(); w != nullptr; w = w->GetParent()) ++depth;
        lua_pushnumber(state, depth);
        return 1;
    }
    static int RegisterHotkey(lua_State* state) {
        const str key = ArgText(state, 1);
        TModalWindow* top = TopModal();
        // An empty key, or a call without a modal level, is ignored.
        if (key.IsNotEmpty() && top != nullptr) top->SetHotKey(key, ArgText(state, 2));
        return 0;
    }

    // Messages and waiting.
    static int HandleGetMessage(lua_State* state) {
        TWindowScript* self = Self(state);
        // lua_pushthread answers 1 on the main thread, which cannot yield; the error names the
        // cause before any wait state is touched.
        if (lua_pushthread(state) != 0) {
            lua_pop(state, 1);
            return luaL_error(state,
                              "HandleGetMessage: waiting is possible only in the script "
                              "coroutine");
        }
        lua_pop(state, 1);
        // Exactly one argument sets a wake-up: 250 asks for an interval of 250, and a negative
        // value becomes 0. Any other argument count waits without a timer and cancels one left
        // from an earlier wait.
        if (lua_gettop(state) == 1) {
            const int ms = ArgInt(state, 1);
            self->SetInterval(ms > 0 ? ms : 0, TAnimTask::kModeRelative);
        } else {
            self->StopTimer();
        }
        // Both fields are set before the yield, since QueueMessage and InjectFunction decide by
        // them whether they may resume this coroutine directly.
        self->waitState_ = TWindowScript::kWaiting;
        self->waitingState_ = state;
        lua_getglobal(state, "gYieldResult");
        // Has to be the return expression, as Lua 5.1 requires. The values passed to the next
        // resumption become the results of HandleGetMessage in the script.
        return lua_yield(state, 1);
    }
    static int CreateNamedMessage(lua_State* state) {
        PushMessage(state, new TMessage(ArgInt(state, 1), ArgText(state, 2), 0));
        return 1;
    }
    static int CreateCloseMessage(lua_State* state) {
        TWindow* current = Self(state)->GetCurrentWindow();
        // Carries the current window's name, or an empty one when the parent stack is empty.
        PushMessage(state, new TMessage(TMessage::kCloseWindow,
                                        current != nullptr ? current->GetName() : str(), 0));
        return 1;
    }
    static int PostMessage(lua_State* state) {
        Post(state, false);
        return 0;
    }
    static int PostMessageToParent(lua_State* state) {
        Post(state, true);
        return 0;
    }
    static void Post(lua_State* state, bool toParent) {
        // The wrapper takes the message from the top of the stack. It later leads PushMessageValue
        // back to this same Lua value, so fields the script stored in it survive the trip.
        lua_pushvalue(state, 1);
        auto* wrapper = new TLuaMessageWrapper(state);
        TWindowManager* manager = Manager();
        if (manager == nullptr) {
            // Nobody else has taken the wrapper yet, so it is freed here.
            delete wrapper;
            return;
        }
        if (toParent) {
            TModalWindow* top = manager->GetTopModal();
            // Addresses the message to the window below the top modal level; a plain PostMessage
            // leaves the wrapper's value as it was made.
            wrapper->value_ =
                TWindowManager::MessageValueFor(top != nullptr ? top->GetParent() : nullptr);
        }
        manager->PostMessage(wrapper);
    }

    // Text, sound, movies.
    static int TagHotKey(lua_State* state) {
        const str key = ArgText(state, 1);
        const str label = ArgText(state, 2);
        if (key.IsEmpty()) return PushText(state, label);
        // Only the key's last character counts, so "@S" and "S" act alike. With "@S" the label
        // "Close" gets underline tags around its "s": the comparison ignores ASCII case, the label
        // keeps its own, and only the first match is tagged.
        const unsigned wanted = FoldAscii(key.CharAt(key.Length() - 1));
        for (int i = 0, n = label.Length(); i < n; ++i) {
            if (FoldAscii(label.CharAt(i)) != wanted) continue;
            str tagged = label.Substr(0, i);
            tagged += "<u>";
            tagged += label.Substr(i, 1);
            tagged += "</u>";
            tagged += label.Substr(i + 1);
            return PushText(state, tagged);
        }
        return PushText(state, label);
    }
    static int StripKeyFromLabel(lua_State* state) {
        // Reads the last argument, whatever its position.
        str label = ArgText(state, lua_gettop(state));
        const int at = label.FindChar('&');
        if (at < 0) {
            PushStr(state, label);
            PushStr(state, str());
            return 2;
        }
        // For "Save &As" the mark is at 5 and the next character is A, which gives "Save As" and
        // "@A". Before a character outside ASCII the mark is still removed, but the key name stays
        // empty.
        const unsigned next = label.CharAt(at + 1);
        str keyName;
        if (next < 128) {
            keyName = "@";
            keyName += next;
        }
        // Only the first mark goes; a later one stays in the label.
        label.Erase(at, 1);
        PushStr(state, label);
        PushStr(state, keyName);
        return 2;
    }
    // A text shown as it is written, whatever it holds: for names and other text from saves.
    static int EscapeMarkupText(lua_State* state) {
        return PushText(state, EscapeMarkup(ArgText(state, 1)));
    }
    // The same on one line of printable text: for names.
    static int EscapeLineText(lua_State* state) {
        return PushText(state, EscapeLine(ArgText(state, 1)));
    }
    static int GetString(lua_State* state) {
        const str label = ArgText(state, 1);
        // A leading # marks literal text: "#Player" is shown as "Player" and is not looked up.
        if (label.CharAt(0) == '#') return PushText(state, label.Substr(1));
        TPlatform* platform = TPlatform::Get();
        TStringTable* table = platform != nullptr ? platform->GetStringTable() : nullptr;
        // Without a string table the label itself is shown, so a script still gets a text.
        if (table == nullptr) return PushText(state, label);
        return PushText(
            state, table->GetString(label, ArgText(state, 2), ArgText(state, 3), ArgText(state, 4),
                                    ArgText(state, 5), ArgText(state, 6)));
    }
    static int PlaySound(lua_State* state) {
        if (TSoundHandle sound = TSound::Get(ArgText(state, 1), false)) {
            (void)sound->Play(false, 0.0f);
        }
        return 0;
    }
    static int FillRect(lua_State* state) {
        // Checked first because lua_rawgeti needs a table at both indexes.
        if (!lua_istable(state, 1) || !lua_istable(state, 2)) {
            return luaL_error(state, "FillRect: rectangle and colour must be tables");
        }
        int edges[4];
        float colour[4];
        for (int i = 0; i < 4; ++i) {
            // Lua arrays start at 1, so i = 0 reads the first element of each table. Both values
            // are popped in each round, which keeps the stack level through the loop.
            lua_rawgeti(state, 1, i + 1);
            edges[i] = LuaToInt(nullptr, state, -1);
            lua_rawgeti(state, 2, i + 1);
            colour[i] = static_cast<float>(lua_tonumber(state, -1));
            lua_pop(state, 2);
        }
        TRenderer* renderer = TRenderer::Existing();
        TWindowManager* manager = Manager();
        if (renderer == nullptr || manager == nullptr || manager->GetRootWindow() == nullptr) {
            return 0;
        }
        TRect rect(edges[0], edges[1], edges[2], edges[3]);
        // Limited to the root window's screen area before it becomes the clip, so a script cannot
        // draw outside it. The push and the pop must stay paired.
        rect.Intersect(rect, manager->GetRootWindow()->GetScreenRect());
        renderer->PushClipRect(rect);
        renderer->FillRect(rect, TColorF(colour[0], colour[1], colour[2], colour[3]));
        renderer->PopClipRect();
        return 0;
    }
    static int StartMovie(lua_State* state) {
        return PushBoolean(state, Self(state)->StartMovie(ArgText(state, 1), ArgBool(state, 2),
                                                          ArgBool(state, 3)));
    }
    static int IsMoviePlaying(lua_State* state) {
        TScriptMovieHost* host = Self(state)->movieHost_.get();
        return PushBoolean(state, host != nullptr && host->IsPlaying());
    }
    static int IsMovieReady(lua_State* state) {
        TScriptMovieHost* host = Self(state)->movieHost_.get();
        return PushBoolean(state, host != nullptr && host->IsAvailable());
    }
    static int StopMovie(lua_State* state) {
        Self(state)->StopMovie();
        return 0;
    }
    static int GetMovieVariable(lua_State* state) {
        TScriptMovieHost* host = Self(state)->movieHost_.get();
        const str name = ArgText(state, 1);
        const str fallback = ArgText(state, 2);
        // The fallback is also the answer when a host exists but its movie is no longer playing,
        // so the script need not check first.
        if (host == nullptr || !host->IsPlaying()) return PushText(state, fallback);
        return PushText(state, host->GetVariable(name, fallback));
    }
    static int SetMovieVariable(lua_State* state) {
        TScriptMovieHost* host = Self(state)->movieHost_.get();
        // The script learns through false that the value went nowhere; true says only that the
        // host was given it.
        if (host == nullptr || !host->IsPlaying()) return PushBoolean(state, false);
        host->SetVariable(ArgText(state, 1), ArgText(state, 2));
        return PushBoolean(state, true);
    }

    // The compiled chunk of a script file read through the engine's file layer (case-insensitive
    // names, packs), or nil and the reason. Behind the library's ReadFile.
    static int LoadScriptFile(lua_State* state) {
        const str path = ArgText(state, 1);
        str error;
        // A missing file skips the load and leaves the error empty, which selects the "cannot
        // open" text below. An error from the loader itself is passed on unchanged, without the
        // path added.
        TScriptCodeHandle code =
            FileExists(path) ? TScript::LoadScript(path, &error) : TScriptCodeHandle();
        if (!code) {
            lua_pushnil(state);
            PushStr(state, error.IsNotEmpty() ? error : str("cannot open ") + path);
            return 2;
        }
        if (luaL_loadbuffer(state, code->GetBytes(), static_cast<size_t>(code->GetLength()),
                            path.c_str()) != 0) {
            lua_pushnil(state);
            // Lua has left its message on the stack; nil goes below it, so the script gets nil
            // first and the reason second, as in the case above.
            lua_insert(state, -2);
            return 2;
        }
        // The compiled chunk is on the top of the stack and is returned without being run.
        return 1;
    }

    // Changes only A to Z, so 'S' (83) becomes 's' (115); other codes, accented letters among
    // them, compare as they are.
    static unsigned FoldAscii(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
};

void TWindowScriptFunctions::Register(TWindowScript* script) {
    struct TEntry {
        const char* name;
        lua_CFunction function;
    };
    // The Lua name is not always the C++ one: GetString is _GetString to scripts, and
    // EscapeMarkupText is EscapeMarkup. A new function needs an entry here to be reachable from
    // Lua.
    static const TEntry kFunctions[] = {
        {"RandRange", RandRange},
        {"RandFloat", RandFloat},
        {"GetTimer", GetTimer},
        {"GetConfig", GetConfig},
        {"IsEnabled", IsEnabled},
        {"StringToClipboard", StringToClipboard},
        {"LoaderReset", LoaderReset},
        {"_Load", Load},
        {"_Unload", Unload},
        {"GenericCreate", GenericCreate},
        {"PostCreate", PostCreate},
        {"PopWindow", PopWindow},
        {"SetWindowName", SetWindowName},
        {"DoSelectLayer", DoSelectLayer},
        {"DoFitToChildren", DoFitToChildren},
        {"GetLabel", GetLabel},
        {"SetLabel", SetLabel},
        {"SetPosition", SetPosition},
        {"SetWindowVisible", SetWindowVisible},
        {"GetButtonToggleState", GetButtonToggleState},
        {"SetButtonToggleState", SetButtonToggleState},
        {"SetCommand", SetCommand},
        {"_SetBitmap", SetBitmap},
        {"ImageLoaded", ImageLoaded},
        {"RealSetFocus", RealSetFocus},
        {"DestroyWindow", DestroyWindow},
        {"UpdateWindow", UpdateWindow},
        {"_AbandonWindow", AbandonWindow},
        {"PushModal", PushModal},
        {"DoPopModal", DoPopModal},
        {"ClearModalChildren", ClearModalChildren},
        {"GetWindowDepth", GetWindowDepth},
        {"_RegisterHotkey", RegisterHotkey},
        {"HandleGetMessage", HandleGetMessage},
        {"CreateNamedMessage", CreateNamedMessage},
        {"CreateCloseMessage", CreateCloseMessage},
        {"PostMessage", PostMessage},
        {"PostMessageToParent", PostMessageToParent},
        {"TagHotKey", TagHotKey},
        {"StripKeyFromLabel", StripKeyFromLabel},
        {"_GetString", GetString},
        {"EscapeMarkup", EscapeMarkupText},
        {"EscapeLine", EscapeLineText},
        {"PlaySound", PlaySound},
        {"FillRect", FillRect},
        {"_StartMovie", StartMovie},
        {"_IsMoviePlaying", IsMoviePlaying},
        {"IsMovieReady", IsMovieReady},
        {"StopMovie", StopMovie},
        {"_GetMovieVariable", GetMovieVariable},
        {"_SetMovieVariable", SetMovieVariable},
        {"_LoadScriptFile", LoadScriptFile},
    };
    lua_State* state = script->GetState();
    for (const TEntry& entry : kFunctions) {
        // Binds the script to each closure, which is what Self reads back. The script must
        // therefore outlive every call from this state.
        PushBoundFunction(state, entry.function, script);
        lua_setglobal(state, entry.name);
    }
}

void TWindowScript::RegisterFunctions() {
    TWindowScriptFunctions::Register(this);
}

}  // namespace VR50
