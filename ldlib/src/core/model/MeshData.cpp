/*
 * Fills in missing vertex normals from triangle geometry, translates primitive-type numbers
 * between the file schema and the device, and builds and takes apart names of the form base<item>.
 * The functions keep no state between calls; normal generation edits the caller's vertex array in
 * place.
 */
#include "core/model/MeshData.h"

#include <string_view>

namespace VR50 {

void GenerateMeshNormals(unsigned vertexCount, TNormalVertex* vertices,
                         const std::vector<uint16_t>& indices, int primitiveType) {
    if (primitiveType != kPrimitiveTriangleList && primitiveType != kPrimitiveTriangleStrip &&
        primitiveType != kPrimitiveTriangleFan) {
        return;
    }
    if (vertexCount == 0 || vertices == nullptr) return;

    // Recorded before any summing, because a generated normal stops being zero after its first
    // face and would then look like a given one.
    std::vector<bool> given(vertexCount);
    bool allGiven = true;
    for (unsigned i = 0; i < vertexCount; ++i) {
        given[i] = vertices[i].normal != TVec3();
        allGiven = allGiven && given[i];
    }
    if (allGiven) return;

    const size_t count = indices.size();
    const size_t step = primitiveType == kPrimitiveTriangleList ? 3 : 1;
    // Testing k + 2 avoids unsigned underflow on short lists. Five indices give one triangle as a
    // list (k = 0) and three as a strip or fan (k = 0, 1, 2).
    for (size_t k = 0; k + 2 < count; k += step) {
        const unsigned a = primitiveType == kPrimitiveTriangleFan ? indices[0] : indices[k];
        const unsigned b = indices[k + 1];
        const unsigned c = indices[k + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        const TVec3& pa = vertices[a].position;
        TVec3 edge1 = vertices[b].position;
        edge1 -= pa;
        TVec3 edge2 = vertices[c].position;
        edge2 -= pa;
        // The cross product is twice the triangle's area long, so larger faces weigh more in the
        // sum.
        const TVec3 face = Cross(edge1, edge2);
        for (unsigned v : {a, b, c}) {
            if (!given[v]) vertices[v].normal += face;
        }
    }
    for (unsigned i = 0; i < vertexCount; ++i) {
        if (!given[i]) vertices[i].normal.Normalize();
    }
}

int PrimitiveTypeFromMessage(int messageType) {
    switch (messageType) {
        case 1:
            return kPrimitiveTriangleList;
        case 3:
            return kPrimitiveTriangleStrip;
        case 4:
            return kPrimitiveLineList;
        case 5:
            return kPrimitiveLineStrip;
        case 6:
            return kPrimitivePointList;
        default:
            // A fan's number, 2, also lands here.
            return kPrimitiveTriangleFan;
    }
}

int PrimitiveTypeToMessage(int primitiveType) {
    switch (primitiveType) {
        case kPrimitivePointList:
            return 6;
        case kPrimitiveLineList:
            return 4;
        case kPrimitiveLineStrip:
            return 5;
        case kPrimitiveTriangleList:
            return 1;
        case kPrimitiveTriangleStrip:
            return 3;
        default:
            return 2;
    }
}

str MakeContainedName(const str& baseName, const str& itemName) {
    return baseName + "<" + itemName + ">";
}

str GetTextInAngleBrackets(const str& name) {
    const std::string_view text = name.View();
    const size_t open = text.rfind('<');
    const size_t close = text.rfind('>');
    // For "a<bc>" open is 1 and close is 4, giving two characters from position 2.
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
        return str();
    }
    return str(text.substr(open + 1, close - open - 1));
}

}  // namespace VR50
