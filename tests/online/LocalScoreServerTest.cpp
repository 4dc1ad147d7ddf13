// The local score server module the game ships beside its executable, driven through the
// high-score client as the game's screens drive it: tables, competition ranks, accounts, medals,
// and tables that outlive the client; and what it keeps from bad input, sent or found in its file,
// read back by the client's own reader.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "HiscoreTestSupport.h"
#include "core/base/Log.h"
#include "platform/online/LdHiscoresData.h"
#include "support/TempFiles.h"
#include "support/WriteFaults.h"

namespace online_test {
namespace {

using namespace VR50;

class LocalScoreServerTest : public HiscoreTest {
protected:
    void SetUp() override {
        HiscoreTest::SetUp();
        dl::SetModuleFolder(VR50_LOCAL_SCORE_SERVER_DIR);
        const char* xdg = std::getenv("XDG_DATA_HOME");
        savedXdg_ = xdg != nullptr ? xdg : "";
        hadXdg_ = xdg != nullptr;
        ::setenv("XDG_DATA_HOME", (folder_ / "xdg").c_str(), 1);
        SetSetting(kSettingLdGameHandle, "bloom-rally");
    }
    void TearDown() override {
        SetSetting(kSettingLdGameHandle, "");
        if (hadXdg_) {
            ::setenv("XDG_DATA_HOME", savedXdg_.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        HiscoreTest::TearDown();
    }

    // A client of the player in mode "classic" that has recorded score and sent it.
    static void SendScore(const char* player, int score, const char* password = "") {
        auto client = MakeClient(player, "classic");
        ASSERT_TRUE(client->HasLocalServer());
        client->AddLocalScore(score, true, "level 3");
        ASSERT_TRUE(client->Submit(player, password, false, 1));
        str message;
        bool qualified = false;
        EXPECT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone) << message.c_str();
        EXPECT_TRUE(qualified);
    }

    struct TShown {
        std::string name;
        int score;
        int rank;
        bool operator==(const TShown& o) const {
            return name == o.name && score == o.score && rank == o.rank;
        }
    };
    // The server's table of mode "classic" as the high-score screen reads it.
    static std::vector<TShown> ServerTable(TLdHiscores& client) {
        client.RequestCategories();
        str message;
        EXPECT_EQ(PollUntilDone(client, &message, nullptr), kHiscoreDone) << message.c_str();
        client.RequestScores(0);
        EXPECT_EQ(PollUntilDone(client, &message, nullptr), kHiscoreDone) << message.c_str();
        std::vector<TShown> rows;
        for (int i = 0; i < client.GetNumScores(false); ++i) {
            int rank = 0, score = 0;
            str name;
            EXPECT_TRUE(client.GetScore(false, i, &rank, &name, nullptr, &score, nullptr));
            rows.push_back(TShown{name.c_str(), score, rank});
        }
        return rows;
    }

    // The module as the client loads it for the game.
    static std::unique_ptr<THiscoreServerModule> Module() {
        auto module = THiscoreServerModule::Load("bloom-rally", "bloom-rally", kKey);
        EXPECT_NE(module, nullptr);
        return module;
    }

    // The module's table of the mode, read by the client's reader; fails the test when the
    // client would refuse the reply.
    static std::vector<THiscoreRow> Table(THiscoreServerModule& module, const char* mode) {
        module.RequestScores("bloom-rally", mode, "alltime", nullptr);
        EXPECT_EQ(module.GetStatus(), 1);
        const std::string text = module.GetContents().c_str();
        EXPECT_LE(text.size(), kMaxHiscoreReplyBytes);
        const THiscoreReply reply = ReadHiscoreReply(text);
        EXPECT_TRUE(reply.readable && reply.hasScores) << text.substr(0, 300);
        return reply.rows;
    }

    static std::vector<std::string> Names(const std::vector<THiscoreRow>& rows) {
        std::vector<std::string> names;
        for (const THiscoreRow& r : rows) names.push_back(r.name.c_str());
        return names;
    }

    std::filesystem::path DataFile() const {
        return folder_ / "xdg" / "ldservlet" / "bloom-rally.txt";
    }

    void WriteDataFile(const std::string& text) const {
        std::filesystem::create_directories(DataFile().parent_path());
        std::ofstream out(DataFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string ReadDataFile() const {
        std::ifstream in(DataFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string savedXdg_;
    bool hadXdg_ = false;
};

// One data-file line of a score row.
std::string ScoreLine(const std::string& name, const std::string& score,
                      const std::string& data = "", const std::string& version = "1.0",
                      const std::string& guid = "0123456789abcdef0123456789abcdef") {
    return "score\tclassic\t" + name + "\t" + score + "\t" + guid + "\t" + version + "\t" + data +
           "\t1\n";
}

TEST_F(LocalScoreServerTest, IsTheDefaultService) {
    TLdHiscores client(false);
    EXPECT_TRUE(client.HasLocalServer());
    EXPECT_STREQ(client.GetServiceUrl().c_str(), "local");
    client.RequestCategories();
    str message;
    ASSERT_EQ(PollUntilDone(client, &message, nullptr), kHiscoreDone);
    ASSERT_EQ(client.GetNumTables(), 1);
    str table;
    ASSERT_TRUE(client.GetTableName(0, &table));
    EXPECT_STREQ(table.c_str(), "All time");
}

TEST_F(LocalScoreServerTest, TablesRankAndOutliveTheClient) {
    SendScore("Ann", 100);
    SendScore("Bo", 90);
    SendScore("Cy", 90);
    SendScore("Di", 80);
    SendScore("Ann", 95);  // not better than Ann's 100: her local best is sent again
    const std::vector<TShown> expected = {
        {"Ann", 100, 1}, {"Bo", 90, 2}, {"Cy", 90, 2}, {"Di", 80, 4}};
    auto client = MakeClient("Ann", "classic");
    EXPECT_EQ(ServerTable(*client), expected);
    // A new client loads the module again, which reads its tables back.
    client.reset();
    auto later = MakeClient("Eve", "classic");
    EXPECT_EQ(ServerTable(*later), expected);
    EXPECT_TRUE(std::filesystem::exists(folder_ / "xdg" / "ldservlet" / "bloom-rally.txt"));
    // Another mode has its own table; a request without a mode is refused as the service does.
    later->SetRequestValue(kHiscoreGameMode, "endless");
    EXPECT_TRUE(ServerTable(*later).empty());
    later->SetRequestValue(kHiscoreGameMode, "");
    later->RequestScores(0);
    str message;
    EXPECT_EQ(PollUntilDone(*later, &message, nullptr), kHiscoreFailed);
    EXPECT_STREQ(message.c_str(), "Score request failed because game mode is not valid");
}

TEST_F(LocalScoreServerTest, APasswordClaimsTheNameAndMarksTheOwnRow) {
    // One client, as in one run of the game; two player profiles.
    auto client = MakeClient("Ann", "classic");
    str message;
    bool qualified = false;
    client->AddLocalScore(100, true, "");
    ASSERT_TRUE(client->Submit("Ann", "secret", true, 1));
    ASSERT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone) << message.c_str();
    // Another profile sending under that name with another password is refused, and its
    // remembered account is forgotten.
    client->SetRequestValue(kHiscorePlayer, "Bob");
    client->AddLocalScore(120, true, "");
    ASSERT_TRUE(client->Submit("Ann", "guess", true, 1));
    EXPECT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreFailed);
    EXPECT_NE(std::string(message.c_str()).find("password"), std::string::npos) << message.c_str();
    str name;
    EXPECT_FALSE(client->GetSavedAccount(&name, nullptr));
    // With the right password the better score replaces the old one, and the table flags the
    // account's own row.
    client->SetRequestValue(kHiscorePlayer, "Ann");
    client->AddLocalScore(130, true, "");
    ASSERT_TRUE(client->Submit("Ann", "secret", true, 1));
    ASSERT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone) << message.c_str();
    EXPECT_TRUE(qualified);
    EXPECT_EQ(ServerTable(*client), (std::vector<TShown>{{"Ann", 130, 1}}));
    int score = 0, rank = 0;
    ASSERT_TRUE(client->GetEligibleScore(1, &score, &rank, nullptr));
    EXPECT_EQ(score, 130);
    EXPECT_EQ(rank, 1);
    // Passwords are never written to the data file.
    std::ifstream in(folder_ / "xdg" / "ldservlet" / "bloom-rally.txt");
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("Ann"), std::string::npos);
    EXPECT_EQ(stored.find("secret"), std::string::npos);
}

TEST_F(LocalScoreServerTest, MedalsAreKept) {
    auto client = MakeClient("Ann", "classic");
    client->AddMedal("speedy", 0, "");
    client->AddMedal("tidy", 1, "");
    // Names XML escapes, written by the client between single quotes or with entities.
    client->AddMedal("first\"bloom", 0, "");
    client->AddMedal("a&b <c> 'd'", 0, "");
    ASSERT_TRUE(client->Submit("Ann", "", false, 2));
    str message;
    bool qualified = true;
    ASSERT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone) << message.c_str();
    EXPECT_FALSE(qualified);  // a medal reply
    EXPECT_EQ(client->GetNumUnsentMedals(), 0);
    std::ifstream in(folder_ / "xdg" / "ldservlet" / "bloom-rally.txt");
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("medal\tAnn\tspeedy\tgame\t"), std::string::npos) << stored;
    EXPECT_NE(stored.find("medal\tAnn\ttidy\ttype\tclassic"), std::string::npos) << stored;
    EXPECT_NE(stored.find("medal\tAnn\tfirst\"bloom\tgame\t"), std::string::npos) << stored;
    EXPECT_NE(stored.find("medal\tAnn\ta&b <c> 'd'\tgame\t"), std::string::npos) << stored;
}

// The medal lines of the data file, "player name" each, in the file's order.
std::vector<std::string> MedalLines(const std::string& stored) {
    std::vector<std::string> medals;
    std::istringstream in(stored);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("medal\t", 0) != 0) continue;
        const std::size_t player = line.find('\t') + 1;
        const std::size_t name = line.find('\t', player) + 1;
        medals.push_back(line.substr(player, name - 1 - player) + " " +
                         line.substr(name, line.find('\t', name) - name));
    }
    return medals;
}

