/*
 * Runs the log against real files and reads back what was written. LogTest opens a log in a fresh
 * temporary folder for each test; the tests write lines, load the whole file with ReadFile and use
 * Body to check and strip the time stamp. The open log is global state, so TearDown closes it
 * before deleting the folder. Byte counts matter in the wrapping test, which works out positions
 * from the fixed overhead of a line. The DxErrorText tests at the end need no file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/str.h"

namespace {

// ctime's text is always 24 characters for years 1000 to 9999: "Sun Dec 13 14:11:09 2026".
constexpr size_t kStampLength = 24;
// 24 + 2 + 1 = 27, so a text of n characters takes n + 27 bytes in the file.
constexpr size_t kLineOverhead = kStampLength + 2 + 1;  // stamp, ": ", line feed
// The day of the month may start with a blank, because ctime pads days below 10 that way.
const std::regex kStamp(
    R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})");

// Gives an empty string for a missing file as well as for an empty one. Binary mode keeps sizes
// and offsets equal to the bytes on disk.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True for anything stat can reach, folders included.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The text of a line as written, after checking its time stamp.
std::string Body(const std::string& line) {
    // A failed EXPECT does not leave the function, so the length is tested again below before
    // substr, which throws when its start lies past the end.
    EXPECT_GE(line.size(), kStampLength + 2) << line;
    if (line.size() < kStampLength + 2) return std::string();
    EXPECT_TRUE(std::regex_match(line.substr(0, kStampLength), kStamp)) << line;
    EXPECT_EQ(line.substr(kStampLength, 2), ": ") << line;
    return line.substr(kStampLength + 2);
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50logXXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name only
        // after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/logs";  // missing: OpenLogFile creates it
        VR50::OpenLogFile(folder_.c_str());
        path_ = folder_ + "/logfile.txt";
    }
    void TearDown() override {
        // Closes the log first, so that no later line goes to a folder that is about to disappear.
        VR50::OpenLogFile(nullptr);
        std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string Contents() const { return ReadFile(path_); }

    std::string root_, folder_, path_;
};

TEST_F(LogTest, LineIsStampedAndWrittenAsItStands) {
    EXPECT_EQ(std::string(VR50::GetLogFilePath().c_str()), path_);
    VR50::WriteLogLine(VR50::str("progress 100% %d %s"));
    VR50::WriteLogLine("two\nparts");
    const std::string text = Contents();
    // Only the first line feed separates the two records; the second record has one inside its own
    // text.
    const size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(Body(text.substr(0, first)), "progress 100% %d %s");
    // One stamp covers both parts: a line feed inside the text does not start a new record.
    EXPECT_EQ(Body(text.substr(first + 1)), "two\nparts\n");
}

TEST_F(LogTest, FormatAndArgumentsGoThroughTheTypedFormat) {
    VR50::WriteLogLine("Level %d of %d", 3, 10);
    // Numbered places pick arguments by position: %2% takes 10 and %1% takes 3, whatever their
    // order in the text.
    VR50::WriteLogLine(VR50::str("%2% before %1%"), 3, 10);
    const std::string text = Contents();
    const size_t first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(Body(text.substr(0, first)), "Level 3 of 10");
    EXPECT_EQ(Body(text.substr(first + 1)), "10 before 3\n");
}

TEST_F(LogTest, OffMeansDropped) {
    VR50::OpenLogFile(nullptr);
    EXPECT_TRUE(VR50::GetLogFilePath().IsEmpty());
    VR50::WriteLogLine("lost");
    // SetUp had opened the log, yet no file is there: opening alone creates none, and the line
    // written after closing is lost.
    EXPECT_FALSE(Exists(path_));

    VR50::OpenLogFile("");  // an empty folder would mean the file-system root
    EXPECT_TRUE(VR50::GetLogFilePath().IsEmpty());
}

TEST_F(LogTest, MemoryLimitNoticeLeavesTheLogAlone) {
    VR50::WriteLogLine("before");
    char notice[64];
    std::snprintf(notice, sizeof notice, "__MEMORYMAX__=%d", 536870912);
    // Passed where a folder name is expected, but this text must neither close the log nor move
    // it.
    VR50::OpenLogFile(notice);
    EXPECT_EQ(std::string(VR50::GetLogFilePath().c_str()), path_);
    VR50::WriteLogLine("after");
    const std::string text = Contents();
    EXPECT_NE(text.find(": before\n"), std::string::npos);
    EXPECT_NE(text.find(": after\n"), std::string::npos);
    // Finding both lines in order shows that the file was neither deleted nor started again in
    // between.
    EXPECT_LT(text.find(": before\n"), text.find(": after\n"));
}

TEST_F(LogTest, OpeningDeletesTheOldRunAndAnotherFolderStartsAfresh) {
    VR50::WriteLogLine("first run");
    VR50::OpenLogFile(folder_.c_str());
    // The old file goes at the moment of opening, not when the next line is written.
    EXPECT_FALSE(Exists(path_));
    VR50::WriteLogLine("second run");
    EXPECT_EQ(Body(Contents()), "second run\n");

    const std::string other = root_ + "/other";
    VR50::OpenLogFile(other.c_str());
    VR50::WriteLogLine("elsewhere");
    EXPECT_EQ(Body(ReadFile(other + "/logfile.txt")), "elsewhere\n");
    // Moving to another folder leaves the log in the previous one untouched.
    EXPECT_EQ(Body(Contents()), "second run\n");
}

TEST_F(LogTest, WrapsPastTheThresholdKeepingTheStart) {
    const std::string banner = VR50::kLogWrapBanner;
    // Leaves the write position at 102400 exactly.
    const std::string big(VR50::kLogWrapThreshold - kLineOverhead, 'a');
    // The text is 27 bytes short of the threshold, and the stamp, separator and line feed fill
    // exactly those 27.
    VR50::WriteLogLine(VR50::str(big.c_str()));
    ASSERT_EQ(Contents().size(), VR50::kLogWrapThreshold);

    VR50::WriteLogLine("at the threshold");  // not past it: appended
    std::string text = Contents();
    // "at the threshold" has 16 characters, so the file now ends at 102400 + 27 + 16 = 102443.
    ASSERT_EQ(text.size(), VR50::kLogWrapThreshold + kLineOverhead + 16);
    EXPECT_EQ(Body(text.substr(VR50::kLogWrapThreshold)), "at the threshold\n");

    // The position, 102443, is now past the threshold, so this line goes after a banner at the
    // restart offset instead of the end.
    VR50::WriteLogLine("wrapped");
    text = Contents();
    EXPECT_EQ(text.size(), VR50::kLogWrapThreshold + kLineOverhead + 16)
        << "the file never shrinks";
    // Skips the 26 bytes of stamp and separator, then expects 51200 - 26 = 51174 letters of the
    // first line.
    EXPECT_EQ(text.substr(kStampLength + 2, VR50::kLogWrapRestart - kStampLength - 2),
              std::string(VR50::kLogWrapRestart - kStampLength - 2, 'a'))
        << "the first 51200 bytes are kept";
    EXPECT_EQ(text.substr(VR50::kLogWrapRestart, banner.size()), banner);
    // The first line after a wrap begins here, directly behind the banner.
    const size_t after = VR50::kLogWrapRestart + banner.size();
    // 27 + 7 bytes is exactly the record of "wrapped"; the text beyond it is left over from before
    // the wrap.
    EXPECT_EQ(Body(text.substr(after, kLineOverhead + 7)), "wrapped\n");
    EXPECT_EQ(text[after + kLineOverhead + 7], 'a') << "older text remains behind the position";

    // A line longer than the restart offset runs past the threshold; the next line wraps again.
    const std::string huge(60000, 'h');
    VR50::WriteLogLine(VR50::str(huge.c_str()));
    text = Contents();
    // The huge line starts behind "wrapped" and takes 27 + 60000 bytes. That carries it beyond the
    // old end at 102443, so the file grows to hugeEnd.
    const size_t hugeEnd = after + kLineOverhead + 7 + kLineOverhead + huge.size();
    EXPECT_EQ(text.size(), hugeEnd);
    VR50::WriteLogLine("again");
    text = Contents();
    EXPECT_EQ(text.size(), hugeEnd);
    // The second wrap writes its banner at the same offset, over the first one.
    EXPECT_EQ(text.substr(VR50::kLogWrapRestart, banner.size()), banner);
    EXPECT_EQ(Body(text.substr(after, kLineOverhead + 5)), "again\n");
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 4;
    // 4 * 100 lines of at most 124 bytes come to under 50000, well below the wrap threshold, so no
    // line is overwritten.
    constexpr int kLines = 100;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            // Each thread pads with a letter of its own, 'k' to 'n', so a mixture of two threads'
            // text shows up.
            const std::string padding(80, char('k' + t));
            for (int i = 0; i < kLines; ++i) {
                const std::string text =
                    "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding;
                VR50::WriteLogLine(VR50::str(text.c_str()));
            }
        });
    }
    for (std::thread& w : writers) w.join();

    std::istringstream lines(Contents());
    std::string line;
    std::set<std::pair<int, int>> seen;
    // \3{79} demands 79 repeats of the letter just captured, 80 in all; a padding cut short or
    // mixed does not match.
    const std::regex form(R"(thread ([0-9]) line ([0-9]+) ([k-n])\3{79})");
    while (std::getline(lines, line)) {
        std::smatch m;
        const std::string body = Body(line);
        ASSERT_TRUE(std::regex_match(body, m, form)) << body;
        const int t = std::stoi(m[1]);
        EXPECT_EQ(m[3].str()[0], char('k' + t));
        // insert reports false for a pair already present, which catches a line written twice.
        EXPECT_TRUE(seen.insert({t, std::stoi(m[2])}).second) << body;
    }
    // All 400 pairs must be there; together with the duplicate check this means each line arrived
    // exactly once.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

bool LoadThing(const char* path) {
    // On a true condition the macro logs the message behind the function's name and returns its
    // second argument, here false.
    VR50_FAIL_IF(path[0] == '\0', false, "cannot read '%s'", path);
    return true;
}

TEST_F(LogTest, ErrorAndWarningLines) {
    EXPECT_FALSE(LoadThing(""));
    EXPECT_TRUE(LoadThing("x"));
    VR50::LogWarning("audio: backend %s failed", "sdl");
    VR50::LogDxError(int32_t(0x8876086Cu), "renderer.cpp", 12);
    std::istringstream lines(Contents());
    std::string line;
    std::vector<std::string> bodies;
    while (std::getline(lines, line)) bodies.push_back(Body(line));
    // Four calls but three lines: LoadThing("x") succeeds and logs nothing.
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], "ERROR: LoadThing: cannot read ''");
    EXPECT_EQ(bodies[1], "Warning: audio: backend sdl failed");
    EXPECT_EQ(bodies[2],
              "DX Error: D3DERR_INVALIDCALL: Invalid call: a parameter or the device state is "
              "wrong (0x8876086c), File renderer.cpp, Line 12");
}

TEST(DxErrorText, NamesAndDescribesCodes) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // The last case is a code without an entry; its text carries the number itself, in
    // hexadecimal.
    const Case cases[] = {
        {0x80004004u, "E_ABORT: Operation aborted"},
        {0x80070057u, "E_INVALIDARG: One or more arguments are invalid"},
        {0x88760868u, "D3DERR_DEVICELOST: The device is lost and cannot be reset yet"},
        {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY: Not enough display memory for the operation"},
        {0x88780096u, "DSERR_BUFFERLOST: The buffer memory was lost and must be restored"},
        {0x12345678u, "Unknown: Unrecognised result code 0x12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(VR50::DxErrorText(int32_t(c.code)), c.text);
    }
}

TEST(DxErrorText, EachThreadKeepsItsOwnText) {
    const char* mine = VR50::DxErrorText(int32_t(0x80004005u));
    // The other thread translates a different code and has ended before the check. One buffer for
    // all threads would by now hold that other text behind mine.
    std::thread([] { (void)VR50::DxErrorText(int32_t(0x80004001u)); }).join();
    EXPECT_STREQ(mine, "E_FAIL: Unspecified error");
}

}  // namespace
