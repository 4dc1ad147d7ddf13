/*
 * Copies vectors, matrices and colours between protobuf messages and math types. Matrices go
 * through the four-component vector functions one row at a time, and floating-point colours go
 * through the packed TColor, so both colour types share one stored form, a single ARGB number.
 */
#include "core/model/P3dValues.h"

namespace VR50 {

void ReadVec2(const VrProtoBuf::Vec2& message, TVec2* value) {
    *value = TVec2(message.x(), message.y());
}

void ReadVec3(const VrProtoBuf::Vec3& message, TVec3* value) {
    *value = TVec3(message.x(), message.y(), message.z());
}

void ReadVec4(const VrProtoBuf::Vec4& message, TVec4* value) {
    *value = TVec4(message.x(), message.y(), message.z(), message.w());
}

void ReadMat4(const VrProtoBuf::Mat4& message, TMat4* value) {
    TVec4 rows[4];
    // The message counts rows from 1 and the matrix from 0. WriteMat4 uses the same pairing, so
    // the two must change together.
    ReadVec4(message.row1(), &rows[0]);
    ReadVec4(message.row2(), &rows[1]);
    ReadVec4(message.row3(), &rows[2]);
    ReadVec4(message.row4(), &rows[3]);
    *value = TMat4(rows[0], rows[1], rows[2], rows[3]);
}

void ReadColor(const VrProtoBuf::Color& message, TColor* value) {
    value->SetARGB(message.argb());
}

void ReadColor(const VrProtoBuf::Color& message, TColorF* value) {
    TColor packed;
    ReadColor(message, &packed);
    *value = packed.ToColorF();
}

void WriteVec2(const TVec2& value, VrProtoBuf::Vec2* message) {
    message->set_x(value.x);
    message->set_y(value.y);
}

void WriteVec3(const TVec3& value, VrProtoBuf::Vec3* message) {
    message->set_x(value.x);
    message->set_y(value.y);
    message->set_z(value.z);
}

void WriteVec4(const TVec4& value, VrProtoBuf::Vec4* message) {
    message->set_x(value.x);
    message->set_y(value.y);
    message->set_z(value.z);
    message->set_w(value.w);
}

void WriteMat4(const TMat4& value, VrProtoBuf::Mat4* message) {
    WriteVec4(value.Row(0), message->mutable_row1());
    WriteVec4(value.Row(1), message->mutable_row2());
    WriteVec4(value.Row(2), message->mutable_row3());
    WriteVec4(value.Row(3), message->mutable_row4());
}

void WriteColor(const TColor& value, VrProtoBuf::Color* message) {
    message->set_argb(value.GetARGB());
}

// Reading back does not restore the exact value: 0.5 times 255 is 127.5, stored as 127, which
// reads as about 0.498.
void WriteColor(const TColorF& value, VrProtoBuf::Color* message) {
    WriteColor(TColor(value), message);
}

}  // namespace VR50
