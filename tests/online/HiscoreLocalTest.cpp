// Local score tables, ranks, medals and the saved file "user:hiscore.dat".
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>

#include <string>
#include <vector>

#include "HiscoreTestSupport.h"
#include "platform/online/LdHiscoresData.h"

namespace online_test {
namespace {

using namespace VR50;

std::vector<int> Scores(const TLdHiscores& client) {
    std::vector<int> scores;
    for (int i = 0; i < client.GetNumScores(true); ++i) {
        int score = 0;
        EXPECT_TRUE(client.GetScore(true, i, nullptr, nullptr, nullptr, &score, nullptr));
        scores.push_back(score);
    }
    return scores;
}

std::vector<std::string> Names(const TLdHiscores& client) {
    std::vector<std::string> names;
    for (int i = 0; i < client.GetNumScores(true); ++i) {
        str name;
        EXPECT_TRUE(client.GetScore(true, i, nullptr, &name, nullptr, nullptr, nullptr));
        names.push_back(name.c_str());
    }
    return names;
}

std::vector<int> Ranks(const TLdHiscores& client) {
    std::vector<int> ranks;
    for (int i = 0; i < client.GetNumScores(true); ++i) {
        int rank = 0;
        EXPECT_TRUE(client.GetScore(true, i, &rank, nullptr, nullptr, nullptr, nullptr));
        ranks.push_back(rank);
    }
    return ranks;
}

// The table after each series of added scores: rows best first, equal scores in the order they
// came, competition ranks; the same read back from the saved file by a new client.
TEST_F(HiscoreTest, RankCases) {
    struct Add {
        const char* player;
        int score;
        bool bestOnly;
    };
    struct Case {
        const char* what;
        std::vector<Add> adds;
        std::vector<std::string> names;
        std::vector<int> scores;
        std::vector<int> ranks;
    };
    const Case cases[] = {
        {"first score", {{"Ann", 10, false}}, {"Ann"}, {10}, {1}},
        {"first score of -1", {{"Ann", -1, false}}, {"Ann"}, {-1}, {1}},
        {"-1 then lower", {{"Ann", -1, false}, {"Bo", -5, false}}, {"Ann", "Bo"}, {-1, -5}, {1, 2}},
        {"-1 moving to the top",
         {{"Ann", -3, false}, {"Bo", -1, false}},
         {"Bo", "Ann"},
         {-1, -3},
         {1, 2}},
        {"ties share a rank",
         {{"Ann", 100, false}, {"Bo", 90, false}, {"Cy", 90, false}},
         {"Ann", "Bo", "Cy"},
         {100, 90, 90},
         {1, 2, 2}},
        {"a score placed above a tie moves the tie down",
         {{"Ann", 100, false}, {"Bo", 90, false}, {"Cy", 90, false}, {"Di", 95, false}},
         {"Ann", "Di", "Bo", "Cy"},
         {100, 95, 90, 90},
         {1, 2, 3, 3}},
        // Competition, not dense, ranking: the row after a tie counts every row above it.
        {"competition ranking skips the places a tie takes",
         {{"Ann", 100, false}, {"Bo", 90, false}, {"Cy", 90, false}, {"Di", 80, false}},
         {"Ann", "Bo", "Cy", "Di"},
         {100, 90, 90, 80},
         {1, 2, 2, 4}},
        {"equal scores keep arrival order, whatever comes between",
         {{"Ann", 50, false},
          {"Bo", 50, false},
          {"Cy", 60, false},
          {"Di", 50, false},
          {"Eve", 40, false},
          {"Fay", 50, false}},
         {"Cy", "Ann", "Bo", "Di", "Fay", "Eve"},
         {60, 50, 50, 50, 50, 40},
         {1, 2, 2, 2, 2, 6}},
        {"best only ignores a worse score",
         {{"Ann", 90, true}, {"Ann", 80, true}},
         {"Ann"},
         {90},
         {1}},
        {"best only replaces a better one",
         {{"Ann", 90, true}, {"Bo", 100, true}, {"Ann", 120, true}},
         {"Ann", "Bo"},
         {120, 100},
         {1, 2}},
        {"a better best moves behind the equal scores already there",
         {{"Ann", 70, true}, {"Bo", 80, true}, {"Ann", 80, true}},
         {"Bo", "Ann"},
         {80, 80},
         {1, 1}},
        {"all zero",
         {{"Ann", 0, false}, {"Bo", 0, false}, {"Cy", 0, false}},
         {"Ann", "Bo", "Cy"},
         {0, 0, 0},
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(SavedFile());
        auto client = MakeClient("Ann", "classic");
        for (const Add& add : c.adds) {
            client->SetRequestValue(kHiscorePlayer, add.player);
            client->AddLocalScore(add.score, add.bestOnly, "");
        }
        EXPECT_EQ(Names(*client), c.names);
        EXPECT_EQ(Scores(*client), c.scores);
        EXPECT_EQ(Ranks(*client), c.ranks);
        client.reset();
        auto later = MakeClient("Ann", "classic");
        EXPECT_EQ(Names(*later), c.names) << "read back from the saved file";
        EXPECT_EQ(Scores(*later), c.scores) << "read back from the saved file";
    }
}

TEST_F(HiscoreTest, FullTableKeepsItsBest) {
    auto client = std::make_unique<TLdHiscores>(false);  // no file: 500 saves would be slow
    client->SetRequestValue(kHiscorePlayer, "Ann");
    client->SetRequestValue(kHiscoreGameMode, "classic");
    for (int i = 0; i < kHiscoreMaxLocalRows; ++i) client->AddLocalScore(1000 - i, false, "");
    ASSERT_EQ(client->GetNumScores(true), kHiscoreMaxLocalRows);
    client->AddLocalScore(1000 - kHiscoreMaxLocalRows + 1, false, "");  // equals the lowest
    EXPECT_EQ(client->GetNumScores(true), kHiscoreMaxLocalRows);
    EXPECT_EQ(Scores(*client).back(), 1000 - kHiscoreMaxLocalRows + 1);
    int rank = 0;
    ASSERT_TRUE(client->GetScore(true, kHiscoreMaxLocalRows - 1, &rank, nullptr, nullptr, nullptr,
                                 nullptr));
    EXPECT_EQ(rank, kHiscoreMaxLocalRows);
    client->AddLocalScore(2000, false, "");  // drops the lowest
    EXPECT_EQ(client->GetNumScores(true), kHiscoreMaxLocalRows);
    EXPECT_EQ(Scores(*client).front(), 2000);
    EXPECT_EQ(Scores(*client).back(), 1000 - kHiscoreMaxLocalRows + 2);
}

TEST_F(HiscoreTest, SavedFileRoundTrips) {
    {
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(300, false, "garden=<rose> & \"tulip\"");
        client->AddLocalScore(200, false, "");
        client->SetRequestValue(kHiscoreGameMode, "endless");
        client->AddLocalScore(50, false, "");
        client->AddMedal("speedy", 1, "lvl2");
        client->AddMedal("firstbloom", 0, "");
    }
    auto client = MakeClient("Ann", "classic");
    EXPECT_EQ(Scores(*client), (std::vector<int>{300, 200}));
    str gameData;
    ASSERT_TRUE(client->GetScore(true, 0, nullptr, nullptr, nullptr, nullptr, &gameData));
    EXPECT_STREQ(gameData.c_str(), "garden=<rose> & \"tulip\"");
    client->SetRequestValue(kHiscoreGameMode, "endless");
    EXPECT_EQ(Scores(*client), (std::vector<int>{50}));
    ASSERT_EQ(client->GetNumMedals(), 2);
    str name, mode;
    int per = -1;
    ASSERT_TRUE(client->GetMedal(0, &name, &per, &mode, &gameData));
    EXPECT_STREQ(name.c_str(), "speedy");
    EXPECT_EQ(per, 1);
    EXPECT_STREQ(mode.c_str(), "endless");
    EXPECT_STREQ(gameData.c_str(), "lvl2");
    EXPECT_FALSE(client->GetMedal(2, &name, &per, &mode, &gameData));
}

TEST_F(HiscoreTest, AnyChangedByteFailsTheChecksum) {
    {
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(300, false, "");
    }
    const std::vector<char> good = ReadSaved();
    ASSERT_GT(good.size(), 16u);
    ASSERT_EQ(good.size() % 8, 0u);
    const std::size_t dataLength = good.size() - 8;
    for (std::size_t at : {std::size_t(0), dataLength / 2, dataLength - 1}) {
        SCOPED_TRACE(at);
        std::vector<char> bad = good;
        bad[at] = char(bad[at] ^ 0x01);
        WriteSaved(bad);
        auto client = MakeClient("Ann", "classic");
        EXPECT_EQ(client->GetNumScores(true), 0);
    }
    WriteSaved(good);
    EXPECT_EQ(MakeClient("Ann", "classic")->GetNumScores(true), 1);
}

// A file that does not read back is renamed aside whole (never overwritten by the next save),
// each to a name of its own; the scores start empty and the next start finds the new file sound.
TEST_F(HiscoreTest, ShortOrForeignFileIsSetAside) {
    const std::string saved = SavedFile().string();
    const std::string kept[] = {saved + ".damaged", saved + ".damaged2"};
    int n = 0;
    for (const std::string& bytes : {std::string("12345678"), std::string(64, 'z')}) {
        SCOPED_TRACE(bytes);
        WriteSaved(std::vector<char>(bytes.begin(), bytes.end()));
        auto client = MakeClient("Ann", "classic");
        EXPECT_EQ(client->GetNumScores(true), 0);
        EXPECT_STREQ(client->GetDamagedCopy().c_str(), kept[n].c_str());
        std::ifstream copy(kept[n++], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), bytes);
        client->AddLocalScore(10, false, "");
        const auto again = MakeClient("Ann", "classic");
        EXPECT_EQ(again->GetNumScores(true), 1);
        EXPECT_TRUE(again->GetDamagedCopy().IsEmpty());
    }
}

// A damaged file kept behind a symbolic link is set aside beside the file the link names; the
// next save is written there, and the link stays.
TEST_F(HiscoreTest, ADamagedFileBehindALinkIsSetAsideWhereTheLinkPoints) {
    const std::filesystem::path real = folder_ / "elsewhere" / "scores.dat";
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real, std::ios::binary) << "12345678";
    std::filesystem::create_symlink(real, SavedFile());
    {
        auto client = MakeClient("Ann", "classic");
        EXPECT_STREQ(client->GetDamagedCopy().c_str(), (real.string() + ".damaged").c_str());
        client->AddLocalScore(10, false, "");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(SavedFile())) << "the link became a plain file";
    EXPECT_GT(std::filesystem::file_size(real), 8u);
    EXPECT_EQ(Scores(*MakeClient("Ann", "classic")), (std::vector<int>{10}));
}

// A process killed in the middle of writing its scores: the kernel ends it with SIGXFSZ as its
// save passes a file size limit of 1 KB. The old file stays whole and is read back.
TEST_F(HiscoreTest, KillDuringSaveKeepsTheOldFile) {
    // A file close below the limit, which one more score (its game data cut to the longest kept)
    // takes past it.
    std::vector<int> kept;
    {
        auto client = MakeClient("Ann", "classic");
        for (int score = 300; ReadSaved().size() < 1024u - 200u; --score) {
            client->AddLocalScore(score, false, "");
            kept.push_back(score);
        }
    }
    const std::vector<char> before = ReadSaved();
    ASSERT_LT(before.size(), 1024u);
    // The client is made before the limit: only the save is cut.
    auto client = MakeClient("Ann", "classic");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        const rlimit small{1024, 1024};
        (void)setrlimit(RLIMIT_CORE, &noCore);
        (void)signal(SIGXFSZ, SIG_DFL);
        (void)setrlimit(RLIMIT_FSIZE, &small);
        client->AddLocalScore(999, false, std::string(5000, 'x').c_str());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not cut";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // What the killed save left: its temporary file, cut at the limit, beside the old file.
    std::vector<std::filesystem::path> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(SavedFile().parent_path())) {
        if (entry.path().filename().string().rfind("hiscore.dat.new", 0) == 0) {
            temporaries.push_back(entry.path());
        }
    }
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(temporaries[0]), 1024u);
    EXPECT_EQ(ReadSaved(), before);
    client.reset();
    EXPECT_EQ(Scores(*MakeClient("Ann", "classic")), kept);
}

