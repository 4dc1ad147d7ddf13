/*
 * Sets up the Lua state that screen scripts run in and carries values between the engine and the
 * script coroutine. A window type becomes a Lua constructor plus a class entry; GenericCreate
 * later looks the entry up, and AttachWindow puts the new window under the last entry of the
 * parent stack and then makes it the last entry itself. Messages and commands resume the coroutine
 * only while the wait state is kWaiting; otherwise they go to the Lua queues. The asset loaders
 * and the single movie host are kept here as well.
 */
#include "platform/window/WindowScript.h"

#include <cstring>
#include <utility>

#include "core/base/Log.h"
#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/controls/Slider.h"
#include "platform/controls/Text.h"
#include "platform/controls/TextEdit.h"
#include "platform/online/FlashHost.h"
#include "platform/online/XSellWindow.h"
#include "platform/texture/ScriptedAssetLoader.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// Movies play through the Flash host unless something else is installed.
TWindowScript::TMovieHostFactory& MovieHostFactory() {
    // Handed out by reference, so SetMovieHostFactory replaces the one factory that StartMovie
    // reads, for the whole process.
    static TWindowScript::TMovieHostFactory factory = &MakeFlashMovieHost;
    return factory;
}

// The Lua constructor of a window type. The type name arrives as the chunk's argument, a value:
// names never become Lua source.
constexpr const char* kTypeConstructorSource =
    "local typeName = ...\n"
    "return function(t)\n"
    "    Creating(typeName, t)\n"
    "    t.typename = typeName\n"
    "    return function() DoWindow(t) end\n"
    "end\n";

}  // namespace

TWindowScript::TWindowScript(lua_State* state) : TScript(state) {
    // The functions, type constructors and message metatable are in place before the library's
    // chunk runs, so the chunk can already use them.
    RegisterFunctions();
    AddWindowType("Slider", TSlider::ClassId());
    AddWindowType("Bitmap", TImage::ClassId());
    AddWindowType("Button", TButton::ClassId());
    AddWindowType("Text", TText::ClassId());
    AddWindowType("TextEdit", TTextEdit::ClassId());
    AddWindowType("Window", TWindow::ClassId());
    AddWindowType("XSellWindow", TXSellWindow::ClassId());
    RegisterMessageMetatable(state_);
    RunLibrary();
}

TWindowScript::~TWindowScript() {
    StopMovie();
    // The tables are released and the full collection runs while the state is still open and the
    // loaders still exist, so finalizers find both. loaders_ only borrows from loaderMap_ and is
    // not read between the two clears.
    heldTables_.clear();
    lua_gc(GetState(), LUA_GCCOLLECT, 0);
    loaderMap_.clear();
    windowTypes_.clear();
    loaders_.clear();
    parents_.clear();
}

void TWindowScript::RunLibrary() {
    lua_State* state = GetState();
    const int top = lua_gettop(state);
    const char* source = GetLibrarySource();
    if (luaL_loadbuffer(state, source, std::strlen(source), "gScreenInit") == 0) {
        (void)lua_pcall(state, 0, 0, 0);
    }
    // Also drops the error message that a failed load or call leaves on the stack.
    lua_settop(state, top);
}

// ---- Window types --------------------------------------------------------------------------

void TWindowScript::AddWindowType(const str& name, TWindowClassId factory) {
    // The chunk runs once, with the name as its argument, and returns the constructor that becomes
    // the global. Button(t), for example, calls Creating, sets t.typename to "Button" and returns
    // a function; DoWindow(t) runs only when that function is called.
    lua_State* state = GetState();
    const int top = lua_gettop(state);
    if (luaL_loadbuffer(state, kTypeConstructorSource, std::strlen(kTypeConstructorSource),
                        "AddWindowType") == 0) {
        PushStr(state, name);
        if (lua_pcall(state, 1, 1, 0) == 0 && lua_isfunction(state, -1)) {
            lua_setfield(state, LUA_GLOBALSINDEX, name.c_str());
        }
    }
    lua_settop(state, top);
    windowTypes_[name] = factory;
}

TWindowClassId TWindowScript::FindWindowType(const str& name) const {
    auto it = windowTypes_.find(name);
    return it == windowTypes_.end() ? nullptr : it->second;
}

// ---- Current-parent stack ------------------------------------------------------------------

