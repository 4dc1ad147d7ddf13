// The diagnostics document: written in-process from a fake system tree, with the element paths
// the system specs record reads.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <tinyxml.h>

#include <cstdlib>
#include <string>

#include "SysinfoTestUtil.h"
#include "oslayer/sysinfo/sysinfo.h"

namespace {

using sysinfo_test::FakeRoot;
using sysinfo_test::ReadAll;
using sysinfo_test::TempDir;

// Text of the element at a path of names below the document, or null when a step is missing.
const char* TextAt(const TiXmlDocument& doc, std::initializer_list<const char*> path) {
    // Takes the first child of the given name at each step and never goes back to try a later
    // sibling, so where a group holds several devices the first one is read.
    const TiXmlNode* node = &doc;
    for (const char* name : path) {
        node = node->FirstChildElement(name);
        if (node == nullptr) return nullptr;
    }
    // The path must hold at least one name, because a document node is not an element. GetText
    // gives null for an element without text; turning that into "" lets callers tell an empty
    // element from a missing one, which returns null above.
    const char* text = node->ToElement()->GetText();
    return text != nullptr ? text : "";
}

sysinfo::DisplayInfo SampleDisplay() {
    sysinfo::DisplayInfo d;
    d.vendor = "Mesa";
    // The ampersand and the angle brackets would break the document if they were written
    // unescaped.
    d.renderer = "llvmpipe (LLVM 15.0.6, 256 bits) & <friends>";
    d.version = "4.5 (Core Profile) Mesa 22.3.6";
    d.shadingVersion = "4.50";
    d.currentMode = "1024 x 768 (32 bit) (60Hz)";
    return d;
}

TEST(DxDiag, HasEveryElementPathTheRecordReads) {
    FakeRoot root;
    root.AddDesktopFiles();
    const sysinfo::DisplayInfo display = SampleDisplay();
    TiXmlDocument doc;
    // Parse copies what it needs, so the temporary string may go at the end of the statement.
    doc.Parse(sysinfo::BuildDxDiagXml(&display).c_str());
    ASSERT_FALSE(doc.Error()) << doc.ErrorDesc();

    const char* system[] = {"MachineName", "OperatingSystem", "Language",      "PageFile",
                            "Processor",   "Memory",          "DirectXVersion"};
    for (const char* name : system) {
        SCOPED_TRACE(name);
        const char* text = TextAt(doc, {"DxDiag", "SystemInformation", name});
        // A missing element ends the test here, before the text is compared; an element that is
        // present but empty is reported by the next check and the loop goes on.
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
    }
    const char* displayNames[] = {
        "CardName",         "Manufacturer",  "ChipType",    "DACType",
        "DeviceKey",        "DisplayMemory", "CurrentMode", "MonitorMaxRes",
        "DriverVersion",    "DriverDate",    "DriverSize",  "DDIVersion",
        "DeviceIdentifier", "VendorID",      "DeviceID",    "RevisionID"};
    for (const char* name : displayNames) {
        SCOPED_TRACE(name);
        const char* text = TextAt(doc, {"DxDiag", "DisplayDevices", "DisplayDevice", name});
        // Also holds for fields with no source in the fake tree, since those must carry a
        // placeholder instead of being left empty.
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
    }
    const char* soundNames[] = {"Description", "HardwareID",     "DriverDate",
                                "DriverSize",  "DriverProvider", "PrimaryBuffers"};
    for (const char* name : soundNames) {
        SCOPED_TRACE(name);
        const char* text =
            TextAt(doc, {"DxDiag", "DirectSound", "SoundDevices", "SoundDevice", name});
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "");
    }
}

