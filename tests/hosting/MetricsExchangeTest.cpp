// The two metrics exchanges against a real HTTP server on the loopback address: the post-settings
// fetch and what its reply decides, and the exit-statistics post and its body. The server answers
// a bounded number of requests and each exchange has its client's time-outs.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <thread>

#include "HostingSupport.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "platform/EngineHarness.h"
#include "platform/app/GameState.h"
#include "platform/hosting/HttpExchange.h"
#include "support/Waiting.h"

using hosting_test::ReadFile;
using hosting_test::WriteFile;

namespace {

// Requests 1 to 16 are answered; the 17th gets 503 and is not recorded, so a client in a loop
// cannot grow the vectors without end.
constexpr int kMaxRequests = 16;  // more means a client loops: the server refuses

// Stands in for the metrics site. The two handlers run on the server's own threads and hold mu_,
// while the tests set and read the public members without it, so touch those only when no exchange
// is under way.
class LoopbackServer {
public:
    LoopbackServer() {
        server_.set_read_timeout(2, 0);
        server_.set_write_timeout(2, 0);
        // One request per connection: the server closes it after the reply, so no handler thread
        // sits waiting on an idle client when the server stops.
        server_.set_keep_alive_max_count(1);
        // The route matches on the path alone. req.target keeps the query as it was sent, still
        // escaped, which lets the tests check "%20" itself.
        server_.Get("/servlet/postSettings",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard<std::mutex> lock(mu_);
                        if (++requests_ > kMaxRequests) return void(res.status = 503);
                        targets.push_back(req.target);
                        // Status and reply are read anew for each request, so a test can change
                        // them between exchanges. The body is sent with error statuses too.
                        res.status = status;
                        res.set_content(reply, "text/xml");
                    });
        // Shares the request count with the GET route, but answers "ok" whatever status and reply
        // are set to.
        server_.Post("/servlet/exitStats",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         std::lock_guard<std::mutex> lock(mu_);
                         if (++requests_ > kMaxRequests) return void(res.status = 503);
                         targets.push_back(req.target);
                         bodies.push_back(req.body);
                         contentTypes.push_back(req.get_header_value("Content-Type"));
                         res.set_content("ok", "text/plain");
                     });
        // Binding here, before the thread starts, makes Port() valid as soon as the constructor
        // returns. A failed bind gives -1, which the fixture's ASSERT_GT catches.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~LoopbackServer() {
        // stop() does nothing before the loop runs; wait for it, but not for ever.
        (void)test_support::WaitUntil([&] { return server_.is_running(); },
                                      std::chrono::milliseconds(10));
        server_.stop();
        // The join ends the use of server_ and mu_ before they are destroyed; destroying a thread
        // that is still joinable would terminate the process.
        thread_.join();
    }

    int Port() const { return port_; }

    int status = 200;
    std::string reply = "<settings/>";
    std::vector<std::string> targets;
    std::vector<std::string> bodies;
    std::vector<std::string> contentTypes;

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mu_;
    int requests_ = 0;
    int port_ = -1;
};

// Packs a local date as year, month, day: 7 March 2011 has tm_year 111, tm_mon 2 and tm_mday 7,
// giving 20110307. Such numbers compare in date order. dayOffset counts steps of 86400 seconds
// from now.
int DateNumber(int dayOffset) {
    const std::time_t when = std::time(nullptr) + std::time_t(dayOffset) * 86400;
    std::tm local{};
    localtime_r(&when, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// Splits a form body into its decoded pairs, in order.
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::stringstream in(body);
    std::string pair;
    // Splitting comes before decoding, so an escaped '&' or '=' inside a value stays in that
    // value.
    while (std::getline(in, pair, '&')) {
        // Without a '=', eq is npos and eq + 1 wraps to 0, so the whole piece becomes both name
        // and value: "flag" gives {"flag", "flag"}.
        const size_t eq = pair.find('=');
        // The true argument also turns '+' into a space, as form encoding requires.
        pairs.emplace_back(httplib::detail::decode_url(pair.substr(0, eq), true),
                           httplib::detail::decode_url(pair.substr(eq + 1), true));
    }
    return pairs;
}

// Calls the metrics functions directly, without an engine. Settings, path table and transport are
// shared by the whole process, so SetUp clears or replaces them and TearDown resets them. server_
// is built with the fixture, so its port is known by SetUp.
class Exchanges : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = hosting_test::MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        ASSERT_GT(server_.Port(), 0);
        VR50::ClearSettings();
        VR50::ClearPathTable();
        // All three special folders point at one temporary directory, so the settings file and
        // metrics.txt are both found directly under dir_.
        VR50::SetSpecialFolders(dir_.c_str(), dir_.c_str(), dir_.c_str());
        VR50::SetMetricsTransport(VR50::MakeHttpMetricsTransport());
        VR50::SetSetting("site", ("http://127.0.0.1:" + std::to_string(server_.Port())).c_str());
        // The space is there to show up as %20 in the request's query.
        VR50::SetSetting("gamename", "Bloom Rally");
    }
    void TearDown() override {
        VR50::SetMetricsTransport(nullptr);
        VR50::ClearPathTable();
        VR50::SetSpecialFolders("", "", "");
        VR50::ClearSettings();
        hosting_test::RemoveDir(dir_);
    }

    std::string SettingsFile() const { return dir_ + "/postsettings.xml"; }

    LoopbackServer server_;
    std::string dir_;
};

