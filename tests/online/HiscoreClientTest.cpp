// The high-score client against a scripted service on the loopback address: every reply path
// of PollRequest, the form it posts and the enciphered documents inside it.
#include <functional>
#include <map>
#include <regex>

#include "HiscoreTestSupport.h"
#include "TestServer.h"
#include "core/files/XmlParse.h"
#include "platform/online/LdHiscoresData.h"
#include "support/Waiting.h"

namespace online_test {
namespace {

using namespace VR50;

// Turns each %XX into its byte, so "%26" gives '&', and copies the rest, '+' included. The two
// characters after a '%' must be hex digits: std::stoi throws when it can convert nothing.
std::string PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. In "a%2" the sign is at 1 and 1 + 2 is not below
        // 3, so it is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own increment steps past the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// name -> value of a form body, in order of appearance as "name=value;" pairs too.
std::map<std::string, std::string> ParseForm(const std::string& body, std::string* names) {
    std::map<std::string, std::string> form;
    std::size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop. An empty body makes one pass with
    // an empty pair, which has no '=' and is skipped.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            // Splits before decoding, so an encoded '&' or '=' in a value cannot break the pair
            // apart. A repeated name keeps its last value.
            form[pair.substr(0, eq)] = PercentDecode(pair.substr(eq + 1));
            // The map sorts its keys, so the order in which the fields were sent is kept here,
            // each name followed by a comma. A repeated name appears twice.
            if (names != nullptr) *names += pair.substr(0, eq) + ",";
        }
        start = end + 1;
    }
    return form;
}

