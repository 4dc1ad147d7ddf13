// Adapter list and diagnostics document from /sys, /proc, /etc, uname and the GL strings.
#include "oslayer/sysinfo/sysinfo.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

// The engine's writer: a header without engine includes, the one way a file is written.
#include "core/files/FileWriter.h"
#include "oslayer/oslog/oslog.h"

#ifndef GL_SHADING_LANGUAGE_VERSION
// For GL headers that stop short of this token; glGetString takes it.
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C
#endif

namespace sysinfo {
namespace {

namespace fs = std::filesystem;

constexpr char kNotAvailable[] = "n/a";
// The number an interface's "type" file shows for loopback.
constexpr unsigned kArphrdLoopback = 772;
// A cap on runaway files. It is a multiple of ReadText's 4096-byte buffer, so the text ends at
// exactly this size at most.
constexpr std::size_t kMaxSysFileBytes = 1 << 20;

// Salt for the host name: a stable pseudonym, never the name itself.
constexpr BYTE kHostNameKey[16] = {0x5b, 0x1e, 0x93, 0x0c, 0x7a, 0x44, 0xd2, 0x68,
                                   0xe1, 0x2f, 0x86, 0x39, 0xc4, 0x0d, 0x71, 0xaf};

// Guards RootPath. Being a function-local static, it is ready on first use, even from another
// file's static initialiser.
std::mutex& RootLock() {
    static std::mutex lock;
    return lock;
}

// Touch it only while holding RootLock; other code goes through GetSystemRoot, which returns a
// copy.
std::string& RootPath() {
    static std::string root;
    return root;
}

// The path must begin with a slash, because SetSystemRoot strips trailing ones: root "/tmp/t/" and
// "/proc/cpuinfo" give "/tmp/t/proc/cpuinfo".
std::string UnderRoot(const char* path) {
    return GetSystemRoot() + path;
}

// Whole small file (sysfs and procfs files report size 0, so read to the end).
bool ReadText(const std::string& path, std::string& out) {
    // False means the file could not be opened, and out is then unchanged. A read error later on
    // just ends the text early.
    std::FILE* in = VR50::OpenStreamToRead(path.c_str());
    if (in == nullptr) return false;
    out.clear();
    char buffer[4096];
    while (out.size() < kMaxSysFileBytes) {
        const std::size_t n = std::fread(buffer, 1, sizeof(buffer), in);
        out.append(buffer, n);
        // fread returns less than asked for only at the end of the file or on an error.
        if (n < sizeof(buffer)) break;
    }
    std::fclose(in);
    return true;
}

// Text made up of blanks alone gives an empty string.
std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// A missing file and an empty first line both give an empty string; callers treat either as "not
// known".
std::string ReadLine(const std::string& path) {
    std::string text;
    if (!ReadText(path, text)) return std::string();
    return Trim(text.substr(0, text.find('\n')));
}

// The error-code form does not throw for a path that cannot be examined; such a path counts as
// absent.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// "aa:bb:cc:dd:ee:ff" -> bytes; false for malformed text or more than 8 bytes.
bool ParseHardwareAddress(const std::string& text, std::array<BYTE, 8>& bytes, UINT& length) {
    // Reads two hex digits at a time with a colon between: "02:0a" gives bytes 2 and 10 and length
    // 2. Bytes past the length stay zero, which GetAdaptersInfo relies on when it copies all
    // eight.
    bytes.fill(0);
    length = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (length == bytes.size()) return false;
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
        // The size test catches a single digit left at the end, the end pointer a character that
        // is not hex, as in "0g".
        if (pair.size() != 2 || end != pair.c_str() + 2) return false;
        bytes[length++] = BYTE(value);
        i += 2;
        if (i < text.size()) {
            if (text[i] != ':') return false;
            ++i;
        }
    }
    return length > 0;
}

// What ListAdapters gathers about one interface before GetAdaptersInfo turns it into the caller's
// struct.
struct Adapter {
    std::string name;
    std::array<BYTE, 8> address{};
    UINT addressLength = 0;
    DWORD index = 0;
    UINT type = MIB_IF_TYPE_OTHER;
    bool hasDevice = false;
};

// Collects the interfaces that have a usable hardware address and puts them in a repeatable order.
// A missing or unreadable folder gives an empty list, which GetAdaptersInfo reports as
// ERROR_NO_DATA.
std::vector<Adapter> ListAdapters() {
    std::vector<Adapter> adapters;
    const std::string netDir = UnderRoot("/sys/class/net");
    std::error_code ec;
    fs::directory_iterator it(netDir, ec);
    if (ec) return adapters;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        Adapter a;
        a.name = it->path().filename().string();
        if (a.name.empty() || a.name.size() > MAX_ADAPTER_NAME_LENGTH) continue;
        const std::string dir = netDir + "/" + a.name;
        const unsigned long arphrd = std::strtoul(ReadLine(dir + "/type").c_str(), nullptr, 10);
        if (arphrd == kArphrdLoopback) continue;
        if (!ParseHardwareAddress(ReadLine(dir + "/address"), a.address, a.addressLength)) {
            continue;
        }
        // An address of zeros tells no machine from another, so the interface is skipped.
        if (std::all_of(a.address.begin(), a.address.end(), [](BYTE b) { return b == 0; })) {
            continue;
        }
        a.index = DWORD(std::strtoul(ReadLine(dir + "/ifindex").c_str(), nullptr, 10));
        // The "device" entry is present for interfaces backed by hardware, real or virtualised;
        // the sort below puts those first.
        a.hasDevice = Exists(dir + "/device");
        // Asked before the Ethernet test because wireless interfaces usually report type 1 as
        // well.
        if (Exists(dir + "/wireless") || Exists(dir + "/phy80211")) {
            a.type = IF_TYPE_IEEE80211;
        } else if (arphrd == 1) {
            a.type = MIB_IF_TYPE_ETHERNET;
        }
        adapters.push_back(a);
    }
    // Virtual interfaces come and go (containers, VPNs) and some get a new random address each
    // time; hardware-backed ones first keeps the identifier stable.
    std::sort(adapters.begin(), adapters.end(), [](const Adapter& x, const Adapter& y) {
        // A card with index 5 comes before a bridge with index 2, since the device flag is
        // compared first. The name settles equal indexes, so the result does not depend on the
        // order of the directory.
        if (x.hasDevice != y.hasDevice) return x.hasDevice;
        if (x.index != y.index) return x.index < y.index;
        return x.name < y.name;
    });
    return adapters;
}

