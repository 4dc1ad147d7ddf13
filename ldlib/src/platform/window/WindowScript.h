// The window system's Lua state. Screen and dialog scripts run in it: they build windows from Lua
// tables through the window types it keeps, and wait for messages inside one coroutine. Messages
// and button commands from the engine either resume that coroutine at once (when it waits in
// HandleGetMessage) or are appended to the Lua queues gMessageQueue and gCommandQueue, which the
// library's WaitForMessage takes from. Functions the coroutine must not run itself are deferred
// through gDeferredCommand and run on the main state between resumptions.
//
// One per process, owned by the window manager and run as a task of the platform's task list.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "core/script/LuaTable.h"
#include "core/script/Script.h"
#include "platform/window/Window.h"

namespace VR50 {

class TAssetLoader;
class TLuaObjectWrapper;
class TMessage;

// A movie shown over the game window for the script's movie functions. The Flash host plugs in
// through TWindowScript::SetMovieHostFactory; without a factory no movie can start.
class TScriptMovieHost {
public:
    virtual ~TScriptMovieHost() = default;
    // False when the movie cannot be started.
    [[nodiscard]] virtual bool Start(bool translate, bool allowInput) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsAvailable() const = 0;
    // The movie's variable, or the default when the movie does not define it.
    virtual str GetVariable(const str& name, const str& defaultValue) = 0;
    virtual void SetVariable(const str& name, const str& value) = 0;
};

class TWindowScript : public TScript {
public:
    // Wait states of the script coroutine.
    enum TWaitState : int {
        kFinished = 0,  // the coroutine ended; kept until the next HandleGetMessage
        kIdle = 1,      // nothing resumed yet
        kRunning = 2,   // resumed and not waiting since
        kWaiting = 3,   // waiting in HandleGetMessage for a message, a command or its wake-up
    };

    using TMovieHostFactory = std::function<std::unique_ptr<TScriptMovieHost>(const str& movie)>;

    // Null opens a new state. Registers the script functions and window types, then runs the
    // built-in window library (a library that fails to load or run is not reported).
    explicit TWindowScript(lua_State* state = nullptr);
    // Stops a playing movie, deletes the asset loaders, then closes the state.
    ~TWindowScript() override;

    // The function on the top of the current state's stack (always consumed) runs as a command:
    // at once when the coroutine waits in HandleGetMessage and this call does not come from
    // inside it, else it is appended to gCommandQueue. False only when it ran at once and the
    // coroutine then ended or failed.
    bool InjectFunction() override;
    // Resumes the coroutine with numArgs values from the current state's stack, then runs the
    // deferred commands the coroutine leaves in gDeferredCommand, resuming it with each result.
    // 1 suspended, 0 finished, anything else a Lua error code.
    int Resume(int numArgs) override;

    // Hands a message (owned from now on; may be null) and a command (the caller's; only its Lua
    // function is used; may be null) to the script: to the waiting coroutine at once, else to
    // the queues. Always true.
    bool QueueMessage(TMessage* message, TLuaObjectWrapper* command);

    // Registers a window class under a type name and defines its Lua constructor of that name.
    // A second registration replaces the first.
    void AddWindowType(const str& name, TWindowClassId factory);
    // Null when the name is unknown or has no factory.
    TWindowClassId FindWindowType(const str& name) const;

    // The current-parent stack: its last entry is the window new windows are built into.
    void PushWindow(TWindow* window);
    // Removes the last entry unless it is the only one.
    void PopWindow();
    // Empties the stack and pushes `window` (which may be null).
    void ResetParentStack(TWindow* window);
    // The last entry of the current-parent stack; null when the stack is empty.
    TWindow* GetCurrentWindow() const;
    int GetParentStackSize() const { return static_cast<int>(parents_.size()); }
    // Drops every stack entry that is `root` or lies below it; for a subtree leaving the tree.
    void ForgetSubtree(const TWindow* root);
    // Drops the stack entries that are this window (being deleted); no other entry is read.
    void ForgetWindow(const TWindow* window);

    // Attaches a window made from the table being built (GenericCreate) to the current window,
    // initialises it and makes it the current window. A parent that refuses it gets a plain
    // window in its place, and the answer is false. Without a current window or a table being
    // built the window is deleted (it would belong to no one) and the answer is false.
    bool AttachWindow(TWindow* window);

    // Calls LoadNext on every loader of the loader list and answers their average; 1 without
    // loaders.
    float GetLoadProgress();
    int GetLoaderCount() const { return static_cast<int>(loaders_.size()); }
    int GetLoaderMapSize() const { return static_cast<int>(loaderMap_.size()); }

    // Stops and deletes the movie, if any (the application window got a close request).
    void StopCurrentMovie();
    // Installs how movies are made (empty: none can start).
    static void SetMovieHostFactory(TMovieHostFactory factory);
    bool HasMovieHost() const { return movieHost_ != nullptr; }

    // Text windows translate their labels only while this is raised; answers the old value.
    bool SetTranslateLabels(bool on);
    bool GetTranslateLabels() const { return translateLabels_; }

    int GetWaitState() const { return waitState_; }
    // Close requests seen by StopCurrentMovie.
    int GetStoppedMovies() const { return stopRequests_; }

    // The built-in window library's Lua text.
    static const char* GetLibrarySource();

private:
    friend class TWindowScriptFunctions;

    void RegisterFunctions();
    void RunLibrary();
    // Pushes the Lua value of a message (ownership goes to Lua); a null message becomes a new
    // kCommandOnly message with an empty name.
    void PushMessageValue(lua_State* state, TMessage* message);
    // Appends the value on the top of the state's stack to the global array `queue` (popped).
    static void AppendToQueue(lua_State* state, const char* queue);
    bool AttachWindow(TWindow* window, TLuaTable* table, bool placeholderAllowed);
    void StopMovie();
    // Makes and starts a movie host in place of the current one; false when none starts.
    bool StartMovie(const str& movie, bool translate, bool allowInput);

    std::vector<TWindow*> parents_;
    std::vector<TAssetLoader*> loaders_;
    std::map<str, std::unique_ptr<TAssetLoader>> loaderMap_;
    std::map<str, TWindowClassId> windowTypes_;
    int waitState_ = kIdle;
    // Where the coroutine last stopped: its state; a direct resume is allowed only while it is
    // still suspended there and the caller is not that coroutine itself.
    lua_State* waitingState_ = nullptr;
    std::unique_ptr<TScriptMovieHost> movieHost_;
    bool translateLabels_ = false;
    int stopRequests_ = 0;
    TLuaTable* buildTable_ = nullptr;  // the table GenericCreate is building, borrowed
    // Table arguments of the window builds; released when no build is in progress.
    std::vector<std::unique_ptr<TLuaTable>> heldTables_;
    int buildDepth_ = 0;
};

}  // namespace VR50