// Undoes what the client does to a document before posting it, with the same key, so that tests
// can compare the plain text.
std::string Decipher(const std::string& base64) {
    TEncryption cipher(kKey);
    // The first call passes no buffer and only asks for the size. The second fills a buffer of
    // exactly that size and returns 0 when it succeeds. A size of zero or less gives an empty
    // string, which then fails the caller's comparison.
    const int needed = cipher.Decrypt(base64.data(), int(base64.size()), nullptr, 0, true);
    std::string plain(std::size_t(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        EXPECT_EQ(cipher.Decrypt(base64.data(), int(base64.size()), plain.data(), needed, true), 0);
    }
    return plain;
}

// Repeats PollRequest until it reports something other than running, and does not call it again
// after that. Either pointer may be null.
int Poll(TLdHiscores& client, str* message, bool* qualified) {
    // If the wait runs out, this starting value or the last running answer is returned, so a hung
    // request fails the caller's comparison with a final state.
    int result = kHiscoreRunning;
    (void)test_support::WaitUntil(
        [&] { return (result = client.PollRequest(message, qualified)) != kHiscoreRunning; },
        std::chrono::milliseconds(2));
    return result;
}

// Points the client at a local scripted server and tightens the HTTP limits so that the failure
// cases end quickly.
class HiscoreClientTest : public HiscoreTest {
protected:
    void SetUp() override {
        HiscoreTest::SetUp();
        SetSetting("hiscoreservice", server_.Url("/go/hiscore").c_str());
        THttpLimits limits;
        // Short enough that the "slow reply" row, delayed by 1500 ms, times out, yet longer than
        // the 300 ms delay in SecondRequestReplacesTheFirst.
        limits.totalTimeoutMs = 400;
        // The "reply over the limit" row sends 100 KB of padding, well past these 64 KB.
        limits.maxReplyBytes = 64 * 1024;
        TSimpleHttp::SetLimits(limits);
    }
    void TearDown() override {
        HiscoreTest::TearDown();
        // The limits are static and outlive the fixture, so the defaults are put back for tests
        // that do not use it.
        TSimpleHttp::SetLimits(THttpLimits{});
    }
    // Google Test builds a new fixture for each test, so the request count starts at zero every
    // time. Tests that expect no request at all rely on this.
    TTestServer server_;
};

// Table index 1 is "t2", shown as "All time". ScoreRequestForm relies on this order when it asks
// for table 1.
constexpr const char* kTables =
    "<hiscore><tables><table table=\"t1\" name=\"Daily\"/><table table=\"t2\" name=\"All "
    "time\"/></tables></hiscore>";
// The rows are uneven on purpose: the second has no rank and a score with trailing letters, the
// third has no guid. Both of these are flagged as the player's account, so the test can tell which
// one is chosen.
constexpr const char* kScores =
    "<hiscore><scores>"
    "<score name=\"Ann\" score=\"900\" rank=\"1\" guid=\"g1\" anonymous=\"false\"/>"
    "<score name=\"Bo\" score=\"12abc\" guid=\"g2\" anonymous=\"true\" account=\"true\"/>"
    "<score name=\"Cy\" score=\"5\" rank=\"3\" account=\"true\"/>"
    "</scores></hiscore>";
// The text for failures that give the player nothing more specific: no connection, an HTTP error,
// a timeout, or a reply that cannot be used.
constexpr const char* kDefaultMessage = "Unable to connect to server. Please try again later.";

// Each row makes one request with a new client and checks the result code, the message and what
// changed in the client. The recurring rule is that a failed submission leaves the score or medal
// unsent, so it can be submitted again.
TEST_F(HiscoreClientTest, EveryReplyPath) {
    struct Case {
        const char* what;
        std::function<void(TLdHiscores&)> request;
        int status;
        std::string reply;
        int delayMs;
        int expectResult;
        // With null the loop leaves the message uncompared.
        const char* expectMessage;  // null: not set
        std::function<void(TLdHiscores&, bool qualified)> check;
    };
    auto categories = [](TLdHiscores& c) { c.RequestCategories(); };
    auto scores = [](TLdHiscores& c) { c.RequestScores(0); };
    // The last argument picks what is sent: 1 the score, 2 the medals, as the forms in the later
    // tests show. A fatal assertion here leaves only the lambda; the loop goes on to poll.
    auto submit = [](TLdHiscores& c) { ASSERT_TRUE(c.Submit("Ann", "", false, 1)); };
    auto medals = [](TLdHiscores& c) { ASSERT_TRUE(c.Submit("Ann", "pw", false, 2)); };
    const Case cases[] = {
        {"tables", categories, 200, kTables, 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool) {
             ASSERT_EQ(c.GetNumTables(), 2);
             str name;
             ASSERT_TRUE(c.GetTableName(1, &name));
             EXPECT_STREQ(name.c_str(), "All time");
             // Index 2 is one past the last of two tables and must be refused.
             EXPECT_FALSE(c.GetTableName(2, &name));
         }},
        {"empty tables", categories, 200, "<hiscore><tables/></hiscore>", 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool) { EXPECT_EQ(c.GetNumTables(), 0); }},
        {"scores", scores, 200, kScores, 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool) {
             ASSERT_EQ(c.GetNumScores(false), 3);
             // Both start at -1, a value the reply does not contain, so the 0 expected for the
             // missing rank proves that GetScore wrote it.
             int rank = -1, score = -1;
             bool anonymous = false;
             str name;
             ASSERT_TRUE(c.GetScore(false, 1, &rank, &name, &anonymous, &score, nullptr));
             EXPECT_EQ(score, 12);  // leading digits count
             EXPECT_EQ(rank, 0);    // no rank attribute
             EXPECT_TRUE(anonymous);
             // The first row flagged as the player's own is the eligible server row.
             ASSERT_TRUE(c.GetEligibleScore(1, &score, &rank, nullptr));
             // Bo's 12, not Cy's 5: both rows are flagged, and the earlier one wins.
             EXPECT_EQ(score, 12);
         }},
        {"submit qualifies", submit, 200, "<hiscore><score/></hiscore>", 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool qualified) {
             EXPECT_TRUE(qualified);
             // Once accepted, the local score in slot 0 is no longer offered for submission, while
             // slot 2 now has an entry.
             EXPECT_FALSE(c.GetEligibleScore(0, nullptr, nullptr, nullptr));
             EXPECT_TRUE(c.GetEligibleScore(2, nullptr, nullptr, nullptr));
         }},
        {"submit without entry", submit, 200, "<hiscore/>", 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool qualified) {
             // A reply without a score element still counts as delivered: the player did not
             // qualify, but the score is not offered again.
             EXPECT_FALSE(qualified);
             EXPECT_FALSE(c.GetEligibleScore(0, nullptr, nullptr, nullptr));
         }},
        {"medals", medals, 200, "<hiscore><medals/></hiscore>", 0, kHiscoreDone, nullptr,
         [](TLdHiscores& c, bool qualified) {
             EXPECT_FALSE(qualified);
             EXPECT_EQ(c.GetNumUnsentMedals(), 0);
             // The score itself was not part of a medal submission.
             EXPECT_TRUE(c.GetEligibleScore(0, nullptr, nullptr, nullptr));
         }},
        {"message", submit, 200, "<hiscore><message>That name is taken</message></hiscore>", 0,
         kHiscoreFailed, "That name is taken",
         [](TLdHiscores& c, bool) {
             // The server turned the submission down, so the score stays eligible and the player
             // can try another name.
             EXPECT_TRUE(c.GetEligibleScore(0, nullptr, nullptr, nullptr));
         }},
        {"protocol error", submit, 200,
         "<hiscore><protocolError>bad game</protocolError></hiscore>", 0, kHiscoreFailed,
         kDefaultMessage, nullptr},
        {"bad xml", categories, 200, "<hiscore><tables>", 0, kHiscoreFailed, kDefaultMessage,
         [](TLdHiscores& c, bool) { EXPECT_EQ(c.GetNumTables(), 0); }},
        {"no hiscore root", submit, 200, "<html>hello</html>", 0, kHiscoreFailed, kDefaultMessage,
         nullptr},
        {"scores without a list", scores, 200, "<hiscore/>", 0, kHiscoreFailed,
         "Score request failed because no category information has been received yet", nullptr},
        {"scores with an unknown mode", scores, 200,
         "<hiscore><protocolError>Missing required parameter: type</protocolError></hiscore>", 0,
         kHiscoreFailed, "Score request failed because game mode is not valid", nullptr},
        {"404", submit, 404, "<hiscore><score/></hiscore>", 0, kHiscoreFailed, kDefaultMessage,
         [](TLdHiscores& c, bool) {
             // An error page never counts as an accepted score.
             EXPECT_TRUE(c.GetEligibleScore(0, nullptr, nullptr, nullptr));
         }},
        {"500", medals, 500, "<hiscore><medals/></hiscore>", 0, kHiscoreFailed, kDefaultMessage,
         [](TLdHiscores& c, bool) { EXPECT_EQ(c.GetNumUnsentMedals(), 1); }},
        {"slow reply", categories, 200, kTables, 1500, kHiscoreFailed, kDefaultMessage, nullptr},
        {"reply over the limit", categories, 200,
         "<hiscore><tables>" + std::string(100 * 1024, ' ') + "</tables></hiscore>", 0,
         kHiscoreFailed, kDefaultMessage, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The client keeps its state in this file. Without the removal, scores and medals of the
        // case before would be loaded and upset the counts.
        std::filesystem::remove(SavedFile());
        auto client = MakeClient("Ann", "classic");
        // A score and a medal are added for every case, since a submission with nothing to send is
        // refused before any request is made.
        client->AddLocalScore(1200, true, "lvl3");
        client->AddMedal("firstbloom", 0, "");
        // The reply has to be in place before the request starts, as the server may be asked at
        // once.
        server_.Reply(c.status, c.reply, c.delayMs);
        c.request(*client);
        str message = "unchanged";
        bool qualified = false;
        EXPECT_EQ(Poll(*client, &message, &qualified), c.expectResult);
        if (c.expectMessage != nullptr) {
            EXPECT_STREQ(message.c_str(), c.expectMessage);
        }
        if (c.check) c.check(*client, qualified);
    }
}

