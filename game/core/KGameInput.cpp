/*
 * Turns platform mouse and key input into timed events, runs them at once on the default logic,
 * and can save them to a text record and play them back. Live input goes from handlePlatformEvent
 * to handleMouseEvent or handleKeyEvent, which stamp the time since startTime_, append to events_
 * while recording, then execute. saveRecord sends events_ through buildRecordRows and
 * joinRecordRows; loadRecord comes back through splitRecordText and parseRecord, and update drains
 * the list as events fall due. mode_ decides which of these act, and seed_ travels with the events
 * so that the random numbers repeat.
 */
#include "game/core/KGameInput.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "game/core/KGameKeyEvent.h"
#include "game/core/KGameLogic.h"
#include "game/core/KGameMouseEvent.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformEvent.h"

namespace {

std::shared_ptr<KGameInput> g_gameInput;

// Codes count from 1, so index i holds the name of code i + 1: "mousedown" is 1 and "mouseleave"
// is 10. The order must follow the codes in KGameEvent, and the texts are the ones written to
// record files.
constexpr const char* kEventNames[] = {
    "mousedown",    "mouseup",        "mousemove",    "keyup",          "keydown",
    "randomnumber", "mouserightdown", "mouserightup", "mouserightmove", "mouseleave",
};
constexpr int kEventNameCount = static_cast<int>(sizeof(kEventNames) / sizeof(kEventNames[0]));

// A record file longer than this is not one the game wrote (a level's record holds some 20 KB,
// an hour of steady clicking about 1 MB); a record can be handed from player to player, so it
// gets the bytes of the outside budget, which keeps a hostile file from taking the memory.
constexpr int kMaxRecordBytes = int(VR50::kOutsideXmlBudget.maxBytes);

bool StartsWith(const VR50::str& text, const char* prefix) {
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A whole field as a decimal int: an optional '-', then 1 to 10 digits, nothing else.
bool ParseInt(const VR50::str& field, int64_t low, int64_t high, int* out) {
    const char* p = field.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    if (*p == '\0') return false;
    int64_t value = 0;
    int digits = 0;
    for (; *p != '\0'; ++p, ++digits) {
        // Ten digits at most keep value below 10,000,000,000, far inside int64_t, so the sum
        // cannot overflow. "2147483648" passes this loop and is refused by the range test below,
        // while "-2147483648" is accepted when low is INT32_MIN.
        if (*p < '0' || *p > '9' || digits >= 10) return false;
        value = value * 10 + (*p - '0');
    }
    // The field's bytes end at the first NUL; the text must not go on past it.
    if (p - field.c_str() != field.ByteLength()) return false;
    if (negative) value = -value;
    if (value < low || value > high) return false;
    *out = static_cast<int>(value);
    return true;
}

// Where the seed comes from when no platform object runs (tools, tests without an engine).
uint32_t FallbackSeed() {
    // The static is keyed from a GUID on the first call only; later calls draw the next number
    // from the same generator.
    static VR50::TRandom generator = [] {
        uint32_t key[4];
        VR50::CreateGuid(key);
        VR50::TRandom r;
        r.SeedArray(key, 4);
        return r;
    }();
    return generator.Next();
}

}  // namespace

KGameInput::KGameInput() : events_(std::make_shared<EventList>()) {
    newSeed();
}

KGameInput::~KGameInput() = default;

std::shared_ptr<KGameInput> KGameInput::getInstance() {
    // The constructor is private, which rules out std::make_shared here.
    if (!g_gameInput) g_gameInput.reset(new KGameInput());
    return g_gameInput;
}

bool KGameInput::hasInstance() {
    return g_gameInput != nullptr;
}

// Drops only the global reference: a caller still holding the pointer keeps the old recorder,
// while the next getInstance makes a new one with its own seed and an empty list.
void KGameInput::releaseInstance() {
    g_gameInput.reset();
}

VR50::str KGameInput::eventNameFromCode(int code) {
    if (code < 1 || code > kEventNameCount) return VR50::str();
    return VR50::str(kEventNames[code - 1]);
}

int KGameInput::eventCodeFromName(const VR50::str& name) {
    for (int i = 0; i < kEventNameCount; ++i) {
        if (name == kEventNames[i]) return i + 1;
    }
    return KGameEvent::kUnknown;
}

void KGameInput::handleMouseEvent(int code, int x, int y) {
    auto event = std::make_shared<KGameMouseEvent>(x, y, code, getLogicTime() - startTime_);
    // Set before execute, because code run by the event may call unrecordCurrentEvent, which needs
    // to know which event is being handled.
    currentEvent_ = event;
    if (mode_ == kRecording && code != KGameEvent::kMouseMove) events_->push_back(event);
    // Counted before the event runs: what a release brings up comes after it.
    if (code == KGameEvent::kMouseMove) {
        movedSinceRelease_ = true;
    } else if (code == KGameEvent::kMouseDown) {
        livePress_ = true;
        livePressX_ = x;
        livePressY_ = y;
    } else if (code == KGameEvent::kMouseUp) {
        ++liveReleases_;
        movedSinceRelease_ = false;
        lastReleaseX_ = x;
        lastReleaseY_ = y;
    }
    event->execute();
    // isStillPress can thus be true only while a live press executes. Replayed events are executed
    // directly by update and never set the flag.
    livePress_ = false;
}

// After a release at (100, 80), a press at (100, 80) counts as still, but a move event in between
// spoils it even if the pointer came back. movedSinceRelease_ starts out true, so a first press at
// (0, 0) does not match the zeroed release point.
bool KGameInput::isStillPress() const {
    return livePress_ && !movedSinceRelease_ && livePressX_ == lastReleaseX_ &&
           livePressY_ == lastReleaseY_;
}

void KGameInput::unrecordCurrentEvent() {
    if (mode_ != kRecording || !currentEvent_ || events_->empty()) return;
    // Compares pointers, not contents. A mouse move is current without being in the list, so the
    // test fails for it and the click recorded earlier stays.
    if (events_->back() == currentEvent_) events_->pop_back();
}

void KGameInput::handleMouseCode(int code) {
    handleMouseEvent(code, 0, 0);
}

void KGameInput::handleKeyEvent(int code, char key) {
    auto event = std::make_shared<KGameKeyEvent>(key, code, getLogicTime() - startTime_);
    currentEvent_ = event;
    if (mode_ == kRecording) events_->push_back(event);
    event->execute();
}

void KGameInput::handlePlatformEvent(const VR50::TPlatformEvent& event) {
    switch (event.type) {
        case VR50::kEventLeftDown:
            return handleMouseEvent(KGameEvent::kMouseDown, event.x, event.y);
        case VR50::kEventLeftUp:
            return handleMouseEvent(KGameEvent::kMouseUp, event.x, event.y);
        case VR50::kEventMouseMove:
            return handleMouseEvent(KGameEvent::kMouseMove, event.x, event.y);
        case VR50::kEventMouseLeave:
            return handleMouseCode(KGameEvent::kMouseLeave);
        case VR50::kEventOtherButton:
            if (event.code == VR50::kButtonRightDown) {
                return handleMouseEvent(KGameEvent::kMouseRightDown, event.x, event.y);
            }
            if (event.code == VR50::kButtonRightUp) {
                return handleMouseEvent(KGameEvent::kMouseRightUp, event.x, event.y);
            }
            return;
        case VR50::kEventKeyDown:
            // Codes of 0x80 and above may become negative chars. Comparisons must use the same
            // cast, as KGameLogic::kKeyF5 does.
            return handleKeyEvent(KGameEvent::kKeyDown, static_cast<char>(event.code & 0xFF));
        case VR50::kEventKeyUp:
            return handleKeyEvent(KGameEvent::kKeyUp, static_cast<char>(event.code & 0xFF));
        default:
            return;
    }
}

void KGameInput::newSeed() {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    const uint32_t next = platform != nullptr ? platform->Random() : FallbackSeed();
    // The seed is kept as an int so that its row is a plain signed number: 4294967295 is stored as
    // -1, and the cast back on the next line gives 4294967295 again. loadRecord seeds through the
    // same cast, so both runs start the generator alike.
    seed_ = static_cast<int>(next);
    random_.Seed(static_cast<uint32_t>(seed_));
}

void KGameInput::startRecording(const VR50::str& fileName) {
    if (mode_ == kPlaying) return;
    mode_ = kRecording;
    // A call while already recording drops the unsaved events and starts over, with a new time
    // base and a new seed.
    events_ = std::make_shared<EventList>();
    startTime_ = getLogicTime();
    fileName_ = fileName;
    newSeed();
}

// Call saveRecord before this if the record is wanted: once idle, saveRecord returns without
// writing.
void KGameInput::stop() {
    mode_ = kIdle;
}

void KGameInput::reset() {
    mode_ = kIdle;
    events_ = std::make_shared<EventList>();
}

void KGameInput::saveRecord() {
    if (mode_ != kRecording) return;
    if (!events_->empty()) {
        // The rows must be built before newSeed below replaces seed_, or the file would carry a
        // seed that the recorded events were not played with.
        const VR50::str text = joinRecordRows(buildRecordRows(seed_, *events_));
        // A failure is logged by the file layer, once.
        VR50::TFile file;
        if (file.Open(fileName_, 1)) {
            (void)file.WriteString(text);
            (void)file.Close();
        }
        newSeed();
    }
    reset();
}

bool KGameInput::loadRecord(const VR50::str& fileName) {
    mode_ = kPlaying;
    VR50::str error;
    std::string bytes;
    switch (VR50::ReadFileUpTo(fileName, kMaxRecordBytes, bytes)) {
        case VR50::TFileRead::kRead:
            break;
        case VR50::TFileRead::kNoFile:
            error = "no such file";
            break;
        case VR50::TFileRead::kTooLarge:
            error = VR50::str::Format("longer than %d bytes", kMaxRecordBytes);
            break;
        case VR50::TFileRead::kCutShort:
            error = "cut short while it was read";
            break;
    }
    int seed = 0;
    // Parsed into locals, so seed_, random_ and startTime_ keep their values when the record is
    // refused; only the mode and the list are reset.
    EventList events;
    if (error.IsEmpty()) {
        (void)parseRecordText(bytes.data(), static_cast<int>(bytes.size()), &seed, &events, &error);
    }
    if (error.IsNotEmpty()) {
        VR50::LogError(__func__, "record '%s' refused: %s", fileName.c_str(), error.c_str());
        reset();
        return false;
    }
    seed_ = seed;
    random_.Seed(static_cast<uint32_t>(seed_));
    events_ = std::make_shared<EventList>(std::move(events));
    startTime_ = getLogicTime();
    return true;
}

void KGameInput::update() {
    if (mode_ != kPlaying) return;
    if (events_->empty()) {
        // Idle comes before the callback because startRecording does nothing while playing, so a
        // callback that starts a recording would be ignored. A record with only a seed row gets
        // here on its first update.
        mode_ = kIdle;
        if (endCallback_) endCallback_();
        return;
    }
    const int now = getLogicTime();
    // An executed event may stop or replace the playback; check the mode before each one.
    while (mode_ == kPlaying && !events_->empty()) {
        // A copy of the pointer, since pop_front removes the list's own and the event may replace
        // events_ while it runs.
        const std::shared_ptr<KGameEvent> event = events_->front();
        // With startTime_ at 160, an event of time 32 waits while now is 176 and runs at 192.
        // startTime_ is read afresh each pass because an event may load another record.
        if (event->getTime() > now - startTime_) break;
        events_->pop_front();
        currentEvent_ = event;
        event->execute();
    }
}

int KGameInput::getLogicTime() const {
    return KGameLogic::getDefault()->getLogicTime();
}

KGameInput::Rows KGameInput::buildRecordRows(int seed, const EventList& events) {
    Rows rows;
    rows.reserve(events.size() + 1);
    rows.push_back({"seed", VR50::str::Format("%d", seed)});
    for (const auto& event : events) {
        const VR50::str name = eventNameFromCode(event->getType());
        Row row{name, VR50::str::Format("%d", event->getTime())};
        if (const auto* mouse = dynamic_cast<const KGameMouseEvent*>(event.get())) {
            row.push_back(VR50::str::Format("%d", mouse->getX()));
            row.push_back(VR50::str::Format("%d", mouse->getY()));
        } else if (const auto* key = dynamic_cast<const KGameKeyEvent*>(event.get())) {
            // Through unsigned char the byte is written as 0 to 255: key 0xA0 becomes "160" even
            // where char is signed, and parseRecord casts 160 back to the same char.
            row.push_back(VR50::str::Format("%d", static_cast<unsigned char>(key->getKey())));
        } else {
            continue;  // an event kind the file has no row for
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool KGameInput::parseRecord(const Rows& rows, int* seed, EventList* events, VR50::str* error) {
    constexpr int64_t kIntMin = INT32_MIN;
    constexpr int64_t kIntMax = INT32_MAX;
    bool haveSeed = false;
    int seedValue = 0;
    int lastTime = 0;
    EventList parsed;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // Counts rows, not file lines: splitRecordText drops empty and "*" lines, so below one
        // such line row 1 is the file's second line.
        const int rowNumber = static_cast<int>(i) + 1;
        auto fail = [&](const char* what) {
            *error = VR50::str::Format("row %d: %s", rowNumber, what);
            return false;
        };
        // Needs at least one field in every row, which splitRecordText provides.
        const VR50::str& name = row[0];
        if (name == "seed") {
            if (haveSeed) return fail("a second seed row");
            if (i != 0) return fail("the seed row must come first");
            if (row.size() != 2) return fail("a seed row has 2 fields");
            if (!ParseInt(row[1], kIntMin, kIntMax, &seedValue)) return fail("bad seed");
            haveSeed = true;
            continue;
        }
        const bool mouse = StartsWith(name, "mouse");
        const bool key = StartsWith(name, "key");
        // "randomnumber" rows pass here too, although the name is in the table, as it has neither
        // prefix.
        if (!mouse && !key) continue;  // another kind of row: skipped
        if (!haveSeed) return fail("events before the seed row");
        const int code = eventCodeFromName(name);
        if (code == KGameEvent::kUnknown) return fail("unknown event name");
        const bool keyCode = code == KGameEvent::kKeyDown || code == KGameEvent::kKeyUp;
        // The prefix chooses the row's shape and the code chooses the event, so the two must
        // agree. This matters when a name is added to the table.
        if (keyCode != key) return fail("unknown event name");
        if (row.size() != (key ? 3u : 4u)) {
            return fail(key ? "a key row has 3 fields" : "a mouse row has 4 fields");
        }
        int time = 0;
        if (!ParseInt(row[1], 0, kIntMax, &time)) return fail("bad time");
        // Equal times are fine, as several events can share a tick. update looks only at the front
        // of the list, so an event of time 32 behind one of time 64 would be held until 64.
        if (time < lastTime) return fail("time goes backwards");
        lastTime = time;
        if (key) {
            int byte = 0;
            if (!ParseInt(row[2], 0, 255, &byte)) return fail("bad key code");
            parsed.push_back(std::make_shared<KGameKeyEvent>(static_cast<char>(byte), code, time));
        } else {
            int x = 0;
            int y = 0;
            if (!ParseInt(row[2], kIntMin, kIntMax, &x) ||
                !ParseInt(row[3], kIntMin, kIntMax, &y)) {
                return fail("bad position");
            }
            parsed.push_back(std::make_shared<KGameMouseEvent>(x, y, code, time));
        }
    }
    if (!haveSeed) {
        *error = "no seed row";
        return false;
    }
    *seed = seedValue;
    *events = std::move(parsed);
    return true;
}

bool KGameInput::parseRecordText(const char* bytes, int length, int* seed, EventList* events,
                                 VR50::str* error) {
    // Done before splitting because StartsWith reads a name only up to its first NUL and would
    // miss what follows.
    if (std::memchr(bytes, '\0', static_cast<size_t>(length)) != nullptr) {
        *error = "a NUL byte in the text";
        return false;
    }
    const Rows rows = splitRecordText(bytes, length);
    // Also true of a file holding nothing but empty lines and "*" lines.
    if (rows.empty()) {
        *error = "the file is empty";
        return false;
    }
    return parseRecord(rows, seed, events, error);
}

KGameInput::Rows KGameInput::splitRecordText(const char* bytes, int length) {
    Rows rows;
    int lineStart = 0;
    while (lineStart < length) {
        int lineEnd = lineStart;
        while (lineEnd < length && bytes[lineEnd] != '\n') ++lineEnd;
        int contentEnd = lineEnd;
        if (contentEnd > lineStart && bytes[contentEnd - 1] == '\r') --contentEnd;
        if (contentEnd > lineStart && bytes[lineStart] != '*') {
            Row row;
            int fieldStart = lineStart;
            for (int p = lineStart; p <= contentEnd; ++p) {
                // The loop runs to contentEnd inclusive so that the last field is closed as well.
                // For "keyup,48,65" followed by CR LF, contentEnd is 11 and fields close at 5, 8
                // and 11. The end test must come first: on a last line without LF, bytes[p] would
                // lie past the buffer. A trailing comma yields an empty last field.
                if (p == contentEnd || bytes[p] == ',') {
                    row.emplace_back(bytes + fieldStart, p - fieldStart);
                    fieldStart = p + 1;
                }
            }
            rows.push_back(std::move(row));
        }
        lineStart = lineEnd + 1;
    }
    return rows;
}

// Fields are not escaped, so none may contain a comma or a line break; the names and decimal
// numbers from buildRecordRows contain neither. Seed 7 and one key event give "seed,7" and
// "keyup,48,65", each ended by LF.
VR50::str KGameInput::joinRecordRows(const Rows& rows) {
    std::string text;
    for (const Row& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            if (i != 0) text += ',';
            text.append(row[i].c_str(), static_cast<size_t>(row[i].ByteLength()));
        }
        text += '\n';
    }
    return VR50::str(text.c_str(), static_cast<int>(text.size()));
}