// The argument of IsPostMetricsAllowed chooses between answering from the stored file (false) and
// fetching a new one first (true), and the number of recorded targets shows which calls went out.
TEST_F(Exchanges, PostSettingsReplyDecidesPosting) {
    VR50::SetSetting("postmetrics", "1");
    struct Case {
        const char* name;
        std::string reply;
        bool allowedAfter;
    };
    // "until" is exclusive: a date of today no longer disables posting, while a negative number
    // disables it with no end.
    const Case cases[] = {
        {"until < 0", "<r><disablepostmetrics until=\"-1\"/></r>", false},
        {"a future date",
         "<r><disablepostmetrics until=\"" + std::to_string(DateNumber(2)) + "\"/></r>", false},
        {"until 0", "<r><disablepostmetrics until=\"0\"/></r>", true},
        {"today", "<r><disablepostmetrics until=\"" + std::to_string(DateNumber(0)) + "\"/></r>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must start without a file. The first one leaves a reply that disables posting,
        // which would stop the next case from fetching at all.
        std::remove(SettingsFile().c_str());
        server_.reply = c.reply;
        EXPECT_TRUE(VR50::IsPostMetricsAllowed(false));  // nothing disables it yet
        EXPECT_EQ(VR50::IsPostMetricsAllowed(true), c.allowedAfter);
        EXPECT_EQ(ReadFile(SettingsFile()), c.reply);
        // The verdict stays with the file: no further fetch is needed to keep it.
        EXPECT_EQ(VR50::IsPostMetricsAllowed(false), c.allowedAfter);
    }
    // Three calls per case make twelve, but only the four with true reach the server.
    ASSERT_EQ(server_.targets.size(), std::size(cases));
    EXPECT_EQ(server_.targets[0], "/servlet/postSettings?game=Bloom%20Rally");

    // Once disabled for good, no request is made at all.
    WriteFile(SettingsFile(), cases[0].reply);
    EXPECT_FALSE(VR50::IsPostMetricsAllowed(true));
    EXPECT_EQ(server_.targets.size(), std::size(cases));
}

TEST_F(Exchanges, FailedFetchKeepsThePreviousFile) {
    VR50::SetSetting("postmetrics", "1");
    // This parameter takes the place of the game name in the query, as the target checked at the
    // end shows, although gamename is set.
    VR50::SetSetting("postsettingsparam", "?id=7");
    const std::string previous =
        "<r><disablepostmetrics until=\"" + std::to_string(DateNumber(3)) + "\"/></r>";
    struct Case {
        const char* name;
        int status;
        std::string reply;
    };
    const Case cases[] = {
        {"404", 404, "<r/>"},
        {"garbage", 200, "\x01\x02 not a document <<<"},
        {"empty", 200, ""},
        {"server error", 500, "<r/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsFile(), previous);
        server_.status = c.status;
        server_.reply = c.reply;
        // The previous file disables posting until a later date; a failed fetch keeps it so.
        EXPECT_FALSE(VR50::IsPostMetricsAllowed(true));
        EXPECT_EQ(ReadFile(SettingsFile()), previous);
    }
    EXPECT_TRUE(server_.targets.empty());  // disabled files make no request

    // With a file that allows posting, a failed fetch is made and still leaves it in place.
    const std::string allowing = "<r/>";
    // "<r/>" holds no disabling element, so here the request does go out, and the verdict after
    // the failure comes from the file already in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(SettingsFile(), allowing);
        server_.status = c.status;
        server_.reply = c.reply;
        EXPECT_TRUE(VR50::IsPostMetricsAllowed(true));
        EXPECT_EQ(ReadFile(SettingsFile()), allowing);
    }
    // Only this second loop adds targets: four requests from eight calls.
    ASSERT_EQ(server_.targets.size(), std::size(cases));
    EXPECT_EQ(server_.targets[0], "/servlet/postSettings?id=7");
}

TEST_F(Exchanges, ExitPostSendsTheFormInOrder) {
    VR50::SetSetting("postmetrics", "1");
    VR50::SetSetting("ldgamehandle", "bloomrally");
    VR50::SetSetting("version", "1.2.3.4");
    VR50::SetSetting("portalname", "tarnet");
    VR50::SetSetting("computerid", "5f3a9c0d11e2b7a4");  // the salted hash the platform stores
    // The '&', '=', quotes and line ends need escaping. Sent raw, "A&B=C" would break game_data in
    // two and add a pair.
    const std::string metrics = "LevelExit,07.03.2011,14:03:09,65,\"won\",125\r\nA&B=C,1\r\n";
    WriteFile(dir_ + "/metrics.txt", metrics);

    // The check fetches the settings first, so the post is the last target. The server's default
    // reply disables nothing.
    if (VR50::IsPostMetricsAllowed(true)) VR50::PostExitMetrics();

    ASSERT_EQ(server_.bodies.size(), 1u);
    EXPECT_EQ(server_.targets.back(), "/servlet/exitStats");
    EXPECT_EQ(server_.contentTypes[0], "application/x-www-form-urlencoded");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"game", "bloomrally"},   {"game_version", "1.2.3.4"},  {"game_variant", "windows"},
        {"portalname", "tarnet"}, {"guid", "5f3a9c0d11e2b7a4"}, {"game_data", metrics},
    };
    const auto got = DecodeForm(server_.bodies[0]);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ReadFile(dir_ + "/metrics.txt"), metrics);  // neither deleted nor changed
}