// The same reply gives the default message in EveryReplyPath. With the setting on, the server's
// own text comes through instead.
TEST_F(HiscoreClientTest, VerboseProtocolErrorReachesThePlayer) {
    SetSetting("hiscoreverbose", "1");
    auto client = MakeClient("Ann", "classic");
    server_.Reply(200, "<hiscore><protocolError>bad game</protocolError></hiscore>");
    client->RequestCategories();
    str message;
    EXPECT_EQ(Poll(*client, &message, nullptr), kHiscoreFailed);
    EXPECT_STREQ(message.c_str(), "bad game");
}

TEST_F(HiscoreClientTest, PollBeforeAnyRequestFails) {
    auto client = MakeClient("Ann", "classic");
    str message;
    // Calls PollRequest once and not through Poll, because the very first answer must be failure.
    // Poll would hide a client that reported running for a while.
    EXPECT_EQ(client->PollRequest(&message, nullptr), kHiscoreFailed);
    EXPECT_STREQ(message.c_str(), kDefaultMessage);
}

// Compares the whole plain text, so attribute order, quoting, indentation and line ends are all
// fixed by this test.
TEST_F(HiscoreClientTest, ScoreSubmissionDeciphersToTheDocument) {
    auto client = MakeClient("Ann", "classic");
    // Holds a quote, an ampersand and angle brackets, so that each kind of escape shows up in the
    // expected text.
    client->AddLocalScore(1200, true, "lvl \"3\" & <4>");
    client->AddMedal("first\"bloom", 0, "");
    // The second argument sets the medal's scope: 0 is written as per="game" and 1 as per="type".
    client->AddMedal("speedy", 1, "");
    server_.Reply(200, "<hiscore><score/></hiscore>");
    ASSERT_TRUE(client->SubmitScores("Ann", "secret", false, true));
    ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);

    std::string names;
    auto form = ParseForm(server_.LastBody(), &names);
    // The order of the fields is part of the check; the map in `form` could not show it.
    EXPECT_EQ(names, "lang,ver,game,action,score,");
    EXPECT_EQ(form["lang"], "en");
    EXPECT_EQ(form["ver"], "1.0");
    EXPECT_EQ(form["game"], "bloomrally");
    EXPECT_EQ(form["action"], "submit");
    const std::string document = Decipher(form["score"]);
    std::smatch guid;
    // The guid differs from run to run, so only its shape is checked, 32 lowercase hex digits. The
    // value found is then placed in the expected text.
    ASSERT_TRUE(std::regex_search(document, guid, std::regex("guid=\"([0-9a-f]{32})\"")));
    // An attribute whose value contains a double quote is written between single quotes, the
    // others between double quotes. That is why `data` and the first medal's name look different
    // from the rest.
    const std::string expected =
        "<?xml version=\"1.0\"?>\n"
        "<score guid=\"" +
        guid[1].str() +
        "\" name=\"Ann\" password=\"secret\" type=\"classic\" "
        "game=\"bloomrally\" score=\"1200\" data='lvl &quot;3&quot; &amp; &lt;4&gt;' "
        "ver=\"1.0.3\">\n"
        "    <medal name='first&quot;bloom' per=\"game\" />\n"
        "    <medal name=\"speedy\" per=\"type\" />\n"
        "</score>\n";
    EXPECT_EQ(document, expected);
    EXPECT_EQ(client->GetNumUnsentMedals(), 0);
}

