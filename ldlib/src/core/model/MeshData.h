// What meshes are made of, independent of drawing: the two vertex layouts, normal generation,
// the primitive-type numbering of the .p3d schema and the names of contained items
// ("base<item>").
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"

namespace VR50 {

// Primitive types as the device numbers them.
constexpr int kPrimitivePointList = 1;
constexpr int kPrimitiveLineList = 2;
constexpr int kPrimitiveLineStrip = 3;
constexpr int kPrimitiveTriangleList = 4;
constexpr int kPrimitiveTriangleStrip = 5;
constexpr int kPrimitiveTriangleFan = 6;

// Vertex set type 0 of the renderer. Default-constructed: all zero.
struct TNormalVertex {
    TVec3 position;
    TVec3 normal;
    TVec2 texCoord;
};
static_assert(sizeof(TNormalVertex) == 32, "the renderer reads 32-byte vertices");

// Vertex set type 1 of the renderer. Default-constructed: all zero (transparent black).
struct TColorVertex {
    TVec3 position;
    TColor color;
    TVec2 texCoord;
};
static_assert(sizeof(TColorVertex) == 24, "the renderer reads 24-byte vertices");

// Fills the normals that are exactly zero with the normalised sum of the unnormalised face
// normals of the triangles using the vertex (triangle lists, strips and fans only; strip
// triangles are taken without reversing every second one). Given normals never change; a vertex
// in no triangle keeps a zero normal. Triangles with an index past vertexCount are skipped.
void GenerateMeshNormals(unsigned vertexCount, TNormalVertex* vertices,
                         const std::vector<uint16_t>& indices, int primitiveType);

// The schema's Mesh.PrimitiveType and the device's numbers; each maps unknown values to a fan.
int PrimitiveTypeFromMessage(int messageType);
int PrimitiveTypeToMessage(int primitiveType);

// base + "<" + name + ">": the registry name of an item of a 3D file.
str MakeContainedName(const str& baseName, const str& itemName);
// The text between the last "<" and the last ">"; empty when either is missing or out of order.
str GetTextInAngleBrackets(const str& name);

}  // namespace VR50