TEST_F(Exchanges, PostingIsOptIn) {
    // With a file ready to send, the absence of requests can only come from the setting.
    WriteFile(dir_ + "/metrics.txt", "Row,1\r\n");
    EXPECT_FALSE(VR50::IsPostMetricsAllowed(true));  // "postmetrics" was never set
    VR50::SetSetting("postmetrics", "0");
    if (VR50::IsPostMetricsAllowed(true)) VR50::PostExitMetrics();
    EXPECT_TRUE(server_.targets.empty());
}

// Runs the whole engine, so the fetch and the post come from its own shutdown and not from calls
// in the test.
class EngineMetrics : public platform_test::EngineTest {};

TEST_F(EngineMetrics, ARunsRecordsArePostedAtShutdown) {
    LoopbackServer server;
    beforeEntry_ = [&] {
        VR50::SetSetting("postmetrics", "1");
        VR50::SetSetting("site", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str());
        VR50::SetSetting("ldgamehandle", "bloomrally");
    };
    std::string computerId;
    // The three hub keys build one row: begin-status names it, add-value appends a field and
    // end-status closes it. Returning false ends the run, which leads on to shutdown.
    game_.init = [&](const char*) {
        VR50::TGameState* hub = VR50::TGameState::Instance();
        hub->SetState("begin-status", "LevelExit");
        hub->SetState("add-value", "12");
        hub->SetState("end-status", "");
        computerId = VR50::GetSetting("computerid", "").c_str();
        return false;
    };
    Run("");
    ASSERT_EQ(server.targets.size(), 2u);
    // No gamename is set here, so the query carries the engine's default name.
    EXPECT_EQ(server.targets[0], "/servlet/postSettings?game=Vireo%20Application");
    EXPECT_EQ(server.targets[1], "/servlet/exitStats");
    const auto form = DecodeForm(server.bodies.at(0));
    ASSERT_EQ(form.size(), 6u);
    EXPECT_EQ(form[0], (std::pair<std::string, std::string>{"game", "bloomrally"}));
    // The machine is named by the platform's salted hash, never by an adapter address.
    EXPECT_EQ(form[4].first, "guid");
    EXPECT_EQ(form[4].second, computerId);
    EXPECT_FALSE(computerId.empty());
    EXPECT_EQ(computerId.find(':'), std::string::npos);
    EXPECT_EQ(form[5].first, "game_data");
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(form[5].second.rfind("LevelExit,", 0), 0u) << form[5].second;
    EXPECT_NE(form[5].second.find(",12\r\n"), std::string::npos);
    // The leading line end shows that this row follows another one.
    EXPECT_NE(form[5].second.find("\r\nComputerSpecs,"), std::string::npos);
}