// Medal texts of 2 MB: each closed element is a medal, up to the player's 256; an element left
// open, which another "<medal" follows before any "/>", is none.
TEST_F(LocalScoreServerTest, LongMedalTextsKeepTheirClosedElements) {
    struct Case {
        const char* what;
        std::string opening;  // an element, "<medal name=\"m<i>\" per=\"game\"" closed or not
        const char* closing;
        std::vector<std::string> kept;
    };
    std::vector<std::string> first256;
    for (int i = 0; i < 256; ++i) first256.push_back("Ann m" + std::to_string(i));
    const Case cases[] = {
        {"2 MB of medals", "/>", "", first256},
        {"2 MB of elements left open, the last one closed",
         "",
         "/>",
         {"Ann m" + std::string("last")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DataFile().parent_path());
        std::string text;
        for (int i = 0; text.size() < (2u << 20); ++i) {
            text += "<medal name=\"m" + std::to_string(i) + "\" per=\"game\"" + c.opening;
        }
        text += "<medal name=\"mlast\" per=\"game\"" + std::string(c.closing);
        auto module = Module();
        ASSERT_NE(module, nullptr);
        module->SubmitMedals("bloom-rally", "classic", "Ann", "", text.c_str(), kKey);
        EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasMedals);
        std::vector<std::string> kept = MedalLines(ReadDataFile());
        std::sort(kept.begin(), kept.end());
        std::vector<std::string> expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
    }
}