// Here the name and password sit on the root element, and the game type on the medal that is
// counted per type.
TEST_F(HiscoreClientTest, MedalSubmissionDeciphersToTheDocument) {
    auto client = MakeClient("Ann", "classic");
    client->AddMedal("speedy", 1, "");
    server_.Reply(200, "<hiscore><medals/></hiscore>");
    ASSERT_TRUE(client->Submit("Ann", "", false, 2));
    // A medal earned while the request runs was not sent and stays unsent.
    client->AddMedal("latecomer", 0, "");
    ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);

    std::string names;
    auto form = ParseForm(server_.LastBody(), &names);
    EXPECT_EQ(names, "lang,ver,game,action,medals,");
    EXPECT_EQ(Decipher(form["medals"]),
              "<?xml version=\"1.0\"?>\n"
              "<medals name=\"Ann\" password=\"\" game=\"bloomrally\">\n"
              "    <medal name=\"speedy\" per=\"type\" type=\"classic\" />\n"
              "</medals>\n");
    // Sending does not remove medals: both are still held, and only the late one counts as unsent.
    EXPECT_EQ(client->GetNumMedals(), 2);
    EXPECT_EQ(client->GetNumUnsentMedals(), 1);
}

// Compares raw bodies, so field order and the absence of extra fields are covered. The categories
// come first because the table id in a score request is taken from that list.
TEST_F(HiscoreClientTest, ScoreRequestForm) {
    auto client = MakeClient("Ann", "classic");
    server_.Reply(200, kTables);
    client->RequestCategories();
    ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
    EXPECT_EQ(server_.LastBody(), "lang=en&ver=1.0&action=tables&game=bloomrally");

    server_.Reply(200, "<hiscore><scores/></hiscore>");
    // Index 1 is turned into the id "t2" from the list just received.
    client->RequestScores(1);
    ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
    EXPECT_EQ(server_.LastBody(),
              "lang=en&ver=1.0&action=get&game=bloomrally&type=classic&table=t2&numScores=500");
    // An index outside the list sends no table.
    client->RequestScores(7);
    ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
    // The list has two tables, so index 7 matches none. The request still goes out, with the rest
    // of the form unchanged.
    EXPECT_EQ(server_.LastBody(),
              "lang=en&ver=1.0&action=get&game=bloomrally&type=classic&numScores=500");
}

