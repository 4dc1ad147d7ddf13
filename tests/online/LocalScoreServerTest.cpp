// The local score server module the game ships beside its executable, driven through the
// high-score client as the game's screens drive it: tables, competition ranks, accounts, medals,
// and tables that outlive the client.
#include <cstdlib>
#include <string>
#include <vector>

#include "HiscoreTestSupport.h"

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

    std::string savedXdg_;
    bool hadXdg_ = false;
};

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
}

}  // namespace
}  // namespace online_test
