// Adapter-list and diagnostics-tool shaped calls over Linux system sources.
//
// GetAdaptersInfo answers the network adapters from /sys/class/net in the shape the engine's
// machine identifier reads (the first adapter's physical address). WriteDxDiag takes the place
// of running the DirectX diagnostics tool: it writes the same XML element paths the engine
// reads ("DxDiag/SystemInformation/...", "DxDiag/DisplayDevices/DisplayDevice/...",
// "DxDiag/DirectSound/SoundDevices/SoundDevice/...") from /proc, uname, /sys and the GL
// strings of the current context, in-process, without starting any program.
//
// Nothing here sends data anywhere. Values that identify the machine (its host name) are written
// as salted hashes, so a system specs record built from the file never carries them raw.
//
// Thread: any thread; GL strings are read only from a context current on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sysinfo {

using BYTE = std::uint8_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;

// Result codes, with the values the engine compares against.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
constexpr DWORD ERROR_NO_DATA = 232;

constexpr UINT MAX_ADAPTER_ADDRESS_LENGTH = 8;
constexpr UINT MAX_ADAPTER_NAME_LENGTH = 256;
constexpr UINT MAX_ADAPTER_DESCRIPTION_LENGTH = 128;

// Adapter kinds in Type.
constexpr UINT MIB_IF_TYPE_OTHER = 1;
constexpr UINT MIB_IF_TYPE_ETHERNET = 6;
constexpr UINT IF_TYPE_IEEE80211 = 71;

// One adapter of the list; the list is a chain through Next inside the caller's buffer.
struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];  // interface name, e.g. "eth0"
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;                        // bytes used in Address (6 for Ethernet)
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];  // the physical address, zero-padded
    DWORD Index;                               // the kernel's interface index
    UINT Type;
};

// Fills the caller's buffer with the adapter chain. Adapters are the interfaces with a non-zero
// hardware address except loopback: those backed by a device (physical or virtualised hardware)
// first, then purely virtual ones (bridges, veth, tunnels), each group by interface index, so
// the first adapter stays the same from run to run.
//   sizePointer null                  -> ERROR_INVALID_PARAMETER
//   no adapter                        -> ERROR_NO_DATA
//   *sizePointer too small or no info -> ERROR_BUFFER_OVERFLOW, *sizePointer = bytes needed
//   info not aligned for the struct   -> ERROR_INVALID_PARAMETER (use an IP_ADAPTER_INFO array
//                                        or an alignas buffer, not a bare char array)
// Nothing is written to the buffer unless the answer is ERROR_SUCCESS.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* sizePointer);

// What the diagnostics file says about the display. Empty fields are filled from the GL context
// current on the calling thread (vendor, renderer, versions) or written as "n/a".
struct DisplayInfo {
    std::string vendor;          // GL_VENDOR
    std::string renderer;        // GL_RENDERER
    std::string version;         // GL_VERSION
    std::string shadingVersion;  // GL_SHADING_LANGUAGE_VERSION
    std::string currentMode;     // e.g. "1024 x 768 (32 bit) (60Hz)"
};

// The GL strings of the context current on this thread; all empty when there is none.
DisplayInfo QueryCurrentGlStrings();

// Writes the diagnostics document to directory/fileName, replacing any older file whole (it is
// written beside it and renamed). fileName must be a bare name ending in ".xml"; directory must
// exist. display null: only the current GL context is asked. Logs and answers false on failure.
[[nodiscard]] bool WriteDxDiag(const std::string& directory, const std::string& fileName,
                               const DisplayInfo* display = nullptr);
// The document WriteDxDiag writes, as text.
std::string BuildDxDiagXml(const DisplayInfo* display = nullptr);

// Keyed 64-bit hash (SipHash-2-4) as 16 lower-case hex digits: the form in which values that
// identify the machine leave this layer. The key is the salt; callers use a constant of their
// own so that the same input always gives the same text.
std::string SaltedHashHex(const BYTE (&key)[16], const void* data, std::size_t size);
std::uint64_t SipHash24(const BYTE (&key)[16], const void* data, std::size_t size);

// Root below which "/sys", "/proc" and "/etc" are read; empty (the default) is the real root.
// Tests point it at a fake tree.
void SetSystemRoot(std::string_view root);
std::string GetSystemRoot();

}  // namespace sysinfo
