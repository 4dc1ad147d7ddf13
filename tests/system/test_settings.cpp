/*
 * Tests the settings table, the sources that fill it at start-up, and the metrics exchange that
 * reads its switches from it. The table and its hooks are shared by the whole program, so
 * SettingsTest clears them before and after every test. MetricsTest adds a temporary user folder
 * and a FakeTransport that records requests instead of sending them. Most tests walk a table of
 * cases and start each case from cleared settings or a freshly written file, because later stores
 * replace earlier ones and leftovers would change the result.
 */
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using VR50::str;
using VR50::test::MakeTempDir;
using VR50::test::WriteFileText;

// The engine's file functions are handed a full path behind "::"; the standard streams and
// WriteFileText in these tests take the same path without it.
std::string Fixture(const char* name) {
    return std::string("::") + VR50_TEST_DIR + "/fixtures/settings/" + name;
}

// The default "<missing>" tells a key that was never stored from one stored with an empty value.
std::string Get(const char* key, const char* def = "<missing>") {
    return std::string(VR50::GetSetting(key, def).c_str());
}

// A missing file reads as an empty string, the same as an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Packs the local date into one number whose order is the calendar's: 15 March 2026 gives 2026 *
// 10000 + 3 * 100 + 15 = 20260315. The offset counts in steps of 86400 seconds.
int DateNumber(int dayOffset) {
    std::time_t when = std::time(nullptr) + std::time_t(dayOffset) * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Every test starts from an empty table with no hooks.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        // Hooks set by the tests may refer to their local variables, so none may stay installed
        // once a test is over. They go before the table is cleared.
        VR50::SetSettingChangedHook(nullptr);
        VR50::SetWindowFitsDesktopHook(nullptr);
        VR50::SetProgramPathsHook(nullptr);
        VR50::SetMetricsTransport(nullptr);
        VR50::ClearSettings();
    }
};