TEST_F(HiscoreClientTest, PasswordIsNeverKept) {
    {
        // The inner scope destroys this client before the file is opened again, so the second
        // client can only know what was saved.
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(300, true, "");
        server_.Reply(200, "<hiscore><score/></hiscore>");
        // The third argument is true here and false in most other tests: it asks for the account
        // to be remembered, which is why GetSavedAccount then succeeds.
        ASSERT_TRUE(client->Submit("AnnOnline", "hunter2", true, 1));
        ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
        // The password starts non-empty, so finding it empty proves that the call cleared it.
        str name, password = "x";
        ASSERT_TRUE(client->GetSavedAccount(&name, &password));
        EXPECT_STREQ(name.c_str(), "AnnOnline");
        EXPECT_TRUE(password.IsEmpty());
    }
    // Not in the saved file either, not even enciphered.
    auto reopened = MakeClient("Ann", "classic");
    str name, password;
    ASSERT_TRUE(reopened->GetSavedAccount(&name, &password));
    EXPECT_STREQ(name.c_str(), "AnnOnline");
    EXPECT_TRUE(password.IsEmpty());
    const std::vector<char> bytes = ReadSaved();
    // Searches the raw bytes of the file, which would catch the password as plain text even in a
    // place the client does not read back.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("hunter2"), std::string::npos);
}

TEST_F(HiscoreClientTest, RejectedLoginForgetsTheAccount) {
    auto client = MakeClient("Ann", "classic");
    client->AddLocalScore(300, true, "");
    server_.Reply(200,
                  "<hiscore><message>hiscore.error.invalidUsernameOrPassword</message></hiscore>");
    // Asks for the account to be remembered, as in PasswordIsNeverKept, so that only the rejection
    // can explain why none is saved afterwards.
    ASSERT_TRUE(client->Submit("AnnOnline", "wrong", true, 1));
    str message;
    EXPECT_EQ(Poll(*client, &message, nullptr), kHiscoreFailed);
    // Null outputs are allowed; the call then only tells whether an account is saved.
    EXPECT_FALSE(client->GetSavedAccount(nullptr, nullptr));
}