// Cuts the text to fit and terminates it. The capacity counts the terminator and must be at least
// 1, or capacity - 1 would wrap.
void CopyField(char* field, std::size_t capacity, const std::string& text) {
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// ---- diagnostics document ---------------------------------------------------------------------

std::string Or(const std::string& value, const char* fallback = kNotAvailable) {
    return value.empty() ? std::string(fallback) : value;
}

// "key : value" lines of /proc/cpuinfo and /proc/meminfo.
std::string FieldOf(const std::string& text, std::string_view key) {
    // Returns the value of the first line whose whole key matches, so "model" does not pick up
    // "model name". Splitting at the first colon keeps later colons in the value; a missing key
    // gives an empty string.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (Trim(std::string_view(line).substr(0, colon)) == key) {
            return Trim(std::string_view(line).substr(colon + 1));
        }
    }
    return std::string();
}

// Describes the processor as model, logical CPU count and clock: eight "processor" lines and a
// "cpu MHz" of 3200 add " (8 CPUs), ~3.2GHz" to the model name.
std::string ProcessorText(const std::string& machine) {
    std::string cpuinfo;
    (void)ReadText(UnderRoot("/proc/cpuinfo"), cpuinfo);
    std::string model;
    // Architectures name the model under different keys; the first one with a value wins. Failing
    // all, the uname machine name is used, then "n/a".
    for (const char* key : {"model name", "Processor", "cpu model", "Hardware", "cpu"}) {
        model = FieldOf(cpuinfo, key);
        if (!model.empty()) break;
    }
    if (model.empty()) model = Or(machine);
    int count = 0;
    std::istringstream lines(cpuinfo);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            Trim(std::string_view(line).substr(0, colon)) == "processor") {
            ++count;
        }
    }
    // Stays empty when no processor line was found, which leaves the model alone. The clock is
    // that of the first CPU listed.
    char tail[64] = "";
    const double mhz = std::atof(FieldOf(cpuinfo, "cpu MHz").c_str());
    if (count > 0 && mhz > 0) {
        std::snprintf(tail, sizeof(tail), " (%d CPUs), ~%.1fGHz", count, mhz / 1000.0);
    } else if (count > 0) {
        std::snprintf(tail, sizeof(tail), " (%d CPUs)", count);
    }
    return model + tail;
}