void TWindowScript::PushWindow(TWindow* window) {
    parents_.push_back(window);
}

void TWindowScript::PopWindow() {
    // The bottom entry stays, so one pop too many still leaves a window to build into.
    if (parents_.size() > 1) parents_.pop_back();
}

void TWindowScript::ResetParentStack(TWindow* window) {
    parents_.clear();
    parents_.push_back(window);
}

TWindow* TWindowScript::GetCurrentWindow() const {
    return parents_.empty() ? nullptr : parents_.back();
}

// Follows the parent links of each entry, so the entries must still be alive. With the stack M, A,
// B, where B lies in A and A in M, forgetting A leaves M alone.
void TWindowScript::ForgetSubtree(const TWindow* root) {
    if (root == nullptr) return;
    for (auto it = parents_.begin(); it != parents_.end();) {
        bool inside = false;
        for (const TWindow* w = *it; w != nullptr; w = w->GetParent()) {
            if (w == root) {
                inside = true;
                break;
            }
        }
        it = inside ? parents_.erase(it) : it + 1;
    }
}

void TWindowScript::ForgetWindow(const TWindow* window) {
    for (auto it = parents_.begin(); it != parents_.end();) {
        it = *it == window ? parents_.erase(it) : it + 1;
    }
}

// ---- Building windows ----------------------------------------------------------------------

bool TWindowScript::AttachWindow(TWindow* window) {
    return AttachWindow(window, buildTable_, true);
}

bool TWindowScript::AttachWindow(TWindow* window, TLuaTable* table, bool placeholderAllowed) {
    TWindow* parent = GetCurrentWindow();
    if (window == nullptr) return false;
    if (parent == nullptr || table == nullptr) {
        // Nothing to build into: the window would belong to no one.
        delete window;
        return false;
    }
    if (!parent->AddChild(window, true)) {
        // The parent has already queued the refused window for destruction; a plain window
        // takes its place, built from the same table. A parent that refuses the plain window
        // too gets nothing, rather than an endless row of stand-ins.
        if (!placeholderAllowed) return false;
        // The nested call passes false, so the replacement is tried once at most. When it succeeds
        // the plain window is the current one, yet the caller still gets false because its own
        // window was refused.
        TWindow* placeholder = TWindow::Create();
        placeholder->SetFlag(kWindowInitPending | kWindowPostInitPending, true);
        (void)AttachWindow(placeholder, table, false);
        return false;
    }
    TWindowStyle style(table);
    // Init runs before the push, so during it the current window is still the parent. The size
    // globals are read afterwards and describe the window attached last.
    window->Init(style);
    PushWindow(window);
    lua_State* state = GetState();
    lua_pushnumber(state, window->GetWidth());
    lua_setglobal(state, "gDialogWidth");
    lua_pushnumber(state, window->GetHeight());
    lua_setglobal(state, "gDialogHeight");
    return true;
}

// ---- Messages, commands and the coroutine --------------------------------------------------

void TWindowScript::PushMessageValue(lua_State* state, TMessage* message) {
    if (message == nullptr) message = new TMessage(TMessage::kCommandOnly, str(), 0);
    if (message->IsKindOf(TLuaMessageWrapper::ClassId())) {
        // A message made in Lua comes back as the very userdata that was posted.
        auto* wrapper = static_cast<TLuaMessageWrapper*>(message);
        // The userdata is on the stack before the wrapper goes, since only the Lua value is needed
        // from here on.
        wrapper->luaMessage_.PushTo(state);
        delete wrapper;
        return;
    }
    PushMessage(state, message);
}

void TWindowScript::AppendToQueue(lua_State* state, const char* queue) {
    lua_getglobal(state, queue);
    if (lua_istable(state, -1)) {
        // The queue slips below the value, which then goes to the slot after the last: with two
        // entries it becomes the third. Without a table of that name the value is dropped.
        lua_insert(state, -2);
        lua_rawseti(state, -2, static_cast<int>(lua_objlen(state, -2)) + 1);
        lua_pop(state, 1);
    } else {
        lua_pop(state, 2);
    }
}