TEST_F(HiscoreClientTest, NamesMustBeAscii) {
    auto client = MakeClient("Ann", "classic");
    client->AddLocalScore(300, true, "");
    client->AddMedal("speedy", 0, "");
    // The rule holds on each way in: a score, the medals, and SubmitMedals called directly. A
    // score and a medal are present, so the name is the only reason left to refuse.
    EXPECT_FALSE(client->Submit("Ren\xc3\xa9", "", false, 1));
    EXPECT_FALSE(client->Submit("\xc3\xa9", "", false, 2));
    EXPECT_FALSE(client->SubmitMedals("<medal/>", "Zo\xc3\xab", "pw", false));
    // The refusal comes before any traffic and not from the server's answer.
    EXPECT_EQ(server_.Requests(), 0);
}

// What the submit dialog hands the client, typed by a player: whatever the name, password, score
// data or medal name hold, the document carries them as values (read back unchanged), never as
// markup of its own. Names outside ASCII are refused before anything is sent.
TEST_F(HiscoreClientTest, HostileNamesAndTextsArriveAsTyped) {
    struct Case {
        const char* what;
        const char* name;
        const char* password;
        const char* data;
        const char* medal;
    };
    // Each row puts one kind of troublesome text into all four values at once, so every attribute
    // has to be escaped and not just the name.
    const Case cases[] = {
        {"double quotes", "Ann \"the\" Gardener", "pa\"ss", "a=\"1\"", "first\"bloom"},
        {"single quotes", "O'Brien", "it's", "'3'", "don't"},
        {"both quotes", "'\"'\"", "\"'", "\"'\"", "'\""},
        {"ampersands", "Tom & Jerry", "&amp;", "&lt;&#65;&", "&nbsp;"},
        {"angle brackets", "<b>Ann</b>", "</score>", "<score name=\"x\"/>", "<medal/>"},
        {"markup breaking out", "\"/><score name=\"Eve", "' x='", "]]><!--", "\"><x y=\""},
        {"newlines and tabs", "Ann\nBo", "line1\r\nline2", "a\tb\nc", "two\nlines"},
        {"non-ASCII texts", "Zoe", "p\xc3\xa4ss\xe2\x82\xac", "caf\xc3\xa9 \xe2\x9c\xbf",
         "s\xc3\xbc\xc3\x9f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(SavedFile());
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(700, true, c.data);
        client->AddMedal(c.medal, 0, "");
        server_.Reply(200, "<hiscore><score/></hiscore>");
        ASSERT_TRUE(client->SubmitScores(c.name, c.password, false, true));
        ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
        // The field order was checked elsewhere, so no list of names is collected.
        const std::string document = Decipher(ParseForm(server_.LastBody(), nullptr)["score"]);
        TiXmlDocument parsed;
        // Reads the document with a real XML parser instead of comparing text. Any correct
        // escaping passes, and a value that broke out of its attribute would show up as a failed
        // parse or an extra element.
        ASSERT_TRUE(ParseXml(parsed, document, "submitted score")) << document;
        const TiXmlElement* score = parsed.RootElement();
        ASSERT_NE(score, nullptr);
        EXPECT_STREQ(score->Value(), "score");
        // A name such as the one in "markup breaking out" would otherwise close the root and open
        // a second score element beside it.
        EXPECT_EQ(score->NextSiblingElement(), nullptr) << document;
        const auto attribute = [](const TiXmlElement* element, const char* name) {
            const char* value = element != nullptr ? element->Attribute(name) : nullptr;
            // A missing attribute gives "(none)", which matches none of the typed values, and
            // keeps a null pointer out of std::string.
            return std::string(value != nullptr ? value : "(none)");
        };
        EXPECT_EQ(attribute(score, "name"), c.name);
        EXPECT_EQ(attribute(score, "password"), c.password);
        EXPECT_EQ(attribute(score, "data"), c.data);
        EXPECT_EQ(attribute(score, "score"), "700");
        const TiXmlElement* medal = score->FirstChildElement();
        ASSERT_NE(medal, nullptr) << document;
        EXPECT_STREQ(medal->Value(), "medal");
        EXPECT_EQ(attribute(medal, "name"), c.medal);
        // Exactly one medal was added, so a second element could only have come from the text of a
        // value.
        EXPECT_EQ(medal->NextSiblingElement(), nullptr) << document;
    }
    // A name the service cannot show is refused, whatever else it holds.
    const char* refused[] = {"Ren\xc3\xa9", "<\xc3\xa9>", "\xe2\x9c\xbf & Co"};
    // The server has already answered the cases above, so the count is compared with its value
    // here and not with zero.
    const int requests = server_.Requests();
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(700, true, "");
        EXPECT_FALSE(client->Submit(name, "", false, 1));
    }
    EXPECT_EQ(server_.Requests(), requests);
}

