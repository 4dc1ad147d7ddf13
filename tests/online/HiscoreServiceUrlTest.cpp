// Where the high-score client sends requests: the setting "hiscoreservice", an https address
// from "hiscoreserver.txt" in the program's folder, or (the default) the local score server
// module beside the program.
#include <unistd.h>

#include "HiscoreTestSupport.h"

namespace online_test {
namespace {

using namespace VR50;

constexpr const char* kLocal = "local";

TEST_F(HiscoreTest, TheSettingNamesTheService) {
    struct Case {
        const char* setting;
        const char* url;
    };
    const Case cases[] = {
        {"", kLocal},  // the default
        {"local", kLocal},
        {" https://scores.example.org/go/hiscore ", "https://scores.example.org/go/hiscore"},
        // Plain http only on this computer: a password must not cross a network in clear.
        {"http://127.0.0.1:8080/go/hiscore", "http://127.0.0.1:8080/go/hiscore"},
        {"http://localhost/go/hiscore", "http://localhost/go/hiscore"},
        {"http://[::1]:9000/x", "http://[::1]:9000/x"},
        {"http://scores.example.org/go/hiscore", kLocal},
        {"http://localhost.example.org/go/hiscore", kLocal},
        {"ftp://127.0.0.1/", kLocal},
        {"https://", kLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SetSetting("hiscoreservice", c.setting);
        const TLdHiscores client(false);
        EXPECT_STREQ(client.GetServiceUrl().c_str(), c.url);
        // The module folder is empty here: the local service has no module to answer.
        EXPECT_FALSE(client.HasLocalServer());
    }
}

TEST_F(HiscoreTest, ServiceFileIsTrimmedAndMustBeHttps) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        const char* url;
    };
    const Case cases[] = {
        {"no file", nullptr, kLocal},
        {"https with spaces and CR LF", "  https://scores.example.org/go/hiscore \r\n",
         "https://scores.example.org/go/hiscore"},
        {"only the first line", "https://a.example.org/x\nhttps://b.example.org/y\n",
         "https://a.example.org/x"},
        {"plain http refused", "http://scores.example.org/go/hiscore\n", kLocal},
        {"other scheme refused", "file:///etc/passwd\n", kLocal},
        {"empty file", "", kLocal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder_ / "program" / "hiscoreserver.txt";
        std::filesystem::remove(path);
        if (c.file != nullptr) std::ofstream(path, std::ios::binary) << c.file;
        EXPECT_STREQ(TLdHiscores(false).GetServiceUrl().c_str(), c.url);
    }
    // A service named by the setting wins over the file.
    SetSetting("hiscoreservice", "local");
    EXPECT_STREQ(TLdHiscores(false).GetServiceUrl().c_str(), kLocal);
}

TEST_F(HiscoreTest, WorkingFolderFileIsNotRead) {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    const auto elsewhere = folder_ / "cwd";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "hiscoreserver.txt") << "https://evil.example.org/\n";
    ASSERT_EQ(::chdir(elsewhere.c_str()), 0);
    const str url = TLdHiscores(false).GetServiceUrl();
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_STREQ(url.c_str(), kLocal);
}

}  // namespace
}  // namespace online_test
