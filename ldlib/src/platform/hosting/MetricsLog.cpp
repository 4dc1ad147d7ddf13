/*
 * Keeps the last values, the timers and the play time of the metrics recorder, and appends records
 * to a text file. RecordState and SetValue take in each key separately; GetValue and GetTimerMs
 * read them back when a record is put together, and AppendRecord stamps, quotes and writes the
 * line. Paths stay empty until SetUserDataDir is called, and until then loading, saving and
 * appending do nothing. The play time must be loaded before it is saved, since the saved total
 * already includes the current run.
 */
#include "platform/hosting/MetricsLog.h"

#include <tinyxml.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/anim/Clock.h"
#include "core/base/Log.h"
#include "core/files/FileWriter.h"
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"

namespace VR50 {

namespace {

constexpr std::string_view kElapsedTime = "elapsed-time";
constexpr const char* kTimeFile = "/time.dat";

TLocalTimeSource gLocalTime = nullptr;

void SystemLocalTime(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, out);
}

bool HasPrefix(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "elapsed-time", one separator character, then the timer's name.
str TimerNameOf(std::string_view key) {
    // "elapsed-time:race" gives "race"; a key with nothing after the separator gives the empty
    // name.
    return key.size() > kElapsedTime.size() + 1 ? str(key.substr(kElapsedTime.size() + 1)) : str();
}

// Timer sums are done unsigned, where overflow wraps instead of being undefined, and turned back
// to signed here.
std::int32_t Wrap(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// A stopped timer holds its milliseconds (0 or more); a running one its milliseconds minus the
// platform timer at its last start (below 0).
int CurrentMs(std::int32_t stored, unsigned now) {
    // A timer that held 500 ms and was started at 2000 is stored as -1500; at 5000 it reads 3500,
    // the old 500 plus 3000 of running.
    return stored < 0 ? Wrap(static_cast<std::uint32_t>(stored) + now) : stored;
}

// Told once a run: the time file is written again at every save.
void WriteWholeFile(const std::string& path, const void* bytes, size_t size, bool* told) {
    int error = 0;
    // Once a failure has been logged, later ones return here silently; the write itself is still
    // tried each time.
    if (ReplaceFileBytes(path.c_str(), bytes, size, &error) || *told) return;
    *told = true;
    LogError("TMetricsLog", "cannot write %s: %s", path.c_str(), std::strerror(error));
}

}  // namespace

void SetMetricsLocalTimeSource(TLocalTimeSource source) {
    gLocalTime = source;
}

// The name keeps its leading slash so that it can be joined directly to the folder.
TMetricsLog::TMetricsLog() : startTime_(GetPlatformTimer()), outputName_("/metrics.txt") {}

TMetricsLog::~TMetricsLog() {
    CollectSpecs();
}

void TMetricsLog::SetUserDataDir(const str& folder) {
    userDataDir_ = folder;
    // Uses the name set so far, and SetOutputFile uses the folder set so far, so the two may be
    // called in either order.
    outputPath_ = userDataDir_ + outputName_;
    timePath_ = userDataDir_ + str(kTimeFile);
    SetSetting("collectspecs", folder);
}

bool TMetricsLog::SetOutputFile(const str& name) {
    std::string_view view = name.View();
    // Just one slash is removed: "/run.txt" and "run.txt" name the same file, while "//run.txt" is
    // refused.
    if (!view.empty() && view.front() == '/') view.remove_prefix(1);
    // Only a file of the user data folder: no folder parts, no way out of it.
    VR50_FAIL_IF(view.empty() || view.find_first_of("/\\:") != std::string_view::npos ||
                     view.find("..") != std::string_view::npos,
                 false, "metrics output name '%s' refused: a bare file name only", name.c_str());
    outputName_ = str("/") + str(view);
    outputPath_ = userDataDir_.IsEmpty() ? str() : userDataDir_ + outputName_;
    return true;
}

void TMetricsLog::LoadElapsedTime() {
    if (timePath_.IsEmpty()) return;
    std::FILE* file = OpenStreamToRead(timePath_.c_str());
    if (!file) return;
    unsigned char bytes[4];
    // A file shorter than four bytes leaves the earlier play time as it was. The bytes 40 77 1B 00
    // (hexadecimal) read as 1800000 ms, 30 minutes. The value is replaced, not added to, so
    // loading twice before a save does no harm.
    if (std::fread(bytes, 1, sizeof(bytes), file) == sizeof(bytes)) {
        previousElapsed_ = unsigned(bytes[0]) | unsigned(bytes[1]) << 8 | unsigned(bytes[2]) << 16 |
                           unsigned(bytes[3]) << 24;
    }
    std::fclose(file);
}

void TMetricsLog::SaveElapsedTime() const {
    if (timePath_.IsEmpty()) return;
    const unsigned total = ElapsedTotal();
    // Shifts fix the byte order whatever the machine's own is.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(total), static_cast<unsigned char>(total >> 8),
        static_cast<unsigned char>(total >> 16), static_cast<unsigned char>(total >> 24)};
    WriteWholeFile(timePath_.c_str(), bytes, sizeof(bytes), &timeFailureTold_);
}

unsigned TMetricsLog::ElapsedSinceStart() const {
    return GetPlatformTimer() - startTime_;
}

unsigned TMetricsLog::ElapsedTotal() const {
    return ElapsedSinceStart() + previousElapsed_;
}

void TMetricsLog::RecordState(const str& key, const str& value) {
    const unsigned now = GetPlatformTimer();
    const std::string_view k = key.View();
    if (HasPrefix(k, kElapsedTime)) {
        // Sets the named timer and returns, so that the "elapsed-time" key does not get a timer of
        // its own.
        timers_[TimerNameOf(k)] = std::atoi(value.c_str());
        return;
    }
    std::int32_t& timer = timers_[key];  // made stopped at 0 when missing
    const std::string_view v = value.View();
    // Only the exact text "0" stops a timer; an empty value starts one. Stopping one that is
    // already stopped changes nothing.
    if (v == "0") {
        if (timer < 0) timer = CurrentMs(timer, now);
    } else if (HasPrefix(v, "restart")) {
        // Forgets the time gathered so far: restarted at 7000 the timer is stored as -7000 and
        // reads 2000 at 9000.
        timer = Wrap(0u - now);
    } else if (timer >= 0) {
        // Resumes from the held time: 3500 ms started at 8000 becomes -4500 and reads 4500 at
        // 9000. A timer already below 0 is left alone, so repeated values do not disturb it.
        timer = Wrap(static_cast<std::uint32_t>(timer) - now);
    }
}

const char* TMetricsLog::GetState(const char* key, const char* current) {
    const std::string_view k = key ? key : "";
    if (!HasPrefix(k, kElapsedTime)) return current;
    char text[16];
    std::snprintf(text, sizeof(text), "%12d", GetTimerMs(TimerNameOf(k)));
    // Kept in a member because the caller gets a bare pointer; the next timer answer overwrites
    // it.
    answer_ = text;
    return answer_.c_str();
}

str TMetricsLog::GetValue(const str& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? str() : it->second;
}

int TMetricsLog::GetTimerMs(const str& name) const {
    // find, not [], so that asking for an unknown timer does not create it.
    auto it = timers_.find(name);
    return it == timers_.end() ? 0 : CurrentMs(it->second, GetPlatformTimer());
}

str TMetricsLog::FormatRecordTime() const {
    std::tm local{};
    (gLocalTime ? gLocalTime : SystemLocalTime)(&local);
    char text[64];
    // tm counts months from 0 and years from 1900, hence the additions. The last field is play
    // time, not clock time: 1850000 ms gives 1850.
    std::snprintf(text, sizeof(text), "%02d.%02d.%04d,%02d:%02d:%02d,%d", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ElapsedTotal() / 1000u));
    return str(text);
}

