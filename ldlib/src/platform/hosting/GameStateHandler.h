// The table of operations every game-state handler implements, the engine's own handlers and
// plug-in modules alike. A module built against this header with the same compiler has the same
// table: the order of the virtual operations below is its binary interface and never changes.
// Keys, values and answers are NUL-terminated UTF-8 texts; an answer of GetState stays valid
// until the next call into the same handler. Includes nothing, so modules need nothing else.
#pragma once

class TGameStateHandler {
public:
    TGameStateHandler() = default;
    TGameStateHandler(const TGameStateHandler&) = delete;
    TGameStateHandler& operator=(const TGameStateHandler&) = delete;
    virtual ~TGameStateHandler() = default;

    // True when the handler takes the pair: no later handler sees it.
    virtual bool SetState(const char* key, const char* value) = 0;
    // The answer for key, given the answer of the handlers before this one.
    virtual const char* GetState(const char* key, const char* current) {
        (void)key;
        return current;
    }
    virtual bool QueryRestartMode() { return false; }
    virtual bool QueryJumpToMenu() { return false; }
    virtual bool QueryMuteGame() { return false; }
    virtual bool QueryPauseGame() { return false; }
    // Called once at shutdown, just before the handler is deleted.
    virtual void Flush() { flushed_ = true; }

    bool IsFlushed() const { return flushed_; }

private:
    bool flushed_ = false;
};