TEST_F(HiscoreClientTest, NoScoreAndNoMedalsSendsNothing) {
    auto client = MakeClient("Ann", "classic");
    // Medals are asked for as well, but none were earned and no score was added, so there is
    // nothing to build a document from.
    EXPECT_FALSE(client->SubmitScores("Ann", "", false, true));
    EXPECT_EQ(server_.Requests(), 0);
}

TEST_F(HiscoreClientTest, SecondRequestReplacesTheFirst) {
    auto client = MakeClient("Ann", "classic");
    // The answer depends on the action: the table list takes 300 ms while the scores come at once,
    // so the second request finishes while the first is still waiting.
    server_.SetHandler([](const httplib::Request& req) {
        if (req.body.find("action=tables") != std::string::npos) return TReply{200, kTables, 300};
        return TReply{200, "<hiscore><scores/></hiscore>", 0};
    });
    client->RequestCategories();
    client->RequestScores(0);
    EXPECT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
    // The delay of 300 ms is below the 400 ms limit of the fixture, so a timeout does not explain
    // the empty list.
    EXPECT_EQ(client->GetNumTables(), 0);  // the table list's reply was never seen
}

// Replies that would crash or stall the game: nested deeper than the stack allows, cut inside a
// UTF-8 sequence, or far more rows than the service sends. Each fails like an unreadable reply;
// the reply is read on the worker thread, so no poll waits on it.
TEST_F(HiscoreClientTest, HostileRepliesFail) {
    THttpLimits limits;
    // Sixteen megabytes, far above the client's own bound. This keeps the fixture's 64 KB limit
    // from rejecting the replies first, so the client's checks are the ones tested. The timeout
    // goes back to its default as well.
    limits.maxReplyBytes = 16 << 20;
    TSimpleHttp::SetLimits(limits);
    // Repeats a unit 40000 times after the root and closes nothing. The units put other markup or
    // quoted brackets before the tag, so a depth count that misread them would miss the nesting.
    const auto deep = [](const char* unit) {
        std::string text = "<hiscore>";
        for (int i = 0; i < 40000; ++i) text += unit;
        return text;
    };
    // Grows until it has passed the size bound, so this reply is otherwise well formed and too
    // long by only a little.
    std::string rows = "<hiscore><scores>";
    while (rows.size() <= kMaxHiscoreReplyBytes) rows += "<score name=\"Ann\" score=\"1\"/>";
    rows += "</scores></hiscore>";
    // About a megabyte of attributes in one element: over a minute of TinyXML's time.
    std::string attributes = "<hiscore><scores><score ";
    // Stops 64 characters short of the bound. One more attribute of about 11 characters and the 21
    // that close the elements still fit, so the reply is not refused for its size. The counter
    // makes every attribute name different.
    for (int i = 0; attributes.size() < kMaxHiscoreReplyBytes - 64; ++i)
        attributes += "a" + std::to_string(i) + "='' ";
    attributes += "/></scores></hiscore>";
    const std::pair<const char*, std::string> cases[] = {
        {"elements nested 40000 deep", deep("<tables>")},
        {"behind processing instructions", deep("<?p x=\"><tables>")},
        {"behind declarations", deep("<?xml v=\"><tables>")},
        {"behind unknown tags", deep("<!x \"><tables>")},
        {"behind text", deep("t\xC3\xA9<tables>")},
        {"with attributes", deep("<tables b='>' c=\"</tables>\">")},
        {"cut inside a UTF-8 sequence", "<hiscore><tables><table name=\"\xE2\x82"},
        {"over the reply size", rows},
        {"attributes without end", attributes},
    };
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        auto client = MakeClient("Ann", "classic");
        server_.Reply(200, reply, 0);
        client->RequestScores(0);
        str message;
        EXPECT_EQ(Poll(*client, &message, nullptr), kHiscoreFailed);
        // A rejected reply must not leave part of its rows behind in the list.
        EXPECT_EQ(client->GetNumScores(false), 0);
    }
}