// Kibibytes of a /proc/meminfo field; -1 when missing.
long long MemInfoKb(const std::string& meminfo, std::string_view key) {
    // Conversion stops at the unit, so "16384 kB" gives 16384. The -1 keeps a missing field apart
    // from a real 0, such as SwapTotal on a machine without swap.
    const std::string value = FieldOf(meminfo, key);
    if (value.empty()) return -1;
    return std::atoll(value.c_str());
}

std::string OsReleaseName() {
    std::string text;
    if (!ReadText(UnderRoot("/etc/os-release"), text)) return std::string();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=".
        std::string value = Trim(std::string_view(line).substr(12));
        // Strips quotes only as a matching pair; the size test keeps a lone quote character from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::string();
}

// Follows the usual locale precedence: LC_ALL, then the category's own variable, then LANG. With
// only LC_CTYPE=de_DE set the result is "C (Regional Setting: de_DE)".
std::string LanguageText() {
    const char* messages = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messages = std::getenv(name);
        if (messages != nullptr && messages[0] != '\0') break;
        // A variable set to nothing counts as unset; without this reset an empty LANG would win
        // over the "C" fallback.
        messages = nullptr;
    }
    const char* regional = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        regional = std::getenv(name);
        if (regional != nullptr && regional[0] != '\0') break;
        regional = nullptr;
    }
    return std::string(messages ? messages : "C") +
           " (Regional Setting: " + (regional ? regional : "C") + ")";
}

// First card of a class folder ("card0", "card1"...; connectors such as "card0-HDMI-A-1" are
// not cards), or -1.
int FirstCard(const std::string& classDir) {
    // Takes the lowest number, since a directory is listed in no particular order.
    int best = -1;
    std::error_code ec;
    fs::directory_iterator it(classDir, ec);
    if (ec) return -1;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Needs at least one character after "card"; otherwise all_of would accept the empty rest
        // as digits.
        if (name.size() <= 4 || name.compare(0, 4, "card") != 0) continue;
        if (!std::all_of(name.begin() + 4, name.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const int n = std::atoi(name.c_str() + 4);
        if (best < 0 || n < best) best = n;
    }
    return best;
}

// The largest mode listed by a connected connector of the card, e.g. "1920x1080".
std::string MonitorMaxRes(const std::string& drmDir, int card) {
    // The closing dash keeps card 1 from matching the connectors of card 10.
    const std::string prefix = "card" + std::to_string(card) + "-";
    long long bestArea = 0;
    std::string best;
    std::error_code ec;
    fs::directory_iterator it(drmDir, ec);
    if (ec) return best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string dir = drmDir + "/" + name;
        // A connector without a monitor is left out of the comparison.
        if (ReadLine(dir + "/status") != "connected") continue;
        std::string modes;
        if (!ReadText(dir + "/modes", modes)) continue;
        std::istringstream lines(modes);
        std::string line;
        while (std::getline(lines, line)) {
            int w = 0;
            int h = 0;
            // Lines that do not start with two positive numbers are passed over; a suffix such as
            // the "i" in "1920x1080i" is ignored.
            if (std::sscanf(line.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) continue;
            // Widened before multiplying, so large values cannot overflow an int.
            const long long area = static_cast<long long>(w) * h;
            // 1920x1080 with 2073600 pixels beats 1280x1024 with 1310720; of equal areas the first
            // one listed stays.
            if (area > bestArea) {
                bestArea = area;
                best = std::to_string(w) + "x" + std::to_string(h);
            }
        }
    }
    return best;
}

// Finds the kernel driver's name in the device's uevent file; 7 is the length of "DRIVER=". No
// file or no such line gives an empty string.
std::string DriverOf(const std::string& deviceDir) {
    std::string uevent;
    if (!ReadText(deviceDir + "/uevent", uevent)) return std::string();
    std::istringstream lines(uevent);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("DRIVER=", 0) == 0) return Trim(std::string_view(line).substr(7));
    }
    return std::string();
}