TEST(DxDiag, ValuesComeFromTheSystemTreeAndTheDisplayStrings) {
    FakeRoot root;
    root.AddDesktopFiles();
    const sysinfo::DisplayInfo display = SampleDisplay();
    TiXmlDocument doc;
    doc.Parse(sysinfo::BuildDxDiagXml(&display).c_str());
    ASSERT_FALSE(doc.Error());

    struct Case {
        std::initializer_list<const char*> path;
        const char* text;
    };
    // Ties the output to its inputs. The connected HDMI output lists 1920x1080, 2560x1440 and
    // 1280x720, so the result is 2560x1440; the 3840x2160 of the disconnected output must not win.
    // Vendor 0x8086 is that of card0, not the 0x10de of card1. The version and shading strings
    // appear behind the prefixes "OpenGL " and "GLSL ".
    const Case cases[] = {
        {{"DxDiag", "SystemInformation", "Memory"}, "16000MB RAM"},
        {{"DxDiag", "SystemInformation", "PageFile"}, "1024MB used, 1024MB available"},
        {{"DxDiag", "SystemInformation", "Processor"},
         "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz (4 CPUs), ~2.8GHz"},
        {{"DxDiag", "SystemInformation", "DirectXVersion"},
         "OpenGL 4.5 (Core Profile) Mesa 22.3.6"},
        // Markup in a driver string stays text.
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "CardName"},
         "llvmpipe (LLVM 15.0.6, 256 bits) & <friends>"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "Manufacturer"}, "Mesa"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "ChipType"}, "i915"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "CurrentMode"},
         "1024 x 768 (32 bit) (60Hz)"},
        // Only connected monitors count, and the largest of their modes.
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "MonitorMaxRes"}, "2560x1440"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "VendorID"}, "0x8086"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "DeviceID"}, "0x3e92"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "DeviceKey"}, "drm/card0"},
        {{"DxDiag", "DisplayDevices", "DisplayDevice", "DDIVersion"}, "GLSL 4.50"},
        {{"DxDiag", "DirectSound", "SoundDevices", "SoundDevice", "Description"}, "HDA Intel PCH"},
        {{"DxDiag", "DirectSound", "SoundDevices", "SoundDevice", "DriverProvider"}, "HDA-Intel"},
        {{"DxDiag", "DirectSound", "SoundDevices", "SoundDevice", "HardwareID"}, "0x8086:0xa170"},
    };
    for (const Case& c : cases) {
        // The last name of the path is enough to identify the failing case.
        SCOPED_TRACE(*(c.path.end() - 1));
        const char* text = TextAt(doc, c.path);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    const char* os = TextAt(doc, {"DxDiag", "SystemInformation", "OperatingSystem"});
    ASSERT_NE(os, nullptr);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The text after the opening bracket is left unchecked.
    EXPECT_EQ(std::string(os).rfind("Debian GNU/Linux 12 (bookworm) (", 0), 0u) << os;

    // Only the first sound card is described.
    const TiXmlElement* sounds = doc.FirstChildElement("DxDiag")
                                     ->FirstChildElement("DirectSound")
                                     ->FirstChildElement("SoundDevices");
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->FirstChildElement("SoundDevice")->NextSiblingElement("SoundDevice"), nullptr);
}

TEST(DxDiag, HostNameIsWrittenOnlyAsASaltedHash) {
    FakeRoot root;
    struct utsname uts {};
    // The node name comes from the running kernel, not from the fake tree, so this is the real
    // name that must stay out of the document.
    ASSERT_EQ(uname(&uts), 0);
    TiXmlDocument doc;
    doc.Parse(sysinfo::BuildDxDiagXml().c_str());
    const char* name = TextAt(doc, {"DxDiag", "SystemInformation", "MachineName"});
    ASSERT_NE(name, nullptr);
    // The written value has 16 characters whatever the length of the host name.
    EXPECT_EQ(std::string(name).size(), 16u) << name;
    EXPECT_EQ(std::string(name).find(uts.nodename), std::string::npos);
    // Stable from run to run.
    TiXmlDocument again;
    // Uses a second document because name points into the first; parsing into that one again would
    // leave name dangling.
    again.Parse(sysinfo::BuildDxDiagXml().c_str());
    EXPECT_STREQ(TextAt(again, {"DxDiag", "SystemInformation", "MachineName"}), name);
}

