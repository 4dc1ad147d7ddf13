// The HTTP client against a real server on the loopback address: replies, error statuses,
// time-outs, the reply limit, output files and abandoned requests.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "HiscoreTestSupport.h"
#include "TestServer.h"
#include "core/files/File.h"
#include "platform/online/SimpleHttp.h"
#include "support/Waiting.h"

namespace online_test {
namespace {

using namespace VR50;

// Polls as a game frame would, until the request is over.
int WaitForStatus(const TSimpleHttp& http) {
    (void)test_support::WaitUntil([&] { return http.GetStatus() != kHttpRunning; },
                                  std::chrono::milliseconds(2));
    return http.GetStatus();
}

// Workers of abandoned requests end on their own; wait so none outlives its test.
void WaitForWorkers() {
    (void)test_support::WaitUntil([&] { return TSimpleHttp::GetLiveWorkerCount() == 0; },
                                  std::chrono::milliseconds(2));
}

class SimpleHttpTest : public HiscoreTest {
protected:
    void SetUp() override {
        HiscoreTest::SetUp();
        THttpLimits limits;
        limits.connectTimeoutMs = 2000;
        limits.totalTimeoutMs = 400;
        limits.maxReplyBytes = 64 * 1024;
        TSimpleHttp::SetLimits(limits);
    }
    void TearDown() override {
        WaitForWorkers();
        EXPECT_EQ(TSimpleHttp::GetLiveWorkerCount(), 0);
        TSimpleHttp::SetLimits(THttpLimits{});
        HiscoreTest::TearDown();
    }
    TTestServer server_;
};

TEST(UrlEncode, ReservedCharactersOnly) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a b&c=d/e\xc3\xa9", "a%20b%26c%3Dd%2Fe\xc3\xa9"},  // é stays two UTF-8 bytes
        {"~*!'()-._", "~*!'()-._"},
        {"\"#$%+,:;<>?@[\\]^`{|}", "%22%23%24%25%2B%2C%3A%3B%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
        {"ab+/=", "ab%2B%2F%3D"},  // Base64 text
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(UrlEncode(c.in).c_str(), c.out);
    }
}

TEST(SimpleHttp, ParametersGoToQueryOrBody) {
    TSimpleHttp get;
    get.Open("http://127.0.0.1:9/x?k=v", false, "");
    get.AddParam("x", 1);
    get.AddParam("y", "2 3");
    EXPECT_STREQ(get.GetUrl().c_str(), "http://127.0.0.1:9/x?k=v?x=1&y=2%203");
    EXPECT_TRUE(get.GetBody().IsEmpty());

    TSimpleHttp post;
    post.Open("http://127.0.0.1:9/x", true, "");
    post.AddParam("x", 1);
    post.AddParam("y", 2);
    EXPECT_STREQ(post.GetUrl().c_str(), "http://127.0.0.1:9/x");
    EXPECT_STREQ(post.GetBody().c_str(), "x=1&y=2");
}

TEST(SimpleHttp, NoRequestReadsAsFailed) {
    TSimpleHttp http;
    EXPECT_EQ(http.GetStatus(), kHttpFailed);
    EXPECT_EQ(http.GetContents(), nullptr);
    http.Open("http://127.0.0.1:9/", true, "");
    EXPECT_EQ(http.GetStatus(), kHttpFailed);
}

TEST_F(SimpleHttpTest, EveryReplyPath) {
    const std::string big(100 * 1024, 'x');
    struct Case {
        const char* what;
        bool post;
        int status;
        std::string body;
        int delayMs;
        int expectState;
        const char* expectContents;  // null: none
    };
    const Case cases[] = {
        {"get ok", false, 200, "<hiscore/>", 0, kHttpFinished, "<hiscore/>"},
        {"post ok", true, 200, "done", 0, kHttpFinished, "done"},
        {"empty reply", true, 200, "", 0, kHttpFinished, ""},
        {"not found page", true, 404, "<html>missing</html>", 0, kHttpFailed, nullptr},
        {"server error page", false, 500, "<html>oops</html>", 0, kHttpFailed, nullptr},
        {"slower than the time-out", true, 200, "late", 1500, kHttpFailed, nullptr},
        {"larger than the limit", true, 200, big, 0, kHttpFailed, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Reply(c.status, c.body, c.delayMs);
        TSimpleHttp http;
        http.Open(server_.Url("/go/hiscore").c_str(), c.post, "");
        http.AddParam("action", "tables");
        http.Send(1);
        EXPECT_EQ(WaitForStatus(http), c.expectState);
        if (c.expectContents == nullptr) {
            EXPECT_EQ(http.GetContents(), nullptr);
        } else {
            ASSERT_NE(http.GetContents(), nullptr);
            EXPECT_STREQ(http.GetContents(), c.expectContents);
        }
    }
}

TEST_F(SimpleHttpTest, PostSendsTheFormBody) {
    server_.Reply(200, "ok");
    TSimpleHttp http;
    http.Open(server_.Url("/go/hiscore").c_str(), true, "");
    http.AddParam("lang", "en");
    http.AddParam("name", "Ann & Bo");
    http.Send(1);
    ASSERT_EQ(WaitForStatus(http), kHttpFinished);
    EXPECT_EQ(server_.LastBody(), "lang=en&name=Ann%20%26%20Bo");
    EXPECT_EQ(server_.LastContentType(), "application/x-www-form-urlencoded");
}

TEST_F(SimpleHttpTest, ReplyToFile) {
    const std::filesystem::path folder = Folder() / "user";
    std::filesystem::create_directories(folder);
    SetSpecialFolders(str(folder.string().c_str()), "", "");
    server_.Reply(200, "saved bytes");

    TSimpleHttp http;
    http.Open(server_.Url("/file").c_str(), false, "user:reply.txt");
    http.Send(1);
    ASSERT_EQ(WaitForStatus(http), kHttpFinished);
    EXPECT_EQ(http.GetContents(), nullptr);
    std::ifstream in(folder / "reply.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "saved bytes");

    http.Open(server_.Url("/file").c_str(), false, "user:reply.txt/inside.txt");
    http.Send(1);
    EXPECT_EQ(WaitForStatus(http), kHttpNoOutputFile);
}

TEST_F(SimpleHttpTest, SecondSendReplacesTheFirst) {
    server_.SetHandler([](const httplib::Request& req) {
        if (req.body == "n=1") return TReply{200, "first", 300};
        return TReply{200, "second", 0};
    });
    TSimpleHttp http;
    http.Open(server_.Url("/x").c_str(), true, "");
    http.AddParam("n", 1);
    http.Send(1);
    http.Open(server_.Url("/x").c_str(), true, "");
    http.AddParam("n", 2);
    http.Send(1);
    ASSERT_EQ(WaitForStatus(http), kHttpFinished);
    EXPECT_STREQ(http.GetContents(), "second");
}

// An https URL in capitals still asks for TLS: the plain server cannot answer it, so the form
// never travels in clear.
TEST_F(SimpleHttpTest, CapitalHttpsIsNotSentInClear) {
    server_.Reply(200, "plain");
    TSimpleHttp http;
    http.Open(str::Format("HTTPS://127.0.0.1:%d/go/hiscore", server_.Port()), true, "");
    http.AddParam("password", "hunter2");
    http.Send(1);
    EXPECT_EQ(WaitForStatus(http), kHttpFailed);
    EXPECT_EQ(server_.LastBody().find("hunter2"), std::string::npos);
}

TEST_F(SimpleHttpTest, RefusedConnectionFails) {
    TSimpleHttp http;
    // Port 9 (discard) is closed on the loopback address of a test machine.
    http.Open("http://127.0.0.1:9/", true, "");
    http.AddParam("a", 1);
    http.Send(1);
    EXPECT_EQ(WaitForStatus(http), kHttpFailed);
}

TEST_F(SimpleHttpTest, UnknownSchemeFails) {
    TSimpleHttp http;
    http.Open("file:///etc/passwd", false, "");
    http.Send(1);
    EXPECT_EQ(WaitForStatus(http), kHttpFailed);
    EXPECT_EQ(http.GetContents(), nullptr);
}

// No room for another thread's stack: Send reports failure at once instead of a request that
// runs for ever. Run in a child process whose address space is capped just above its use.
// The child's part of WorkerThatCannotStartFails: under an address-space cap that leaves no
// room for another thread's stack, a request fails and leaves no worker behind. The exit code
// says what went wrong.
int SendWithoutRoomForAWorker() {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    if (pages <= 0) return 3;
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(2) << 20);
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
    // Stacks the C library kept from finished threads are used up first.
    std::atomic<bool> release{false};
    std::vector<std::thread> hogs;
    for (int i = 0; i < 1000; ++i) {
        try {
            hogs.emplace_back([&] {
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    TSimpleHttp http;
    http.Open("http://127.0.0.1:9/", true, "");
    http.Send(1);
    const bool failed = http.GetStatus() == kHttpFailed;
    const bool noWorker = TSimpleHttp::GetLiveWorkerCount() == 0;
    release = true;
    for (std::thread& t : hogs) t.join();
    return hogs.size() < 1000 && failed && noWorker ? 0 : 1;
}

// Not in the fixture: the child is this test run again (not a fork: a fork of a threaded
// process can inherit a lock another thread held and wait for it for ever, seen under load),
// and a server of the fixture could still be starting its threads when the child caps its
// address space.
TEST(SimpleHttpWorkerTest, WorkerThatCannotStartFails) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizer shadow memory does not fit under an address-space cap";
#endif
#endif
    THttpLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.totalTimeoutMs = 400;
    TSimpleHttp::SetLimits(limits);
    {
        TSimpleHttp warm;  // the process-wide handle exists before the cap
        warm.Open("http://127.0.0.1:9/x", true, "");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(_exit(SendWithoutRoomForAWorker()), ::testing::ExitedWithCode(0), "");
    }
    TSimpleHttp::SetLimits(THttpLimits{});
}

// A server whose certificate no authority signed is refused: HTTPS checks the peer.
TEST_F(SimpleHttpTest, UntrustedCertificateFails) {
    const std::string dir = (Folder() / "tls").string();
    std::filesystem::create_directories(dir);
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a test certificate";
    httplib::SSLServer tls((dir + "/cert.pem").c_str(), (dir + "/key.pem").c_str());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> served{0};
    tls.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("<hiscore/>", "text/xml");
    });
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tls.listen_after_bind(); });
    (void)test_support::WaitUntil([&] { return tls.is_running(); }, std::chrono::milliseconds(1));
    // The server itself answers a client that skips the check.
    httplib::SSLClient unchecked("127.0.0.1", port);
    unchecked.enable_server_certificate_verification(false);
    auto answer = unchecked.Post("/go/hiscore", "action=tables", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_EQ(served.load(), 1);

    TSimpleHttp http;
    http.Open(str::Format("https://127.0.0.1:%d/go/hiscore", port), true, "");
    http.AddParam("action", "tables");
    http.Send(1);
    EXPECT_EQ(WaitForStatus(http), kHttpFailed);
    EXPECT_EQ(http.GetContents(), nullptr);
    tls.stop();
    thread.join();
    EXPECT_EQ(served.load(), 1);
}

}  // namespace
}  // namespace online_test