// LinkEndChild passes ownership to the parent, so the nodes made here and in AddText are freed
// with the document and must not be deleted separately.
TiXmlElement* AddElement(TiXmlNode* parent, const char* name) {
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

void AddText(TiXmlNode* parent, const char* name, const std::string& text) {
    TiXmlElement* element = AddElement(parent, name);
    element->LinkEndChild(new TiXmlText(text.c_str()));
}

// Writes the SystemInformation group. A value that cannot be found gets a substitute text instead
// of being left out, so the element paths stay the same on every machine.
void AddSystemInformation(TiXmlNode* root, const DisplayInfo& display) {
    TiXmlElement* group = AddElement(root, "SystemInformation");
    struct utsname uts {};
    const bool haveUname = uname(&uts) == 0;
    // Left empty when uname fails, which makes MachineName "n/a" and not the hash of an empty
    // name.
    const std::string host = haveUname ? uts.nodename : "";
    AddText(group, "MachineName",
            host.empty() ? kNotAvailable : SaltedHashHex(kHostNameKey, host.data(), host.size()));

    std::string kernel = haveUname ? std::string(uts.sysname) + " " + uts.release : "Linux";
    if (haveUname) kernel += std::string(", ") + uts.machine;
    const std::string distribution = OsReleaseName();
    AddText(group, "OperatingSystem",
            distribution.empty() ? kernel : distribution + " (" + kernel + ")");
    AddText(group, "Language", LanguageText());

    std::string meminfo;
    (void)ReadText(UnderRoot("/proc/meminfo"), meminfo);
    const long long swapTotal = MemInfoKb(meminfo, "SwapTotal");
    const long long swapFree = MemInfoKb(meminfo, "SwapFree");
    char text[96];
    // The last test keeps the used amount from going negative. A total of 2097152 kB with 1048576
    // kB free gives "1024MB used, 1024MB available".
    if (swapTotal >= 0 && swapFree >= 0 && swapFree <= swapTotal) {
        std::snprintf(text, sizeof(text), "%lldMB used, %lldMB available",
                      (swapTotal - swapFree) / 1024, swapFree / 1024);
        AddText(group, "PageFile", text);
    } else {
        AddText(group, "PageFile", kNotAvailable);
    }
    AddText(group, "Processor", ProcessorText(haveUname ? uts.machine : ""));
    const long long memTotal = MemInfoKb(meminfo, "MemTotal");
    if (memTotal >= 0) {
        std::snprintf(text, sizeof(text), "%lldMB RAM", memTotal / 1024);
        AddText(group, "Memory", text);
    } else {
        AddText(group, "Memory", kNotAvailable);
    }
    // There is no DirectX here; the graphics API and its version take its place.
    AddText(group, "DirectXVersion",
            display.version.empty() ? std::string(kNotAvailable) : "OpenGL " + display.version);
}

// Writes exactly one DisplayDevice. Hardware ids, driver, memory and monitor modes come from the
// first card in /sys, names and versions from the GL strings, and the two sources are not checked
// against each other.
void AddDisplayDevices(TiXmlNode* root, const DisplayInfo& display) {
    TiXmlElement* devices = AddElement(root, "DisplayDevices");
    TiXmlElement* device = AddElement(devices, "DisplayDevice");
    const std::string drmDir = UnderRoot("/sys/class/drm");
    const int card = FirstCard(drmDir);
    const std::string cardName = card >= 0 ? "card" + std::to_string(card) : "";
    const std::string deviceDir = drmDir + "/" + cardName + "/device";
    std::string vendorId;
    std::string deviceId;
    std::string revisionId;
    std::string driver;
    std::string memory;
    std::string maxRes;
    // Without a card the device path names nothing useful, so it is not read and the fields below
    // become "n/a".
    if (card >= 0) {
        vendorId = ReadLine(deviceDir + "/vendor");
        deviceId = ReadLine(deviceDir + "/device");
        revisionId = ReadLine(deviceDir + "/revision");
        driver = DriverOf(deviceDir);
        const std::string vram = ReadLine(deviceDir + "/mem_info_vram_total");
        // The file holds bytes, and shifting by 20 gives MiB: 8589934592 becomes "8192 MB". Where
        // the driver offers no such file, the memory stays "n/a".
        if (!vram.empty()) memory = std::to_string(std::atoll(vram.c_str()) >> 20) + " MB";
        maxRes = MonitorMaxRes(drmDir, card);
    }
    AddText(device, "CardName", Or(display.renderer));
    AddText(device, "Manufacturer", Or(display.vendor));
    // The kernel driver's name is preferred, with the GL renderer as the substitute.
    AddText(device, "ChipType", Or(driver.empty() ? display.renderer : driver));
    AddText(device, "DACType", kNotAvailable);
    AddText(device, "DeviceKey", Or(cardName.empty() ? "" : "drm/" + cardName));
    AddText(device, "DisplayMemory", Or(memory));
    AddText(device, "CurrentMode", Or(display.currentMode));
    AddText(device, "MonitorMaxRes", Or(maxRes));
    AddText(device, "DriverVersion", Or(display.version));
    AddText(device, "DriverDate", kNotAvailable);
    AddText(device, "DriverSize", kNotAvailable);
    AddText(device, "DDIVersion",
            display.shadingVersion.empty() ? std::string(kNotAvailable)
                                           : "GLSL " + display.shadingVersion);
    // Written only when both halves are known, so a half-empty "0x1234:" cannot appear.
    AddText(device, "DeviceIdentifier",
            Or(vendorId.empty() || deviceId.empty() ? "" : vendorId + ":" + deviceId));
    AddText(device, "VendorID", Or(vendorId));
    AddText(device, "DeviceID", Or(deviceId));
    AddText(device, "RevisionID", Or(revisionId));
}

// Describes the first sound card. Without one the DirectSound and SoundDevices elements are still
// written, just with no SoundDevice inside.
void AddSoundDevices(TiXmlNode* root) {
    TiXmlElement* sound = AddElement(root, "DirectSound");
    TiXmlElement* devices = AddElement(sound, "SoundDevices");
    // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH"
    std::string cards;
    if (!ReadText(UnderRoot("/proc/asound/cards"), cards)) return;
    std::istringstream lines(cards);
    std::string line;
    while (std::getline(lines, line)) {
        int number = -1;
        // sscanf counts converted numbers only and does not report a missing "[", so the search
        // for "]:" below is what settles that this is a card's heading line.
        if (std::sscanf(line.c_str(), " %d [", &number) != 1 || number < 0) continue;
        const std::size_t colon = line.find("]:");
        if (colon == std::string::npos) continue;
        const std::string rest = Trim(std::string_view(line).substr(colon + 2));
        // Searches with the blanks included, so the hyphen inside "HDA-Intel" does not split it:
        // the line shown above gives driver "HDA-Intel" and name "HDA Intel PCH". Without a
        // separator the whole text is the name.
        const std::size_t dash = rest.find(" - ");
        const std::string driver = dash == std::string::npos ? "" : Trim(rest.substr(0, dash));
        const std::string name = dash == std::string::npos ? rest : Trim(rest.substr(dash + 3));
        const std::string deviceDir =
            UnderRoot("/sys/class/sound/card") + std::to_string(number) + "/device";
        const std::string vendor = ReadLine(deviceDir + "/vendor");
        const std::string product = ReadLine(deviceDir + "/device");
        TiXmlElement* device = AddElement(devices, "SoundDevice");
        AddText(device, "Description", Or(name));
        AddText(device, "HardwareID",
                Or(vendor.empty() || product.empty() ? "" : vendor + ":" + product));
        AddText(device, "DriverDate", kNotAvailable);
        AddText(device, "DriverSize", kNotAvailable);
        AddText(device, "DriverProvider", Or(driver, "ALSA"));
        AddText(device, "PrimaryBuffers", "1");
        break;  // the engine reads the first device only
    }
}

// Accepts a plain file name with something before a lower-case ".xml". Refusing separators, colons
// and ".." keeps the target that WriteDxDiag builds inside the given directory.
bool IsBareXmlName(const std::string& name) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".xml") != 0) return false;
    if (name.find_first_of("/\\:") != std::string::npos) return false;
    return name.find("..") == std::string::npos;
}