TEST_F(HiscoreTest, WithoutKeepLocalDataNothingIsWritten) {
    TLdHiscores client(false);
    client.SetRequestValue(kHiscorePlayer, "Ann");
    client.AddLocalScore(10, false, "");
    EXPECT_FALSE(std::filesystem::exists(SavedFile()));
}

TEST_F(HiscoreTest, Medals) {
    auto client = MakeClient("Ann", "classic");
    client->AddMedal("firstbloom", 0, "");
    client->AddMedal("firstbloom", 0, "");  // once per game
    client->AddMedal("speedy", 1, "");
    client->SetRequestValue(kHiscoreGameMode, "endless");
    client->AddMedal("speedy", 1, "");  // once per mode
    client->AddMedal("speedy", 1, "");
    EXPECT_EQ(client->GetNumMedals(), 3);
    EXPECT_EQ(client->GetNumUnsentMedals(), 3);
    EXPECT_STREQ(client->GetMedalElements(true).c_str(),
                 "<medal name=\"firstbloom\" per=\"game\"/>"
                 "<medal name=\"speedy\" per=\"type\" type=\"classic\"/>"
                 "<medal name=\"speedy\" per=\"type\" type=\"endless\"/>");
    client->SetRequestValue(kHiscorePlayer, "Bo");
    EXPECT_EQ(client->GetNumMedals(), 0);
}

