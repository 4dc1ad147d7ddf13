// Conversions between the .p3d value messages and the engine's math types. Read functions take
// an absent sub-message as its default instance (zeros, never the identity) and never fail;
// write functions set every field they cover, so each one is present.
#pragma once

#include "core/base/Color.h"
#include "core/base/Matrix.h"
#include "core/base/Vector.h"
#include "p3d/color.pb.h"
#include "p3d/mat.pb.h"
#include "p3d/vec.pb.h"

namespace VR50 {

void ReadVec2(const VrProtoBuf::Vec2& message, TVec2* value);
void ReadVec3(const VrProtoBuf::Vec3& message, TVec3* value);
void ReadVec4(const VrProtoBuf::Vec4& message, TVec4* value);
void ReadMat4(const VrProtoBuf::Mat4& message, TMat4* value);
void ReadColor(const VrProtoBuf::Color& message, TColor* value);
// Through TColor: each byte divided by 255.
void ReadColor(const VrProtoBuf::Color& message, TColorF* value);

void WriteVec2(const TVec2& value, VrProtoBuf::Vec2* message);
void WriteVec3(const TVec3& value, VrProtoBuf::Vec3* message);
void WriteVec4(const TVec4& value, VrProtoBuf::Vec4* message);
void WriteMat4(const TMat4& value, VrProtoBuf::Mat4* message);
void WriteColor(const TColor& value, VrProtoBuf::Color* message);
// Quantised through TColor: each channel times 255, truncated.
void WriteColor(const TColorF& value, VrProtoBuf::Color* message);

}  // namespace VR50