// glGetString may answer null, from which a std::string must not be built.
std::string GlString(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

// ---- adapters ---------------------------------------------------------------------------------

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* sizePointer) {
    // Meant to be called twice: first with a null buffer to learn the size, then with the memory.
    // Interfaces are listed afresh each time, so the second call can also answer
    // ERROR_BUFFER_OVERFLOW if one has appeared since.
    if (sizePointer == nullptr) return ERROR_INVALID_PARAMETER;
    const std::vector<Adapter> adapters = ListAdapters();
    if (adapters.empty()) return ERROR_NO_DATA;
    const std::size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO);
    if (info == nullptr || *sizePointer < needed) {
        *sizePointer = ULONG(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Comes after the size check, so a size query with a null buffer does not reach it.
    if (reinterpret_cast<std::uintptr_t>(info) % alignof(IP_ADAPTER_INFO) != 0) {
        oslog::Error(__func__, "adapter buffer is not aligned for IP_ADAPTER_INFO");
        return ERROR_INVALID_PARAMETER;
    }
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& a = adapters[i];
        // Creates the struct in the caller's raw memory with all fields zero, which also clears
        // the text behind the copied names.
        IP_ADAPTER_INFO* out = new (info + i) IP_ADAPTER_INFO{};
        // The links point into this same buffer, so a bytewise copy elsewhere would still refer to
        // the old place.
        out->Next = i + 1 < adapters.size() ? info + i + 1 : nullptr;
        out->ComboIndex = a.index;
        CopyField(out->AdapterName, sizeof(out->AdapterName), a.name);
        CopyField(out->Description, sizeof(out->Description), a.name);
        out->AddressLength = a.addressLength;
        std::memcpy(out->Address, a.address.data(), sizeof(out->Address));
        out->Index = a.index;
        out->Type = a.type;
    }
    return ERROR_SUCCESS;
}

