// Progress is kept only in a player's profile, and one rule says which profile is current
// (KGameGlobal::currentProfile). The game's own sources are read here, so that a new access
// cannot go round that rule: no file but the rule's asks the preferences database for its
// current profile or passes its "current profile" argument (which, without one, reads and
// writes the installation's common values), and every value the game writes to the database
// itself, not through KGameGlobal, is one of the player's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace profile_access {

namespace fs = std::filesystem;

// The one file that resolves the current profile and writes progress.
const char* const kRuleFile = "core/KGameGlobal.cpp";

// The options: kept in the current player's profile, or in the installation's common values
// while there is no player (a first start's Options screen). Everything else is progress.
const std::set<std::string> kOptionKeys = {"name",         "soundlevel",      "musiclevel",
                                           "soundoff",     "setSystemCursor", "fullscreen",
                                           "_anonusername"};

// The game's source files, relative to game/, with their text (comments taken out).
std::map<std::string, std::string> GameSources() {
    const fs::path root = fs::path(VR50_TEST_DIR) / ".." / ".." / ".." / "game";
    std::map<std::string, std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        std::string code;
        code.reserve(text.size());
        for (size_t at = 0; at < text.size(); ++at) {
            if (text.compare(at, 2, "//") == 0) at = std::min(text.find('\n', at), text.size());
            if (at < text.size()) code += text[at];
        }
        sources[fs::relative(entry.path(), root).generic_string()] = code;
    }
    return sources;
}

// What an argument names: a literal's text, or the literal a constant of the file holds; empty
// when it is neither.
std::string KeyNamed(const std::string& argument, const std::string& file) {
    std::smatch found;
    if (std::regex_match(argument, found, std::regex("\\s*\"([^\"]*)\"\\s*"))) return found[1];
    if (!std::regex_match(argument, found, std::regex("\\s*(\\w+)\\s*"))) return "";
    const std::regex constant("constexpr\\s+const\\s+char\\s*\\*\\s*" + found[1].str() +
                              "\\s*=\\s*\"([^\"]*)\"");
    return std::regex_search(file, found, constant) ? found[1].str() : "";
}

TEST(ProfileAccess, OnlyTheRuleResolvesTheCurrentProfileAndOnlyOptionsAreWrittenBesideIt) {
    const std::map<std::string, std::string> sources = GameSources();
    ASSERT_GT(sources.size(), 100u) << "the game's sources were not found";
    ASSERT_EQ(sources.count(kRuleFile), 1u);

    const std::regex raw("\\bGetCurrentUser\\s*\\(|\\bkCurrentUser\\b");
    const std::regex write(
        "\\w*[Pp]refs\\w*(\\(\\))?\\s*(->|\\.)\\s*Set(Value|Int)\\s*\\(([^,]*),");
    std::vector<std::string> rawUses, progressWrites;
    int written = 0;
    for (const auto& [name, text] : sources) {
        // Most files hold neither; the expressions are slow to run over them.
        if (name == kRuleFile || (text.find("refs") == std::string::npos &&
                                  text.find("CurrentUser") == std::string::npos)) {
            continue;
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), raw);
             it != std::sregex_iterator(); ++it) {
            rawUses.push_back(name + ": " + it->str());
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), write);
             it != std::sregex_iterator(); ++it) {
            ++written;
            const std::string key = KeyNamed((*it)[4].str(), text);
            if (kOptionKeys.count(key) == 0) progressWrites.push_back(name + ": " + it->str());
        }
    }
    // A level last played is read held to the campaign (KGameGlobal::getUserLevel), never as a
    // plain number.
    const std::regex levelRead("getUser(Int|String)\\s*\\(\\s*[^;]*\"[^\"]*([Pp]layed)[^\"]*\"");
    std::vector<std::string> plainLevelReads;
    for (const auto& [name, text] : sources) {
        if (text.find("layed\"") == std::string::npos) continue;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), levelRead);
             it != std::sregex_iterator(); ++it) {
            plainLevelReads.push_back(name + ": " + it->str());
        }
    }
    EXPECT_TRUE(plainLevelReads.empty()) << ::testing::PrintToString(plainLevelReads);

    // The options' own writes are found: the scan sees what it is about.
    EXPECT_GE(written, 10);
    EXPECT_TRUE(rawUses.empty()) << "the current profile asked past KGameGlobal::currentProfile:\n"
                                 << ::testing::PrintToString(rawUses);
    EXPECT_TRUE(progressWrites.empty())
        << "written to the preferences past KGameGlobal (not an option):\n"
        << ::testing::PrintToString(progressWrites);
}

}  // namespace profile_access