// Medals are kept for as many players as a full table names: while there is room a new player's
// are kept, then only those of players already kept. A file of more players, as an older module
// wrote it, is read back to the same bound, its players first in the file kept.
TEST_F(LocalScoreServerTest, MedalsAreKeptForAsManyPlayersAsATableNames) {
    struct Case {
        const char* what;
        int filePlayers;                   // "Old<i>" with the medal "early" each
        std::vector<const char*> senders;  // each sends the medal "late"
        std::set<std::string> kept;        // of the senders
        std::set<std::string> left;        // not kept
    };
    const int rows = kHiscoreMaxLocalRows;
    const Case cases[] = {
        {"room for one more", rows - 1, {"New1", "New2", "Old0"}, {"New1", "Old0"}, {"New2"}},
        {"a file of more players", rows + 100, {"New1", "Old0"}, {"Old0"}, {"New1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (int i = 0; i < c.filePlayers; ++i) {
            text += "medal\tOld" + std::to_string(i) + "\tearly\tgame\t\n";
        }
        WriteDataFile(text);
        auto module = Module();
        ASSERT_NE(module, nullptr);
        for (const char* sender : c.senders) {
            module->SubmitMedals("bloom-rally", "classic", sender, "",
                                 "<medal name=\"late\" per=\"game\"/>", kKey);
            EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasMedals);
        }
        const std::vector<std::string> medals = MedalLines(ReadDataFile());
        std::set<std::string> players;
        for (const std::string& m : medals) players.insert(m.substr(0, m.find(' ')));
        EXPECT_EQ(players.size(), std::size_t(rows));
        EXPECT_EQ(players.count("Old" + std::to_string(rows - 2)), 1u);
        EXPECT_EQ(players.count("Old" + std::to_string(rows)), 0u);
        for (const std::string& p : c.kept) {
            EXPECT_NE(std::find(medals.begin(), medals.end(), p + " late"), medals.end()) << p;
        }
        for (const std::string& p : c.left) EXPECT_EQ(players.count(p), 0u) << p;
    }
}

using VR50::test::TFilesCannotGrow;

