// The local score server module answers the high-score client in place of the service.
#include "HiscoreTestSupport.h"

namespace online_test {
namespace {

using namespace VR50;

// Runs the client against a stub module: the client makes its calls, and Ask then reads back what
// the stub noted as text to compare.
class HiscoreModuleTest : public HiscoreTest {
protected:
    void SetUp() override {
        HiscoreTest::SetUp();
        // Must follow the base SetUp, which points the module folder at an empty one.
        dl::SetModuleFolder(VR50_TEST_MODULE_DIR);
    }
    // What the module noted, read through its test exports.
    static std::string Ask(const char* exportName) {
        dl::HMODULE module = dl::LoadLibrary("ldservlet_stub.dll");
        // Failures come back as text, so a failed comparison shows which step went wrong.
        if (module == nullptr) return "no module";
        auto ask = reinterpret_cast<const char* (*)()>(dl::GetProcAddress(module, exportName));
        // Copied into a string before FreeLibrary, as the returned pointer may refer to memory
        // inside the module.
        std::string answer = ask != nullptr ? ask() : "no export";
        (void)dl::FreeLibrary(module);
        return answer;
    }
};

TEST_F(HiscoreModuleTest, SetUpFromSettingsOrDefinitionFile) {
    {
        // The base SetUp left the game handle empty, so set-up falls to the definition file. The
        // block ends this client before the next one is made.
        TLdHiscores client(false);
        ASSERT_TRUE(client.HasLocalServer());
        EXPECT_EQ(Ask("ServletStub_Setup"), "deffile");
    }
    SetSetting(kSettingLdGameHandle, "bloom-1");
    SetSetting("ldgamemodename1", "classic");
    SetSetting("ldgamemodename2", "endless");
    SetSetting("ldgamemedalname1", "speedy");
    TLdHiscores client(false);
    EXPECT_EQ(Ask("ServletStub_Setup"),
              std::string("info bloom-1 ") + kKey + " mode:classic mode:endless medal:speedy");
    // The base SetUp resets the handle but not these names, so they are emptied here for later
    // tests.
    SetSetting("ldgamemodename1", "");
    SetSetting("ldgamemodename2", "");
    SetSetting("ldgamemedalname1", "");
}

TEST_F(HiscoreModuleTest, RequestsGoToTheModule) {
    auto client = MakeClient("Ann", "classic");
    ASSERT_TRUE(client->HasLocalServer());
    str message;
    bool qualified = false;

    client->RequestCategories();
    EXPECT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone);
    EXPECT_EQ(Ask("ServletStub_LastCall"), "tables bloomrally");
    // An ASSERT, because RequestScores(0) below needs table 0 to exist.
    ASSERT_EQ(client->GetNumTables(), 1);

    client->RequestScores(0);
    EXPECT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone);
    EXPECT_EQ(Ask("ServletStub_LastCall"), "get bloomrally classic local (null)");
    EXPECT_EQ(client->GetNumScores(false), 1);

    // The score and its "d" come back in the submit text as "d 77", the medal as the closing tag.
    client->AddLocalScore(77, true, "d");
    client->AddMedal("speedy", 0, "");
    ASSERT_TRUE(client->Submit("Ann", "pw", false, 3));
    EXPECT_EQ(PollUntilDone(*client, &message, &qualified), kHiscoreDone);
    EXPECT_TRUE(qualified);
    // Nothing is enciphered for the module.
    EXPECT_EQ(Ask("ServletStub_LastCall"),
              std::string("submit bloomrally classic Ann pw 32 1.0.3 d 77 ") + kKey +
                  " <medal name=\"speedy\" per=\"game\"/>");
    EXPECT_EQ(client->GetNumUnsentMedals(), 0);
}

TEST_F(HiscoreModuleTest, OnlyFromTheProgramFolder) {
    // Replaces the stub's folder with the empty one, so a module found anywhere else would fail
    // the test.
    dl::SetModuleFolder((folder_ / "program").string());
    EXPECT_FALSE(TLdHiscores(false).HasLocalServer());
}

}  // namespace
}  // namespace online_test