// ---- diagnostics document ---------------------------------------------------------------------

DisplayInfo QueryCurrentGlStrings() {
    // With no current context the GL dispatch answers null, so this is safe to call anywhere.
    DisplayInfo info;
    // The vendor serves as the probe for a context: if it is empty, the other strings are not
    // asked for.
    info.vendor = GlString(GL_VENDOR);
    if (info.vendor.empty()) return DisplayInfo();
    info.renderer = GlString(GL_RENDERER);
    info.version = GlString(GL_VERSION);
    info.shadingVersion = GlString(GL_SHADING_LANGUAGE_VERSION);
    return info;
}

// Strings from the caller take precedence and the GL context fills only the blanks. The current
// mode has no GL source, so it is "n/a" unless the caller gives it.
std::string BuildDxDiagXml(const DisplayInfo* display) {
    DisplayInfo info = display != nullptr ? *display : DisplayInfo();
    // GL is left alone when the caller has supplied all four strings, so no context is needed
    // then.
    if (info.vendor.empty() || info.renderer.empty() || info.version.empty() ||
        info.shadingVersion.empty()) {
        const DisplayInfo current = QueryCurrentGlStrings();
        if (info.vendor.empty()) info.vendor = current.vendor;
        if (info.renderer.empty()) info.renderer = current.renderer;
        if (info.version.empty()) info.version = current.version;
        if (info.shadingVersion.empty()) info.shadingVersion = current.shadingVersion;
    }
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement* root = AddElement(&doc, "DxDiag");
    AddSystemInformation(root, info);
    AddDisplayDevices(root, info);
    AddSoundDevices(root);
    TiXmlPrinter printer;
    // Prints the tree into memory; the text is copied out before the printer and the document are
    // destroyed.
    doc.Accept(&printer);
    return printer.Str();
}

