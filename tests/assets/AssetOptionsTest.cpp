/*
 * Table tests for the string functions that cut off, parse, join and edit the options of an asset
 * name. Options start at the first "?" and are separated by "," or a further "?". They pass
 * through an ordered set, so a rewritten name has them sorted and without duplicates, whatever
 * order they were given in.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/assets/Asset.h"

namespace VR50 {
namespace {

// The cut is at the first "?", so a member part such as "<cam>" stays and a name that is all
// options becomes empty.
TEST(AssetOptions, Strip) {
    struct Case {
        const char* name;
        const char* stripped;
    };
    const Case cases[] = {
        {"a.png", "a.png"}, {"a.png?x,y", "a.png"},           {"a.png?", "a.png"},
        {"?x", ""},         {"m.p3d<cam>?x?y", "m.p3d<cam>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(StripAssetOptions(str(c.name)).c_str()), c.stripped);
    }
}

// "a.png?x,,y" splits into "x", "" and "y"; the set sorts the empty piece to the front. Only a
// separator at the very end adds no piece.
TEST(AssetOptions, ParseCutsAtCommaAndQuestionMark) {
    struct Case {
        const char* name;
        std::vector<std::string> options;  // in set order
    };
    const Case cases[] = {
        {"a.png", {}},
        {"a.png?", {}},             // a separator at the very end adds nothing
        {"a.png?x?y", {"x", "y"}},  // "?" separates like ","
        {"a.png?x,y", {"x", "y"}},
        {"a.png?x,,y", {"", "x", "y"}},  // an empty piece between separators stays
        {"a.png?,x", {"", "x"}},
        {"a.png?x,", {"x"}},
        {"a.png?y,x,y", {"x", "y"}},  // no duplicates, set order
        {"a.png?group=2,inmemory", {"group=2", "inmemory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAssetOptionSet options;
        ParseAssetOptions(str(c.name), options);
        std::vector<std::string> got;
        for (const str& option : options) got.emplace_back(option.c_str());
        EXPECT_EQ(got, c.options);
    }
}

// The "?" is written only when there is an option to follow it, so an empty set leaves a name
// unchanged.
TEST(AssetOptions, JoinWritesSetOrder) {
    EXPECT_STREQ(JoinAssetOptions({}).c_str(), "");
    EXPECT_STREQ(JoinAssetOptions({str("mipmap"), str("alpha")}).c_str(), "?alpha,mipmap");
}

// Adding "x" to "a.png?z?y" parses {y, z}, inserts x and writes "a.png?x,y,z". Removing "z,x" from
// "a.png?x,y,z" leaves "a.png?y". Adding an option already there or removing an absent one changes
// nothing.
TEST(AssetOptions, AddAndRemove) {
    struct Case {
        bool add;
        const char* name;
        // A list without a leading "?". An empty one adds nothing, but the name is still rewritten
        // in normal form.
        const char* options;
        const char* result;
    };
    const Case cases[] = {
        {true, "a.png?mipmap", "alpha", "a.png?alpha,mipmap"},
        {true, "a.png", "slow,alpha", "a.png?alpha,slow"},
        {true, "a.png?alpha", "alpha", "a.png?alpha"},
        {true, "a.png?", "", "a.png"},  // a trailing "?" is no option
        {true, "a.png?x,,y", "", "a.png?,x,y"},
        {true, "a.png?z?y", "x", "a.png?x,y,z"},
        {false, "a.png?alpha,mipmap", "alpha", "a.png?mipmap"},
        {false, "a.png?alpha", "alpha", "a.png"},  // last option gone: no "?"
        {false, "a.png?alpha", "mipmap", "a.png?alpha"},
        {false, "a.png?x,y,z", "z,x", "a.png?y"},
        {false, "a.png", "alpha", "a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.add ? "add " : "remove ") + c.options + " to " + c.name);
        const str result = c.add ? AddAssetOptions(str(c.name), str(c.options))
                                 : RemoveAssetOptions(str(c.name), str(c.options));
        EXPECT_STREQ(result.c_str(), c.result);
    }
}

}  // namespace
}  // namespace VR50