TEST_F(HiscoreTest, RemovePlayer) {
    {
        auto client = MakeClient("Ann", "classic");
        client->AddLocalScore(100, false, "");
        client->SetRequestValue(kHiscorePlayer, "Bo");
        client->AddLocalScore(90, false, "");
        client->SetRequestValue(kHiscorePlayer, "Ann");
        client->AddLocalScore(80, false, "");
        client->AddMedal("speedy", 0, "");
        client->SetRequestValue(kHiscoreGameMode, "solo");
        client->AddLocalScore(5, false, "");
        client->RemovePlayer("Ann");
        client->SetRequestValue(kHiscoreGameMode, "classic");
        EXPECT_EQ(Scores(*client), (std::vector<int>{90}));
        EXPECT_EQ(Ranks(*client), (std::vector<int>{1}));
        EXPECT_EQ(client->GetNumMedals(), 0);
        client->SetRequestValue(kHiscoreGameMode, "solo");
        EXPECT_EQ(client->GetNumScores(true), 0);
    }
    auto client = MakeClient("Bo", "classic");
    EXPECT_EQ(Scores(*client), (std::vector<int>{90}));
}

TEST_F(HiscoreTest, EligibleScores) {
    auto client = MakeClient("Ann", "classic");
    EXPECT_FALSE(client->GetEligibleScore(0, nullptr, nullptr, nullptr));
    client->AddLocalScore(70, false, "a");
    client->SetRequestValue(kHiscorePlayer, "Bo");
    client->AddLocalScore(90, false, "b");
    client->SetRequestValue(kHiscorePlayer, "Ann");
    client->AddLocalScore(60, false, "c");
    int score = 0, rank = 0;
    str data;
    ASSERT_TRUE(client->GetEligibleScore(2, &score, &rank, &data));
    EXPECT_EQ(score, 70);
    EXPECT_EQ(rank, 2);
    EXPECT_STREQ(data.c_str(), "a");
    EXPECT_FALSE(client->GetEligibleScore(1, &score, nullptr, nullptr));  // no server table
    EXPECT_FALSE(client->GetEligibleScore(3, &score, nullptr, nullptr));
}