// A table smaller than any write buffer, on a disk that takes no more bytes: the submission is
// refused with a message, the table stays as it was, and the data file keeps every old row, so a
// later run reads them all back.
TEST_F(LocalScoreServerTest, ASubmissionTheDiskCannotTakeKeepsTheOldTable) {
    struct Case {
        const char* what;
        bool score;  // a score submission, else a medal submission
        const char* medals;
    };
    const Case cases[] = {
        {"a score", true, ""},
        {"a score with a medal", true, "<medal name=\"speedy\" per=\"game\"/>"},
        {"medals", false, "<medal name=\"tidy\" per=\"type\" type=\"classic\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DataFile().parent_path());
        std::vector<std::string> names;
        {
            auto module = Module();
            ASSERT_NE(module, nullptr);
            for (int i = 0; i < 11; ++i) {
                names.push_back("Player" + std::to_string(i));
                module->SubmitScore("bloom-rally", "classic", names.back().c_str(), "",
                                    std::to_string(i).c_str(), "1.0", "", 1000 - i, kKey, "");
            }
            module->SubmitMedals("bloom-rally", "classic", "Player0", "",
                                 "<medal name=\"early\" per=\"game\"/>", kKey);
        }
        const std::string before = ReadDataFile();
        ASSERT_NE(before.find("Player10"), std::string::npos);
        auto module = Module();
        ASSERT_NE(module, nullptr);
        THiscoreReply reply;
        {
            const TFilesCannotGrow full;
            if (c.score) {
                module->SubmitScore("bloom-rally", "classic", "Newcomer", "", "new", "1.0", "",
                                    5000, kKey, c.medals);
            } else {
                module->SubmitMedals("bloom-rally", "classic", "Player0", "", c.medals, kKey);
            }
            reply = ReadHiscoreReply(module->GetContents().c_str());
        }
        ASSERT_TRUE(reply.readable);
        EXPECT_TRUE(reply.hasMessage);
        EXPECT_FALSE(reply.hasScore || reply.hasMedals);
        EXPECT_NE(std::string(reply.message.c_str()).find("could not be saved"), std::string::npos)
            << reply.message.c_str();
        EXPECT_EQ(Names(Table(*module, "classic")), names);
        EXPECT_EQ(ReadDataFile(), before);
        EXPECT_TRUE(VR50::test::TemporariesOf(DataFile()).empty());
        module.reset();
        EXPECT_EQ(Names(Table(*Module(), "classic")), names) << "read back from the file";
    }
}

// Whatever a submission carries, every reply the module writes afterwards reads in the client:
// texts that are not UTF-8, control bytes and overlong fields are repaired before they are kept,
// a name with nothing left is refused, and the kept table reads back the same from the file.
TEST_F(LocalScoreServerTest, WhatASubmissionCarriesIsKeptReadable) {
    struct Sent {
        const char* what;
        std::string name;
        std::string gameData;
        std::string shownName;  // empty: refused
    };
    std::string longName;
    for (int i = 0; i < 70; ++i) longName += "\xC3\xA9";  // é, 2 bytes each
    const Sent sent[] = {
        {"a name ending in a lone lead byte", "Ann\xF0", "", "Ann"},
        {"a name cut inside a four-byte character", "Bo\xF0\x9F\x8C", "", "Bo"},
        {"control bytes", "C\x01y\x7F\x1B", "", "Cy"},
        {"an overlong slash and a surrogate", "D\xC0\xAFi\xED\xA0\x80", "", "Di"},
        {"a 2 MB game data field", "Eve", std::string(2 << 20, '"'), "Eve"},
        {"UTF-8 as it should be", "Zo\xC3\xAB \xF0\x9F\x8C\xB8", "", "Zo\xC3\xAB \xF0\x9F\x8C\xB8"},
        {"a name too long, cut between characters", longName, "", longName.substr(0, 64)},
        {"nothing but control bytes", "\x01\x02", "", ""},
    };
    auto module = Module();
    ASSERT_NE(module, nullptr);
    std::vector<std::string> expected;
    int score = 1000;
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.what);
        score -= 10;
        const std::string guid = std::to_string(score);
        module->SubmitScore("bloom-rally", "classic", s.name.c_str(), "", guid.c_str(), "1.0",
                            s.gameData.c_str(), score, kKey, "");
        const THiscoreReply answer = ReadHiscoreReply(module->GetContents().c_str());
        ASSERT_TRUE(answer.readable);
        EXPECT_EQ(answer.hasMessage, s.shownName.empty());
        if (!s.shownName.empty()) expected.push_back(s.shownName);
        const std::vector<THiscoreRow> rows = Table(*module, "classic");
        EXPECT_EQ(Names(rows), expected);
        for (const THiscoreRow& r : rows) EXPECT_LE(r.gameData.Length(), 128);
    }
    module.reset();
    EXPECT_EQ(Names(Table(*Module(), "classic")), expected) << "read back from the file";
}

