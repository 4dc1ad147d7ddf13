// The system specs record: capability elements, values copied from the diagnostics file.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <utility>
#include <vector>

#include "SysinfoTestUtil.h"
#include "core/files/File.h"
#include "platform/app/SystemSpecs.h"

namespace {

using sysinfo_test::FakeRoot;
using sysinfo_test::Fixture;
using sysinfo_test::TempDir;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The record's children in order, as (name, text).
Pairs Children(const VR50::str& record) {
    TiXmlDocument doc;
    doc.Parse(record.c_str());
    // EXPECT is used because ASSERT cannot return from a function that yields a value; the null
    // root is therefore handled by hand below.
    EXPECT_FALSE(doc.Error()) << record.c_str();
    const TiXmlElement* specs = doc.RootElement();
    EXPECT_NE(specs, nullptr);
    if (specs == nullptr) return {};
    EXPECT_STREQ(specs->Value(), "specs");
    Pairs out;
    for (const TiXmlElement* e = specs->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // Keeps duplicates and order, which callers compare; an element without text gives an
        // empty string.
        out.emplace_back(e->Value(), e->GetText() != nullptr ? e->GetText() : "");
    }
    return out;
}

VR50::str Raw(const std::string& path) {
    // Puts "::" before the absolute path, the form in which these tests name a file directly
    // instead of through a folder prefix such as "user:".
    return VR50::str(("::" + path).c_str());
}

VR50::TSpecsDeviceCaps SampleCaps() {
    VR50::TSpecsDeviceCaps caps;
    // Width and height differ, so swapping them would show in "8192x4096".
    caps.maxTextureWidth = 8192;
    caps.maxTextureHeight = 4096;
    caps.pixelShaderVersion = 0xFFFF0300;
    caps.vertexShaderVersion = 0xFFFE0300;
    caps.maxSimultaneousTextures = 8;
    // All bits set: the record prints this count as a signed decimal, which gives -1, while the
    // masks below are printed as lower-case hex without a prefix.
    caps.maxPrimitiveCount = 0xFFFFFFFF;
    caps.stretchRectFilterCaps = 0x3000300;
    caps.textureAddressCaps = 0x3f;
    caps.primitiveMiscCaps = 0x2fcef2;
    caps.rasterCaps = 0x7732191;
    caps.devCaps = 0x1bbef0;
    caps.fvfCaps = 0x180008;
    return caps;
}

TEST(SystemSpecs, CapabilitiesOnlyWhenThereIsNoDiagnosticsFile) {
    TempDir dir;
    const VR50::TSpecsDeviceCaps caps = SampleCaps();
    // The comparison covers order, names and text, and since the folder is fresh and has no
    // dxdiag.xml, an added element would fail it too.
    const Pairs expected = {
        {"MaxTextureSize", "8192x4096"},
        {"PixelShaderMask", "ffff0300"},
        {"VertexShaderMask", "fffe0300"},
        {"MaxSimultaneousTextures", "8"},
        {"MaxPrimitiveCount", "-1"},
        {"StretchRectFilterCaps", "3000300"},
        {"TextureAddressCaps", "3f"},
        {"PrimitiveMiscCaps", "2fcef2"},
        {"RasterCaps", "7732191"},
        {"DevCaps", "1bbef0"},
        {"FVFCaps", "180008"},
    };
    EXPECT_EQ(Children(VR50::BuildSystemSpecs(&caps, Raw(dir.Path() + "/dxdiag.xml"))), expected);
}

TEST(SystemSpecs, NoDeviceLibraryStillCopiesTheDiagnostics) {
    const Pairs children =
        Children(VR50::BuildSystemSpecs(nullptr, Raw(Fixture("sysinfo/dxdiag-windows.xml"))));
    ASSERT_FALSE(children.empty());
    // With null capabilities this single element stands first, in place of the whole capability
    // block.
    EXPECT_EQ(children.front(), (std::pair<std::string, std::string>(
                                    "NoDX9", "DirectX 9 lib not found or couldn't load")));
    for (const auto& child : children) EXPECT_NE(child.first, "MaxTextureSize");
    // More than the NoDX9 element alone, so the diagnostics were copied as well.
    EXPECT_GT(children.size(), 1u);
}

TEST(SystemSpecs, CopiesPresentElementsOfTheFirstDevicesInGroupOrder) {
    const VR50::str record =
        VR50::BuildSystemSpecs(nullptr, Raw(Fixture("sysinfo/dxdiag-windows.xml")));
    // A list and not a map, because DriverDate occurs once for the display and once for the sound
    // device. Elements the file lacks are left out, while one that is present but empty becomes
    // "none".
    const Pairs expected = {
        {"NoDX9", "DirectX 9 lib not found or couldn't load"},
        // System information in the record's order, not the file's; an empty element is "none".
        {"MachineName", "TESTBOX"},
        {"OperatingSystem", "Windows XP Professional (5.1, Build 2600) Service Pack 3"},
        {"Language", "English (Regional Setting: English)"},
        {"PageFile", "none"},
        {"Processor", "Intel(R) Core(TM)2 CPU 6600 @ 2.40GHz (2 CPUs)"},
        {"Memory", "2046MB RAM"},
        {"DirectXVersion", "DirectX 9.0c (4.09.0000.0904)"},
        // First display device only; entities come back as text.
        {"CardName", "NVIDIA GeForce 8800 GTS & Co"},
        {"Manufacturer", "NVIDIA"},
        {"DisplayMemory", "640.0 MB"},
        {"DriverDate", "10/2/2008 12:52:00"},
        {"VendorID", "0x10DE"},
        // Sound: DriverDate and DriverSize occur a second time.
        {"Description", "Realtek HD Audio output"},
        {"DriverDate", "6/18/2008 18:41:24"},
        {"DriverSize", "5183512"},
    };
    EXPECT_EQ(Children(record), expected);
    // Markup in copied text is escaped again in the printed record.
    EXPECT_NE(record.View().find("GTS &amp; Co"), std::string_view::npos);
}

TEST(SystemSpecs, MissingGroupsAndForeignFilesAddNothing) {
    TempDir dir;
    const VR50::TSpecsDeviceCaps caps = SampleCaps();
    // The number of elements written for non-null capabilities, as listed in the first test;
    // anything above it was copied from the file.
    const std::size_t capsOnly = 11;
    struct Case {
        const char* what;
        const char* content;
        std::size_t extra;
    };
    // The file lies in the user folder, which a player can be handed: held to the outside
    // budget, whose 64 attributes in one element this passes.
    std::string crowded = "<DxDiag><SystemInformation";
    // The names a0 to a999 are all different, because a repeated attribute would be a parse error
    // and the file would fail for another reason.
    for (int i = 0; i < 1000; ++i) crowded += " a" + std::to_string(i) + "=\"1\"";
    // Apart from the attributes the file is complete and holds a Memory value, so accepting it
    // would add one element and fail the expected 0.
    crowded += "><Memory>1MB</Memory></SystemInformation></DxDiag>";
    // In the truncated case Memory itself is closed but its parents are not; the expected 0 means
    // that nothing is taken from a file that does not parse. An empty display group, by contrast,
    // does not stop the system information from being copied.
    const Case cases[] = {
        {"not xml", "this is not a diagnostics file", 0},
        {"attributes past the outside budget", crowded.c_str(), 0},
        {"other root", "<Specs><SystemInformation><Memory>1</Memory></SystemInformation></Specs>",
         0},
        {"truncated", "<DxDiag><SystemInformation><Memory>1MB</Memory>", 0},
        {"empty file", "", 0},
        {"sound only",
         "<DxDiag><DirectSound><SoundDevices><SoundDevice><Description>x</Description>"
         "</SoundDevice></SoundDevices></DirectSound></DxDiag>",
         1},
        {"display group without a device",
         "<DxDiag><DisplayDevices/><SystemInformation><Memory>1MB</Memory></SystemInformation>"
         "</DxDiag>",
         1},
        {"sound devices outside DirectSound",
         "<DxDiag><SoundDevices><SoundDevice><Description>x</Description></SoundDevice>"
         "</SoundDevices></DxDiag>",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Path() + "/dxdiag.xml";
        // Each round replaces the same file, so no content of the previous case remains.
        sysinfo_test::WriteFile(path, c.content);
        EXPECT_EQ(Children(VR50::BuildSystemSpecs(&caps, Raw(path))).size(), capsOnly + c.extra);
    }
}

TEST(SystemSpecs, CollectedDiagnosticsFeedEveryRecordElement) {
    FakeRoot root;
    root.AddDesktopFiles();
    TempDir user;
    // currentMode is left empty, yet CurrentMode is still expected in the record, filled with a
    // placeholder.
    sysinfo::DisplayInfo display;
    display.vendor = "Mesa";
    display.renderer = "llvmpipe";
    display.version = "4.5 (Core Profile) Mesa 22.3.6";
    display.shadingVersion = "4.50";
    // Writes the file into the folder that the "user:" prefix is pointed at next, so collecting
    // has to come before building the record.
    ASSERT_TRUE(VR50::CollectDxDiag(VR50::str(user.Path().c_str()), &display));

    // Read back through the "user:" prefix, as the platform does.
    VR50::SetSpecialFolders(VR50::str(user.Path().c_str()), VR50::str(user.Path().c_str()),
                            VR50::str(user.Path().c_str()));
    const Pairs children = Children(VR50::BuildSystemSpecs(nullptr));
    // Reset before the checks, because the folders refer to a temporary directory that goes away
    // with the test.
    VR50::SetSpecialFolders("", "", "");
    std::vector<std::string> names;
    for (const auto& child : children) names.push_back(child.first);
    // NoDX9, then 7 system, 16 display and 6 sound elements, 30 in all. Only names are compared,
    // as some values depend on the machine running the test.
    const std::vector<std::string> expected = {
        "NoDX9",         "MachineName",    "OperatingSystem",
        "Language",      "PageFile",       "Processor",
        "Memory",        "DirectXVersion", "CardName",
        "Manufacturer",  "ChipType",       "DACType",
        "DeviceKey",     "DisplayMemory",  "CurrentMode",
        "MonitorMaxRes", "DriverVersion",  "DriverDate",
        "DriverSize",    "DDIVersion",     "DeviceIdentifier",
        "VendorID",      "DeviceID",       "RevisionID",
        "Description",   "HardwareID",     "DriverDate",
        "DriverSize",    "DriverProvider", "PrimaryBuffers"};
    EXPECT_EQ(names, expected);
}

TEST(SystemSpecs, CollectRefusesAMissingFolder) {
    TempDir dir;
    EXPECT_FALSE(VR50::CollectDxDiag(VR50::str((dir.Path() + "/nowhere").c_str())));
    // The refusal must not create the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/nowhere"));
}

}  // namespace