// The saved file for a text, enciphered and summed as the client writes it (the key ships with
// the game, so anyone can make one).
std::vector<char> SavedBytes(const std::string& text) {
    TEncryption cipher(kKey);
    const int plainLength = int(text.size()) + 1;
    const int needed = cipher.Encrypt(text.c_str(), plainLength, nullptr, 0, false);
    if (needed <= 0) return {};
    std::vector<char> block(std::size_t(needed) + 8);
    if (cipher.Encrypt(text.c_str(), plainLength, block.data(), needed, false) != 0) return {};
    const uint32_t sum =
        TLdHiscoresData::Checksum(reinterpret_cast<const uint8_t*>(block.data()), needed);
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16),
                                 uint8_t(sum >> 24)};
    if (cipher.Encrypt(sumBytes, 4, block.data() + needed, 8, false) != 0) return {};
    return block;
}

std::string Repeated(const char* unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

// A saved file whose checksum is right but whose text is hostile: nested deeper than the stack
// allows behind each kind of markup, cut inside a UTF-8 sequence, or with more attributes than
// the parser reads in reasonable time. None is read, it goes aside, the program goes on, and the
// next save replaces the file.
TEST_F(HiscoreTest, HostileSavedTextWithAValidChecksumIsSetAside) {
    std::string many = "<score name='classic'><row ";
    for (int i = 0; i < 60000; ++i) many += "a" + std::to_string(i) + "='' ";
    many += "/></score>";
    const std::pair<const char*, std::string> cases[] = {
        {"elements", Repeated("<score>", 40000)},
        {"processing instructions", Repeated("<?p x=\"><score>", 40000)},
        {"declarations", Repeated("<?xml v=\"><score>", 40000)},
        {"unknown tags", Repeated("<!x \"><score>", 40000)},
        {"text", Repeated("t\xC3\xA9<score>", 40000)},
        {"attributes", Repeated("<score b='>' c=\"</score>\">", 40000)},
        {"cut inside a UTF-8 sequence", "<score name=\"classic\"><row score=\"5\" name=\"\xF0\x9F"},
        {"60000 attributes in one element", many},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(SavedFile().string() + ".damaged");
        const std::vector<char> bytes = SavedBytes(text);
        ASSERT_FALSE(bytes.empty());
        WriteSaved(bytes);
        auto client = MakeClient("Ann", "classic");
        EXPECT_EQ(client->GetNumScores(true), 0);
        EXPECT_EQ(std::string(client->GetDamagedCopy().c_str()), SavedFile().string() + ".damaged");
        client->AddLocalScore(10, false, "");
        EXPECT_EQ(MakeClient("Ann", "classic")->GetNumScores(true), 1);
    }
}

// A saved table longer than any the client writes (by hand, or by another program with the
// game's key) is read as a table: its best rows, at most as many as a table holds, best first,
// equal scores in their stored order. A table in descending order keeps its stored ranks; one cut
// out of order is ranked again. A table within the limit stays as stored. The next save writes
// the table as read.
TEST_F(HiscoreTest, ASavedTableKeepsItsBestRowsUpToTheTableLimit) {
    struct Stored {
        int score;
        int rank;
    };
    struct Case {
        const char* what;
        std::vector<Stored> rows;  // named p<index>
        const char* indent;        // before each row
        const char* among;         // a line among the rows, after the first 250
        std::vector<int> scores;
        std::vector<int> ranks;
        std::vector<std::string> names;  // wanted, when given
        // Read whole, past the outside budget's attributes (240,000: its tree held 58 MB): the
        // file is set aside as one that does not read.
        bool setAside = false;
    };
    std::vector<Stored> bestFirst, noOrder, ties, bestFirstWithin, noOrderWithin;
    for (int i = 0; i < 60000; ++i) bestFirst.push_back({60000 - i, i + 1});
    std::vector<int> shuffled(60000);
    std::iota(shuffled.begin(), shuffled.end(), 1);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    for (int score : shuffled) noOrder.push_back({score, 0});
    // 20,000 rows of four attributes: within the budget however they are laid out.
    for (int i = 0; i < 20000; ++i) bestFirstWithin.push_back({60000 - i, i + 1});
    for (int score : shuffled) {
        if (score > 40000) noOrderWithin.push_back({score, 0});
    }
    for (int i = 0; i < 600; ++i) ties.push_back({7, 1});
    std::vector<int> best(kHiscoreMaxLocalRows), firstRanks(kHiscoreMaxLocalRows);
    for (int i = 0; i < kHiscoreMaxLocalRows; ++i) best[i] = 60000 - i;
    std::iota(firstRanks.begin(), firstRanks.end(), 1);
    std::vector<std::string> firstNames;
    for (int i = 0; i < kHiscoreMaxLocalRows; ++i) firstNames.push_back("p" + std::to_string(i));
    const Case cases[] = {
        {"60,000 rows best first", bestFirst, "", "", best, firstRanks, firstNames},
        {"60,000 rows best first, laid out as the client writes", bestFirst, "    ", "", best,
         firstRanks, firstNames},
        {"60,000 rows best first, a comment among them",
         bestFirst,
         "",
         "<!-- x -->",
         {},
         {},
         {},
         true},
        {"60,000 rows in no order", noOrder, "", "", {}, {}, {}, true},
        {"20,000 rows best first, a comment among them", bestFirstWithin, "", "<!-- x -->", best,
         firstRanks, firstNames},
        {"20,000 rows in no order", noOrderWithin, "", "", best, firstRanks, {}},
        {"600 equal scores", ties, "", "", std::vector<int>(kHiscoreMaxLocalRows, 7),
         std::vector<int>(kHiscoreMaxLocalRows, 1), firstNames},
        {"a short table out of order", {{5, 3}, {9, 1}, {7, 2}}, "", "", {5, 9, 7}, {3, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "<?xml version=\"1.0\"?>\n<score name=\"classic\">\n";
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            if (i == 250 && *c.among != '\0') text += std::string(c.among) + "\n";
            text += c.indent + std::string("<row rank=\"") + std::to_string(c.rows[i].rank) +
                    "\" score=\"" + std::to_string(c.rows[i].score) + "\" submit=\"0\" name=\"p" +
                    std::to_string(i) + "\"/>\n";
        }
        // What follows the long table is read as well.
        text +=
            "</score>\n<score name=\"endless\">\n<row rank=\"1\" score=\"5\" name=\"Ann\"/>\n"
            "</score>\n<medals user=\"Ann\">\n<medal medalname=\"speedy\" type=\"game\" "
            "mode=\"\" gameData=\"\" submit=\"0\"/>\n</medals>\n";
        std::filesystem::remove(SavedFile().string() + ".damaged");
        WriteSaved(SavedBytes(text));
        auto client = MakeClient("Ann", "classic");
        if (c.setAside) {
            EXPECT_EQ(std::string(client->GetDamagedCopy().c_str()),
                      SavedFile().string() + ".damaged");
            EXPECT_EQ(client->GetNumScores(true), 0);
            continue;
        }
        ASSERT_TRUE(client->GetDamagedCopy().IsEmpty());
        EXPECT_EQ(Scores(*client), c.scores);
        EXPECT_EQ(Ranks(*client), c.ranks);
        if (!c.names.empty()) {
            EXPECT_EQ(Names(*client), c.names);
        }
        EXPECT_EQ(client->GetNumMedals(), 1);
        client->AddMedal("tidy", 0, "");  // a save
        auto later = MakeClient("Ann", "classic");
        EXPECT_EQ(Scores(*later), c.scores) << "after the next save";
        later->SetRequestValue(kHiscoreGameMode, "endless");
        EXPECT_EQ(Scores(*later), std::vector<int>{5});
    }
}

// The game's own game modes, as the settings "ldgamemodename<n>" name them, while it lives.
class TOwnGameModes {
public:
    explicit TOwnGameModes(std::vector<std::string> modes) : modes_(std::move(modes)) {
        for (std::size_t i = 0; i < modes_.size(); ++i) {
            SetSetting(str::Format("ldgamemodename%d", int(i) + 1), modes_[i].c_str());
        }
    }
    ~TOwnGameModes() {
        for (std::size_t i = 0; i < modes_.size(); ++i) {
            SetSetting(str::Format("ldgamemodename%d", int(i) + 1), "");
        }
    }

private:
    std::vector<std::string> modes_;
};

// A saved file keeps its tables as the local score server does: the game's own modes, and the
// first other modes in the file up to the 16 they share. A file of 15,000 one-row modes (75,000
// attributes: under the outside documents' bounds, which refuse 50,000) is read back to those,
// written back as a file its reader takes, and read back again without being set aside; a score in
// the game's own mode is kept, one in a further mode is not. The tables not shown are written back
// with the others, as they were read.
TEST_F(HiscoreTest, SavedScoresKeepAsManyGameModesAsTheServer) {
    const auto other = [](int i) { return str::Format("m%05d", i); };
    struct Case {
        const char* what;
        std::vector<std::string> own;  // the game's own modes; their tables follow the others
        int others;                    // other modes kept
    };
    const Case cases[] = {
        {"15,000 one-row modes", {}, kHiscoreServerModes},
        {"15,000 other modes before the game's own two",
         {"vireo-skeleton_gamemode1", "vireo-skeleton_gamemode2"},
         kHiscoreServerModes - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(SavedFile().parent_path());
        std::filesystem::create_directories(SavedFile().parent_path());
        const TOwnGameModes own(c.own);
        std::string text = "<?xml version=\"1.0\"?>\n";
        for (int i = 0; i < 15000; ++i) {
            text += "<score name=\"" + std::string(other(i).c_str()) +
                    "\"><row rank=\"1\" score=\"1\" submit=\"0\" name=\"Ann\"/></score>\n";
        }
        for (const std::string& mode : c.own) {
            text +=
                "<score name=\"" + mode + "\"><row rank=\"1\" score=\"7\" name=\"Bo\"/></score>\n";
        }
        ASSERT_LT(text.size(), kOutsideXmlBudget.maxBytes);
        WriteSaved(SavedBytes(text));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "as handed" : "as written back");
            auto client = MakeClient("Ann", other(0).c_str());
            EXPECT_TRUE(client->GetDamagedCopy().IsEmpty());
            for (int i = 0; i < c.others + 1; ++i) {
                client->SetRequestValue(kHiscoreGameMode, other(i));
                const int rows = i == 0         ? 1 + round
                                 : i < c.others ? 1
                                                : 0;  // the first takes a score
                EXPECT_EQ(client->GetNumScores(true), rows) << other(i).c_str();
            }
            for (const std::string& mode : c.own) {
                client->SetRequestValue(kHiscoreGameMode, mode.c_str());
                EXPECT_EQ(Scores(*client), (std::vector<int>{7})) << mode;
            }
            client->SetRequestValue(kHiscoreGameMode, other(0));
            client->AddLocalScore(5 + round, false, "");  // a save
            EXPECT_LE(ReadSaved().size(), kOutsideXmlBudget.maxBytes);
        }
        auto client = MakeClient("Ann", "another");
        client->AddLocalScore(9, false, "");
        EXPECT_EQ(client->GetNumScores(true), 0) << "no room for a further mode";
        for (const std::string& mode : c.own) {
            client->SetRequestValue(kHiscoreGameMode, mode.c_str());
            client->AddLocalScore(9, false, "");
        }
        auto later = MakeClient("Ann", other(0).c_str());
        EXPECT_TRUE(later->GetDamagedCopy().IsEmpty());
        EXPECT_EQ(Scores(*later), (std::vector<int>{6, 5, 1}));
        for (const std::string& mode : c.own) {
            later->SetRequestValue(kHiscoreGameMode, mode.c_str());
            EXPECT_EQ(Scores(*later), (std::vector<int>{9, 7})) << mode;
        }
        later.reset();
        // The modes not shown stayed in the file through every save: a game whose own mode is
        // the last of them finds its row there.
        std::vector<std::string> withLast = c.own;
        withLast.push_back(other(14999).c_str());
        const TOwnGameModes last(withLast);
        auto again = MakeClient("Ann", other(14999).c_str());
        EXPECT_TRUE(again->GetDamagedCopy().IsEmpty());
        EXPECT_EQ(Scores(*again), (std::vector<int>{1})) << "the last mode's row was kept";
    }
}

// A text the saved file keeps at its longest: a few letters, then apostrophes, each written as
// "&apos;", to more than the limit; read, it is cut to exactly the limit as written.
std::string Overlong(std::size_t limit, int tag) {
    std::string text = std::to_string(tag);
    text += std::string(limit % 6 > text.size() ? limit % 6 - text.size() : 0, 'a');
    return text + std::string(limit / 6 + 4, '\'');
}

// The largest saved file the reader takes whole: every count the file keeps at its cap and past it
// (game modes, rows, accounts, medal players, medals), every text longer than the file keeps and
// made of characters written escaped, so that it grows the most when written back. What the
// reader keeps of it is written as a text the reader takes, which reads back to itself; and a run
// that adds to it (a long name, long game data, more medals) still writes a file that reads back.
TEST_F(HiscoreTest, TheFullestSavedScoresAreWrittenAndReadBack) {
    std::string text = "<?xml version=\"1.0\"?>\n";
    const auto attribute = [](const char* name, const std::string& value) {
        return std::string(" ") + name + "=\"" + value + "\"";
    };
    for (int p = 0; p < int(kSavedAccounts) + 2; ++p) {
        text += "<user" + attribute("player", Overlong(kSavedNameBytes, p)) +
                attribute("name", Overlong(kSavedNameBytes, p)) + "/>";
    }
    for (int m = 0; m < kHiscoreServerModes + 1; ++m) {
        text += "<score" + attribute("name", Overlong(kSavedModeBytes, m)) + ">";
        for (int r = 0; r < (m < kHiscoreServerModes ? kHiscoreMaxLocalRows + 1 : 1); ++r) {
            text += "<row" + attribute("rank", "-2147483648") + attribute("score", "-2147483648") +
                    attribute("submit", "1") + attribute("guid", Overlong(kSavedGuidBytes, r)) +
                    attribute("name", Overlong(kSavedNameBytes, r)) +
                    attribute("gameData", Overlong(kSavedDataBytes, r)) +
                    attribute("version", Overlong(kSavedVersionBytes, r)) + "/>";
        }
        text += "</score>";
    }
    for (int p = 0; p < int(kSavedMedalPlayers) + 1; ++p) {
        text += "<medals" + attribute("user", Overlong(kSavedNameBytes, p)) + ">";
        for (int m = 0; m < int(kSavedMedalsPerPlayer) + 1; ++m) {
            text += "<medal" + attribute("medalname", Overlong(kSavedMedalBytes, m)) +
                    attribute("type", Overlong(kSavedMedalBytes, m)) +
                    attribute("mode", Overlong(kSavedModeBytes, m)) +
                    attribute("gameData", Overlong(kSavedDataBytes, m)) + attribute("submit", "1") +
                    "/>";
        }
        text += "</medals>";
    }
    ASSERT_LE(text.size(), kOutsideXmlBudget.maxBytes) << "the reader takes it";

    TLdHiscoresData read(kKey, true);
    ASSERT_TRUE(read.ParseSavedText(text));
    EXPECT_EQ(read.accounts.size(), kSavedAccounts);
    EXPECT_EQ(read.localTables.size(), std::size_t(kHiscoreServerModes));
    for (const auto& [mode, table] : read.localTables) {
        EXPECT_EQ(table.rows.size(), std::size_t(kHiscoreMaxLocalRows));
        std::string written;
        TiXmlBase::EncodeString(table.rows[0].gameData.c_str(), &written);
        EXPECT_EQ(written.size(), kSavedDataBytes) << "cut to the longest kept";
    }
    EXPECT_EQ(read.medals.size(), kSavedMedalPlayers);
    for (const auto& [player, list] : read.medals) EXPECT_EQ(list.size(), kSavedMedalsPerPlayer);
    const std::string written = read.BuildSavedText();
    EXPECT_TRUE(TLdHiscoresData::SavedTextReadable(written)) << written.size() << " bytes";
    TLdHiscoresData again(kKey, true);
    ASSERT_TRUE(again.ParseSavedText(written));
    EXPECT_EQ(again.BuildSavedText(), written) << "read back whole";

    // The same file in the user folder, and a run that adds to it.
    WriteSaved(SavedBytes(text));
    const std::string player(300000, '"');
    const std::string mode = (*read.localTables.begin()).first.c_str();
    {
        auto client = MakeClient(player.c_str(), mode.c_str());
        ASSERT_TRUE(client->GetDamagedCopy().IsEmpty());
        client->AddLocalScore(INT32_MAX, false, std::string(300000, '<').c_str());
        for (int m = 0; m < 100; ++m) client->AddMedal(Overlong(500, m).c_str(), m % 2, "");
    }
    EXPECT_LE(ReadSaved().size(), kOutsideXmlBudget.maxBytes);
    auto later = MakeClient(player.c_str(), mode.c_str());
    EXPECT_TRUE(later->GetDamagedCopy().IsEmpty());
    EXPECT_EQ(later->GetNumScores(true), kHiscoreMaxLocalRows);
    int score = 0;
    ASSERT_TRUE(later->GetEligibleScore(2, &score, nullptr, nullptr)) << "the long name's row";
    EXPECT_EQ(score, INT32_MAX);
    EXPECT_EQ(later->GetNumMedals(), 0) << "no room for another medal player";
}

// Each text a saved file can hand over (its attribute values read back from their escapes) is
// kept in a form the writer writes as the reader reads it: the next start reads the same text,
// and nothing is set aside; a text past its longest is cut to it as written, at the start of a
// character.
TEST_F(HiscoreTest, EveryKeptTextIsWrittenAsItsReaderReadsIt) {
    struct Case {
        const char* what;
        std::string stored;  // the name attribute as the file holds it
        std::string kept;    // the name read back after a save
    };
    const Case cases[] = {
        {"characters written escaped", "a&amp;&lt;&gt;&quot;&apos;&#x1;\xC3\xA9",
         "a&<>\"'\x01\xC3\xA9"},
        {"a character reference in the text", "a&amp;#x41;b", "a&#x41;b"},
        {"a reference followed by quotes", "x&amp;#x&quot;&apos;&lt;", "x&#x\"'<"},
        {"quotes to past the longest name", std::string(400, '\'') + "&quot;",
         std::string(kSavedNameBytes / 6, '\'')},
        {"a character cut by the longest name", std::string(63, 'n') + "\xC3\xA9",
         std::string(63, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(SavedFile().parent_path());
        std::filesystem::create_directories(SavedFile().parent_path());
        WriteSaved(SavedBytes("<score name=\"classic\"><row rank=\"1\" score=\"7\" name=\"" +
                              c.stored + "\"/></score>"));
        MakeClient("Ann", "classic")->AddLocalScore(3, false, "");  // a save
        auto later = MakeClient("Ann", "classic");
        EXPECT_TRUE(later->GetDamagedCopy().IsEmpty());
        EXPECT_EQ(Names(*later), (std::vector<std::string>{c.kept, "Ann"}));
    }
}

// The writer asks the reader's own limits of every text before writing it: a text they refuse (a
// state larger than the file keeps, made here past its caps) is not written, and the file keeps
// the scores it holds.
TEST_F(HiscoreTest, WhatItsReaderWouldRefuseIsNeverWritten) {
    MakeClient("Ann", "classic")->AddLocalScore(10, false, "");
    const std::vector<char> before = ReadSaved();
    struct Case {
        const char* what;
        std::function<void(TLdHiscoresData&)> grow;
    };
    const Case cases[] = {
        {"a name of 5 MB",
         [](TLdHiscoresData& d) {
             d.localTables["classic"].rows[0].name = str(std::string(5 << 20, 'n').c_str());
         }},
        {"60,000 rows",
         [](TLdHiscoresData& d) {
             std::vector<THiscoreRow>& rows = d.localTables["classic"].rows;
             rows.resize(60000, rows[0]);
         }},
        {"50,000 game modes",
         [](TLdHiscoresData& d) {
             for (int i = 0; i < 50000; ++i) {
                 d.localTables[str::Format("m%05d", i)] = d.localTables["classic"];
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLdHiscoresData data(kKey, true);
        data.Load();
        ASSERT_EQ(data.localTables.count("classic"), 1u);
        c.grow(data);
        EXPECT_FALSE(TLdHiscoresData::SavedTextReadable(data.BuildSavedText()));
        data.Save();
        EXPECT_EQ(ReadSaved(), before);
    }
    EXPECT_EQ(Scores(*MakeClient("Ann", "classic")), (std::vector<int>{10}));
}

// A settings file that did not read leaves no key: saved scores cannot be read, but they are not
// damaged, and what the run wrote no run with the key could read. Whatever is in the user folder
// (a saved file, an empty one, none) stays as it is, and the next start with the key reads it
// without a reset.
TEST_F(HiscoreTest, WithoutTheKeyNothingIsWritten) {
    struct Case {
        const char* what;
        bool saved;  // a saved file of a run with the key
        bool empty;  // else an empty file, or none
    };
    const Case cases[] = {
        {"a saved file", true, false},
        {"an empty file", false, true},
        {"no file", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(SavedFile().parent_path());
        std::filesystem::create_directories(SavedFile().parent_path());
        VR50::SetSetting(VR50::kSettingEncryptionKey, kKey);
        if (c.saved) MakeClient("Ann", "classic")->AddLocalScore(10, false, "");
        if (c.empty) WriteSaved({});
        const bool existed = std::filesystem::exists(SavedFile());
        const std::vector<char> before = ReadSaved();

        VR50::SetSetting(VR50::kSettingEncryptionKey, "");
        {
            auto keyless = MakeClient("Ann", "classic");
            EXPECT_EQ(keyless->GetNumScores(true), 0);
            EXPECT_TRUE(keyless->GetDamagedCopy().IsEmpty());
            keyless->AddLocalScore(20, false, "");
            keyless->AddMedal("speedy", 0, "");
            keyless->RemovePlayer("Bo");
        }
        EXPECT_EQ(std::filesystem::exists(SavedFile()), existed);
        EXPECT_EQ(ReadSaved(), before);

        VR50::SetSetting(VR50::kSettingEncryptionKey, kKey);
        auto later = MakeClient("Ann", "classic");
        EXPECT_TRUE(later->GetDamagedCopy().IsEmpty()) << "no reset";
        EXPECT_EQ(Scores(*later), c.saved ? std::vector<int>{10} : std::vector<int>{});
        EXPECT_FALSE(std::filesystem::exists(SavedFile().string() + ".damaged"));
    }
}

}  // namespace
}  // namespace online_test
