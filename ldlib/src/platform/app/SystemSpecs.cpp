// System specs record, diagnostics file and machine-identifier inputs.
#include "platform/app/SystemSpecs.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"

namespace VR50 {
namespace {

// Salt of the machine identifier. Changing it changes every player's identifier.
constexpr sysinfo::BYTE kMachineIdKey[16] = {0x3d, 0x91, 0x0a, 0xc7, 0x58, 0xe2, 0x14, 0x6b,
                                             0xa9, 0x27, 0xf0, 0x83, 0x4e, 0xb5, 0x1c, 0x66};

// Diagnostics files are a few kilobytes; anything far larger is not one.
constexpr int kMaxDiagnosticsBytes = 4 << 20;

// The names here and in the two lists below serve twice: as the child looked up in the diagnostics
// file and as the element written to the record. A misspelt name drops its value without any
// message, and array order is output order.
constexpr const char* kSystemElements[] = {"MachineName",   "OperatingSystem", "Language",
                                           "PageFile",      "Processor",       "Memory",
                                           "DirectXVersion"};
constexpr const char* kDisplayElements[] = {
    "CardName",         "Manufacturer",  "ChipType",    "DACType",
    "DeviceKey",        "DisplayMemory", "CurrentMode", "MonitorMaxRes",
    "DriverVersion",    "DriverDate",    "DriverSize",  "DDIVersion",
    "DeviceIdentifier", "VendorID",      "DeviceID",    "RevisionID"};
// DriverDate and DriverSize are also in the display list, so a record can hold two of each. Those
// of the display come first, because AppendDxDiagSpecs copies that group earlier; a reader that
// asks for the first match gets the display driver's.
constexpr const char* kSoundElements[] = {"Description", "HardwareID",     "DriverDate",
                                          "DriverSize",  "DriverProvider", "PrimaryBuffers"};

// Both nodes are allocated with new and handed to LinkEndChild, which takes ownership, so nothing
// is deleted here. The text goes in raw: TinyXML escapes characters such as & and < when the
// document is printed.
void AddText(TiXmlElement& parent, const char* name, const char* text) {
    TiXmlElement* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(text));
    parent.LinkEndChild(element);
}

// Prints lower-case hex without a prefix or leading zeros: 0xffff0300 becomes "ffff0300" and 0
// becomes "0". Eight digits and the terminator fit the buffer.
void AddHex(TiXmlElement& parent, const char* name, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%x", unsigned(value));
    AddText(parent, name, text);
}

// Counts are printed signed, as the capability record's readers always have.
void AddDecimal(TiXmlElement& parent, const char* name, std::uint32_t value) {
    // A value above 2147483647 comes out negative, so 0xffffffff is written as "-1". The longest
    // result, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    AddText(parent, name, text);
}

// Copies each named child of group that exists, as "name" = the text of its first child.
template <std::size_t N>
void CopyGroup(TiXmlElement& specs, const TiXmlElement* group, const char* const (&names)[N]) {
    // Callers pass the result of a lookup unchecked, so a section absent from the file arrives
    // here as null and adds nothing.
    if (group == nullptr) return;
    for (const char* name : names) {
        const TiXmlElement* source = group->FirstChildElement(name);
        if (source == nullptr) continue;
        // An element that is present but empty is recorded as "none", while an absent one was
        // skipped above. The two cases therefore stay distinguishable in the record.
        const TiXmlNode* first = source->FirstChild();
        AddText(specs, name, first != nullptr ? first->Value() : "none");
    }
}

}  // namespace

// Takes just the first display device and the first sound device, however many the file lists. The
// groups are appended in the order system, display, sound.
void AppendDxDiagSpecs(TiXmlElement& specs, const TiXmlDocument& diagnostics) {
    const TiXmlElement* root = diagnostics.FirstChildElement("DxDiag");
    if (root == nullptr) return;
    CopyGroup(specs, root->FirstChildElement("SystemInformation"), kSystemElements);
    const TiXmlElement* displays = root->FirstChildElement("DisplayDevices");
    // Each level is tested before the next lookup, because a file may lack the outer section as
    // well as the device inside it.
    CopyGroup(specs, displays ? displays->FirstChildElement("DisplayDevice") : nullptr,
              kDisplayElements);
    const TiXmlElement* sound = root->FirstChildElement("DirectSound");
    const TiXmlElement* sounds = sound ? sound->FirstChildElement("SoundDevices") : nullptr;
    CopyGroup(specs, sounds ? sounds->FirstChildElement("SoundDevice") : nullptr, kSoundElements);
}

