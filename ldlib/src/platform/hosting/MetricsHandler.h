// The metrics recorder as a game-state handler. The game describes the records it wants in a
// small definition language of keys, then keeps setting its ordinary keys:
//   "begin-status" name ... "end-*"    a status block, written when its end arrives
//   "begin-session" name ... "end-*"   a session block, written at shutdown (Flush)
//   "begin-elapsed(M)" name ... "end-*" written once the play time of all runs reaches M minutes
// with "add-state" key, "add-timer" name and "add-value" text entries inside a block. While a
// block is open every key is consumed (hidden from later handlers). Every other key is recorded
// as the key's last value and as a timer (see TMetricsLog). Inactive until "userdatadir" or
// "outputfile" arrives. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "platform/hosting/GameStateHandler.h"
#include "platform/hosting/MetricsLog.h"

namespace VR50 {

class TGameStateValue {
public:
    virtual ~TGameStateValue() = default;
    virtual str GetValue(const TMetricsLog& log) const = 0;
};

// "add-value": the text itself.
class TConstValue : public TGameStateValue {
public:
    explicit TConstValue(const str& text) : text_(text) {}
    str GetValue(const TMetricsLog& log) const override;

private:
    str text_;
};

// "add-state": the last value recorded for a key, empty when none.
class TStatusValue : public TGameStateValue {
public:
    explicit TStatusValue(const str& key) : key_(key) {}
    str GetValue(const TMetricsLog& log) const override;

private:
    str key_;
};

// "add-timer": a timer's whole seconds, 0 for an unknown timer.
class TElapsedTimeValue : public TGameStateValue {
public:
    explicit TElapsedTimeValue(const str& name) : name_(name) {}
    str GetValue(const TMetricsLog& log) const override;

private:
    str name_;
};

class TStatusBlock {
public:
    TStatusBlock() = default;
    virtual ~TStatusBlock() = default;
    void SetName(const str& name) { name_ = name; }
    const str& GetName() const { return name_; }
    void AddValue(std::shared_ptr<TGameStateValue> value) { values_.push_back(std::move(value)); }
    // One text per value, in order.
    std::vector<str> Evaluate(const TMetricsLog& log) const;

private:
    str name_;
    std::vector<std::shared_ptr<TGameStateValue>> values_;
};

class TMetricsGameStateHandler : public TGameStateHandler {
public:
    TMetricsGameStateHandler();
    // Saves the play time. Derived classes run CheckTimers in their own destructor: past it,
    // WriteRecord can no longer reach them.
    ~TMetricsGameStateHandler() override;

    bool SetState(const char* key, const char* value) override;
    const char* GetState(const char* key, const char* current) override;
    bool QueryRestartMode() override;
    bool QueryJumpToMenu() override;
    bool QueryMuteGame() override;
    bool QueryPauseGame() override;
    // Writes every session block, in name order.
    void Flush() override;
    virtual void WriteRecord(const TStatusBlock& block, TMetricsLog& log) = 0;

    // Writes the elapsed blocks that are due (never the one being defined).
    void CheckTimers();

    TMetricsLog& GetLog() { return log_; }
    bool IsActive() const { return active_; }

private:
    enum TParserState {
        kTopLevel = 0,
        kInSession = 1,
        kInStatus = 2,
        kInElapsed = 3,
        kSkipping = 4
    };

    // True when the parser consumed the pair.
    bool Parse(const str& key, const str& value);

    TMetricsLog log_;
    TParserState state_ = kTopLevel;
    bool active_ = false;
    TStatusBlock* current_ = nullptr;
    std::unique_ptr<TStatusBlock> statusBlock_;  // the status block while it is defined
    std::map<str, std::unique_ptr<TStatusBlock>> sessionBlocks_;
    std::map<std::uint32_t, std::unique_ptr<TStatusBlock>> elapsedBlocks_;
    TStatusBlock skipBlock_;
};

// The metrics handler the platform installs (setting "earlylook", or metrics posting on): each
// record is one line appended to the metrics file.
class TEarlyLookHandler : public TMetricsGameStateHandler {
public:
    TEarlyLookHandler() = default;
    ~TEarlyLookHandler() override;
    void WriteRecord(const TStatusBlock& block, TMetricsLog& log) override;
};

}  // namespace VR50