// A data file edited or damaged by hand: each row is repaired (bytes that are not UTF-8, control
// characters and overlong fields left out) or, when it cannot be ("%00" and other escapes the
// module never writes, a score that is no number, a name with nothing left), left out. The table
// reads in the client, and the next save writes the file clean.
TEST_F(LocalScoreServerTest, ADamagedDataFileIsRepairedOnLoad) {
    WriteDataFile(ScoreLine("Ann", "300") + ScoreLine("Bo\xF0", "290") +
                  ScoreLine("%00Eve", "280") + ScoreLine("Cy", "270", std::string(2 << 20, 'x')) +
                  ScoreLine("Di%zz", "260") + ScoreLine("\x01\x02", "250") +
                  ScoreLine("Fay", "12abc") + ScoreLine("Gus%09", "240") +
                  ScoreLine("Hal%", "230") + "medal\tAnn\tspeedy\xF0\tgame\t\n");
    auto module = Module();
    ASSERT_NE(module, nullptr);
    const std::vector<THiscoreRow> rows = Table(*module, "classic");
    EXPECT_EQ(Names(rows), (std::vector<std::string>{"Ann", "Bo", "Cy", "Gus"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].gameData.Length(), 128);
    module->SubmitScore("bloom-rally", "classic", "Ivy", "", "ivy", "1.0", "", 100, kKey, "");
    EXPECT_EQ(Names(Table(*module, "classic")),
              (std::vector<std::string>{"Ann", "Bo", "Cy", "Gus", "Ivy"}));
    const std::string stored = ReadDataFile();
    EXPECT_LT(stored.size(), 4096u);
    EXPECT_EQ(stored.find("%00"), std::string::npos);
    EXPECT_EQ(stored.find('\xF0'), std::string::npos);
    EXPECT_NE(stored.find("medal\tAnn\tspeedy\tgame\t"), std::string::npos) << stored;
}

// Tables the file makes larger than any the module writes: the fields are cut to their limits,
// so a full table of the longest fields, all of them characters XML escapes, fits one reply; and
// of a table of 60,000 rows listed in no order, the 500 best stay, best first.
TEST_F(LocalScoreServerTest, OverlongTablesKeepTheirBestRowsInOneReadableReply) {
    struct Case {
        const char* what;
        int rows;
        std::string field;  // every text of every row
    };
    const Case cases[] = {
        {"600 rows of the longest fields", 600, std::string(300, '"')},
        {"60,000 rows in no order", 60000, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> scores(std::size_t(c.rows));
        std::iota(scores.begin(), scores.end(), 1);
        std::shuffle(scores.begin(), scores.end(), std::mt19937(7));
        std::string text;
        for (int score : scores) {
            text += ScoreLine(c.field + std::to_string(score), std::to_string(score), c.field,
                              c.field, c.field);
        }
        WriteDataFile(text);
        auto module = Module();
        ASSERT_NE(module, nullptr);
        const std::vector<THiscoreRow> rows = Table(*module, "classic");
        ASSERT_EQ(rows.size(), std::size_t(kHiscoreMaxLocalRows));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].score, c.rows - int(i)) << "row " << i;
        }
    }
}