// "settings.xml" fixes the language of requests; a deeply nested one is refused before parsing
// instead of overflowing the stack at start-up, and the game's language is used.
TEST_F(HiscoreClientTest, DeeplyNestedSettingsFileIsRefused) {
    const std::string fixed = "<settings><hiscorelanguage>fr</hiscorelanguage>";
    // Starts with the same language element and closes every tag, so the depth is the only thing
    // that sets it apart from the accepted file.
    std::string deep = fixed;
    for (int i = 0; i < 40000; ++i) deep += "<a>";
    for (int i = 0; i < 40000; ++i) deep += "</a>";
    const std::pair<std::string, const char*> cases[] = {
        {fixed + "</settings>", "lang=fr&"},
        {deep + "</settings>", "lang=de&"},
    };
    for (const auto& [text, lang] : cases) {
        SCOPED_TRACE(lang);
        AddMemoryFile("settings.xml", text.data(), uint32_t(text.size()));
        auto client = MakeClient("Ann", "classic");
        // The language the game would use. The accepted file overrides it with "fr", so seeing
        // "de" in the request shows that the nested file was ignored as a whole.
        client->SetRequestValue(kHiscoreLanguage, "de");
        server_.Reply(200, kTables);
        client->RequestCategories();
        ASSERT_EQ(Poll(*client, nullptr, nullptr), kHiscoreDone);
        // rfind from position 0 can only match at the very start, so this checks that the body
        // begins with the language field.
        EXPECT_EQ(server_.LastBody().rfind(lang, 0), 0u) << server_.LastBody();
    }
    // Puts an empty file in place of the nested one, which would otherwise stay registered after
    // this test.
    AddMemoryFile("settings.xml", "", 0);
}

// The reply reader runs on the request's worker thread, before the request counts as finished.
TEST(SimpleHttpReader, RunsOnTheWorkerBeforeTheRequestFinishes) {
    TTestServer server;
    server.Reply(200, "<hiscore/>", 0);
    // Declared after the server, so it is destroyed first and the server is still there while the
    // request is taken down.
    TSimpleHttp http;
    http.Open(str(server.Url("/r").c_str()), false, str());
    // Shared ownership: the reader holds its own copy of the pointer, so what it writes to stays
    // alive even if a failed check leaves the test early.
    auto seen = std::make_shared<std::pair<std::thread::id, std::string>>();
    http.Send(0, [seen](std::string_view reply) {
        *seen = {std::this_thread::get_id(), std::string(reply)};
    });
    (void)test_support::WaitUntil([&] { return http.GetStatus() != kHttpRunning; },
                                  std::chrono::milliseconds(2));
    // Must pass before `seen` is read. The worker fills it before the status changes, and that
    // order is the only thing that keeps the two threads apart here.
    ASSERT_EQ(http.GetStatus(), kHttpFinished);
    EXPECT_NE(seen->first, std::this_thread::get_id());
    // Also proves that the reader ran at all: a thread id left at its default would pass the check
    // above.
    EXPECT_EQ(seen->second, "<hiscore/>");
}

}  // namespace
}  // namespace online_test
