// The .p3d Material message and the renderer's material record (17 floats, device layout).
#pragma once

#include "p3d/material.pb.h"
#include "platform/render/RenderStateCache.h"

namespace VR50 {

// Absent colours read as transparent black.
void ReadMaterial(const VrProtoBuf::Material& message, TMaterial* material);
// Sets all five fields; colours are quantised to bytes (truncated).
void WriteMaterial(const TMaterial& material, VrProtoBuf::Material* message);

}  // namespace VR50
