// The output side of the metrics recorder: the last value of every recorded key, the named
// timers, the player's play time across runs ("/time.dat", 4 bytes, least significant first)
// and the metrics file, a text file of comma-separated records ending in CR LF:
//   name,DD.MM.YYYY,HH:MM:SS,<total elapsed seconds>,<value>,...
// Times are the platform timer's milliseconds, which leave out ended host pauses. Files that
// cannot be opened are skipped silently. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/base/str.h"

namespace VR50 {

// Fills the local date and time records are stamped with; tests install a fixed one. Null
// restores the system's.
using TLocalTimeSource = void (*)(std::tm* out);
void SetMetricsLocalTimeSource(TLocalTimeSource source);

class TMetricsLog {
public:
    TMetricsLog();
    // Appends the computer-specification records.
    ~TMetricsLog();
    TMetricsLog(const TMetricsLog&) = delete;
    TMetricsLog& operator=(const TMetricsLog&) = delete;

    // The folder records and play time go to; also starts the platform's collection of system
    // specifications into it (setting "collectspecs").
    void SetUserDataDir(const str& folder);
    // A bare file name inside the user data folder ("/" before it is optional). Names holding
    // another separator or ".." are refused (false, logged) and nothing changes.
    [[nodiscard]] bool SetOutputFile(const str& name);
    void LoadElapsedTime();
    void SaveElapsedTime() const;
    unsigned ElapsedSinceStart() const;
    unsigned ElapsedTotal() const;
    unsigned GetPreviousElapsed() const { return previousElapsed_; }

    // The timer rules: "elapsed-time" + one separator + name sets that timer's milliseconds;
    // otherwise the key's timer stops on "0", restarts from 0 on "restart...", runs on any other.
    void RecordState(const str& key, const str& value);
    // For "elapsed-time..." keys the timer's milliseconds in twelve characters; else current.
    // The answer is valid until the next call.
    const char* GetState(const char* key, const char* current);
    void SetValue(const str& key, const str& value) { values_[key] = value; }
    // The last value recorded for key; empty when none.
    str GetValue(const str& key) const;
    // Current milliseconds of a timer; 0 for one never recorded.
    int GetTimerMs(const str& name) const;

    str FormatRecordTime() const;
    // Appends one record line; dropped when the file cannot be opened or no folder is set.
    void AppendRecord(const str& name, const std::vector<str>& texts) const;
    void CollectSpecs();

    const str& GetOutputPath() const { return outputPath_; }

private:
    std::map<str, str> values_;
    std::map<str, std::int32_t> timers_;
    unsigned startTime_ = 0;
    unsigned previousElapsed_ = 0;
    str userDataDir_;
    str outputName_;
    str outputPath_;
    str timePath_;
    std::string answer_;
    mutable bool timeFailureTold_ = false;  // a failed write of either is logged once a run
    mutable bool outputFailureTold_ = false;
};

}  // namespace VR50
