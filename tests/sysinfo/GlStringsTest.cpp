// Display strings taken from a real GL context (Mesa on SDL's offscreen driver).
#include <SDL.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <string>

#include "SysinfoTestUtil.h"
#include "oslayer/sysinfo/sysinfo.h"

namespace {

// Relies on no GL context being current in this process; the other test deletes its own before it
// ends.
TEST(GlStrings, NoContextGivesEmptyStrings) {
    const sysinfo::DisplayInfo info = sysinfo::QueryCurrentGlStrings();
    EXPECT_TRUE(info.vendor.empty());
    EXPECT_TRUE(info.renderer.empty());
}

TEST(GlStrings, CurrentContextFillsTheDisplayDevice) {
    // The last argument 0 keeps a driver that is already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    // The attributes must be set before the window and context are created, as SDL applies them at
    // creation.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window* window = SDL_CreateWindow("sysinfo", 0, 0, 64, 64, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    // Covers a failed window as well as a failed context; only an existing window is destroyed.
    if (context == nullptr) {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "no GL context: " << SDL_GetError();
    }
    const sysinfo::DisplayInfo info = sysinfo::QueryCurrentGlStrings();
    std::string xml;
    {
        // The block limits the fake root to the build, so the normal root is back right after it.
        sysinfo_test::FakeRoot root;
        sysinfo::DisplayInfo mode;
        mode.currentMode = "64 x 64";
        // Only currentMode is given, so the other fields have to be read from the context while it
        // is still current.
        xml = sysinfo::BuildDxDiagXml(&mode);
    }
    // Released before the checks, so a failing assertion leaves no context or window behind.
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    EXPECT_FALSE(info.vendor.empty());
    EXPECT_FALSE(info.renderer.empty());
    EXPECT_FALSE(info.version.empty());
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    ASSERT_FALSE(doc.Error());
    const TiXmlElement* device = doc.FirstChildElement("DxDiag")
                                     ->FirstChildElement("DisplayDevices")
                                     ->FirstChildElement("DisplayDevice");
    ASSERT_NE(device, nullptr);
    // Given fields are kept; the missing ones come from the current context.
    EXPECT_STREQ(device->FirstChildElement("CurrentMode")->GetText(), "64 x 64");
    EXPECT_EQ(device->FirstChildElement("CardName")->GetText(), info.renderer);
    EXPECT_EQ(device->FirstChildElement("Manufacturer")->GetText(), info.vendor);
    EXPECT_EQ(device->FirstChildElement("DriverVersion")->GetText(), info.version);
}

}  // namespace
