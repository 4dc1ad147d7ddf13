#pragma once

// The input recorder. Every mouse and key event that reaches the game's entities passes through
// here: it becomes a game input event stamped with the default logic's time, is kept while
// recording, and is executed on the default logic. Playback runs inside the logic's tick, so a
// record replays tick for tick; the recorder also owns the game's random generator, seeded anew
// at every level start and stored in the record, so that a replayed level draws the same numbers.
//
// Record file ("user:record<level>.txt"): one comma-separated row per LF-ended line, no quoting.
//   seed,<seed>
//   <mouse event name>,<time>,<x>,<y>
//   <key event name>,<time>,<key byte 0-255>
// Every number is decimal. Keys are written as numbers so that ",", CR, LF, NUL and bytes of
// 0x80 and above survive the file. Reading checks every row: a short, long or damaged row, a
// negative or decreasing time, or a missing seed row refuses the whole file.
//
// A process-wide singleton; main thread only.

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Random.h"
#include "core/base/str.h"

class KEntityInput;
class KGameEvent;

namespace VR50 {
struct TPlatformEvent;
}

class KGameInput {
public:
    enum Mode { kIdle = 1, kRecording = 2, kPlaying = 3 };

    using EventList = std::list<std::shared_ptr<KGameEvent>>;
    using Row = std::vector<VR50::str>;
    using Rows = std::vector<Row>;

    virtual ~KGameInput();
    KGameInput(const KGameInput&) = delete;
    KGameInput& operator=(const KGameInput&) = delete;

    static std::shared_ptr<KGameInput> getInstance();
    static bool hasInstance();
    static void releaseInstance();

    // Names compare case-sensitively; an unknown name gives 11, an unknown code the empty text.
    static VR50::str eventNameFromCode(int code);
    static int eventCodeFromName(const VR50::str& name);

    // Makes, keeps (when recording; mouse moves never) and executes one event.
    void handleMouseEvent(int code, int x, int y);
    void handleMouseCode(int code);
    void handleKeyEvent(int code, char key);
    // The platform event types the game takes: left down/up, move, leave, right down/up, key
    // down/up (low byte of the code). Everything else is not handed on.
    void handlePlatformEvent(const VR50::TPlatformEvent& event);

    VR50::TRandom& getRandom() { return random_; }
    int getSeed() const { return seed_; }
    // Seeds the game's generator with the platform generator's next number.
    void newSeed();

    // Ignored while playing.
    void startRecording(const VR50::str& fileName);
    // Idle; the list stays.
    void stop();
    // Idle with an empty list.
    void reset();
    // While recording with events: writes the record to the stored file name and takes a new
    // seed. Always ends idle with an empty list when it was recording.
    void saveRecord();
    // Reads and checks the record; on success plays it from the current logic time. On failure
    // logs one line and ends idle with an empty list (never playing an old list).
    [[nodiscard]] bool loadRecord(const VR50::str& fileName);
    void setEndCallback(std::function<void()> callback) { endCallback_ = std::move(callback); }
    // The playback step of one logic tick: runs the events that are due, then, one tick after
    // the last, the end callback.
    void update();
    // The default logic's elapsed ticks in milliseconds.
    int getLogicTime() const;

    // The record as rows: the seed row first, then one row per event.
    static Rows buildRecordRows(int seed, const EventList& events);
    // Rows back to events. False with *error set (naming the 1-based row) for a damaged record;
    // the outputs are then untouched.
    [[nodiscard]] static bool parseRecord(const Rows& rows, int* seed, EventList* events,
                                          VR50::str* error);
    // The file's text as rows: LF-ended lines (a CR before the LF is dropped), fields split at
    // ","; empty lines and lines starting with "*" give no row.
    static Rows splitRecordText(const char* bytes, int length);
    // The whole reader: a text with a NUL byte is refused (no record of ours has one), then
    // splitRecordText and parseRecord.
    [[nodiscard]] static bool parseRecordText(const char* bytes, int length, int* seed,
                                              EventList* events, VR50::str* error);
    static VR50::str joinRecordRows(const Rows& rows);

    // The player's hand, from live input only (a record keeps no moves, so recorded and replayed
    // events never count): the number of releases so far, and whether the press being handled
    // now is made at the very point of the last release with no move since (a double click's
    // second press).
    int getLiveReleases() const { return liveReleases_; }
    bool isStillPress() const;
    // Takes the live event being handled out of the record, so that a press the game refused
    // for the hand's reasons is not replayed as one.
    void unrecordCurrentEvent();

    int getMode() const { return mode_; }
    int getStartTime() const { return startTime_; }
    const std::shared_ptr<EventList>& getEvents() const { return events_; }
    const std::shared_ptr<KGameEvent>& getCurrentEvent() const { return currentEvent_; }
    const VR50::str& getFileName() const { return fileName_; }

private:
    KGameInput();

    std::shared_ptr<KGameEvent> currentEvent_;
    std::shared_ptr<EventList> events_;
    int seed_ = 0;
    int startTime_ = 0;
    int mode_ = kIdle;
    VR50::TRandom random_;
    VR50::str fileName_;
    std::function<void()> endCallback_;
    int liveReleases_ = 0;
    bool movedSinceRelease_ = true;
    int lastReleaseX_ = 0;
    int lastReleaseY_ = 0;
    // The live press being handled, if any, and its point.
    bool livePress_ = false;
    int livePressX_ = 0;
    int livePressY_ = 0;
};