// The disk reports the lost write only when the file is synced or closed, every write before
// having passed: the submission is refused with a message, and the old table stays, in memory and
// in the file.
TEST_F(LocalScoreServerTest, ASyncOrCloseThatFailsKeepsTheOldTable) {
    struct Case {
        const char* what;
        FileCall call;
        int error;
    };
    const Case cases[] = {
        {"the sync fails", FileCall::kFsync, EIO},
        {"the close fails", FileCall::kClose, EIO},
        {"the close finds the disk full", FileCall::kClose, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDataFile(ScoreLine("Zed", "2500") + ScoreLine("Yan", "1000"));
        const std::string before = ReadDataFile();
        auto module = Module();
        ASSERT_NE(module, nullptr);
        THiscoreReply reply;
        {
            const TFileFault fault(c.call, "/bloom-rally.txt.new", c.error);
            module->SubmitScore("bloom-rally", "classic", "Ann", "", "ann", "1.0", "", 5000, kKey,
                                "");
            reply = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_EQ(fault.Failed(), 1);
        }
        EXPECT_TRUE(reply.hasMessage && !reply.hasScore);
        EXPECT_NE(std::string(reply.message.c_str()).find("could not be saved"), std::string::npos)
            << reply.message.c_str();
        EXPECT_EQ(Names(Table(*module, "classic")), (std::vector<std::string>{"Zed", "Yan"}));
        EXPECT_EQ(ReadDataFile(), before);
        EXPECT_TRUE(VR50::test::TemporariesOf(DataFile()).empty());
    }
}

// A data file that is there but cannot be read to its end reads as no table: it is never written
// over. Every request says so (the player sees why, not an empty table or a rank of 1), and once
// the file reads again its table is back and takes the next score beside its rows.
TEST_F(LocalScoreServerTest, ATableThatCannotBeReadIsNeverWrittenOver) {
    const std::string table = ScoreLine("Zed", "2500") + ScoreLine("Yan", "1000");
    struct Case {
        const char* what;
        bool folder;           // a folder where the file should be
        std::size_t readable;  // else the bytes read before a read fails
    };
    const Case cases[] = {
        {"a folder where the file should be", true, 0},
        {"a read that fails at once", false, 0},
        {"a read that fails part way", false, table.size() / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DataFile().parent_path());
        std::unique_ptr<TFileFault> fault;
        if (c.folder) {
            std::filesystem::create_directories(DataFile());
        } else {
            WriteDataFile(table);
            fault =
                std::make_unique<TFileFault>(FileCall::kRead, "/bloom-rally.txt", EIO, c.readable);
        }
        auto module = Module();
        ASSERT_NE(module, nullptr);
        for (int attempt = 0; attempt < 2; ++attempt) {
            module->SubmitScore("bloom-rally", "classic", "Ann", "", "ann", "1.0", "", 5000, kKey,
                                "");
            const THiscoreReply submitted = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_TRUE(submitted.hasMessage && !submitted.hasScore) << "attempt " << attempt;
            EXPECT_NE(std::string(submitted.message.c_str()).find("could not be read"),
                      std::string::npos)
                << submitted.message.c_str();
            module->SubmitMedals("bloom-rally", "classic", "Ann", "",
                                 "<medal name=\"speedy\" per=\"game\"/>", kKey);
            EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasMessage);
            module->RequestScores("bloom-rally", "classic", "alltime", nullptr);
            const THiscoreReply shown = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_TRUE(shown.hasMessage && !shown.hasScores) << "not an empty table";
        }
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(DataFile()));
            continue;
        }
        EXPECT_GT(fault->Failed(), 0);
        fault.reset();
        EXPECT_EQ(ReadDataFile(), table) << "not a byte changed";
        EXPECT_EQ(Names(Table(*module, "classic")), (std::vector<std::string>{"Zed", "Yan"}));
        module->SubmitScore("bloom-rally", "classic", "Ann", "", "ann", "1.0", "", 2000, kKey, "");
        EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasScore);
        module.reset();
        EXPECT_EQ(Names(Table(*Module(), "classic")),
                  (std::vector<std::string>{"Zed", "Ann", "Yan"}));
    }
}

