// A level as the player sees it: the game program's own entry and callbacks, offscreen, with
// sound on SDL's dummy driver, replaying a committed input record at speed 1 with no frame cap.
// A player profile is made before the menu shows, with the garden she brings from the level
// before (as the level's record tests set it up) and the levels before it won; the main menu's
// Play opens the venue map, the map's level is set and its Play starts it; the replay plays it
// to its result dialog. The load is timed from the frame whose update closes the loading dialog
// (the level is made from there) to the end of the first frame that shows the level's intro
// card; the whole way from the click on the map's Play, the loading dialog's paced waits
// included, is given too. Frames from the intro card to the result dialog (any of them), glFinish
// after every present (the peers' frame protocol: the offscreen swap flushes nothing).
//
//   build/<config>/game/bench_level (beside the game, whose asset tree it reads)
//   LEVEL=n         the level, 1 (default) to 50, from its committed winning record
//   RECORD=<file>   another record of that level (default: the committed one)
//   FIRST_RUN=1     a first run of a new install: empty caches of its own (the draw-state
//                   record the game keeps between runs, Mesa's shader cache)
//   LEVEL_SECONDS=n ends the run after n seconds of the level (won=0), for quick comparisons
//   SLOW_FRAMES=1   also lists every frame over 16.7 ms of main-thread CPU (when in the level),
//                   with the part of it spent in the kernel, the main thread's page faults in
//                   it (and of them those that read a file back) and the glyph pages that
//                   started over, and the load's span on the monotonic clock (perf record -k
//                   mono); a number above 1 is the limit in ms instead
//   MEMORY_TRACE=s  also prints, every s seconds of the level, the resident memory and what the
//                   C heaps hold of it (in use, free, in blocks of their own pages)
//
// Prints the peers' RESULT line:
//   RESULT name=level_<n> ms_per_frame=.. p50=.. p95=.. p99=.. max=.. frames=.. over_16_7=..
//          over_33_3=.. cpu_ms=.. wakeups=.. main_cpu_ms=.. main_cpu_p99=.. main_cpu_max=..
//          main_over_16_7=.. load_ms=.. play_to_intro_ms=.. menu_wait_ms=.. peak_rss_mb=..
//          glyph_pages=.. glyph_page_resets=.. won=.. end=.. exit=.. engine=vireo
// (end: the pop-up the level ended on, WIN, WIN_LEVEL50, WIN_BLOCKED_HARD or LOSE, or "time";
// the percentiles are to 0.01 ms, the means, maxima and counts exact)
#include <GL/gl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/assets/AssetLoader.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "oslayer/win32/win32.h"
#include "platform/app/EngineMain.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/app/PlatformEvent.h"
#include "platform/text/GlyphCache.h"
#include "platform/text/TextRenderer.h"
// The game: its callbacks, the replay switch and the pop-ups that mark the level's start and end.
#include "game/app/GameEntry.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/KTutorial.h"
#include "game/stage/KStage.h"

// The gardens the level players of the tests start from (tests/game/screen/).
#include "game/screen/PlayerGardens.h"

namespace {

constexpr int kLastLevel = 50;

int VenueOf(int level) {
    return (level - 1) / 10 + 1;
}

// The committed winning record of a level (under the game's test folder): level 1's drawn
// play-loop record, the backyard's level records, the other venues' play-loop records.
std::string RecordOf(int level) {
    if (level == 1) return "playloop/record1.txt";
    if (VenueOf(level) == 1) return "levels/records/level" + std::to_string(level) + ".txt";
    return "playloop/record" + std::to_string(level) + ".txt";
}

const char* GardenBefore(int level) {
    if (level % 10 == 1) return "";
    using namespace level_player;
    if (level == 2) return kGardenOfLevel1;
    if (level == 3) return kGardenOfLevel2;
    static const char* const kVenueGardens[] = {kBackyardGarden, kSeasideGarden, kRooftopGarden,
                                                kOrchardGarden, kGardenOfLevel41};
    return kVenueGardens[VenueOf(level) - 1];
}

// The main menu's Play button, and the venue map's.
constexpr int kPlayX = 512, kPlayY = 334;
constexpr int kMapPlayX = 866, kMapPlayY = 714;
constexpr int kPlayFrame = 10;
// A replay that has not ended by twice its record's length, after this much for the menu, the
// map and the loading dialog, has gone wrong (level 50's record alone is 12 minutes long).
constexpr double kLimitBeforeRecordMs = 120000.0;

// The time of the record's last event: lines are "kind,ms,x,y" after the seed's.
double RecordLengthMs(const std::string& record) {
    std::istringstream lines(record);
    std::string line;
    double last = 0;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.compare(0, comma, "seed") == 0) continue;
        last = std::max(last, std::atof(line.c_str() + comma + 1));
    }
    return last;
}

double Ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
    }
    return -1;
}

long PeakRssKb() {
    return StatusKb("VmHWM:");
}

// One line of the memory trace: resident memory, and what the C heaps hold of it.
void PrintMemory(double levelMs) {
    const struct mallinfo2 heap = mallinfo2();
    std::printf(
        "memory at %.0f s: rss=%.1f anon=%.1f heap=%.1f in_use=%.1f free=%.1f mmapped=%.1f MB\n",
        levelMs / 1000.0, double(StatusKb("VmRSS:")) / 1024.0,
        double(StatusKb("RssAnon:")) / 1024.0, double(heap.arena) / 1048576.0,
        double(heap.uordblks) / 1048576.0, double(heap.fordblks) / 1048576.0,
        double(heap.hblkhd) / 1048576.0);
}

// A frame-time record that never grows while the level runs: a histogram of 10 us bins up to
// 250 ms, made before the first frame, with the count, sum, maximum and the counts over the
// limits kept exactly. A record that grew (a vector of every frame) cost frames of its own each
// time it doubled, with thousands of page faults, over a level of a million frames.
class TFrameRecord {
public:
    static constexpr double kBinMs = 0.01;
    static constexpr size_t kBins = 25000;

    // Every bin written once here, so no page of it is first touched in the level.
    TFrameRecord() : bins_(kBins, 0) {}

    void Add(double ms) {
        const double bin = ms / kBinMs;
        ++bins_[bin < double(kBins - 1) ? size_t(std::max(0.0, bin)) : kBins - 1];
        ++count_;
        sum_ += ms;
        max_ = std::max(max_, ms);
        if (ms > 16.7) ++over16_;
        if (ms > 33.3) ++over33_;
    }

    long Count() const { return count_; }
    double Mean() const { return count_ > 0 ? sum_ / double(count_) : 0.0; }
    double Max() const { return max_; }
    long Over16() const { return over16_; }
    long Over33() const { return over33_; }

    // The frame of rank p * (count - 1), as the sorted record would give it, to the bin's
    // middle (the last bin, which holds everything above it, answers the maximum).
    double Percentile(double p) const {
        if (count_ == 0) return 0.0;
        if (p >= 1.0) return max_;
        const long rank = std::min(count_ - 1, long(p * double(count_ - 1) + 0.5));
        long seen = 0;
        for (size_t i = 0; i + 1 < kBins; ++i) {
            seen += bins_[i];
            if (seen > rank) return std::min(max_, (double(i) + 0.5) * kBinMs);
        }
        return max_;
    }

private:
    std::vector<uint32_t> bins_;
    long count_ = 0, over16_ = 0, over33_ = 0;
    double sum_ = 0, max_ = 0;
};

struct TRun {
    int level = 1;
    std::string record;
    double seconds = 0;
    bool slowFrames = false;
    double memoryEveryMs = 0, lastMemoryMs = -1;
    double slowMs = 16.7;
    double limitMs = 0;  // from the first frame
    int frame = 0;
    double playMs = -1, introMs = -1;
    double firstMs = -1, queueEmptyMs = -1;
    int menuPlayFrame = 0;
    bool loadingSeen = false;
    double madeMs = -1;  // the start of the frame that closed the loading dialog
    int introFrame = 0;
    bool ended = false, won = false;
    const char* end = "";  // the end pop-up shown, or "time" for LEVEL_SECONDS
    double lastWall = 0, lastThread = 0, startProcess = 0, endProcess = 0;
    long startSwitches = 0, endSwitches = 0;  // the process's voluntary context switches
    long lastFaults = 0;                      // the main thread's page faults so far
    long lastMajorFaults = 0;      // of them, those that read a file (pages the system dropped)
    double lastSystemMs = 0;       // the main thread's CPU time in the kernel so far
    uint64_t lastGlyphResets = 0;  // glyph pages started over so far
    TFrameRecord wall, thread;
    int glyphPages = 0;
    uint64_t glyphResets = 0;
};