str BuildSystemSpecs(const TSpecsDeviceCaps* caps, const str& diagnosticsPath) {
    // The document lives on the stack and owns specs once it is linked, so the later code may use
    // the raw pointer but must not delete it.
    TiXmlDocument doc;
    TiXmlElement* specs = new TiXmlElement("specs");
    doc.LinkEndChild(specs);
    if (caps == nullptr) {
        AddText(*specs, "NoDX9", "DirectX 9 lib not found or couldn't load");
    } else {
        // Width and height share one element, for example "16384x16384". Two signed 32-bit
        // numbers, the "x" and the terminator need at most 24 bytes.
        char size[32];
        std::snprintf(size, sizeof(size), "%dx%d", int(caps->maxTextureWidth),
                      int(caps->maxTextureHeight));
        AddText(*specs, "MaxTextureSize", size);
        AddHex(*specs, "PixelShaderMask", caps->pixelShaderVersion);
        AddHex(*specs, "VertexShaderMask", caps->vertexShaderVersion);
        AddDecimal(*specs, "MaxSimultaneousTextures", caps->maxSimultaneousTextures);
        AddDecimal(*specs, "MaxPrimitiveCount", caps->maxPrimitiveCount);
        AddHex(*specs, "StretchRectFilterCaps", caps->stretchRectFilterCaps);
        AddHex(*specs, "TextureAddressCaps", caps->textureAddressCaps);
        AddHex(*specs, "PrimitiveMiscCaps", caps->primitiveMiscCaps);
        AddHex(*specs, "RasterCaps", caps->rasterCaps);
        AddHex(*specs, "DevCaps", caps->devCaps);
        AddHex(*specs, "FVFCaps", caps->fvfCaps);
    }
    std::string bytes;
    // The limit is 4 << 20, or 4194304 bytes. Only a complete read is parsed; a file that is too
    // large is logged, and other failures just leave the record without diagnostics values.
    const TFileRead read = ReadFileUpTo(diagnosticsPath, std::size_t(kMaxDiagnosticsBytes), bytes);
    if (read == TFileRead::kTooLarge) {
        WriteLogLine(str::Format("%s: larger than %d bytes, no diagnostics file; not read",
                                 diagnosticsPath.c_str(), kMaxDiagnosticsBytes));
    }
    if (read == TFileRead::kRead) {
        TiXmlDocument diagnostics;
        // A file of the user folder: whatever lies there is read as an outside document.
        if (ParseXml(diagnostics, bytes, diagnosticsPath.c_str(), TIXML_DEFAULT_ENCODING,
                     kOutsideXmlBudget)) {
            // The values are copied into new nodes of the record, so the parsed diagnostics
            // document can be destroyed at the end of this block.
            AppendDxDiagSpecs(*specs, diagnostics);
        }
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return str(printer.CStr());
}

// BuildSystemSpecs looks for this file under "user:" by default, so the result reaches the record
// only if folder is where that path leads or the caller passes a matching path.
bool CollectDxDiag(const str& folder, const sysinfo::DisplayInfo* display) {
    return sysinfo::WriteDxDiag(std::string(folder.View()), kDxDiagFileName, display);
}

// The address is cleared first, so a caller that gets false finds eight zero bytes and not
// leftovers.
bool ReadFirstAdapterAddress(std::uint8_t (&address)[8]) {
    std::memset(address, 0, sizeof(address));
    sysinfo::ULONG size = 0;
    // With no buffer and size 0, the overflow error is the expected answer and fills in the size
    // needed. Any other result, success included, means there is no list to fetch.
    if (sysinfo::GetAdaptersInfo(nullptr, &size) != sysinfo::ERROR_BUFFER_OVERFLOW) return false;
    // Ask with room to spare: an adapter may appear between the two calls.
    std::vector<sysinfo::IP_ADAPTER_INFO> list(size / sizeof(sysinfo::IP_ADAPTER_INFO) + 4);
    // The size must describe the real buffer, spare records included: a first answer of two
    // records gives 2 + 4 = 6 records here.
    size = sysinfo::ULONG(list.size() * sizeof(sysinfo::IP_ADAPTER_INFO));
    if (sysinfo::GetAdaptersInfo(list.data(), &size) != sysinfo::ERROR_SUCCESS) return false;
    // The whole 8-byte field is copied whatever the address length. Element 0 exists even for a
    // tiny size, since the vector has at least four zeroed records.
    std::memcpy(address, list[0].Address, sizeof(address));
    return true;
}

// All eight bytes enter the hash, padding included, so an address must be padded in the same way
// each time to keep its identifier.
str MachineIdFromAddress(const std::uint8_t (&address)[8]) {
    return str(sysinfo::SaltedHashHex(kMachineIdKey, address, sizeof(address)).c_str());
}

}  // namespace VR50
