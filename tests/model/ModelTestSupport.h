// Shared pieces of the 3D content tests: a protocol-buffers wire encoder for hand-made bytes
// (cases a writer could never produce), and message builders for fixtures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/model/P3dIo.h"
#include "core/model/P3dValues.h"
#include "p3d/p3dfile.pb.h"

namespace VR50::model_test {

// ---- wire encoding ----

inline std::string Varint(uint64_t value) {
    // Writes seven bits per byte, lowest group first, with the high bit set while more bytes
    // follow: 300 becomes AC 02. The loop tests at its end so that zero still gives one byte.
    std::string out;
    do {
        uint8_t byte = uint8_t(value & 0x7F);
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(char(byte));
    } while (value != 0);
    return out;
}

// The wire type takes the low three bits: field 2 with wire type 2 gives 0x12.
inline std::string Key(int field, int wireType) {
    return Varint(uint64_t(field) << 3 | uint64_t(wireType));
}

inline std::string VarintField(int field, uint64_t value) {
    return Key(field, 0) + Varint(value);
}

inline std::string FloatField(int field, float value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);  // little-endian host
    return Key(field, 5) + std::string(bytes, 4);
}

// Copies the host's bytes as FloatField does, so it too needs a little-endian host.
inline std::string Fixed64Field(int field, uint64_t value) {
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    return Key(field, 1) + std::string(bytes, 8);
}

// Serves strings, nested messages and packed lists alike, since all are a byte count followed by
// the payload.
inline std::string Bytes(int field, const std::string& payload) {
    return Key(field, 2) + Varint(payload.size()) + payload;
}

// One key covers all the values; an empty list still writes the key and a length of zero.
inline std::string Packed(int field, std::initializer_list<uint64_t> values) {
    std::string payload;
    for (uint64_t v : values) payload += Varint(v);
    return Bytes(field, payload);
}

inline std::string Vec3Bytes(float x, float y, float z) {
    return FloatField(1, x) + FloatField(2, y) + FloatField(3, z);
}

inline std::string Vec4Bytes(float x, float y, float z, float w) {
    return Vec3Bytes(x, y, z) + FloatField(4, w);
}

// A Vertex with only its position.
inline std::string VertexBytes(float x, float y, float z) {
    return Bytes(1, Vec3Bytes(x, y, z));
}

// A Mesh named `name` with three vertices and the extra fields appended.
inline std::string MeshBytes(const std::string& name, const std::string& extra = "") {
    // The extra bytes go in as they are, so they must be complete encoded fields.
    return Bytes(1, name) + Bytes(2, VertexBytes(0, 0, 0)) + Bytes(2, VertexBytes(1, 0, 0)) +
           Bytes(2, VertexBytes(0, 1, 0)) + extra;
}

// ---- messages ----

inline void AddVertex(VrProtoBuf::Mesh* mesh, float x, float y, float z) {
    VrProtoBuf::Vertex* v = mesh->add_vertices();
    WriteVec3(TVec3(x, y, z), v->mutable_position());
}

inline std::string Serialize(const VrProtoBuf::P3dFile& file) {
    std::string bytes;
    // Partial output is allowed, so a message with missing required fields can still be turned
    // into bytes.
    EXPECT_TRUE(SerializeP3dFile(file, true, &bytes));
    return bytes;
}

inline bool Parse(const std::string& bytes, VrProtoBuf::P3dFile* file) {
    // Returns the result unchecked, so tests can also expect a refusal.
    return ParseP3dFile(bytes.data(), bytes.size(), file);
}

}  // namespace VR50::model_test