TRun g_run;

bool ShowsPopUp(const char* kind) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    return tutorial && tutorial->findPopUp(kind);
}

// Every pop-up a level ends on: the win dialog, the last level's, the one that tells a hard
// mode is still blocked, and the lose dialog.
struct TLevelEnd {
    const char* popUp;
    bool won;
};

const TLevelEnd kLevelEnds[] = {
    {"WIN", true},
    {"WIN_LEVEL50", true},
    {"WIN_BLOCKED_HARD", true},
    {"LOSE", false},
};

// The end pop-up on the screen, or null while the level goes on.
const TLevelEnd* ShownLevelEnd() {
    for (const TLevelEnd& end : kLevelEnds) {
        if (ShowsPopUp(end.popUp)) return &end;
    }
    return nullptr;
}

// Every thread's waits that ended in a wake-up: llvmpipe's rasteriser threads sleep between the
// scenes they are given, so this counts mostly their wake-ups (and the main thread's own, when
// it waits for them).
long ProcessSwitches() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

void DrawAndMeasure() {
    TRun& run = g_run;
    // The previous frame's present is done once the driver has finished everything.
    glFinish();
    const double wall = Ms(CLOCK_MONOTONIC);
    const double thread = Ms(CLOCK_THREAD_CPUTIME_ID);
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    const long faults = usage.ru_minflt - run.lastFaults;
    run.lastFaults = usage.ru_minflt;
    const long majorFaults = usage.ru_majflt - run.lastMajorFaults;
    run.lastMajorFaults = usage.ru_majflt;
    const double systemMs = usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    const double frameSystemMs = systemMs - run.lastSystemMs;
    run.lastSystemMs = systemMs;
    ++run.frame;
    if (run.firstMs < 0) run.firstMs = wall;
    if (run.frame == 5) {
        VR50::TFile file;
        const int level = run.level;
        if (!file.Open(KStage::getRecordFileName(level), 1) ||
            file.Write(run.record.data(), int(run.record.size())) != int(run.record.size()) ||
            !file.Close()) {
            std::printf("RESULT_ERROR cannot write the record into the user folder\n");
            VR50::TPlatform::Get()->PostQuit(1);
        }
        KGameGlobal::getInstance()->replay = true;
        // A player who has seen the opening comic: Play leads straight to the map.
        if (KScriptInterface* settings = KScriptInterface::getInstance()) {
            settings->CreateNewUser("Bench");
        }
        KGameGlobal::setUserInt("WATCHED_COMIC_1", 1);
        KGameGlobal::setUserInt("selected_difficulty", 0);
        // The levels before it won, the garden of the one before kept, and the hard modes the
        // venues' last levels open already seen (their one-time messages wait for a click).
        for (int n = 1; n < level; ++n) {
            KGameGlobal::setUserInt(VR50::str::Format("win_level%d", n), 1);
        }
        if (GardenBefore(level)[0] != '\0') {
            KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", level - 1),
                                       GardenBefore(level));
        }
        // The hard modes the venues' last levels open already seen: their one-time message
        // would wait for a click at the level's end, before its end pop-up.
        for (int venue = 1; venue <= 5; ++venue) {
            KGameGlobal::setUserInt(VR50::str::Format("unlocked_handy_%d", venue), 1);
        }
    }
    VR50::TPlatformData* data = VR50::TPlatform::Get()->GetData();
    // The menu's Play once the images and sounds the start-up queued are loaded, as a player who
    // spends a few seconds on the menu finds them: the level's load is timed, not the start-up's.
    if (run.menuPlayFrame == 0 && run.frame >= kPlayFrame &&
        (VR50::TLoader::Instance() == nullptr ||
         VR50::TLoader::Instance()->GetQueueLength() == 0)) {
        run.menuPlayFrame = run.frame;
        run.queueEmptyMs = wall - run.firstMs;
        data->PostEvent(VR50::kEventMouseMove, 0, 0, kPlayX, kPlayY, true);
        data->PostEvent(VR50::kEventLeftDown, 0, 0, kPlayX, kPlayY, true);
        data->PostEvent(VR50::kEventLeftUp, 0, 0, kPlayX, kPlayY, true);
    }
    // The map has chosen its level at its first tick: its Play starts the level.
    if (run.playMs < 0 && run.menuPlayFrame > 0 && run.frame > run.menuPlayFrame &&
        game::topModalName() == VR50::str("metamap") &&
        KDialogMetaMap::scriptNumber("gCurrentLevel") >= 1) {
        KDialogMetaMap::setScriptNumber("gCurrentLevel", run.level);
        data->PostEvent(VR50::kEventMouseMove, 0, 0, kMapPlayX, kMapPlayY, true);
        data->PostEvent(VR50::kEventLeftDown, 0, 0, kMapPlayX, kMapPlayY, true);
        data->PostEvent(VR50::kEventLeftUp, 0, 0, kMapPlayX, kMapPlayY, true);
        run.playMs = wall;
    }
    if (run.playMs >= 0 && run.madeMs < 0) {
        const bool loading = game::topModalName() == VR50::str("DialogLoad");
        if (loading) run.loadingSeen = true;
        if (run.loadingSeen && !loading) run.madeMs = run.lastWall;
    }
    if (run.introMs < 0 && run.introFrame > 0) {
        // The frame that drew the intro card first is done: the level is on the screen.
        run.introMs = wall;
        run.startProcess = Ms(CLOCK_PROCESS_CPUTIME_ID);
        run.startSwitches = ProcessSwitches();
        if (run.slowFrames) {
            std::printf("load from %.6f to %.6f s (monotonic)\n", run.madeMs / 1000.0,
                        wall / 1000.0);
        }
    } else if (run.introFrame == 0 && run.playMs >= 0 && ShowsPopUp("INTRO")) {
        run.introFrame = run.frame;
    } else if (run.introMs >= 0 && !run.ended) {
        const double frameCpu = thread - run.lastThread;
        run.wall.Add(wall - run.lastWall);
        run.thread.Add(frameCpu);
        const uint64_t glyphResets = VR50::TTextRenderer::GetGlyphCache().GetPageResets();
        const uint64_t frameGlyphResets = glyphResets - run.lastGlyphResets;
        run.lastGlyphResets = glyphResets;
        if (run.slowFrames && frameCpu > run.slowMs) {
            // The monotonic span too, to find the frame in a profile (perf record -k mono).
            std::printf(
                "slow frame %zu at %.0f ms of the level: %.1f ms main-thread CPU (%.1f ms in "
                "the kernel), %ld page faults, %ld from files, %llu glyph pages started over "
                "(monotonic %.6f-%.6f s)\n",
                run.thread.Count(), wall - run.introMs, frameCpu, frameSystemMs, faults,
                majorFaults, static_cast<unsigned long long>(frameGlyphResets),
                run.lastWall / 1000.0, wall / 1000.0);
        }
        if (run.memoryEveryMs > 0 && wall - run.lastMemoryMs >= run.memoryEveryMs) {
            run.lastMemoryMs = wall;
            PrintMemory(wall - run.introMs);
        }
        const TLevelEnd* end = ShownLevelEnd();
        const bool timeUp = run.seconds > 0 && wall - run.introMs > run.seconds * 1000.0;
        if (end != nullptr || timeUp) {
            run.ended = true;
            run.won = end != nullptr && end->won;
            run.end = end != nullptr ? end->popUp : "time";
            run.endProcess = Ms(CLOCK_PROCESS_CPUTIME_ID);
            run.endSwitches = ProcessSwitches();
            const VR50::TGlyphCache& glyphs = VR50::TTextRenderer::GetGlyphCache();
            run.glyphPages = glyphs.GetPageCount();
            run.glyphResets = glyphs.GetPageResets();
            VR50::TPlatform::Get()->PostQuit(0);
        }
    }
    if (wall - run.firstMs > run.limitMs) VR50::TPlatform::Get()->PostQuit(1);
    run.lastWall = wall;
    // The game's own drawing counts to the frame it starts.
    game::onAppDraw();
    run.lastThread = thread;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("SDL_VIDEODRIVER",
             std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER",
             std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    // A user folder of its own: the record goes there, and no player's profile is touched.
    char userDir[] = "/tmp/bench_level.XXXXXX";
    if (::mkdtemp(userDir) == nullptr) {
        std::printf("RESULT_ERROR cannot make a user folder\n");
        return 1;
    }
    ::setenv("XDG_DATA_HOME", userDir, 1);
    // A first run of a new install: caches of its own, empty (the device's record of the draw
    // states earlier runs drew, Mesa's compiled shaders), set before the driver loads.
    if (const char* first = std::getenv("FIRST_RUN"); first && std::atoi(first) != 0) {
        const std::string cache = std::string(userDir) + "/cache";
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::unsetenv("VR50_CACHE_HOME");
        ::unsetenv("MESA_SHADER_CACHE_DIR");
        ::unsetenv("MESA_GLSL_CACHE_DIR");
    }
    if (const char* seconds = std::getenv("LEVEL_SECONDS")) g_run.seconds = std::atof(seconds);
    if (const char* slow = std::getenv("SLOW_FRAMES")) {
        g_run.slowFrames = true;
        if (std::atof(slow) > 1) g_run.slowMs = std::atof(slow);
    }
    if (const char* memory = std::getenv("MEMORY_TRACE")) {
        g_run.memoryEveryMs = std::max(0.1, std::atof(memory)) * 1000.0;
    }
    const int level = std::getenv("LEVEL") ? std::atoi(std::getenv("LEVEL")) : 1;
    if (level < 1 || level > kLastLevel) {
        std::printf("RESULT_ERROR no level %d: the levels are 1 to %d\n", level, kLastLevel);
        return 1;
    }
    g_run.level = level;
    const char* recordPath = std::getenv("RECORD");
    const std::string committed = std::string(VR50_GAME_TEST_DIR "/") + RecordOf(level);
    std::ifstream in(recordPath && *recordPath ? recordPath : committed.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    g_run.record = text.str();
    if (g_run.record.empty()) {
        std::printf("RESULT_ERROR cannot read the record\n");
        return 1;
    }
    g_run.limitMs = kLimitBeforeRecordMs + 2.0 * RecordLengthMs(g_run.record);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    VR50::EnginePreInit();
    game::setGameIdentity();
    const int code = VR50::EngineMain(win32::GetModuleHandle(nullptr), nullptr, commandLine.c_str(),
                                      win32::SW_SHOWNORMAL, game::ldInit, game::onAppEvent,
                                      DrawAndMeasure, game::onAppUpdate, game::onAppShutdown, true);
    (void)std::system((std::string("rm -rf '") + userDir + "'").c_str());
    const TRun& run = g_run;
    if (run.introMs < 0 || !run.ended) {
        std::printf("RESULT_ERROR the level %s (frame %d)\n",
                    run.introMs < 0 ? "never started" : "never ended", run.frame);
        return 1;
    }
    const long frames = run.wall.Count();
    std::printf(
        "RESULT name=level_%d ms_per_frame=%.3f p50=%.3f p95=%.3f p99=%.3f max=%.3f frames=%ld "
        "over_16_7=%ld over_33_3=%ld cpu_ms=%.3f wakeups=%.2f main_cpu_ms=%.3f main_cpu_p99=%.3f "
        "main_cpu_max=%.3f main_over_16_7=%ld load_ms=%.1f play_to_intro_ms=%.1f menu_wait_ms=%.0f "
        "peak_rss_mb=%.1f glyph_pages=%d glyph_page_resets=%llu "
        "won=%d end=%s exit=%d "
        "engine=vireo\n",
        run.level, run.wall.Mean(), run.wall.Percentile(0.50), run.wall.Percentile(0.95),
        run.wall.Percentile(0.99), run.wall.Max(), frames, run.wall.Over16(), run.wall.Over33(),
        (run.endProcess - run.startProcess) / double(std::max(frames, 1L)),
        double(run.endSwitches - run.startSwitches) / double(std::max(frames, 1L)),
        run.thread.Mean(), run.thread.Percentile(0.99), run.thread.Max(), run.thread.Over16(),
        run.madeMs >= 0 ? run.introMs - run.madeMs : -1.0, run.introMs - run.playMs,
        run.queueEmptyMs, double(PeakRssKb()) / 1024.0, run.glyphPages,
        static_cast<unsigned long long>(run.glyphResets), run.won ? 1 : 0, run.end, code);
    return 0;
}
