// Where the high-score client posts: the built-in service, an https address from
// "hiscoreserver.txt" in the program's folder, or the developer setting.
#include <unistd.h>

#include "HiscoreTestSupport.h"

namespace online_test {
namespace {

using namespace VR50;

constexpr const char* kBuiltIn = "https://scores.vireo.invalid/go/hiscore";

TEST_F(HiscoreTest, ServiceFileIsTrimmedAndMustBeHttps) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        const char* url;
    };
    const Case cases[] = {
        {"no file", nullptr, kBuiltIn},
        {"https with spaces and CR LF", "  https://scores.example.org/go/hiscore \r\n",
         "https://scores.example.org/go/hiscore"},
        {"only the first line", "https://a.example.org/x\nhttps://b.example.org/y\n",
         "https://a.example.org/x"},
        {"plain http refused", "http://scores.example.org/go/hiscore\n", kBuiltIn},
        {"other scheme refused", "file:///etc/passwd\n", kBuiltIn},
        {"empty file", "", kBuiltIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder_ / "program" / "hiscoreserver.txt";
        std::filesystem::remove(path);
        if (c.file != nullptr) std::ofstream(path, std::ios::binary) << c.file;
        EXPECT_STREQ(TLdHiscores(false).GetServiceUrl().c_str(), c.url);
    }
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
    EXPECT_STREQ(url.c_str(), kBuiltIn);
}

TEST_F(HiscoreTest, DeveloperSettingNamesTheService) {
    SetSetting("hiscoreserverurl", " http://127.0.0.1:8080/go/hiscore ");
    EXPECT_STREQ(TLdHiscores(false).GetServiceUrl().c_str(), "http://127.0.0.1:8080/go/hiscore");
    SetSetting("hiscoreserverurl", "ftp://127.0.0.1/");
    EXPECT_STREQ(TLdHiscores(false).GetServiceUrl().c_str(), kBuiltIn);
}

}  // namespace
}  // namespace online_test