void TMetricsLog::AppendRecord(const str& name, const std::vector<str>& texts) const {
    if (outputPath_.IsEmpty()) return;
    std::string line = std::string(name.View()) + "," + std::string(FormatRecordTime().View());
    for (const str& text : texts) {
        const std::string_view raw = text.View();
        std::string escaped;
        for (char c : raw) {
            escaped += c;
            if (c == '"') escaped += '"';
        }
        // Only a text that starts with a digit and holds no comma goes unquoted: 42 stays 42,
        // while an empty text, "level 1" and "1,5" get quotes.
        const bool quoted =
            raw.find(',') != std::string_view::npos || raw.empty() || raw[0] < '0' || raw[0] > '9';
        line += ',';
        line += quoted ? "\"" + escaped + "\"" : escaped;
    }
    line += "\r\n";
    // Appended where the file (through its links) is: the lines grow, nothing is replaced.
    const int fd = OpenFileInPlace(outputPath_.c_str(), true, false);
    int error = fd >= 0 ? 0 : errno;
    // A failed open skips the loop. A short write goes on from where it stopped and an interrupted
    // one is repeated; a write of 0 bytes counts as a full disk, which keeps the loop from running
    // forever.
    for (std::size_t done = 0; error == 0 && done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        if (n > 0) done += std::size_t(n);
    }
    // A failure of close is kept only if nothing failed earlier, so the log names the first cause.
    if (fd >= 0 && ::close(fd) != 0 && error == 0) error = errno;
    if (error != 0 && !outputFailureTold_) {
        outputFailureTold_ = true;
        LogError("TMetricsLog", "cannot add to %s: %s", outputPath_.c_str(), std::strerror(error));
    }
}

void TMetricsLog::CollectSpecs() {
    // The request has to come before "specs" is read.
    SetSetting("getspecs", userDataDir_);
    const str specs = GetSetting("specs", "");
    if (specs.IsEmpty()) return;
    std::vector<str> names;
    std::vector<str> texts;
    TiXmlDocument doc;
    if (ParseXml(doc, specs.View(), "system specs")) {
        if (const TiXmlElement* root = doc.RootElement()) {
            for (const TiXmlElement* e = root->FirstChildElement(); e;
                 e = e->NextSiblingElement()) {
                // Both lists grow together, so each text stands in the same column as its name; an
                // element without text adds an empty one. If parsing fails, both records are still
                // written, without values.
                names.push_back(str(e->Value()));
                texts.push_back(str(e->GetText() ? e->GetText() : ""));
            }
        }
    }
    AppendRecord("ComputerSpecFields", names);
    AppendRecord("ComputerSpecs", texts);
}

}  // namespace VR50