TEST_F(EngineMetrics, MetricsFileOnlyWithEarlyLookOrPosting) {
    struct Case {
        const char* earlyLook;  // as the settings document gives it
        bool written;
    };
    const Case cases[] = {{"0", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.earlyLook);
        beforeEntry_ = [&] { VR50::SetSetting("earlylook", c.earlyLook); };
        std::string stored;
        game_.init = [&](const char*) {
            VR50::TGameState* hub = VR50::TGameState::Instance();
            hub->SetState("begin-session", "SessionData");
            hub->SetState("add-value", "v");
            hub->SetState("end-session", "SessionData");
            // The hub stores the key in both cases; earlylook decides only whether the file is
            // written.
            stored = hub->GetState("begin-session").c_str();
            return false;
        };
        Run("");
        EXPECT_EQ(stored, "SessionData");
        const std::string metrics = ReadFile(UserFolder() + "/metrics.txt");
        // ReadFile gives an empty string for a missing file, so the "0" case passes whether the
        // file is absent or empty.
        EXPECT_EQ(metrics.rfind("SessionData,", 0) == 0, c.written) << metrics;
        // Gives the next case a fresh engine. The framework's own TearDown then pairs with the
        // last SetUp made here.
        TearDown();
        SetUp();
    }
}

TEST(MetricsUrl, PlainHttpOnlyForLoopback) {
    struct Case {
        const char* site;
        const char* url;
    };
    // A site without a scheme gets https, and a trailing slash is not doubled. The last two hosts
    // merely begin like loopback names, so the whole host has to match before plain HTTP is kept.
    const Case cases[] = {
        {"metrics.example.com", "https://metrics.example.com/servlet/exitStats"},
        {"http://metrics.example.com", "https://metrics.example.com/servlet/exitStats"},
        {"https://metrics.example.com/", "https://metrics.example.com/servlet/exitStats"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/servlet/exitStats"},
        {"http://localhost:81", "http://localhost:81/servlet/exitStats"},
        {"http://[::1]:81", "http://[::1]:81/servlet/exitStats"},
        {"http://127.0.0.1.example.com", "https://127.0.0.1.example.com/servlet/exitStats"},
        {"http://localhost.example.com", "https://localhost.example.com/servlet/exitStats"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        VR50::SetSetting("site", c.site);
        EXPECT_STREQ(VR50::MetricsUrl("/servlet/exitStats").c_str(), c.url);
    }
    // There is no fixture here to clear the site for later tests.
    VR50::ClearSettings();
}

TEST(HttpExchange, RefusesAnUnverifiedCertificate) {
    // A TLS server whose certificate no authority signed: the exchange must not complete.
    const std::string dir = hosting_test::MakeTempDir();
    const std::string key = dir + "/key.pem";
    const std::string cert = dir + "/cert.pem";
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // certificate names the very host being asked, but is signed only by itself.
    const std::string make =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-keyout '" +
        key + "' -out '" + cert + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        // GTEST_SKIP returns from the test, so the directory has to go first.
        hosting_test::RemoveDir(dir);
        GTEST_SKIP() << "openssl cannot make a certificate here";
    }
    // Atomic because the handler counts on a server thread.
    std::atomic<int> served{0};
    {
        httplib::SSLServer server(cert.c_str(), key.c_str());
        server.set_read_timeout(2, 0);
        server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
            ++served;
            res.set_content("secret", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread loop([&] { server.listen_after_bind(); });
        VR50::THttpExchange request;
        request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
        request.totalTimeoutMs = 5000;
        const VR50::TMetricsReply reply = VR50::HttpExchange(request);
        // Status 0 means that no HTTP reply was obtained, as opposed to an error status sent by
        // the server.
        EXPECT_EQ(reply.status, 0);
        EXPECT_EQ(reply.body, "");
        (void)test_support::WaitUntil([&] { return server.is_running(); },
                                      std::chrono::milliseconds(10));
        server.stop();
        loop.join();
    }
    // Read after the join, when no handler can still be running. Zero shows that the client gave
    // up before its request reached the handler.
    EXPECT_EQ(served.load(), 0);
    hosting_test::RemoveDir(dir);
}

}  // namespace