TEST(DxDiag, BareSystemStillGivesTheGroupsWithPlaceholders) {
    FakeRoot root;  // nothing in /proc, /sys or /etc, no GL context, no display strings
    TiXmlDocument doc;
    // Without display strings the builder can only ask the current GL context, and there is none
    // here, so the display fields fall back to "n/a".
    doc.Parse(sysinfo::BuildDxDiagXml().c_str());
    ASSERT_FALSE(doc.Error());
    EXPECT_STREQ(TextAt(doc, {"DxDiag", "SystemInformation", "Memory"}), "n/a");
    EXPECT_STREQ(TextAt(doc, {"DxDiag", "DisplayDevices", "DisplayDevice", "CardName"}), "n/a");
    EXPECT_STREQ(TextAt(doc, {"DxDiag", "DisplayDevices", "DisplayDevice", "VendorID"}), "n/a");
    // No sound card: the group is there, the device is not.
    EXPECT_NE(TextAt(doc, {"DxDiag", "DirectSound", "SoundDevices"}), nullptr);
    // TextAt returns null only for a missing step. The group checked above exists without text and
    // therefore gives "", not null.
    EXPECT_EQ(TextAt(doc, {"DxDiag", "DirectSound", "SoundDevices", "SoundDevice"}), nullptr);
}

TEST(DxDiag, WritesTheFileInProcessWithoutStartingAnyProgram) {
    FakeRoot root;
    root.AddDesktopFiles();
    TempDir out;
    // Any diagnostics program found on the search path would leave a marker.
    TempDir bin;
    const std::string marker = bin.Path() + "/ran";
    for (const char* tool : {"dxdiag", "dxdiag.exe", "sh", "lspci", "glxinfo"}) {
        const std::string script = bin.Path() + "/" + tool;
        sysinfo_test::WriteFile(script, "#!/bin/sh\ntouch '" + marker + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const char* oldPath = std::getenv("PATH");
    // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
    const std::string savedPath = oldPath != nullptr ? oldPath : "";
    setenv("PATH", bin.Path().c_str(), 1);
    const sysinfo::DisplayInfo display = SampleDisplay();
    // The result is kept and checked later, so that PATH is restored before an assertion can leave
    // the test.
    const bool written = sysinfo::WriteDxDiag(out.Path(), "dxdiag.xml", &display);
    setenv("PATH", savedPath.c_str(), 1);

    ASSERT_TRUE(written);
    EXPECT_FALSE(std::filesystem::exists(marker));
    TiXmlDocument doc;
    // Reads the file back from disk, so the check covers what was written and not only what was
    // built.
    doc.Parse(ReadAll(out.Path() + "/dxdiag.xml").c_str());
    ASSERT_FALSE(doc.Error());
    EXPECT_STREQ(TextAt(doc, {"DxDiag", "SystemInformation", "Memory"}), "16000MB RAM");
    // Only the file itself is left behind (no temporary beside it).
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.Path())) {
        (void)entry;
        ++entries;
    }
    // A temporary file left in the folder would raise the count to 2.
    EXPECT_EQ(entries, 1);
}

TEST(DxDiag, RefusesNamesThatLeaveTheFolderAndMissingFolders) {
    FakeRoot root;
    TempDir out;
    struct Case {
        std::string directory;
        std::string name;
    };
    // The first three names contain a separator, either slash or backslash. The next two lack the
    // .xml suffix or have nothing before it. The last two have a valid name but a folder that does
    // not exist or is empty.
    const Case cases[] = {
        {out.Path(), "../dxdiag.xml"},
        {out.Path(), "sub/dxdiag.xml"},
        {out.Path(), "sub\\dxdiag.xml"},
        {out.Path(), "dxdiag.txt"},
        {out.Path(), ".xml"},
        {out.Path() + "/missing", "dxdiag.xml"},
        {"", "dxdiag.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory + " | " + c.name);
        EXPECT_FALSE(sysinfo::WriteDxDiag(c.directory, c.name));
    }
    // A refusal must leave no trace, neither a partial file nor a created subfolder.
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
    // This is where "../dxdiag.xml" would have landed; the emptiness check above cannot see it.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(out.Path()).parent_path() / "dxdiag.xml"));
}

TEST(DxDiag, ReplacesAnOlderFileWhole) {
    FakeRoot root;
    TempDir out;
    const std::string target = out.Path() + "/dxdiag.xml";
    // Long filler, so that writing over the start of the old file without truncating it would
    // leave x characters behind the new document.
    sysinfo_test::WriteFile(target, std::string(100000, 'x'));
    ASSERT_TRUE(sysinfo::WriteDxDiag(out.Path(), "dxdiag.xml"));
    TiXmlDocument doc;
    doc.Parse(ReadAll(target).c_str());
    EXPECT_FALSE(doc.Error());
    EXPECT_NE(doc.FirstChildElement("DxDiag"), nullptr);
}

}  // namespace
