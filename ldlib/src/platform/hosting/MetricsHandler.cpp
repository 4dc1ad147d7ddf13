/*
 * Turns a stream of key and value pairs into records: a small state machine collects block
 * definitions, and the log supplies their values when they are written. SetState first writes the
 * elapsed blocks that are due, then offers the pair to Parse; what Parse leaves either configures
 * the log or is recorded in it. Status blocks are written at their end entry, session blocks in
 * Flush and elapsed blocks in CheckTimers, which the queries and GetState run too. The play time
 * of earlier runs counts only after "userdatadir" has arrived.
 */
#include "platform/hosting/MetricsHandler.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace VR50 {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

str TConstValue::GetValue(const TMetricsLog& log) const {
    (void)log;
    return text_;
}

str TStatusValue::GetValue(const TMetricsLog& log) const {
    return log.GetValue(key_);
}

str TElapsedTimeValue::GetValue(const TMetricsLog& log) const {
    // Whole seconds, rounded down: 90500 ms gives "90".
    return str::Format("%d", log.GetTimerMs(name_) / 1000);
}

std::vector<str> TStatusBlock::Evaluate(const TMetricsLog& log) const {
    std::vector<str> texts;
    texts.reserve(values_.size());
    // Values are looked up here, so a record shows the state at the moment it is written, not at
    // its definition.
    for (const auto& value : values_) texts.push_back(value->GetValue(log));
    return texts;
}

TMetricsGameStateHandler::TMetricsGameStateHandler() = default;

TMetricsGameStateHandler::~TMetricsGameStateHandler() {
    log_.SaveElapsedTime();
    current_ = nullptr;
    // Members go in reverse order: skip block, elapsed and session blocks, then the log, whose
    // destruction writes the computer specifications.
}

bool TMetricsGameStateHandler::Parse(const str& key, const str& value) {
    const std::string_view k = key.View();
    switch (state_) {
        case kTopLevel:
            if (k == "begin-status") {
                state_ = kInStatus;
                statusBlock_ = std::make_unique<TStatusBlock>();
                statusBlock_->SetName(value);
                current_ = statusBlock_.get();
            } else if (k == "begin-session") {
                state_ = kInSession;
                // A session name used again reopens its block, and the new entries follow the old
                // ones.
                std::unique_ptr<TStatusBlock>& block = sessionBlocks_[value];
                if (!block) block = std::make_unique<TStatusBlock>();
                block->SetName(value);
                current_ = block.get();
            } else if (StartsWith(k, "begin-elapsed")) {
                // The minutes start at the fifteenth character; the bracket before is not read.
                const int minutes = k.size() > 14 ? std::atoi(key.c_str() + 14) : 0;
                // atoi stops at the closing bracket, so "begin-elapsed(30)" gives 30; a key
                // without a number gives 0 and is reported as an error.
                if (minutes <= 0) {
                    log_.AppendRecord("TEarlyLookHandlerError",
                                      {str("Incorrect time value in: ") + key});
                    // Its entries up to the end go nowhere.
                    state_ = kSkipping;
                    current_ = &skipBlock_;
                } else if (static_cast<unsigned>(minutes) <= log_.GetPreviousElapsed() / 60000u) {
                    // With 1850000 ms from earlier runs the division gives 30, so blocks of up to
                    // 30 minutes are skipped and one of 31 is kept. The earlier time is 0 until it
                    // has been loaded.
                    state_ = kSkipping;  // reported in an earlier run
                    current_ = &skipBlock_;
                } else {
                    state_ = kInElapsed;
                    // Definitions for the same minute share one block: entries add up and the last
                    // name wins.
                    std::unique_ptr<TStatusBlock>& block =
                        elapsedBlocks_[static_cast<std::uint32_t>(minutes)];
                    if (!block) block = std::make_unique<TStatusBlock>();
                    block->SetName(value);
                    current_ = block.get();
                }
            } else {
                return false;
            }
            return true;
        case kInSession:
        case kInStatus:
        case kInElapsed:
            if (StartsWith(k, "end-")) {
                // Any "end-" key closes any block; only a status block is written at this point.
                // The other kinds stay in their maps.
                if (state_ == kInStatus && statusBlock_) {
                    WriteRecord(*statusBlock_, log_);
                    statusBlock_.reset();
                }
                current_ = nullptr;
                state_ = kTopLevel;
            } else if (k == "add-state") {
                // The entry keeps the key, not its present value.
                current_->AddValue(std::make_shared<TStatusValue>(value));
            } else if (k == "add-timer") {
                current_->AddValue(std::make_shared<TElapsedTimeValue>(value));
            } else if (k == "add-value") {
                current_->AddValue(std::make_shared<TConstValue>(value));
            }
            return true;
        case kSkipping:
            if (StartsWith(k, "end-")) {
                state_ = kTopLevel;
                current_ = nullptr;
            }
            return true;
    }
    return false;
}

