// Temporary folders and a fake system tree (/sys, /proc, /etc) for the system-information tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "oslayer/sysinfo/sysinfo.h"

namespace sysinfo_test {

namespace fs = std::filesystem;

// VR50_TEST_DIR is a macro the build has to define as a string.
inline std::string Fixture(const std::string& name) {
    return std::string(VR50_TEST_DIR) + "/fixtures/" + name;
}

inline std::string ReadAll(const std::string& path) {
    // A file that cannot be opened is no error here: the result is an empty string, so a mistyped
    // name shows up only in later checks.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& text) {
    // Creates missing parent folders first, since opening the stream does not; existing content is
    // replaced.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder below the test temp dir, removed with the object.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the unique name over the six X characters, so it needs a writable buffer.
        // The leading :: picks googletest's function, not this class.
        std::string pattern = ::testing::TempDir() + "vr50-sysinfo-XXXXXX";
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        // A constructor cannot use ASSERT, which returns a value-less result; the empty path
        // records the failure for the destructor.
        EXPECT_FALSE(path_.empty()) << "mkdtemp failed";
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not report file system errors by throwing, which a
        // destructor must not do.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A system tree the layer reads while the object lives.
class FakeRoot {
public:
    FakeRoot() { sysinfo::SetSystemRoot(dir_.Path()); }
    // Runs before dir_ is destroyed, so the layer stops using the folder before it is removed. It
    // resets to the default and not to a previous root, so these objects must not be nested.
    ~FakeRoot() { sysinfo::SetSystemRoot(""); }
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    const std::string& Path() const { return dir_.Path(); }
    void Write(const std::string& relative, const std::string& text) const {
        // Adds the line end that files in /proc and /sys normally have, so callers pass bare
        // values.
        WriteFile(dir_.Path() + "/" + relative, text + "\n");
    }
    void MakeDir(const std::string& relative) const {
        fs::create_directories(dir_.Path() + "/" + relative);
    }
    // An interface in /sys/class/net; withDevice: backed by hardware.
    void AddInterface(const std::string& name, int index, int arphrd, const std::string& address,
                      bool withDevice, bool wireless = false) const {
        const std::string dir = "sys/class/net/" + name;
        Write(dir + "/ifindex", std::to_string(index));
        Write(dir + "/type", std::to_string(arphrd));
        Write(dir + "/address", address);
        // The presence of the directory alone is the mark; it stays empty.
        if (withDevice) MakeDir(dir + "/device");
        if (wireless) MakeDir(dir + "/wireless");
    }
    // The fixture files a desktop machine would have in /proc and /etc.
    void AddDesktopFiles() const {
        Write("proc/cpuinfo", ReadAll(Fixture("sysinfo/cpuinfo")));
        Write("proc/meminfo", ReadAll(Fixture("sysinfo/meminfo")));
        Write("proc/asound/cards", ReadAll(Fixture("sysinfo/asound-cards")));
        Write("etc/os-release", ReadAll(Fixture("sysinfo/os-release")));
        Write("sys/class/sound/card0/device/vendor", "0x8086");
        Write("sys/class/sound/card0/device/device", "0xa170");
        Write("sys/class/drm/card0/device/vendor", "0x8086");
        Write("sys/class/drm/card0/device/device", "0x3e92");
        Write("sys/class/drm/card0/device/revision", "0x00");
        Write("sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_CLASS=30000");
        Write("sys/class/drm/card0-HDMI-A-1/status", "connected");
        Write("sys/class/drm/card0-HDMI-A-1/modes", "1920x1080\n2560x1440\n1280x720");
        // Disconnected but with the largest mode, so a reader that ignores the status gives
        // 3840x2160 instead of 2560x1440.
        Write("sys/class/drm/card0-DP-1/status", "disconnected");
        Write("sys/class/drm/card0-DP-1/modes", "3840x2160");
        // A second card with another vendor shows whether the reader stays with card0.
        Write("sys/class/drm/card1/device/vendor", "0x10de");
    }

private:
    TempDir dir_;
};

}  // namespace sysinfo_test
