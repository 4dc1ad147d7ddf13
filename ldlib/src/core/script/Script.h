#pragma once

// The engine's owner of a Lua state: opens it with its libraries and support functions, runs
// script files and texts with uniform error reporting into the debug log, and runs a script
// function that returns a function as a coroutine task, resumed once per tick.

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/anim/AnimTask.h"
#include "core/assets/Asset.h"
#include "core/base/str.h"

namespace VR50 {

class TLuaObjectWrapper;
class TLuaTable;
class TLuaThread;

// A script file's compiled chunk (Lua binary chunk with its line information), so that each
// file is compiled once per run. An asset, loaded from construction on: the asset manager finds
// it by the script's name.
class TScriptCode : public TAsset {
public:
    TScriptCode(const char* bytes, int length);
    ~TScriptCode() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    static TClassId ClassId();
    // The chunk is made whole by the constructor: a load has nothing more to do.
    [[nodiscard]] bool LoadData() override;

    // The chunk's bytes; they contain NUL, so use GetLength.
    const char* GetBytes() const { return code_.data(); }
    int GetLength() const { return length_; }

private:
    // Binary chunks hold NUL bytes, which the engine text type ends at; a byte string keeps them.
    std::string code_;
    int length_;
};

using TScriptCodeHandle = std::shared_ptr<TScriptCode>;

// Where compiled chunks are kept between loads, keyed by the script's path. The default store
// keeps every chunk for the rest of the run; an asset registry can install itself instead.
// Find and Add may be called from any thread.
class TScriptCodeStore {
public:
    virtual ~TScriptCodeStore() = default;
    virtual TScriptCodeHandle Find(const str& path) = 0;
    virtual void Add(const str& path, const TScriptCodeHandle& code) = 0;
};

// Installs a store (not owned; it must outlive its use); null restores the default store.
void SetScriptCodeStore(TScriptCodeStore* store);
// Empties the default store.
void ClearScriptCodeCache();

class TScript : public TAnimTask {
public:
    // With null, opens a new state and stores this script in its global _SCRIPT. The state is
    // closed by the destructor unless this is a TLuaThread.
    explicit TScript(lua_State* state = nullptr);
    ~TScript() override;

    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    // Resumes the coroutine once; stops the timer when it has finished or failed. Always true.
    bool Step() override;
    // Receives a function on the top of the current state's stack that is to run as a command.
    // The base pops it and answers false (not taken).
    virtual bool InjectFunction();
    // Resumes the innermost coroutine with n arguments; answers the Lua status (0 finished,
    // LUA_YIELD waiting, otherwise an error, whose value is popped).
    virtual int Resume(int numArgs);
    virtual bool IsThread() const { return false; }

    // The innermost child's state, or the own state without a child. Stack operations use it.
    lua_State* GetState() const;
    // The script's own state.
    lua_State* GetOwnState() const { return state_; }

    // Loads and runs a script file (engine path). A missing file answers false without a
    // message; compile and run errors are logged.
    [[nodiscard]] bool RunScript(const str& path);
    // The compiled chunk of a file, compiled at most once per run. Empty on failure, with the
    // error text in *error when error is given.
    static TScriptCodeHandle LoadScript(const str& path, str* error, bool immediate = false);
    // Calls the function under its arguments in protected mode with _ALERT as the error handler.
    // A single function result becomes this script's coroutine. Answers the Lua status.
    int RunFunction(int numArgs, int numResults);
    // Compiles and runs a text (length -1: the whole C string). Answers the Lua status.
    int DoLuaString(const char* text, int length = -1, int numResults = 0);

    // Globals; each leaves the stack as it found it.
    str GetGlobalString(const char* name) const;
    double GetGlobalNumber(const char* name) const;
    // A new wrapper owned by the caller, or null when the global is not a table.
    TLuaTable* GetGlobalTable(const char* name) const;
    void SetGlobalString(const char* name, const str& value);
    void SetGlobalNumber(const char* name, double value);

    str PopString();
    double PopNumber();
    // Entries 1 to 4 of the table on the top (missing ones read 0, all four when the value is
    // no table), then pops the value.
    void PopFloat4(float out[4]);

    // The current state is a yielded coroutine.
    bool IsSuspended() const;
    void SetPackagePath(const str& path);
    const str& GetPackagePath() const { return packagePath_; }
    // A new coroutine of this script's own state, owned by the caller. cStackSize -1 asks for a
    // plain thread, in which the compiler is switched off.
    TLuaThread* NewThread(int cStackSize);

    // Queues an object for deletion at the next resume (or run) of this script.
    template <class T>
    void AddPendingDelete(T* object) {
        static_assert(std::has_virtual_destructor<T>::value, "deleted through its base");
        pending_.push_back([object] { delete object; });
    }
    // Deletes the objects queued with the script stored in _SCRIPT of the current state.
    void DeletePendingObjects();

    // The script stored in _SCRIPT of a state, or null.
    static TScript* FromState(lua_State* state);
    // True from construction until the destructor starts.
    std::shared_ptr<const bool> GetAliveFlag() const { return alive_; }
    int GetCreatingThread() const { return creatingThread_; }

    // Engine output behind DebugOut; does nothing until replaced (the console replaces it).
    static void DebugOutput(str text);

protected:
    // For TLuaThread: works on a coroutine of another state and never closes it.
    TScript(lua_State* state, bool ownsState);

    lua_State* state_;
    TScript* child_ = nullptr;

private:
    void Construct(bool opened);
    void InstallSupport();
    void RunPendingDeletes();

    bool ownsState_;
    int creatingThread_ = 0;
    std::vector<std::function<void()>> pending_;
    str packagePath_;
    bool packagePathSet_ = false;
    std::shared_ptr<bool> alive_;
};

// A script running one coroutine of another script's state. The Lua thread object is kept alive
// in the registry while this object exists.
class TLuaThread : public TScript {
public:
    // Makes the coroutine on the parent's state; cStackSize -1 makes a plain thread.
    TLuaThread(lua_State* parent, int cStackSize);
    ~TLuaThread() override;

    bool IsThread() const override { return true; }

private:
    std::unique_ptr<TLuaObjectWrapper> threadRef_;
};

// Switches the just-in-time compiler off for the whole Lua state.
void DisableLuaJit(lua_State* state);
// The setting "nojit", read once and then remembered.
bool IsJitDisabled();

}  // namespace VR50