TEST_F(SettingsTest, FlagsReadTheAtoiWay) {
    struct Case {
        const char* value;
        bool on;
    };
    // A flag is on when the leading number is not zero: " 7" skips the blank, "12abc" reads as 12
    // and -1 counts as on. Words such as "true" or "yes" read as 0 and are off.
    const Case cases[] = {
        {"1", true},     {"2", true},   {"-1", true},  {" 7", true},
        {"12abc", true}, {"0", false},  {"", false},   {"true", false},
        {"yes", false},  {"on", false}, {"00", false}, {"abc1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        VR50::SetSetting("flag", c.value);
        EXPECT_EQ(VR50::IsSettingOn("flag"), c.on);
    }
    EXPECT_FALSE(VR50::IsSettingOn("never-stored"));
}

TEST_F(SettingsTest, EmptyStoredValueIsNotReplacedByTheDefault) {
    VR50::SetSetting("blank", "");
    // The default stands in for a key that is absent, not for one whose value is empty.
    EXPECT_EQ(Get("blank", "fallback"), "");
    EXPECT_TRUE(VR50::HasSetting("blank"));
    EXPECT_EQ(Get("unknown", "fallback"), "fallback");
    EXPECT_FALSE(VR50::HasSetting("unknown"));
}

TEST_F(SettingsTest, KeysAreCaseSensitive) {
    VR50::SetSetting("Mode", "upper");
    VR50::SetSetting("mode", "lower");
    EXPECT_EQ(Get("Mode"), "upper");
    EXPECT_EQ(Get("mode"), "lower");
}

TEST_F(SettingsTest, DocumentElementsBecomeSettingsInDocumentOrder) {
    ASSERT_TRUE(VR50::LoadSettingsDocument(Fixture("settings.xml").c_str()));
    EXPECT_EQ(Get("repeat"), "0");  // the later of two elements wins
    EXPECT_EQ(Get("emptyvalue"), "");
    EXPECT_EQ(Get("withattribute"), "text");
    EXPECT_EQ(Get("level"), "<missing>");  // attributes are not settings
    EXPECT_EQ(Get("outer"), "");           // deeper elements are ignored...
    EXPECT_EQ(Get("inner"), "<missing>");  // ...and never become keys of their own
    // Text arrives as UTF-8: the bytes C3 A9 are one accented letter.
    EXPECT_EQ(Get("title"), "Caf\xC3\xA9 & Bar");
}

TEST_F(SettingsTest, BrokenOrMissingDocumentStoresNothing) {
    EXPECT_FALSE(VR50::LoadSettingsDocument(Fixture("malformed.xml").c_str()));
    EXPECT_FALSE(VR50::LoadSettingsDocument(Fixture("absent.xml").c_str()));
    EXPECT_EQ(Get("first"), "<missing>");
}

// The start-up sources in their order: settings document, the game's identity values, the
// platform's fixed values and switches, then the engine entry's "--cheat" and "options=".
TEST_F(SettingsTest, StartupSourcesFillInOrder) {
    struct Case {
        const char* commandLine;
        const char* key;
        const char* expected;
    };
    // Cases with an empty command line show what the fixed sources leave behind; the others show
    // which later source replaces it.
    const Case cases[] = {
        {"", "publisher", "Document Publisher"},  // only the document sets it
        {"", "nojit", "1"},
        {"", "gamename", "Bloom Rally"},  // identity beats the document
        {"", "memorymax", "536870912"},   // fixed values beat the document
        {"", "virtualvram", "54525952"},
        {"options=memorymax=64&virtualvram=77", "memorymax", "64"},  // the command line beats all
        {"options=memorymax=64&virtualvram=77", "virtualvram", "77"},
        {"options=gamename=Other", "gamename", "Other"},
        {"-url=abc def", "downloadurl", "abc"},
        {"", "downloadurl", "http://document.example/"},
        {"-url=abc options=downloadurl=xyz", "downloadurl", "xyz"},
        {"--stringtest", "stringtest", "1"},
        {"", "stringtest", "<missing>"},
        {"game.exe --cheat=abc123 -multiple", "cheatcode", "abc123"},
        {"", "cheatcode", ""},  // the debug lock created it empty
        {"--cheat=abc options=cheatcode=def", "cheatcode", "def"},
        {"options=cheatmode=1", "cheatmode", "0"},  // only the debug lock writes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine) + " / " + c.key);
        // Without this, "stringtest" from the case that sets it would still be there in the next
        // one, which expects it missing.
        VR50::ClearSettings();
        // This early call already creates "cheatcode" empty, which is why that key does not come
        // back as missing later.
        VR50::UpdateCheatMode();  // pre-initialisation
        ASSERT_TRUE(VR50::LoadSettingsDocument(Fixture("order.xml").c_str()));
        VR50::SetSetting("gamename", "Bloom Rally");  // the game's identity step
        VR50::SetSetting("encryptionkey", "identity-key");
        VR50::UpdateCheatMode();  // platform constructor
        // From here on a later store replaces an earlier one. With "-url=abc
        // options=downloadurl=xyz" the switches store "abc" and the options then store "xyz"; the
        // other way round "abc" would remain.
        VR50::StorePlatformDefaults();
        VR50::StorePlatformSwitches(c.commandLine);
        // Must run before the options: "--cheat=abc options=cheatcode=def" is expected to end as
        // "def".
        VR50::StoreCheatCode(c.commandLine);
        VR50::StoreCommandLineOptions(c.commandLine);
        EXPECT_EQ(Get(c.key), c.expected);
    }
}

TEST_F(SettingsTest, OptionsPairsOnTheCommandLine) {
    struct Case {
        const char* commandLine;
        std::vector<std::pair<const char*, const char*>> stored;
        std::vector<const char*> absent;
    };
    // A key ends at its first "=", so later ones belong to the value, as in the url case. A value
    // ends at "&" or a blank. In "a=1  b=2" the first blank ends "1" and the second stands where a
    // key should begin, which ends the reading.
    const Case cases[] = {
        {"options=a=1&b=2", {{"a", "1"}, {"b", "2"}}, {}},
        {"options=a=1 b=2", {{"a", "1"}, {"b", "2"}}, {}},  // a blank ends a value too
        {"options= a=1", {}, {"a"}},                        // a blank first: nothing
        {"options=abc", {}, {"abc"}},                       // no "=": nothing
        {"options=url=http://x/?q=1", {{"url", "http://x/?q=1"}}, {}},
        {"options=a=1  b=2", {{"a", "1"}}, {"b"}},  // the second blank stops reading
        {"options=a=1&rest", {{"a", "1"}}, {"rest"}},
        {"options=a=", {{"a", ""}}, {}},
        {"game.exe -x options=k=v&k=w", {{"k", "w"}}, {}},
        {"game.exe", {}, {"options"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        VR50::ClearSettings();
        VR50::StoreCommandLineOptions(c.commandLine);
        // A case lists what must be stored and what must not: a pair that is cut off must leave no
        // key behind, not even an empty one.
        for (const auto& [key, value] : c.stored) EXPECT_EQ(Get(key), value) << key;
        for (const char* key : c.absent) EXPECT_FALSE(VR50::HasSetting(key)) << key;
    }
}

TEST_F(SettingsTest, CheatSwitch) {
    struct Case {
        const char* commandLine;
        const char* expected;  // null: nothing stored
    };
    // Either a blank or "=" may separate the switch from its code, and the code ends at the next
    // blank. A switch without a code still stores the key, with an empty value.
    const Case cases[] = {
        {"--cheat abc rest", "abc"},
        {"x --cheat=abc", "abc"},
        {"--cheat", ""},  // nothing after the switch
        {"--cheat ", ""},
        {"game.exe", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        VR50::ClearSettings();
        VR50::StoreCheatCode(c.commandLine);
        // Null and "" are different results here: the first means the key must not exist, the
        // second that it exists and is empty.
        if (c.expected == nullptr) {
            EXPECT_FALSE(VR50::HasSetting("cheatcode"));
        } else {
            EXPECT_EQ(Get("cheatcode"), c.expected);
        }
    }
}

TEST_F(SettingsTest, DebugLockDerivesCheatMode) {
    // The code belongs to one pair of machine id and key; the cases below change one of the three
    // inputs at a time.
    const str good = VR50::CheatCodeFor("machine-1", "key-1");
    struct Case {
        const char* name;
        str code;
        const char* key;
        const char* computerId;
        const char* expected;
    };
    // Only the first case has all three inputs fitting together. An empty key or an empty code
    // gives "0" even though the rest is right.
    const Case cases[] = {
        {"matching code", good, "key-1", "machine-1", "1"},
        {"other machine", good, "key-1", "machine-2", "0"},
        {"other key", good, "key-2", "machine-1", "0"},
        {"wrong code", "0000000000000000", "key-1", "machine-1", "0"},
        {"no key", good, "", "machine-1", "0"},
        {"no code", "", "key-1", "machine-1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VR50::ClearSettings();
        VR50::SetSetting("cheatcode", c.code);
        VR50::SetSetting("encryptionkey", c.key);
        VR50::SetSetting("computerid", c.computerId);
        // "cheatmode" is not written by the test: storing the inputs above has already derived it.
        EXPECT_EQ(Get("cheatmode"), c.expected);
    }
}

TEST_F(SettingsTest, DebugLockRunsWhenItsInputsChange) {
    // Code and key fit each other from the start, so the machine id is the one input still missing
    // at the first check.
    VR50::SetSetting("cheatcode", VR50::CheatCodeFor("m", "k"));
    VR50::SetSetting("encryptionkey", "k");
    EXPECT_EQ(Get("cheatmode"), "0");  // no machine id yet
    VR50::SetSetting("computerid", "m");
    EXPECT_EQ(Get("cheatmode"), "1");  // re-derived at once
    VR50::SetSetting("cheatmode", "0");
    EXPECT_EQ(Get("cheatmode"), "1");  // writing it directly changes nothing
    // A change of key takes the mode away again, since the stored code no longer fits.
    VR50::SetSetting("encryptionkey", "other");
    EXPECT_EQ(Get("cheatmode"), "0");
}

TEST_F(SettingsTest, DebugLockCreatesItsInputKeys) {
    // Called on an empty table, with no input stored before it.
    VR50::UpdateCheatMode();
    EXPECT_EQ(Get("cheatmode"), "0");
    // Get would return "default" if the key were absent, so the empty result proves that it was
    // created.
    EXPECT_EQ(Get("cheatcode", "default"), "");
    EXPECT_EQ(Get("encryptionkey", "default"), "");
    EXPECT_FALSE(VR50::HasSetting("computerid"));  // read only when code and key are set
}

TEST_F(SettingsTest, ChangedHookSeesEveryStoreInOrder) {
    std::vector<std::string> seen;
    VR50::SetSettingChangedHook([&seen](const str& key, const str& value) {
        seen.push_back(std::string(key.c_str()) + "=" + value.c_str());
    });
    VR50::SetSetting("memorymax", "1024");
    VR50::SetSetting("encryptionkey", "k");  // the debug lock stores "cheatmode" first
    // With the hook gone, the store of "after" must not be recorded.
    VR50::SetSettingChangedHook(nullptr);
    VR50::SetSetting("after", "x");
    // The whole list is compared, so an extra report fails too. Storing "memorymax" brings no
    // "cheatmode" entry: the debug lock does not run for that key.
    const std::vector<std::string> expected = {"memorymax=1024", "cheatmode=0", "encryptionkey=k"};
    EXPECT_EQ(seen, expected);
}

TEST_F(SettingsTest, HookMayStoreSettingsItself) {
    // The platform's hook answers "getspecs" by storing "specs".
    VR50::SetSettingChangedHook([](const str& key, const str&) {
        // The inner store calls this hook again with the key "specs", which does not match, so the
        // nesting ends there. The table must not hold a plain mutex while it calls the hook, or
        // this store would block on itself.
        if (std::string(key.c_str()) == "getspecs") VR50::SetSetting("specs", "<specs/>");
    });
    VR50::SetSetting("getspecs", "1");
    EXPECT_EQ(Get("specs"), "<specs/>");
}

TEST_F(SettingsTest, KeyNames) {
    struct Case {
        int code;
        const char* name;
    };
    // The function keys run without a gap from -100 to -89, so the number of the key is the code
    // plus 101: -95 gives F6. The codes just outside, -101 and -88, fall back to "Key" followed by
    // the number. 0xE9 is a character and comes out as two UTF-8 bytes.
    const Case cases[] = {
        {13, "Enter"},        {27, "Escape"},   {9, "Tab"},         {8, "Backspace"},
        {-128, "Up"},         {-127, "Down"},   {-126, "Left"},     {-125, "Right"},
        {-124, "Paste"},      {-123, "PageUp"}, {-122, "PageDown"}, {-121, "ShiftKey"},
        {-120, "ControlKey"}, {-119, "AltKey"}, {-1, "Delete"},     {-100, "F1"},
        {-95, "F6"},          {-89, "F12"},     {65, "A"},          {32, " "},
        {0xE9, "\xC3\xA9"},   {-88, "Key-88"},  {-101, "Key-101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(VR50::KeyNameFromCode(c.code).c_str(), c.name);
    }
}

TEST_F(SettingsTest, WindowedModeNeedsRoomOrTheSetting) {
    EXPECT_TRUE(VR50::IsWindowedModeAllowed());  // nothing says it does not fit
    // The hook's answer alone is enough to refuse windowed mode; the setting stored next overrules
    // it.
    VR50::SetWindowFitsDesktopHook([] { return false; });
    EXPECT_FALSE(VR50::IsWindowedModeAllowed());
    VR50::SetSetting("alwaysallowwindowed", "1");
    EXPECT_TRUE(VR50::IsWindowedModeAllowed());
}

TEST_F(SettingsTest, PostSettingsVerdict) {
    const std::string dir = MakeTempDir("settings");
    ASSERT_FALSE(dir.empty());
    // A fixed day handed in as an argument keeps the verdicts independent of the date on which the
    // test runs.
    const int today = 20260315;
    struct Case {
        const char* name;
        const char* document;  // null: no file
        bool disabled;
    };
    // The file lies in the user folder, which a player can be handed: held to the outside
    // budget, whose 64 attributes in one element this passes.
    std::string crowded = "<r><disablepostmetrics until=\"-1\"";
    // Adds 1000 attributes behind a valid until="-1", so the expected false can only come from the
    // refused document, not from its content.
    for (int i = 0; i < 1000; ++i) crowded += " a" + std::to_string(i) + "=\"1\"";
    crowded += "/></r>";
    // Posting is off while "until" is later than today: 20260316 > 20260315 disables, 20260315
    // itself no longer does. A negative number disables for good; zero, a missing attribute or
    // text that is no number does not. A document that cannot be read disables nothing.
    const Case cases[] = {
        {"for good", "<r><disablepostmetrics until=\"-1\"/></r>", true},
        {"until tomorrow", "<r><disablepostmetrics until=\"20260316\"/></r>", true},
        {"until today", "<r><disablepostmetrics until=\"20260315\"/></r>", false},
        {"until yesterday", "<r><disablepostmetrics until=\"20260314\"/></r>", false},
        {"zero", "<r><disablepostmetrics until=\"0\"/></r>", false},
        {"no attribute", "<r><disablepostmetrics/></r>", false},
        {"no element", "<r><other until=\"-1\"/></r>", false},
        {"any root name", "<whatever><disablepostmetrics until=\"-5\"/></whatever>", true},
        {"not a number", "<r><disablepostmetrics until=\"never\"/></r>", false},
        {"malformed", "<r><disablepostmetrics until=\"-1\"></r>", false},
        {"no file", nullptr, false},
        {"attributes past the outside budget", crowded.c_str(), false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has a file name of its own, so the case without a file cannot find the one
        // written before it.
        const std::string path = dir + "/post" + std::to_string(index++) + ".xml";
        if (c.document != nullptr) WriteFileText(path, c.document);
        EXPECT_EQ(VR50::IsPostMetricsDisabledAt(("::" + path).c_str(), today), c.disabled);
    }
}

// Records requests and answers each fetch with the reply it was given.
class FakeTransport : public VR50::TMetricsTransport {
public:
    // Status and reply are public fields, so a test can change the answer between two fetches.
    VR50::TMetricsReply Get(const str& url) override {
        gets.push_back(url.c_str());
        return {status, reply};
    }
    // Every address is kept, but only the parameters of the latest post. The answer is 200
    // whatever status is set for the fetches.
    VR50::TMetricsReply PostForm(const str& url,
                                 const std::vector<std::pair<str, str>>& params) override {
        posts.push_back(url.c_str());
        postParams = params;
        return {200, ""};
    }
    long status = 200;
    std::string reply = "<settings/>";
    std::vector<std::string> gets;
    std::vector<std::string> posts;
    std::vector<std::pair<str, str>> postParams;
};

// Gives the metrics tests a host name, a game name and one temporary directory for all three
// special folders, so "metrics.txt" and "postsettings.xml" are looked up where the tests write
// them.
class MetricsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        dir_ = MakeTempDir("settings");
        ASSERT_FALSE(dir_.empty());
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(dir_.c_str(), dir_.c_str(), dir_.c_str());
        transport_ = std::make_shared<FakeTransport>();
        // The test keeps its own handle to the transport, to set replies and to read the recorded
        // requests afterwards.
        VR50::SetMetricsTransport(transport_);
        VR50::SetSetting("site", "metrics.test");
        VR50::SetSetting("gamename", "Bloom Rally");
    }
    void TearDown() override {
        // Undoes the path set-up before the base class resets the settings, so later tests do not
        // look in this test's directory.
        VR50::ClearPathTable();
        VR50::SetSpecialFolders("", "", "");
        SettingsTest::TearDown();
    }
    // What the platform teardown does.
    void Teardown() {
        // Asking with true may fetch the host's settings first; the exit post follows only if the
        // verdict then still allows it.
        if (VR50::IsPostMetricsAllowed(true)) VR50::PostExitMetrics();
    }

    std::string dir_;
    std::shared_ptr<FakeTransport> transport_;
};

TEST_F(MetricsTest, PostMetricsOffMakesNoRequest) {
    // There is something to send, so the missing requests come from the switch that is off and not
    // from a missing file.
    WriteFileText(dir_ + "/metrics.txt", "events");
    EXPECT_FALSE(VR50::IsPostMetricsAllowed(false));
    Teardown();
    EXPECT_TRUE(transport_->gets.empty());
    EXPECT_TRUE(transport_->posts.empty());
}

TEST_F(MetricsTest, DisabledFileMakesNoRequest) {
    VR50::SetSetting("postmetrics", "1");
    // The local file already says no, and that is decided before any fetch: not even the settings
    // request goes out.
    WriteFileText(dir_ + "/postsettings.xml", "<r><disablepostmetrics until=\"-1\"/></r>");
    WriteFileText(dir_ + "/metrics.txt", "events");
    Teardown();
    EXPECT_TRUE(transport_->gets.empty());
    EXPECT_TRUE(transport_->posts.empty());
}

TEST_F(MetricsTest, FetchAsksTheHostAndFollowsTheReply) {
    VR50::SetSetting("postmetrics", "1");
    EXPECT_TRUE(VR50::IsPostMetricsAllowed(false));
    // The host's file decides posting only; its other elements never become settings.
    transport_->reply = "<r><gamename>Other</gamename><disablepostmetrics until=\"" +
                        std::to_string(DateNumber(1)) + "\"/></r>";
    // The reply names tomorrow, counted from the real date because this call takes no day. The
    // fetch therefore turns a yes into a no within the same call.
    EXPECT_FALSE(VR50::IsPostMetricsAllowed(true));
    EXPECT_EQ(Get("gamename"), "Bloom Rally");
    ASSERT_EQ(transport_->gets.size(), 1u);
    // The blank in the game's name is expected as it stands in the address given to the transport.
    EXPECT_EQ(transport_->gets[0], "https://metrics.test/servlet/postSettings?game=Bloom Rally");
    // The reply is saved byte for byte, and later verdicts read it from this file.
    EXPECT_EQ(ReadText(dir_ + "/postsettings.xml"), transport_->reply);

    VR50::SetSetting("postsettingsparam", "?id=7");
    transport_->reply = "<r/>";
    // Needed for the second fetch: the saved file still disables posting until tomorrow and would
    // stop the call before it asks the host.
    WriteFileText(dir_ + "/postsettings.xml", "<r/>");  // the disabling day has passed
    EXPECT_TRUE(VR50::IsPostMetricsAllowed(true));
    // "postsettingsparam" replaces the whole "?game=" part of the address; it is not added to it.
    EXPECT_EQ(transport_->gets.back(), "https://metrics.test/servlet/postSettings?id=7");
}

// The metrics host is reached over https whatever scheme "site" names; plain http is kept only
// for an address of this machine (a local test server).
TEST_F(MetricsTest, PlainHttpStaysOnlyForThisMachine) {
    // The last two hosts begin like local addresses but are other machines, so the complete host
    // name has to be compared, not its beginning. A final slash in "site" must not be doubled in
    // the address.
    const struct {
        const char* site;
        const char* url;
    } cases[] = {
        {"metrics.test", "https://metrics.test/servlet/exitStats"},
        {"http://metrics.test/", "https://metrics.test/servlet/exitStats"},
        {"https://metrics.test", "https://metrics.test/servlet/exitStats"},
        {"http://localhost:8080", "http://localhost:8080/servlet/exitStats"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000/servlet/exitStats"},
        {"http://[::1]:9000", "http://[::1]:9000/servlet/exitStats"},
        {"http://127.0.0.1.example.com", "https://127.0.0.1.example.com/servlet/exitStats"},
        {"http://localhost.example.com", "https://localhost.example.com/servlet/exitStats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        VR50::SetSetting("site", c.site);
        EXPECT_EQ(VR50::MetricsUrl("/servlet/exitStats"), c.url);
    }
}

// A fetch that fails, or whose reply is no settings document, leaves the file as it was and
// the verdict follows it.
TEST_F(MetricsTest, AFailedFetchKeepsThePreviousFile) {
    VR50::SetSetting("postmetrics", "1");
    const std::string kept = "<r/>";
    const std::string disabling = "<r><disablepostmetrics until=\"-1\"/></r>";
    // The two error statuses carry a reply that would disable posting: if the status were ignored,
    // the verdict would turn to false and the file would change. The last two arrive with 200 but
    // have no usable root element.
    const struct {
        const char* name;
        long status;
        std::string reply;
    } cases[] = {
        {"server error", 500, disabling},
        {"not found", 404, disabling},
        {"no connection", 0, ""},
        {"not a document", 200, "<html><body>busy"},
        {"no root element", 200, "<!-- nothing -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for every case, so damage done by one case cannot show up in the next.
        WriteFileText(dir_ + "/postsettings.xml", kept);
        transport_->status = c.status;
        transport_->reply = c.reply;
        // Posting stays allowed because the kept file has no disabling element.
        EXPECT_TRUE(VR50::IsPostMetricsAllowed(true));
        EXPECT_EQ(ReadText(dir_ + "/postsettings.xml"), kept);
    }
}

TEST_F(MetricsTest, ExitPostSendsTheMetricsFile) {
    VR50::SetSetting("postmetrics", "1");
    // The post names the game by this handle, not by the "gamename" the fixture stored.
    VR50::SetSetting("ldgamehandle", "bloomrally");
    VR50::SetSetting("version", "1.2.3.4");
    VR50::SetSetting("computerid", "machine");
    VR50::SetSetting("encryptionkey", "secret-key-value");
    WriteFileText(dir_ + "/metrics.txt", "level=1\nscore=20\n");
    const std::string logDir = dir_ + "/log";
    // The log is opened just for this test, because what it records about the post is checked as
    // well.
    VR50::OpenLogFile(logDir.c_str());

    Teardown();

    // Closes the log before it is read, so that it no longer points into this test's directory
    // either.
    VR50::OpenLogFile(nullptr);
    ASSERT_EQ(transport_->posts.size(), 1u);
    EXPECT_EQ(transport_->posts[0], "https://metrics.test/servlet/exitStats");
    // Order counts, since the parameters are compared by position. "portalname" was not stored and
    // is still sent, with an empty value; "guid" carries the machine id.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"game", "bloomrally"}, {"game_version", "1.2.3.4"}, {"game_variant", "windows"},
        {"portalname", ""},     {"guid", "machine"},         {"game_data", "level=1\nscore=20\n"},
    };
    ASSERT_EQ(transport_->postParams.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(transport_->postParams[i].first.c_str(), expected[i].first);
        EXPECT_EQ(transport_->postParams[i].second.c_str(), expected[i].second);
    }
    const std::string log = ReadText(logDir + "/logfile.txt");
    // The log line repeats the parameters up to "guid" and leaves out "game_data".
    EXPECT_NE(log.find("PostMetrics{ game = 'bloomrally', game_version = '1.2.3.4', "
                       "game_variant = 'windows', portalname = '', guid = 'machine' }"),
              std::string::npos)
        << log;
    // Neither the encryption key nor the content of the metrics file may appear anywhere in the
    // log.
    EXPECT_EQ(log.find("secret-key-value"), std::string::npos);
    EXPECT_EQ(log.find("score=20"), std::string::npos);
}

TEST_F(MetricsTest, ExitPostIdentityAndEmptyFile) {
    VR50::SetSetting("computerid", "machine");
    // When this id is present it is sent as "guid" in place of the machine id.
    VR50::SetSetting("postmetricsid", "hashed-id");
    WriteFileText(dir_ + "/metrics.txt", "");
    // Called directly, without asking whether posting is allowed, so "postmetrics" need not be set
    // here.
    VR50::PostExitMetrics();
    EXPECT_TRUE(transport_->posts.empty());  // an empty file sends nothing

    // The explicit length, 6 + 1 + 5 = 12, keeps the zero byte and the text behind it; without it
    // the string would end at "before".
    WriteFileText(dir_ + "/metrics.txt", std::string("before\0after", 12));
    VR50::PostExitMetrics();
    ASSERT_EQ(transport_->postParams.size(), 6u);
    // Index 4 is "guid" and index 5 is "game_data", in the order the previous test pins down.
    EXPECT_STREQ(transport_->postParams[4].second.c_str(), "hashed-id");
    EXPECT_STREQ(transport_->postParams[5].second.c_str(), "before");  // a zero byte ends it
}

TEST_F(SettingsTest, PreInitReadsTheAssetsDocument) {
    const std::string dir = MakeTempDir("settings");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(::mkdir((dir + "/assets").c_str(), 0700), 0);
    WriteFileText(dir + "/assets/settings.xml", "<s><fromdoc>yes</fromdoc></s>");
    // The current directory belongs to the whole process. It is remembered here because the
    // settings document is looked up below it, and put back before the checks so that a failing
    // one cannot leave later tests in the wrong place.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    bool pathsSet = false;
    VR50::SetProgramPathsHook([&pathsSet] { pathsSet = true; });
    // On a thread of its own: pre-initialisation numbers its calling thread.
    std::thread([] { VR50::EnginePreInit(); }).join();
    ASSERT_EQ(::chdir(previous), 0);
    // Pre-initialisation has to call the paths hook itself; nothing else in this test does.
    EXPECT_TRUE(pathsSet);
    EXPECT_EQ(Get("fromdoc"), "yes");
    // Nothing here stores "cheatmode", so its presence shows that pre-initialisation ran the debug
    // lock.
    EXPECT_EQ(Get("cheatmode"), "0");
}

TEST_F(SettingsTest, ReadersOnOtherThreadsSeeWholeValues) {
    // Stored before the readers start; otherwise they could get "<missing>", which would be
    // counted as a torn value.
    VR50::SetSetting("shared", "aaaaaaaaaaaaaaaaaaaaaaaa");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string value = Get("shared");
                // Only the two complete values are valid; a mixture of both or a part of one
                // counts as torn.
                if (value != "aaaaaaaaaaaaaaaaaaaaaaaa" && value != "bbbbbbbbbbbbbbbbbbbbbbbb") {
                    ++torn;
                }
                (void)VR50::IsSettingOn("counter");
            }
        });
    }
    // Odd rounds store the a's and even rounds the b's. The numbered keys "0" to "96" are inserted
    // in the first 97 rounds and overwritten after that, so readers meet both a growing table and
    // changing values.
    for (int i = 0; i < 5000; ++i) {
        VR50::SetSetting("shared", i % 2 ? "aaaaaaaaaaaaaaaaaaaaaaaa" : "bbbbbbbbbbbbbbbbbbbbbbbb");
        VR50::SetSetting(str(std::to_string(i % 97).c_str()), "x");  // the map's shape changes
        VR50::SetSetting("counter", std::to_string(i).c_str());
    }
    stop = true;
    // The readers refer to local variables of this test, so they must have ended before it
    // returns, and before the count is final.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