bool WriteDxDiag(const std::string& directory, const std::string& fileName,
                 const DisplayInfo* display) {
    // Name and folder are checked before any system source is read, so a refused call does no
    // other work.
    if (!IsBareXmlName(fileName)) {
        oslog::Error(__func__, "refused diagnostics file name '%s'", fileName.c_str());
        return false;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted.
    if (directory.empty() || stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        oslog::Error(__func__, "no folder '%s' for the diagnostics file", directory.c_str());
        return false;
    }
    const std::string text = BuildDxDiagXml(display);
    const std::string target = directory + "/" + fileName;
    int error = 0;
    // Receives the cause of a failure in error, which strerror turns into text for the log.
    if (!VR50::ReplaceFileBytes(target.c_str(), text.data(), text.size(), &error)) {
        oslog::Error(__func__, "cannot write '%s': %s", target.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

// ---- hashing ----------------------------------------------------------------------------------

std::uint64_t SipHash24(const BYTE (&key)[16], const void* data, std::size_t size) {
    // Assembles eight bytes in little-endian order whatever the machine's own order or the
    // pointer's alignment: 01 02 followed by zeros gives 0x0201.
    auto load64 = [](const BYTE* p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    // The count must lie between 1 and 63, as shifting a 64-bit value by 64 is undefined; the
    // counts used here run from 13 to 32.
    auto rotl = [](std::uint64_t v, int b) { return (v << b) | (v >> (64 - b)); };
    const std::uint64_t k0 = load64(key);
    const std::uint64_t k1 = load64(key + 8);
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
    std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
    std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
    // One SipHash round. Each step uses the results of those before it, so changing their order
    // changes every hash.
    auto round = [&]() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    };
    const BYTE* p = static_cast<const BYTE*>(data);
    // Bytes in full 8-byte blocks: for size 13 this is 8, with 5 left for the last block.
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        const std::uint64_t m = load64(p + i);
        // Each block goes into v3 before the two rounds and into v0 after them; these are the 2 of
        // SipHash-2-4.
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
    // The last block holds the low byte of the size on top and the leftover bytes below: size 13
    // puts 0x0d in bits 56 to 63 and five bytes in bits 0 to 39. It is processed even for size 0,
    // in which case data is not read and may be null.
    std::uint64_t last = std::uint64_t(size & 0xff) << 56;
    for (std::size_t i = 0; i < size % 8; ++i) last |= std::uint64_t(p[whole + i]) << (8 * i);
    v3 ^= last;
    round();
    round();
    v0 ^= last;
    // Marks the end of the input before the four closing rounds.
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

std::string SaltedHashHex(const BYTE (&key)[16], const void* data, std::size_t size) {
    // Sixteen digits and the terminator. Padding with zeros keeps the length fixed even for small
    // hash values.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx",
                  static_cast<unsigned long long>(SipHash24(key, data, size)));
    return text;
}

// ---- root -------------------------------------------------------------------------------------

void SetSystemRoot(std::string_view root) {
    // Trims trailing slashes, so "/" becomes empty and means the real root. Set it before a report
    // starts: each file path asks for the root anew, and a change halfway would mix two trees.
    std::lock_guard<std::mutex> lock(RootLock());
    RootPath().assign(root.data(), root.size());
    while (!RootPath().empty() && RootPath().back() == '/') RootPath().pop_back();
}

std::string GetSystemRoot() {
    // The result is copied while the lock is still held, so a concurrent SetSystemRoot cannot
    // alter it midway.
    std::lock_guard<std::mutex> lock(RootLock());
    return RootPath();
}

}  // namespace sysinfo