// A data file that is a symbolic link is written where the link points, through a temporary file
// beside the target; the link stays, and the file it names holds the new table with its old rows.
TEST_F(LocalScoreServerTest, ATableKeptThroughALinkIsWrittenWhereItPoints) {
    struct Case {
        const char* what;
        std::vector<std::string> links;  // each link's text, the first made at the data file
        bool targetExists;
    };
    const std::string elsewhere = (folder_ / "elsewhere").string();
    const Case cases[] = {
        {"an absolute link", {elsewhere + "/scores.txt"}, true},
        {"a relative link", {"../../elsewhere/scores.txt"}, true},
        {"a link to a link", {elsewhere + "/hop.txt", "scores.txt"}, true},
        {"a link to no file yet", {elsewhere + "/scores.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DataFile().parent_path());
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(DataFile().parent_path());
        std::filesystem::create_directories(elsewhere);
        const std::filesystem::path target = std::filesystem::path(elsewhere) / "scores.txt";
        if (c.targetExists) std::ofstream(target) << ScoreLine("Zed", "2500");
        std::filesystem::create_symlink(c.links[0], DataFile());
        if (c.links.size() > 1) {
            std::filesystem::create_symlink(c.links[1],
                                            std::filesystem::path(elsewhere) / "hop.txt");
        }
        auto module = Module();
        ASSERT_NE(module, nullptr);
        module->SubmitScore("bloom-rally", "classic", "Ann", "", "ann", "1.0", "", 100, kKey, "");
        EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasScore);
        module.reset();
        EXPECT_TRUE(std::filesystem::is_symlink(DataFile()));
        std::ifstream in(target);
        const std::string stored((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(stored.find("\tAnn\t"), std::string::npos) << stored;
        EXPECT_EQ(stored.find("\tZed\t") != std::string::npos, c.targetExists) << stored;
        EXPECT_TRUE(VR50::test::TemporariesOf(target).empty());
        EXPECT_TRUE(VR50::test::TemporariesOf(DataFile()).empty());
        std::vector<std::string> expected{"Ann"};
        if (c.targetExists) expected.insert(expected.begin(), "Zed");
        EXPECT_EQ(Names(Table(*Module(), "classic")), expected) << "read back through the link";
    }
}

// The module keeps as many game modes as it keeps rows per mode: bounded. Asking for a mode makes
// no table; a submission makes one while there is room, and one for a further mode is refused with
// a message. A file of more modes, as an older module wrote it, shows its first ones, and the rows
// of the others stay in the file when it is written again. A file of more such rows than the
// module keeps unread is shown, but a submission is refused with a message, and the file is not
// written over.
TEST_F(LocalScoreServerTest, GameModesAreCappedAndOnlyASubmissionMakesOne) {
    const int cap = kHiscoreServerModes;
    const auto mode = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    {
        auto module = Module();
        ASSERT_NE(module, nullptr);
        for (int i = 0; i < 2 * cap; ++i) {
            EXPECT_TRUE(Table(*module, mode("asked", i).c_str()).empty());
        }
        for (int i = 0; i <= cap; ++i) {
            SCOPED_TRACE(i);
            module->SubmitScore("bloom-rally", mode("sent", i).c_str(), "Ann", "", "ann", "1.0", "",
                                100 + i, kKey, "");
            const THiscoreReply reply = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_EQ(reply.hasScore, i < cap);
            EXPECT_EQ(reply.hasMessage, i == cap) << reply.message.c_str();
        }
        module->SubmitScore("bloom-rally", "sent0", "Bo", "", "bo", "1.0", "", 50, kKey, "");
        EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasScore)
            << "a mode kept takes more scores";
    }
    struct Case {
        const char* what;
        int modes;   // one-row modes in the file
        bool taken;  // a submission to a mode shown is saved
    };
    const Case cases[] = {
        {"twice as many modes as it keeps", 2 * cap, true},
        {"50,000 one-row modes", 50000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (int i = 0; i < c.modes; ++i) {
            text += "score\t" + mode("old", i) + "\tZed\t2500\tzed" + std::to_string(i) +
                    "\t1.0\t\t1\n";
        }
        WriteDataFile(text);
        static const std::string logs = VR50::test::MakeTempDir("log");
        VR50::OpenLogFile(logs.c_str());  // afresh: only this case's lines
        auto module = Module();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Table(*module, mode("old", cap - 1).c_str()).size(), 1u);
        EXPECT_TRUE(Table(*module, mode("old", cap).c_str()).empty());
        module->SubmitScore("bloom-rally", "new", "Ann", "", "ann", "1.0", "", 100, kKey, "");
        EXPECT_TRUE(ReadHiscoreReply(module->GetContents().c_str()).hasMessage);
        module->SubmitScore("bloom-rally", mode("old", 0).c_str(), "Ann", "", "ann", "1.0", "", 100,
                            kKey, "");
        const THiscoreReply reply = ReadHiscoreReply(module->GetContents().c_str());
        EXPECT_EQ(reply.hasScore, c.taken) << reply.message.c_str();
        // Every line of the file handed is still there, and Ann's row beside them.
        std::set<std::string> handed, stored;
        std::istringstream given(text);
        for (std::string line; std::getline(given, line);) handed.insert(line);
        std::istringstream lines(ReadDataFile());
        for (std::string line; std::getline(lines, line);) {
            if (handed.erase(line) == 0) stored.insert(line);
        }
        EXPECT_TRUE(handed.empty()) << handed.size() << " lines lost, the first "
                                    << (handed.empty() ? "" : *handed.begin());
        EXPECT_EQ(stored.size(), c.taken ? 1u : 0u) << "Ann's row only";
        if (c.taken) continue;
        EXPECT_TRUE(reply.hasMessage);
        EXPECT_TRUE(ReadDataFile() == text) << "not a byte changed";
        const std::string told = VR50::test::ReadFileText(VR50::GetLogFilePath().c_str());
        EXPECT_NE(told.find("not all kept"), std::string::npos) << told;
        EXPECT_EQ(told.find("not all kept"), told.rfind("not all kept")) << "told once: " << told;
    }
}

// Lines of the data file the module does not read (a newer module's rows with a field more, a
// kind of line it does not know) are written back as they were at the next change, after the
// tables; the submission beside them is taken as usual. A file holding more such lines than the
// module keeps is not written over: the submission is answered with a message.
TEST_F(LocalScoreServerTest, LinesItCannotReadAreWrittenBackAsTheyWere) {
    struct Case {
        const char* what;
        std::vector<std::string> unread;  // lines, without their line breaks
        bool taken;                       // the submission is taken and the lines kept
    };
    const std::string guid = "0123456789abcdef0123456789abcdef";
    const std::vector<std::string> newer = {
        "score\tclassic\tNewA\t5000\t" + guid + "\t2.0\t\t1\tgold",
        "score\tclassic\tNewB\t4000\t" + guid + "\t2.0\t\t1\t",
    };
    std::vector<std::string> tooMany;
    for (int i = 0; i < kHiscoreServerModes * kHiscoreMaxLocalRows + 1; ++i) {
        tooMany.push_back("award\tp" + std::to_string(i) + "\tgold");
    }
    const Case cases[] = {
        {"a newer version's rows with one more field", newer, true},
        {"lines of kinds it does not know",
         {"award\tAnn\tgold", "version\t3", "medal\tAnn\tspeedy\tgame\t\tgold"},
         true},
        {"fields it would not read back, in a line of another shape",
         {"score\tclassic\tNe%zz\t3000\t" + guid + "\t2.0\t\t1\tx", "\x01%00"},
         true},
        {"more such lines than it keeps", tooMany, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = ScoreLine("Zed", "2500");
        for (const std::string& line : c.unread) text += line + "\n";
        WriteDataFile(text);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "as handed" : "as written back");
            auto module = Module();
            ASSERT_NE(module, nullptr);
            const char* name = round == 0 ? "Ann" : "Bo";
            module->SubmitScore("bloom-rally", "classic", name, "", name, "1.0", "", 100 - round,
                                kKey, "");
            const THiscoreReply reply = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_EQ(reply.hasScore, c.taken) << reply.message.c_str();
            const std::string stored = ReadDataFile();
            if (!c.taken) {
                EXPECT_TRUE(reply.hasMessage);
                EXPECT_TRUE(stored == text) << "not a byte changed";
                break;
            }
            std::vector<std::string> expected{"Zed", "Ann"};
            if (round == 1) expected.push_back("Bo");
            EXPECT_EQ(Names(Table(*module, "classic")), expected);
            for (const std::string& line : c.unread) {
                EXPECT_NE(stored.find("\n" + line + "\n"), std::string::npos) << line << stored;
            }
        }
    }
}

// The game's own game modes (the settings "ldgamemodename<n>") always have room: a table of other
// modes, handed or sent, fills only what they leave of the 16. A file of more other modes keeps
// its first ones, and the own modes' rows wherever they stand in it.
TEST_F(LocalScoreServerTest, TheGamesOwnModesAlwaysHaveRoom) {
    struct TOwnModes {
        TOwnModes() {
            SetSetting("ldgamemodename1", "zz-classic");
            SetSetting("ldgamemodename2", "zz-endless");
        }
        ~TOwnModes() {
            SetSetting("ldgamemodename1", "");
            SetSetting("ldgamemodename2", "");
        }
    } own;
    const int others = kHiscoreServerModes - 2;
    const auto other = [](int i) { return "other" + std::to_string(100 + i); };
    struct Case {
        const char* what;
        bool handed;  // the other modes come in the data file, else they are submitted
    };
    for (const Case& c : {Case{"a handed file of 20 other modes", true},
                          Case{"other modes submitted until there is no more room", false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(DataFile().parent_path());
        std::string text;
        for (int i = 0; c.handed && i < 20; ++i) {
            text += "score\t" + other(i) + "\tZed\t2500\tzed" + std::to_string(i) + "\t1.0\t\t1\n";
        }
        text += c.handed ? "score\tzz-endless\tYan\t900\tyan\t1.0\t\t1\n" : "";
        WriteDataFile(text);
        auto module = Module();
        ASSERT_NE(module, nullptr);
        for (int i = 0; !c.handed && i < 20; ++i) {
            module->SubmitScore("bloom-rally", other(i).c_str(), "Zed", "", "zed", "1.0", "", 2500,
                                kKey, "");
            EXPECT_EQ(ReadHiscoreReply(module->GetContents().c_str()).hasScore, i < others) << i;
        }
        EXPECT_EQ(Table(*module, other(others - 1).c_str()).size(), 1u);
        EXPECT_TRUE(Table(*module, other(others).c_str()).empty());
        for (const char* mode : {"zz-classic", "zz-endless"}) {
            module->SubmitScore("bloom-rally", mode, "Ann", "", "ann", "1.0", "", 100, kKey, "");
            const THiscoreReply reply = ReadHiscoreReply(module->GetContents().c_str());
            EXPECT_TRUE(reply.hasScore) << mode << ": " << reply.message.c_str();
        }
        module->SubmitScore("bloom-rally", "another", "Ann", "", "ann", "1.0", "", 100, kKey, "");
        const THiscoreReply refused = ReadHiscoreReply(module->GetContents().c_str());
        EXPECT_STREQ(refused.message.c_str(), "The high scores keep no more game modes.");
        module.reset();
        module = Module();
        EXPECT_EQ(Names(Table(*module, "zz-endless")),
                  c.handed ? (std::vector<std::string>{"Yan", "Ann"})
                           : (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(Names(Table(*module, "zz-classic")), (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(Table(*module, other(others - 1).c_str()).size(), 1u);
    }
}

}  // namespace
}  // namespace online_test
