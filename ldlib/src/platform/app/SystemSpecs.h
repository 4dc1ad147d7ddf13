// The system specs record and the machine identifier's inputs.
//
// The record is an XML document with the root "specs" and flat children: the device capability
// values, then the values copied from the diagnostics file ("user:dxdiag.xml") that the
// "collectspecs" setting has written. The platform data's CollectSystemSpecs builds it from
// the device layer's capabilities; "getspecs" stores its text in the setting "specs".
//
// Thread: main thread (the diagnostics file reads GL strings of the current context).
#pragma once

#include <cstdint>

#include "core/base/str.h"
#include "oslayer/sysinfo/sysinfo.h"

class TiXmlElement;
class TiXmlDocument;

namespace VR50 {

// Capabilities of adapter 0 as the record carries them (zero them when the query failed).
struct TSpecsDeviceCaps {
    std::uint32_t maxTextureWidth = 0;
    std::uint32_t maxTextureHeight = 0;
    std::uint32_t pixelShaderVersion = 0;
    std::uint32_t vertexShaderVersion = 0;
    std::uint32_t maxSimultaneousTextures = 0;
    std::uint32_t maxPrimitiveCount = 0;
    std::uint32_t stretchRectFilterCaps = 0;
    std::uint32_t textureAddressCaps = 0;
    std::uint32_t primitiveMiscCaps = 0;
    std::uint32_t rasterCaps = 0;
    std::uint32_t devCaps = 0;
    std::uint32_t fvfCaps = 0;
};

constexpr char kDxDiagFileName[] = "dxdiag.xml";
constexpr char kDxDiagPath[] = "user:dxdiag.xml";

// The record printed as text. caps null means the device library could not be loaded: the
// record then holds "NoDX9" in place of the capability elements. diagnosticsPath is an engine
// path; a missing, unreadable or foreign file (root not "DxDiag") adds nothing.
str BuildSystemSpecs(const TSpecsDeviceCaps* caps, const str& diagnosticsPath = kDxDiagPath);

// Appends to specs the values the record copies from a diagnostics document.
void AppendDxDiagSpecs(TiXmlElement& specs, const TiXmlDocument& diagnostics);

// What "collectspecs" does with its value: writes "dxdiag.xml" into that folder, in-process.
// display null: the GL strings of the current context. Logs and answers false on failure.
[[nodiscard]] bool CollectDxDiag(const str& folder, const sysinfo::DisplayInfo* display = nullptr);

// The first network adapter's 8-byte address field (zero-padded); false when there is none.
[[nodiscard]] bool ReadFirstAdapterAddress(std::uint8_t (&address)[8]);

// The 16-character identifier made from 8 address bytes: a salted hash in lower-case hex, the
// same for the same bytes on every run; the address itself never leaves the machine.
str MachineIdFromAddress(const std::uint8_t (&address)[8]);

}  // namespace VR50