bool TMetricsGameStateHandler::SetState(const char* keyText, const char* valueText) {
    CheckTimers();
    const str key(keyText ? keyText : "");
    const str value(valueText ? valueText : "");
    // True hides the pair from later handlers. Parse goes first, so inside an open block even
    // "userdatadir" is swallowed and has no effect.
    if (Parse(key, value) || key.IsEmpty()) return true;
    const std::string_view k = key.View();
    if (k == "commondatadir") return false;
    if (k == "userdatadir") {
        log_.SetUserDataDir(value);
        // Must follow SetUserDataDir, which sets the path of the time file.
        log_.LoadElapsedTime();
        active_ = true;
        return false;
    }
    if (k == "outputfile") {
        // A refused name leaves the handler as active or inactive as it was.
        if (log_.SetOutputFile(value)) {
            log_.LoadElapsedTime();
            active_ = true;
        }
        return false;
    }
    log_.RecordState(key, value);
    log_.SetValue(key, value);
    return false;
}

const char* TMetricsGameStateHandler::GetState(const char* key, const char* current) {
    CheckTimers();
    return log_.GetState(key, current);
}

// The four queries have no answer of their own; being called gives CheckTimers another chance to
// write blocks while no keys arrive.
bool TMetricsGameStateHandler::QueryRestartMode() {
    CheckTimers();
    return false;
}

bool TMetricsGameStateHandler::QueryJumpToMenu() {
    CheckTimers();
    return false;
}

bool TMetricsGameStateHandler::QueryMuteGame() {
    CheckTimers();
    return false;
}

bool TMetricsGameStateHandler::QueryPauseGame() {
    CheckTimers();
    return false;
}

void TMetricsGameStateHandler::Flush() {
    // The blocks stay in the map, so a second call would write them again.
    for (const auto& entry : sessionBlocks_) WriteRecord(*entry.second, log_);
    TGameStateHandler::Flush();
}

void TMetricsGameStateHandler::CheckTimers() {
    while (active_ && !elapsedBlocks_.empty()) {
        auto first = elapsedBlocks_.begin();
        // The map is sorted by minutes, so the first block that is not due ends the search. A
        // 30-minute block is due from 1800000 ms on.
        if (log_.ElapsedTotal() / 60000u < first->first) return;
        // A block still being defined waits for its end entry; it is written at the next call.
        if (first->second.get() == current_) return;
        WriteRecord(*first->second, log_);
        // Erasing is what keeps a block from being written twice.
        elapsedBlocks_.erase(first);
    }
}

TEarlyLookHandler::~TEarlyLookHandler() {
    // Has to run here, while WriteRecord still resolves to this class.
    CheckTimers();
    GetLog().SaveElapsedTime();
}

void TEarlyLookHandler::WriteRecord(const TStatusBlock& block, TMetricsLog& log) {
    log.AppendRecord(block.GetName(), block.Evaluate(log));
}

}  // namespace VR50