bool TWindowScript::QueueMessage(TMessage* message, TLuaObjectWrapper* command) {
    lua_State* state = GetState();
    // The resumed HandleGetMessage returns the message first and the command second. Here a null
    // message becomes a kCommandOnly one, while the queue path below simply leaves it out.
    if (IsSuspended() && waitState_ == kWaiting) {
        PushMessageValue(state, message);
        int count = 1;
        if (command != nullptr) {
            command->PushTo(state);
            count = 2;
        }
        if (Resume(count) != LUA_YIELD) waitState_ = kFinished;
        return true;
    }
    if (message != nullptr) {
        PushMessageValue(state, message);
        AppendToQueue(state, "gMessageQueue");
    }
    if (command != nullptr) {
        command->PushTo(state);
        AppendToQueue(state, "gCommandQueue");
    }
    return true;
}

bool TWindowScript::InjectFunction() {
    lua_State* state = GetState();
    // A running coroutine is not suspended, so a call from inside it never resumes it.
    if (waitState_ == kWaiting && state == waitingState_ && lua_status(state) == LUA_YIELD) {
        // Nil takes the message's place below the function, which keeps the command the second
        // result of HandleGetMessage.
        lua_pushnil(state);
        lua_insert(state, -2);
        return Resume(2) == LUA_YIELD;
    }
    AppendToQueue(state, "gCommandQueue");
    return true;
}

int TWindowScript::Resume(int numArgs) {
    if (buildDepth_ == 0) heldTables_.clear();
    // HandleGetMessage raises this to kWaiting during the resumption. After a yield from elsewhere
    // it stays kRunning, so messages that arrive while a deferred command runs are queued.
    if (waitState_ != kFinished) waitState_ = kRunning;
    const int result = TScript::Resume(numArgs);
    waitingState_ = GetState();
    if (result != LUA_YIELD) return result;

    lua_State* main = state_;
    lua_getglobal(main, "gDeferredCommand");
    if (!lua_isfunction(main, -1)) {
        lua_pop(main, 1);
        return LUA_YIELD;
    }
    // Cleared before the call, so the command runs once and may leave a new one behind.
    lua_pushnil(main);
    lua_setglobal(main, "gDeferredCommand");
    // The function sits at base; the handler is inserted below it, and after the call only the one
    // result remains there to be moved to the coroutine. The recursion then picks up the next
    // deferred command.
    const int base = lua_gettop(main);
    lua_getglobal(main, "_ALERT");
    lua_insert(main, base);
    // On failure the handler's value (nil from _ALERT) stands in for the result.
    (void)lua_pcall(main, 0, 1, base);
    lua_remove(main, base);
    lua_xmove(main, GetState(), 1);
    return Resume(1);
}

// ---- Loaders -------------------------------------------------------------------------------

float TWindowScript::GetLoadProgress() {
    // Without loaders there is nothing to divide by. Two loaders answering 0.5 and 1 give 0.75.
    if (loaders_.empty()) return 1.0f;
    double sum = 0.0;
    for (TAssetLoader* loader : loaders_) sum += loader->LoadNext();
    return static_cast<float>(sum / static_cast<double>(loaders_.size()));
}

// ---- Movies --------------------------------------------------------------------------------

void TWindowScript::SetMovieHostFactory(TMovieHostFactory factory) {
    MovieHostFactory() = std::move(factory);
}

void TWindowScript::StopMovie() {
    if (!movieHost_) return;
    movieHost_->Stop();
    movieHost_.reset();
}

bool TWindowScript::StartMovie(const str& movie, bool translate, bool allowInput) {
    // An empty name is refused before the stop, so a movie already playing goes on; any later
    // failure leaves no movie at all.
    if (movie.IsEmpty()) return false;
    // An earlier movie is stopped rather than left playing without a host.
    StopMovie();
    if (MovieHostFactory()) movieHost_ = MovieHostFactory()(movie);
    if (!movieHost_) return false;
    if (!movieHost_->Start(translate, allowInput)) {
        movieHost_.reset();
        return false;
    }
    return true;
}

void TWindowScript::StopCurrentMovie() {
    // Counted even when no movie is there to stop.
    ++stopRequests_;
    if (!movieHost_) return;
    lua_State* state = GetState();
    const int top = lua_gettop(state);
    StopMovie();
    lua_settop(state, top);
}

bool TWindowScript::SetTranslateLabels(bool on) {
    const bool previous = translateLabels_;
    translateLabels_ = on;
    return previous;
}

}  // namespace VR50
