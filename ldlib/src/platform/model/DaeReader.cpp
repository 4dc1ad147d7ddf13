/*
 * Turns a parsed COLLADA document into meshes, textured effects, skinned models and skeletal
 * animations. The constructor drives it all: geometry first, then visual scenes, then animations,
 * because scenes copy the mesh records that geometry leaves behind. Materials and skin controllers
 * are built on demand while scenes are read and then kept in tables keyed by document id, so
 * repeated references share one object. Those tables, the numeric sources and the unit scale are
 * the shared state, and a step finds just what earlier steps have stored. Failures are gathered in
 * ok while reading goes on.
 */
#include "platform/model/DaeReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/model/MeshData.h"
#include "core/model/Skeletal.h"
#include "platform/texture/TextureSurface.h"

namespace VR50 {

namespace {

// Calls f for every child element of that name, in document order.
template <class F>
void ForEach(const TiXmlElement* parent, const char* name, F f) {
    // A null parent means no calls, so a caller can pass the result of FirstChildElement straight
    // in, as ReadSkin does with "joints". Inside f, a return skips one element and does not end
    // the loop.
    if (parent == nullptr) return;
    for (const TiXmlElement* e = parent->FirstChildElement(name); e != nullptr;
         e = e->NextSiblingElement(name)) {
        f(e);
    }
}

// Both arguments must be non-null, as strcmp reads them without a check.
bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

str Id(const TiXmlElement* e) {
    return str(DaeAttribute(e, "id"));
}

template <class T>
T Lookup(const std::map<str, T>& table, const str& key) {
    // Uses find rather than operator[], so asking for an unknown key adds no entry. The caller
    // gets a default T, which is a null handle for the texture and effect tables.
    const auto it = table.find(key);
    return it != table.end() ? it->second : T();
}

// A missing source reads as zeros, so a vertex can still be built when one of its inputs has no
// data.
float Read(const TDaeAccessor<float>* accessor, int k, int c) {
    return accessor != nullptr ? accessor->Get(k, c) : 0.0f;
}

// Maps a COLLADA filter name to the number handed to SetFilter. Names outside the table get 1, the
// same as LINEAR. NEAREST_MIPMAP_LINEAR also counts as 1, although its first part is NEAREST.
int FilterValue(const char* text) {
    static const std::map<std::string, int> kFilters = {{"NONE", 0},
                                                        {"NEAREST", 0},
                                                        {"LINEAR", 1},
                                                        {"NEAREST_MIPMAP_NEAREST", 0},
                                                        {"LINEAR_MIPMAP_NEAREST", 1},
                                                        {"NEAREST_MIPMAP_LINEAR", 1},
                                                        {"LINEAR_MIPMAP_LINEAR", 1}};
    const auto it = kFilters.find(text);
    return it != kFilters.end() ? it->second : 1;
}

// Maps a COLLADA wrap mode to the number handed to SetAddressModes. Unknown names act as WRAP,
// which is COLLADA's own default. BORDER shares the value of CLAMP, so a border colour has no
// effect here.
int WrapValue(const char* text) {
    static const std::map<std::string, int> kWraps = {
        {"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 0}, {"BORDER", 0}, {"NONE", 0}};
    const auto it = kWraps.find(text);
    return it != kWraps.end() ? it->second : 1;
}

// The first element of that id in the node trees below e (e itself included), depth first.
const TiXmlElement* FindById(const TiXmlElement* e, const str& id) {
    // The starting element may be a visual_scene, whose own id is tested too. Below it the search
    // goes through "node" children alone, so ids on other elements are not matched.
    if (Id(e) == id) return e;
    for (const TiXmlElement* node = e->FirstChildElement("node"); node != nullptr;
         node = node->NextSiblingElement("node")) {
        if (const TiXmlElement* found = FindById(node, id)) return found;
    }
    return nullptr;
}

// Marks which of a and b the subtree holds; the first node found holding both is the answer.
void SearchCommon(const TiXmlElement* node, const str& a, const str& b, bool& foundA, bool& foundB,
                  str& answer) {
    // Children are searched before the node itself is judged, so the deepest node holding both ids
    // sets the answer. With Hip above LeftLeg and RightLeg, the first child sets hasA, the second
    // sets hasB, and Hip becomes the answer for those two.
    const str id = Id(node);
    // A node counts as part of its own subtree. If a is an ancestor of b, the answer is therefore
    // a itself.
    bool hasA = id == a;
    bool hasB = id == b;
    for (const TiXmlElement* child = node->FirstChildElement("node");
         child != nullptr && !(hasA && hasB); child = child->NextSiblingElement("node")) {
        SearchCommon(child, a, b, hasA, hasB, answer);
    }
    // The IsEmpty test matters on the way back up: each ancestor of the answer also holds both ids
    // and would otherwise overwrite it with its own.
    if (hasA && hasB && answer.IsEmpty()) answer = id;
    foundA = foundA || hasA;
    foundB = foundB || hasB;
}

// Appends the triangles of one strip or fan, given as whole vertex records of stride index
// values, to a triangle list of records. Every second strip triangle is turned round so that
// all of them face the way the first does.
void AppendStripTriangles(const std::vector<int32_t>& records, size_t stride, bool fan,
                          std::vector<int32_t>& out) {
    // Integer division drops an incomplete record at the end, so the copies below stay inside the
    // list. The stride must not be zero; ReadPrimitive checks that before it calls.
    const size_t n = records.size() / stride;
    // Written as i + 2 < n because n - 2 would wrap round for fewer than two records. Records 0 1
    // 2 3 give (0,1,2) and (2,1,3) as a strip, or (0,1,2) and (0,2,3) as a fan.
    for (size_t i = 0; i + 2 < n; ++i) {
        size_t corners[3] = {i, i + 1, i + 2};
        if (fan) {
            corners[0] = 0;
        } else if (i % 2 == 1) {
            std::swap(corners[0], corners[1]);
        }
        for (size_t corner : corners) {
            const auto first = records.begin() + std::ptrdiff_t(corner * stride);
            out.insert(out.end(), first, first + std::ptrdiff_t(stride));
        }
    }
}

// Appends the segments of one line strip of records (stride index values each) to a line list,
// so that strips read one after the other are not joined.
void AppendStripLines(const std::vector<int32_t>& records, size_t stride,
                      std::vector<int32_t>& out) {
    const size_t n = records.size() / stride;
    // Neighbouring records lie side by side, so one copy of 2 * stride values takes both ends of a
    // segment. Records A B C give A B, B C; a single record gives nothing.
    for (size_t i = 0; i + 1 < n; ++i) {
        const auto first = records.begin() + std::ptrdiff_t(i * stride);
        out.insert(out.end(), first, first + std::ptrdiff_t(2 * stride));
    }
}

// Vertex inputs of one primitive.
struct TInput {
    // May be null even when present is true, if the source was not found; Read then gives 0.
    const TDaeAccessor<float>* accessor = nullptr;
    // Where this input's index sits inside one vertex record.
    int offset = 0;
    bool present = false;
};

}  // namespace

// Finds the deepest node that has both ids at or below it. The result is empty when an id is
// absent or when the two lie under different top-level nodes, which FindSkeletonRoot tests for.
// Equal ids are returned at once without checking that the scene contains them.
str DaeLowestCommonAncestor(const TiXmlElement* scene, const str& a, const str& b) {
    if (a == b) return a;
    str answer;
    bool foundA = false;
    bool foundB = false;
    for (const TiXmlElement* node = scene->FirstChildElement("node");
         node != nullptr && !(foundA && foundB); node = node->NextSiblingElement("node")) {
        bool hasA = false;
        bool hasB = false;
        SearchCommon(node, a, b, hasA, hasB, answer);
        foundA = foundA || hasA;
        foundB = foundB || hasB;
    }
    return answer;
}

// Does the whole import. The texture folder and unit scale must be settled before the Read calls
// at the end, since images, positions and matrices use them as they are read. The reader keeps the
// root pointer, so the document must outlive any method that still walks it.
TDaeReader::TDaeReader(const str& baseName, const TiXmlElement* root, const str& textureFolder)
    : baseName_(baseName), textureFolder_(textureFolder), root_(root) {
    if (textureFolder_.IsEmpty()) {
        // Without a given folder, textures are expected beside the model: "models/ship" leads to
        // "models/textures", and a name without a slash leads to "textures". The slash is kept in
        // the cut part so that "textures" can simply be appended.
        const std::string_view base = baseName_.View();
        const size_t slash = base.rfind('/');
        const std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1);
        textureFolder_ = str(folder) + "textures";
    }
    // ReadImage appends a path that starts with "/", so a slash at the end of the folder would be
    // doubled.
    if (const std::string_view folder = textureFolder_.View();
        !folder.empty() && folder.back() == '/') {
        textureFolder_ = str(folder.substr(0, folder.size() - 1));
    }

    const TiXmlElement* asset = root_->FirstChildElement("asset");
    const TiXmlElement* unit = asset != nullptr ? asset->FirstChildElement("unit") : nullptr;
    if (const char* meter = unit != nullptr ? unit->Attribute("meter") : nullptr) {
        char* end = nullptr;
        // If no number could be read, strtod leaves end at meter and the scale keeps its initial
        // value. The finite test is made after narrowing, because a double such as 1e300 is finite
        // but does not fit in a float.
        const double value = std::strtod(meter, &end);
        // Only a usable scale: zero, negative or not finite would wipe out or poison positions.
        if (end != meter && std::isfinite(float(value)) && value > 0.0) unitScale_ = float(value);
    }

    // The call stands left of && so that each stage runs even after an earlier one failed. It also
    // means ok is read after the call, which keeps the failures that FindMaterialEffect writes
    // into ok while ReadVisualScenes is running.
    ok = ReadGeometries() && ok;
    ok = ReadVisualScenes() && ok;
    ok = ReadAnimations() && ok;
}

// ---- sources and geometry ----

bool TDaeReader::ReadGeometries() {
    // A document without geometry is not an error; it may hold nothing but animations, for
    // example.
    const TiXmlElement* library = root_->FirstChildElement("library_geometries");
    if (library == nullptr) return true;
    bool result = true;
    ForEach(library, "geometry", [&](const TiXmlElement* geometry) {
        // All meshes made from this geometry share its id as their name, and the id is also the
        // key under which nodes and skins look them up.
        const str name = Id(geometry);
        ForEach(geometry, "mesh",
                [&](const TiXmlElement* mesh) { result = ReadMesh(mesh, name) && result; });
    });
    return result;
}

// Sources must be read first, because the vertices element and the primitives refer to them by id.
// Each primitive element becomes a mesh of its own, so a geometry with three materials usually
// gives three meshes.
bool TDaeReader::ReadMesh(const TiXmlElement* mesh, const str& name) {
    bool result = true;
    ForEach(mesh, "source",
            [&](const TiXmlElement* source) { result = sources_.ReadSource(source) && result; });
    // A primitive's VERTEX input names the vertices element and not a float source. That step is
    // resolved here once and the resulting positions are passed to each primitive.
    const TDaeAccessor<float>* positions = nullptr;
    ForEach(mesh, "vertices", [&](const TiXmlElement* vertices) {
        ForEach(vertices, "input", [&](const TiXmlElement* input) {
            if (Is(DaeAttribute(input, "semantic"), "POSITION")) {
                positions = sources_.FindFloat(DaeUrl(input, "source"));
            }
        });
    });
    // Primitives are read kind by kind in this order, so the meshes need not follow document
    // order. Elements not listed, such as polylist, make no mesh.
    const struct {
        const char* element;
        int type;
    } kinds[] = {{"triangles", kPrimitiveTriangleList},
                 {"trifans", kPrimitiveTriangleFan},
                 {"tristrips", kPrimitiveTriangleStrip},
                 {"lines", kPrimitiveLineList},
                 // COLLADA names the element "linestrips"; older exporters wrote "linestrip".
                 {"linestrips", kPrimitiveLineStrip},
                 {"linestrip", kPrimitiveLineStrip}};
    for (const auto& kind : kinds) {
        ForEach(mesh, kind.element, [&](const TiXmlElement* primitive) {
            result = ReadPrimitive(primitive, name, positions, kind.type) && result;
        });
    }
    return result;
}

// COLLADA gives each vertex a separate index per input, while a mesh has one index for the whole
// vertex. This method turns each distinct combination of position, normal or colour, and texture
// index into one vertex and points the mesh indices at it. On failure it returns false before
// anything is stored or registered.
bool TDaeReader::ReadPrimitive(const TiXmlElement* primitive, const str& name,
                               const TDaeAccessor<float>* positions, int primitiveType) {
    // This is a symbol local to the geometry. PlaceInstance swaps it for a material id when the
    // node binds one.
    const str material(DaeAttribute(primitive, "material"));
    // Texture sets past this are counted in the stride but not kept.
    constexpr int kMaxTextureSet = 63;
    int stride = 0;
    TInput position, normal, colour;
    std::vector<TInput> textureSets;
    ForEach(primitive, "input", [&](const TiXmlElement* input) {
        const char* semantic = DaeAttribute(input, "semantic");
        const int offset = DaeIntAttribute(input, "offset");
        const int set = DaeIntAttribute(input, "set");
        const TDaeAccessor<float>* accessor = sources_.FindFloat(DaeUrl(input, "source"));
        if (Is(semantic, "VERTEX")) {
            // Takes the positions that ReadMesh resolved, since the source of this input names the
            // vertices element and the accessor looked up above is of no use.
            position = TInput{positions, offset, true};
        } else if (Is(semantic, "TEXCOORD")) {
            const int slot = std::max(set, 0);
            if (slot <= kMaxTextureSet) {
                // Set numbers may have gaps or come out of order. Growing the list leaves default
                // entries with a null accessor in the gaps, and the choice of texture set below
                // passes over them.
                if (int(textureSets.size()) < slot + 1) textureSets.resize(size_t(slot) + 1);
                textureSets[size_t(slot)] = TInput{accessor, offset, true};
            }
        } else if (Is(semantic, "NORMAL")) {
            if (set > 0) return;  // neither used nor counted
            normal = TInput{accessor, offset, true};
        } else if (Is(semantic, "COLOR")) {
            if (set > 0) return;
            colour = TInput{accessor, offset, true};
        }
        ++stride;
    });

    std::vector<int32_t> indices;
    if (primitiveType == kPrimitiveTriangleStrip || primitiveType == kPrimitiveTriangleFan) {
        // Each "p" is one strip or fan ("count" says how many); all of them become one
        // triangle list, so no strip is lost and no restart is needed between them.
        if (stride == 0) return false;
        const bool fan = primitiveType == kPrimitiveTriangleFan;
        ForEach(primitive, "p", [&](const TiXmlElement* p) {
            AppendStripTriangles(ReadAllInts(DaeText(p)), size_t(stride), fan, indices);
        });
        // The indices now form a plain list, so the type given to the mesh must change with them;
        // otherwise they would be drawn as a strip or fan again.
        primitiveType = kPrimitiveTriangleList;
    } else if (primitiveType == kPrimitiveLineStrip) {
        // Likewise each "p" is one line strip; together they become one line list.
        if (stride == 0) return false;
        ForEach(primitive, "p", [&](const TiXmlElement* p) {
            AppendStripLines(ReadAllInts(DaeText(p)), size_t(stride), indices);
        });
        primitiveType = kPrimitiveLineList;
    } else {
        // Computed in 64 bits, as a large count times corners times stride can exceed an int. Two
        // triangles with three inputs need 2 * 3 * 3 = 18 values. A negative count is taken as
        // zero.
        const int64_t count = std::max(DaeIntAttribute(primitive, "count"), 0);
        const int64_t wanted = count * (primitiveType == kPrimitiveTriangleList ? 3 : 2) * stride;
        if (!ReadIntList(DaeText(primitive->FirstChildElement("p")), wanted, &indices)) {
            return false;
        }
    }
    // A primitive without indices makes no mesh and counts as a failure. The stride test also
    // protects the division that gives vertexCount.
    if (indices.empty() || stride == 0) return false;

    // Colours only without normals.
    const bool useColour = colour.present && !normal.present;
    // Normal and colour share one place in the vertex key, because a vertex carries one or the
    // other. Normals win when both are given.
    const TInput& second = useColour ? colour : normal;
    const TInput* texture = nullptr;
    // One set of texture coordinates is used: the lowest-numbered one whose source was found.
    for (const TInput& set : textureSets) {
        if (set.accessor != nullptr) {
            texture = &set;
            break;
        }
    }
    // Finds the index that vertex v holds for one input: with stride 3 and offset 2, vertex 4
    // reads indices[14]. INT32_MIN stands for "no index", and being the same for all vertices it
    // does not split them when an input is absent.
    const auto indexAt = [&](size_t v, const TInput& input) -> int32_t {
        if (!input.present) return INT32_MIN;
        const int64_t at = int64_t(v) * stride + input.offset;
        return at >= 0 && at < int64_t(indices.size()) ? indices[size_t(at)] : INT32_MIN;
    };

    // Maps an index combination to the vertex already made for it. A cube with flat faces has 36
    // corner records but just 24 distinct pairs of position and normal, so 24 vertices are stored
    // and 36 indices refer to them.
    std::map<std::tuple<int32_t, int32_t, int32_t>, uint16_t> made;
    // Remembers which built vertices came from each source position. Skin weights are given per
    // position, so ReadSkin needs this to reach all the copies.
    TVertexMap vertexMap;
    std::vector<TNormalVertex> normalVertices;
    std::vector<TColorVertex> colourVertices;
    std::vector<uint16_t> meshIndices;
    const size_t vertexCount = indices.size() / size_t(stride);
    meshIndices.reserve(vertexCount);
    for (size_t v = 0; v < vertexCount; ++v) {
        const int32_t p = indexAt(v, position);
        const int32_t s = indexAt(v, second);
        const int32_t t = texture != nullptr ? indexAt(v, *texture) : INT32_MIN;
        const auto key = std::make_tuple(p, s, t);
        const auto found = made.find(key);
        if (found != made.end()) {
            meshIndices.push_back(found->second);
            continue;
        }
        // Tested only for a new combination, so a mesh that is exactly full can go on reusing its
        // vertices.
        if (made.size() >= kMaxMeshVertices) {
            // Indices are 16-bit: a larger mesh would draw the wrong vertices.
            WriteLogLine(TypedFormat(str("TDaeReader : Mesh %s has more than %d vertices and is "
                                         "not built"),
                                     name, int(kMaxMeshVertices)));
            return false;
        }
        // The size before insertion is the new vertex's number. It matches the position in the
        // vertex array because each new key is followed by exactly one push_back, into
        // normalVertices or colourVertices; a skip between the two would shift all later indices.
        const uint16_t index = uint16_t(made.size());
        made.emplace(key, index);
        vertexMap[p].push_back(index);
        // The unit scale applies to positions alone; normals are directions and are copied as they
        // are.
        const TVec3 at(Read(position.accessor, p, 0) * unitScale_,
                       Read(position.accessor, p, 1) * unitScale_,
                       Read(position.accessor, p, 2) * unitScale_);
        TVec2 uv(0.0f, 0.0f);
        if (texture != nullptr) {
            uv.x = Read(texture->accessor, t, 0);
            // COLLADA measures v from the bottom of the image, so it is turned over here: 0.25
            // becomes 0.75. A source with a single component has no v, and 0 is used.
            uv.y = texture->accessor->ComponentCount() >= 2 ? 1.0f - Read(texture->accessor, t, 1)
                                                            : 0.0f;
        }
        if (useColour) {
            TColorVertex vertex;
            vertex.position = at;
            vertex.color = TColor(TColorF(Read(colour.accessor, s, 0), Read(colour.accessor, s, 1),
                                          Read(colour.accessor, s, 2), 0.0f));
            vertex.texCoord = uv;
            colourVertices.push_back(vertex);
        } else {
            TNormalVertex vertex;
            vertex.position = at;
            vertex.normal = TVec3(Read(normal.accessor, s, 0), Read(normal.accessor, s, 1),
                                  Read(normal.accessor, s, 2));
            vertex.texCoord = uv;
            normalVertices.push_back(vertex);
        }
        meshIndices.push_back(index);
    }

    std::shared_ptr<TMesh> mesh;
    if (useColour) {
        // The mesh takes ownership of a plain array, so the vertices are copied out of the growing
        // vector once their number is final.
        auto array = std::make_unique<TColorVertex[]>(colourVertices.size());
        std::copy(colourVertices.begin(), colourVertices.end(), array.get());
        mesh = std::make_shared<TMeshImpl>(name, std::move(array), unsigned(colourVertices.size()),
                                           meshIndices, primitiveType);
    } else {
        auto array = std::make_unique<TNormalVertex[]>(normalVertices.size());
        std::copy(normalVertices.begin(), normalVertices.end(), array.get());
        mesh = std::make_shared<TMeshImpl>(name, std::move(array), unsigned(normalVertices.size()),
                                           meshIndices, primitiveType);
    }
    // Keyed by the mesh pointer, which ReadSkin gets back through the geometry's instance record.
    vertexMaps_[mesh] = std::move(vertexMap);
    RegisterMesh(mesh, name);
    // The last two strings stay empty in this master record. Skeleton and node belong to a
    // placement and are filled in on the copies that InstanceController and PlaceInstance work
    // with.
    geometryInstances_[name].push_back(TDaeMeshInstance{mesh, material, str(), str()});
    (void)meshes.PushBack(mesh);
    return true;
}

// Makes the mesh known to the asset manager under a free name, adding "_" until there is no clash:
// "body", then "body_", then "body__". Primitives of one geometry share a name, so this is an
// ordinary case. Without a manager the mesh is still held by the reader.
void TDaeReader::RegisterMesh(const std::shared_ptr<TMesh>& mesh, const str& name) {
    TAssetManager* manager = TAssetManager::Instance();
    if (manager == nullptr) return;
    str key = name;
    while (manager->FindAsset(key)) key += "_";
    manager->AddAsset(key, mesh, false);
}

// Appends copies, so the caller may change material, node or skeleton per placement while the
// meshes themselves stay shared. An unknown id returns false and leaves the list untouched.
bool TDaeReader::CopyGeometryInstances(TInstances& instances, const str& geometryId) {
    const auto it = geometryInstances_.find(geometryId);
    if (it == geometryInstances_.end()) return false;
    instances.insert(instances.end(), it->second.begin(), it->second.end());
    return true;
}

// ---- effects, materials and images ----

bool TDaeReader::FindMaterialEffect(const str& materialId, std::shared_ptr<T3dEffect>& effect) {
    // The material libraries are read on the first request and then not again. The order is
    // required: effects look up images, and materials look up effects, each by an id that must
    // already be in its table.
    if (!materialLibrariesRead_) {
        ForEach(root_, "library_images", [&](const TiXmlElement* library) {
            ForEach(library, "image",
                    [&](const TiXmlElement* image) { ok = ReadImage(image) && ok; });
        });
        ForEach(root_, "library_effects", [&](const TiXmlElement* library) {
            ForEach(library, "effect",
                    [&](const TiXmlElement* element) { ok = ReadEffect(element) && ok; });
        });
        ForEach(root_, "library_materials", [&](const TiXmlElement* library) {
            ForEach(library, "material",
                    [&](const TiXmlElement* material) { ok = ReadMaterial(material) && ok; });
        });
        materialLibrariesRead_ = true;
    }
    // Materials and effects share one table, so a material id leads straight to its effect. If
    // there is no entry, effect is left as the caller passed it, and the return value does not
    // show it.
    const auto it = effects_.find(materialId);
    if (it != effects_.end()) effect = it->second;
    return true;
}

// Made on first use and then shared by all meshes without an effect of their own, so a change to
// the returned object shows on every one of them.
std::shared_ptr<T3dEffect> TDaeReader::DefaultEffect() {
    if (!defaultEffect_) {
        defaultEffect_ = std::make_shared<T3dEffect>();
        defaultEffect_->SetShadeMode(2);
        TMaterial material;
        material.diffuse = TColorF(1.0f, 1.0f, 1.0f, 1.0f);
        defaultEffect_->SetMaterial(material);
        defaultEffect_->SetCullMode(kCullNone);  // as the document's own effects
    }
    return defaultEffect_;
}

bool TDaeReader::ReadImage(const TiXmlElement* image) {
    const str id = Id(image);
    const TiXmlElement* init = image->FirstChildElement("init_from");
    // An image without init_from is passed over without error. Its id gets no entry, and a later
    // Lookup gives a null texture.
    if (init == nullptr) return true;
    std::string path = DaeText(init);
    // Keeps the file name and drops the folder it had on the exporting machine. With textures in
    // "models/textures", both "C:\art\wood.png" and "wood.png" end as "models/textures/wood.png".
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    // A bare file name joins the folder with a "/" of its own.
    path = slash == std::string::npos ? "/" + path : path.substr(slash);
    const str name = textureFolder_ + path.c_str();
    TTextureHandle texture = TTexture::Get(name);
    if (!texture) {
        // A stand-by texture keeps the effect drawable when the image file is missing. It
        // carries the image's name and goes to the loader, so the image is read once it is
        // there (a request by name, a restore after a reset). It is registered under that name:
        // a second request for the image finds it rather than making another.
        TSurfaceTextureHandle standIn =
            TSurfaceTexture::Create(4, 4, false, kTextureManaged, true, true);
        if (standIn) {
            standIn->SetName(name);
            if (TAssetManager* manager = TAssetManager::Instance()) {
                manager->AddAsset(name, standIn, false);
            }
            standIn->Load(false);
        }
        texture = standIn;
    }
    // TTexture::Get has already queued a new texture for the loader.
    images_[id] = texture;
    return true;
}

bool TDaeReader::ReadEffect(const TiXmlElement* element) {
    bool result = true;
    ForEach(element, "image",
            [&](const TiXmlElement* image) { result = ReadImage(image) && result; });
    // An effect without this profile, its technique or a known shading element gets no table
    // entry. Materials that name it then resolve to null, and ReadVisualScenes puts the default
    // effect in.
    const TiXmlElement* profile = element->FirstChildElement("profile_COMMON");
    if (profile == nullptr) return result;
    ForEach(profile, "image",
            [&](const TiXmlElement* image) { result = ReadImage(image) && result; });
    const str id = Id(element);
    // COLLADA reaches an image in steps: the texture names a sampler, the sampler names a surface,
    // and the surface names the image. Surfaces are resolved in a pass of their own, so a sampler
    // may come before its surface in the file.
    ForEach(profile, "newparam", [&](const TiXmlElement* param) {
        const TiXmlElement* surface = param->FirstChildElement("surface");
        if (surface == nullptr) return;
        const TiXmlElement* init = surface->FirstChildElement("init_from");
        if (init == nullptr) return;
        // Files the image a second time under the surface's sid, so that the sampler pass below
        // can find it in the same table.
        images_[str(DaeAttribute(param, "sid"))] = Lookup(images_, str(DaeText(init)));
    });
    ForEach(profile, "newparam", [&](const TiXmlElement* param) {
        const TiXmlElement* sampler = param->FirstChildElement("sampler2D");
        if (sampler == nullptr) return;
        // Sampler sids can repeat from one effect to the next, in which case the later record
        // replaces the earlier one. That works because ReadShading copies the values into its
        // effect before the next effect is read.
        TDaeSampler& record = samplers_[str(DaeAttribute(param, "sid"))];
        record.texture = Lookup(images_, str(DaeText(sampler->FirstChildElement("source"))));
        record.filter = FilterValue(DaeText(sampler->FirstChildElement("magfilter")));
        record.wrapS = WrapValue(DaeText(sampler->FirstChildElement("wrap_s")));
        record.wrapT = WrapValue(DaeText(sampler->FirstChildElement("wrap_t")));
    });
    const TiXmlElement* technique = profile->FirstChildElement("technique");
    if (technique == nullptr) return result;
    const TiXmlElement* shading = nullptr;
    bool flat = false;
    // If several shading elements are present, the first in this order wins, whatever their order
    // in the file. Only "constant" selects shade mode 1; the other three are treated alike.
    for (const char* kind : {"lambert", "constant", "phong", "blinn"}) {
        shading = technique->FirstChildElement(kind);
        if (shading != nullptr) {
            flat = Is(kind, "constant");
            break;
        }
    }
    if (shading == nullptr) return result;
    auto effect = std::make_shared<T3dEffect>();
    effect->SetShadeMode(flat ? 1 : 2);
    ReadShading(shading, *effect);
    // COLLADA effects draw both faces.
    effect->SetCullMode(kCullNone);
    // Stored last, under the id that ReadMaterial looks up from instance_effect.
    effects_[id] = effect;
    return result;
}

void TDaeReader::ReadShading(const TiXmlElement* shading, T3dEffect& effect) {
    const auto colourOf = [&](const char* name) {
        const TiXmlElement* part = shading->FirstChildElement(name);
        const TiXmlElement* colour = part != nullptr ? part->FirstChildElement("color") : nullptr;
        // A missing part stays all zero. So do the trailing values when fewer than four numbers
        // can be read, because sscanf leaves the rest alone.
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (colour != nullptr) {
            (void)std::sscanf(DaeText(colour), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
        }
        return TColorF(v[0], v[1], v[2], v[3]);
    };
    TMaterial material;
    material.emissive = colourOf("emission");
    material.ambient = colourOf("ambient");
    material.specular = colourOf("specular");
    const TiXmlElement* shininess = shading->FirstChildElement("shininess");
    const TiXmlElement* power =
        shininess != nullptr ? shininess->FirstChildElement("float") : nullptr;
    // If the text is not a number, power keeps the default that TMaterial gave it.
    if (power != nullptr) (void)std::sscanf(DaeText(power), "%f", &material.power);
    const TiXmlElement* diffuse = shading->FirstChildElement("diffuse");
    const TiXmlElement* texture =
        diffuse != nullptr ? diffuse->FirstChildElement("texture") : nullptr;
    if (texture != nullptr) {
        // The texture attribute holds a sampler sid, not an image id. Indexing adds a default
        // record for an unknown sid, so the reference is valid either way.
        const TDaeSampler& record = samplers_[str(DaeAttribute(texture, "texture"))];
        effect.SetTexture(record.texture);
        effect.SetFilter(record.filter);
        effect.SetAddressModes(record.wrapS, record.wrapT);
        // In COLLADA diffuse is either a texture or a colour, so with a texture there is no colour
        // to read and white is used.
        material.diffuse = TColorF(1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        material.diffuse = colourOf("diffuse");
    }
    effect.SetMaterial(material);
}

bool TDaeReader::ReadMaterial(const TiXmlElement* material) {
    const TiXmlElement* instance = material->FirstChildElement("instance_effect");
    if (instance == nullptr) return true;
    // Files the effect again under the material's id. If the effect is unknown a null is stored,
    // which the caller handles in the same way as no entry.
    effects_[Id(material)] = Lookup(effects_, DaeUrl(instance, "url"));
    return true;
}

// ---- skin controllers ----

bool TDaeReader::InstanceController(TInstances& instances, const str& controllerId,
                                    const str& skeletonId) {
    // Takes each record by value, so the skeleton is written into the copy. The cached records
    // stay free of a skeleton and can serve the next placement.
    const auto append = [&](const TInstances& records) {
        for (TDaeMeshInstance record : records) {
            record.skeleton = skeletonId;
            instances.push_back(record);
        }
    };
    // The skin meshes of a controller are built once. Later instances add more records that point
    // to the same meshes.
    if (const auto it = controllerInstances_.find(controllerId); it != controllerInstances_.end()) {
        append(it->second);
        return true;
    }
    const TiXmlElement* controller = nullptr;
    ForEach(root_, "library_controllers", [&](const TiXmlElement* library) {
        ForEach(library, "controller", [&](const TiXmlElement* element) {
            if (controller == nullptr && Id(element) == controllerId) controller = element;
        });
    });
    if (controller == nullptr) return false;
    const TiXmlElement* skin = controller->FirstChildElement("skin");
    if (skin == nullptr) return false;
    TInstances geometry;
    // The skin's source must be a geometry that ReadGeometries has already stored. Any other kind
    // of source, such as a morph controller, is not found there and ends the attempt.
    if (!CopyGeometryInstances(geometry, DaeUrl(skin, "source"))) return false;
    bool result = true;
    // A geometry may have several meshes, one per primitive, and each gets its own skin mesh built
    // from the same weights.
    for (const TDaeMeshInstance& record : geometry) {
        result = ReadSkin(controllerId, skin, record) && result;
    }
    // ReadSkin can return true without making a mesh, for instance when the skin has no weights.
    // There may then be no entry, and nothing is added to the caller's list.
    const auto it = controllerInstances_.find(controllerId);
    if (it == controllerInstances_.end()) return result;
    append(it->second);
    return true;
}

// Builds one skin mesh from one geometry mesh. The file lists weights per source position; they
// are cut to the four strongest, scaled to a sum of 1, and copied to all vertices that
// ReadPrimitive made from that position. The result is added to controllerInstances_, where
// InstanceController picks it up.
bool TDaeReader::ReadSkin(const str& controllerId, const TiXmlElement* skin,
                          const TDaeMeshInstance& geometry) {
    bool result = true;
    ForEach(skin, "source",
            [&](const TiXmlElement* source) { result = sources_.ReadSource(source) && result; });
    TMat4 bindShape;
    if (const TiXmlElement* matrix = skin->FirstChildElement("bind_shape_matrix")) {
        bindShape = ReadMatrixText(DaeText(matrix), unitScale_);
    }
    const TiXmlElement* weightsElement = skin->FirstChildElement("vertex_weights");
    if (weightsElement == nullptr) return result;
    int stride = 0;
    int jointPosition = -1;
    int weightPosition = -1;
    const TDaeAccessor<float>* weights = nullptr;
    ForEach(weightsElement, "input", [&](const TiXmlElement* input) {
        const char* semantic = DaeAttribute(input, "semantic");
        if (Is(semantic, "JOINT")) {
            jointPosition = stride;
        } else if (Is(semantic, "WEIGHT")) {
            weights = sources_.FindFloat(DaeUrl(input, "source"));
            weightPosition = stride;
        }
        ++stride;
    });
    // Influences are stored flat: vcount tells how many pairs each position has, and v holds the
    // pairs one after the other.
    const TiXmlElement* vcountElement = weightsElement->FirstChildElement("vcount");
    const TiXmlElement* vElement = weightsElement->FirstChildElement("v");
    if (vcountElement == nullptr || vElement == nullptr) return result;
    const std::vector<int32_t> v = ReadAllInts(DaeText(vElement));
    std::vector<int32_t> vcount;
    if (!ReadIntList(DaeText(vcountElement), std::max(DaeIntAttribute(weightsElement, "count"), 0),
                     &vcount)) {
        return false;
    }
    const TDaeAccessor<str>* jointNames = nullptr;
    const TDaeAccessor<float>* inverseBinds = nullptr;
    ForEach(skin->FirstChildElement("joints"), "input", [&](const TiXmlElement* input) {
        const char* semantic = DaeAttribute(input, "semantic");
        if (Is(semantic, "JOINT")) jointNames = sources_.FindName(DaeUrl(input, "source"));
        if (Is(semantic, "INV_BIND_MATRIX")) {
            inverseBinds = sources_.FindFloat(DaeUrl(input, "source"));
        }
    });
    // Without inverse bind matrices or weights the mesh cannot be deformed, so no skin mesh is
    // made.
    if (inverseBinds == nullptr || weights == nullptr) return result;

    // Read with a factor of 1 because the unit scale is applied separately below.
    std::vector<TMat4> matrices = TDaeSources::ReadMatrices(*inverseBinds, 1.0f);
    for (TMat4& m : matrices) {
        // The scale belongs to the joint's own position, so the matrix is inverted to the bind
        // pose, its translation column is scaled, and it is inverted back. With a unit scale of 1
        // this is skipped, which spares the rounding of two inversions.
        if (unitScale_ != 1.0f) {
            m = m.Inverse();
            for (int r = 0; r < 3; ++r) m[r][3] *= unitScale_;
            m = m.Inverse();
        }
        // Translation sits in the last column, so the factor on the right acts first: a vertex
        // goes through the bind shape and then into the joint's space. Joining them here saves a
        // product per vertex later.
        m = m * bindShape;
    }

    const std::shared_ptr<TMesh>& mesh = geometry.mesh;
    // Starts with a default record for each vertex. Vertices whose position has no usable weights
    // keep it.
    std::vector<TSkinVertex> influences(mesh ? mesh->GetVertexCount() : 0);
    const auto mapIt = vertexMaps_.find(mesh);
    const TVertexMap* vertexMap = mapIt != vertexMaps_.end() ? &mapIt->second : nullptr;
    struct TPair {
        float weight;
        int32_t joint;
    };
    std::vector<TPair> pairs;
    // Start of the current position's pairs in v. With vcount "2 1" and two values per pair,
    // position 0 starts at 0 and position 1 at 4.
    int64_t o = 0;
    for (size_t p = 0; p < vcount.size(); ++p) {
        // A negative count is taken as none, which also keeps o from moving backwards.
        const int64_t n = std::max(vcount[p], 0);
        const auto vertices =
            vertexMap != nullptr ? vertexMap->find(int(p)) : TVertexMap::const_iterator();
        // A position that no primitive uses has no vertices to fill, so its pairs are not
        // examined.
        if (vertexMap != nullptr && vertices != vertexMap->end()) {
            pairs.clear();
            for (int64_t j = 0; j < n; ++j) {
                const int64_t at = o + j * stride;
                if (at + stride > int64_t(v.size())) break;  // past the list: no more pairs
                float w = weights->Get(v[size_t(at + weightPosition)], 0);
                // NaN would break the ordering that std::sort relies on, and an infinite weight
                // would spoil the sum.
                if (!std::isfinite(w)) w = 0.0f;
                int32_t joint = jointPosition >= 0 ? v[size_t(at + jointPosition)] : -1;
                // COLLADA uses joint -1 for the bind shape itself, which is marked here as no
                // bone. Other numbers are cut to 16 bits to fit the bone field.
                joint = joint == -1 ? int32_t(TSkinVertex::kNoBone) : (joint & 0xFFFF);
                pairs.push_back(TPair{w, joint});
            }
            // Strongest first, so that cutting to four drops the least important. Equal weights
            // are ordered by joint number, which makes the choice independent of the order in the
            // file.
            std::sort(pairs.begin(), pairs.end(), [](const TPair& a, const TPair& b) {
                return a.weight != b.weight ? a.weight > b.weight : a.joint > b.joint;
            });
            const size_t used = std::min<size_t>(pairs.size(), 4);
            float sum = 0.0f;
            for (size_t j = 0; j < used; ++j) sum += pairs[j].weight;
            // Weights summing to nothing keep the default record: dividing would make NaN.
            if (sum > 0.0f && std::isfinite(sum)) {
                // Dividing by the sum makes up for dropped influences. Weights 0.4, 0.3, 0.2, 0.05
                // and 0.05 keep the first four, which sum to 0.95, so the first becomes about
                // 0.42.
                TSkinVertex record;
                for (size_t j = 0; j < used; ++j) {
                    record.bones[j] = uint16_t(pairs[j].joint);
                    record.weights[j] = pairs[j].weight / sum;
                }
                for (size_t j = used; j < 4; ++j) record.weights[j] = 0.0f;
                // All copies of the position get the same record. If copies split by normal or
                // texture seam differed, the surface would tear there when the skeleton moves.
                for (int index : vertices->second) {
                    if (index >= 0 && size_t(index) < influences.size()) {
                        influences[size_t(index)] = record;
                    }
                }
            }
        }
        // Advances even when the position was skipped or had no usable weights; otherwise all
        // later positions would read the wrong pairs.
        o += n * stride;
    }

    std::vector<str> boneNames;
    if (jointNames != nullptr) {
        // Names are gathered in joint order, the same numbering that the weights and the inverse
        // bind matrices use, so nothing may be left out. An element outside the array becomes an
        // empty name to keep its place.
        for (int i = 0; i < jointNames->count; ++i) {
            if (jointNames->ComponentCount() > 0) {
                boneNames.push_back(jointNames->Get(i, 0));
            } else {
                // No named param: the element itself.
                const int64_t at = int64_t(jointNames->offset) + int64_t(i) * jointNames->stride;
                const bool inside =
                    jointNames->array != nullptr && at < int64_t(jointNames->array->size());
                boneNames.push_back(inside ? (*jointNames->array)[size_t(at)] : str());
            }
        }
    }
    auto skinMesh =
        std::make_shared<TSkinMesh>(controllerId, mesh, influences, matrices, boneNames);
    RegisterMesh(skinMesh, controllerId);
    // The material symbol is passed on from the geometry, so a bind_material on the controller's
    // instance can still match it.
    controllerInstances_[controllerId].push_back(
        TDaeMeshInstance{skinMesh, geometry.material, str(), str()});
    (void)meshes.PushBack(skinMesh);
    return result;
}

// ---- node tree, scenes and animations ----

bool TDaeReader::ReadVisualScenes() {
    // Works in two passes: all visual scenes are first turned into lists of mesh records, then
    // each scene instance becomes one model built from the list its url names.
    bool result = true;
    ForEach(root_, "library_visual_scenes", [&](const TiXmlElement* library) {
        ForEach(library, "visual_scene",
                [&](const TiXmlElement* scene) { result = ReadVisualScene(scene) && result; });
    });
    ForEach(root_, "scene", [&](const TiXmlElement* scene) {
        const TiXmlElement* instance = scene->FirstChildElement("instance_visual_scene");
        if (instance == nullptr) return;
        const str url = DaeUrl(instance, "url");
        const auto records = sceneInstances_.find(url);
        // A scene that placed no mesh makes no model, and this is not a failure.
        if (records == sceneInstances_.end() || records->second.empty()) return;
        TLdLinkList<TModel::TModelMeshData> entries;
        std::shared_ptr<TSkeleton> skeleton;
        str skeletonId;
        for (const TDaeMeshInstance& record : records->second) {
            if (!record.mesh) continue;
            // A model has one skeleton, taken from the first record that names one. Records bound
            // to a different skeleton are left out, while records without a skeleton stay in.
            if (!record.skeleton.IsEmpty() && !skeletonId.IsEmpty() &&
                record.skeleton != skeletonId) {
                continue;
            }
            if (!record.skeleton.IsEmpty()) skeletonId = record.skeleton;
            TModel::TModelMeshData entry(record.mesh);
            std::shared_ptr<T3dEffect> effect;
            (void)FindMaterialEffect(record.material, effect);
            // A mesh without a material (or whose material names no effect) still shows.
            entry.effect = effect ? effect : DefaultEffect();
            entry.boneId = record.node;
            entry.flag = true;
            (void)entries.PushBack(entry);
        }
        // The skeleton is built once its id is known from all records. For a model without skinned
        // meshes it stays null.
        if (!skeletonId.IsEmpty()) result = FindSkeleton(skeletonId, skeleton) && result;
        (void)models.PushBack(std::make_shared<TSkinnedModel>(url, skeleton, entries, TMat4()));
    });
    return result;
}

bool TDaeReader::ReadVisualScene(const TiXmlElement* scene) {
    str skeletonId;
    // The whole tree is searched for the skeleton root before any node is placed. A skeleton named
    // late in the file can still move the root upwards, and records placed earlier would then
    // carry the wrong id.
    ForEach(scene, "node",
            [&](const TiXmlElement* node) { FindSkeletonRoot(scene, node, skeletonId); });
    const str sceneId = Id(scene);
    ForEach(scene, "node", [&](const TiXmlElement* node) { ReadNode(node, sceneId, skeletonId); });
    return true;
}

void TDaeReader::FindSkeletonRoot(const TiXmlElement* scene, const TiXmlElement* node,
                                  str& skeletonId) {
    ForEach(node, "instance_controller", [&](const TiXmlElement* instance) {
        ForEach(instance, "skeleton", [&](const TiXmlElement* skeleton) {
            const char* text = DaeText(skeleton);
            // Skips the leading "#" of the reference, so "#Hip" becomes "Hip"; empty text is left
            // empty.
            const str s(*text != 0 ? text + 1 : text);
            if (skeletonId.IsEmpty()) {
                skeletonId = s;
                return;
            }
            // Widens the root until it covers all skeletons seen so far. If LeftLeg is followed by
            // Spine and both hang below Hip, the id becomes Hip. When no common node exists the
            // earlier id is kept.
            const str common = DaeLowestCommonAncestor(scene, s, skeletonId);
            if (!common.IsEmpty()) skeletonId = common;
        });
    });
    ForEach(node, "node",
            [&](const TiXmlElement* child) { FindSkeletonRoot(scene, child, skeletonId); });
}

void TDaeReader::ReadNode(const TiXmlElement* node, const str& sceneId, const str& skeletonId) {
    // Indexing creates the list, so a scene with nodes but no meshes still has an entry, an empty
    // one.
    TInstances& records = sceneInstances_[sceneId];
    const str nodeId = Id(node);
    ForEach(node, "instance_controller", [&](const TiXmlElement* instance) {
        PlaceInstance(nodeId, instance, skeletonId, records);
    });
    // The empty skeleton id tells PlaceInstance to take the plain geometry and not a controller.
    ForEach(node, "instance_geometry",
            [&](const TiXmlElement* instance) { PlaceInstance(nodeId, instance, str(), records); });
    ForEach(node, "node", [&](const TiXmlElement* child) { ReadNode(child, sceneId, skeletonId); });
}

void TDaeReader::PlaceInstance(const str& nodeId, const TiXmlElement* instance,
                               const str& skeletonId, TInstances& records) {
    const str url = DaeUrl(instance, "url");
    // Marks where this instance's records begin. Earlier ones in the list belong to other nodes
    // and must keep their node and material.
    const size_t first = records.size();
    if (!skeletonId.IsEmpty()) {
        (void)InstanceController(records, url, skeletonId);
    } else {
        (void)CopyGeometryInstances(records, url);
    }
    const TiXmlElement* bind = instance->FirstChildElement("bind_material");
    const TiXmlElement* common =
        bind != nullptr ? bind->FirstChildElement("technique_common") : nullptr;
    for (size_t i = first; i < records.size(); ++i) {
        TDaeMeshInstance& record = records[i];
        record.node = nodeId;
        for (const TiXmlElement* material =
                 common != nullptr ? common->FirstChildElement("instance_material") : nullptr;
             material != nullptr; material = material->NextSiblingElement("instance_material")) {
            // Replaces the geometry's local symbol with the bound material's id, which
            // FindMaterialEffect expects. The break keeps the new name from being matched against
            // a later symbol. Without a binding the symbol itself is looked up as an id.
            if (record.material == DaeAttribute(material, "symbol")) {
                record.material = DaeUrl(material, "target");
                break;
            }
        }
    }
}

bool TDaeReader::FindSkeleton(const str& id, std::shared_ptr<TSkeleton>& skeleton) {
    // Models that use the same root id share one skeleton object.
    if (const auto it = skeletons_.find(id); it != skeletons_.end()) {
        skeleton = it->second;
        return skeleton != nullptr;
    }
    const TiXmlElement* found = nullptr;
    ForEach(root_, "library_visual_scenes", [&](const TiXmlElement* library) {
        ForEach(library, "visual_scene", [&](const TiXmlElement* scene) {
            // If the id occurs in several scenes, the first in document order is used.
            if (found == nullptr) found = FindById(scene, id);
        });
    });
    if (found != nullptr) {
        skeleton = BuildSkeleton(found);
        skeletons_[id] = skeleton;
    }
    return true;
}

std::shared_ptr<TSkeleton> TDaeReader::BuildSkeleton(const TiXmlElement* rootNode) const {
    std::vector<TBone> bones;
    // A lambda cannot call itself by name, so it receives itself as self. A bone is added before
    // its children, so a parent's index is lower than theirs: Hip 0 with parent -1, Leg 1 with
    // parent 0, Foot 2 with parent 1.
    const auto collect = [&](const auto& self, const TiXmlElement* node, int parent) -> void {
        TMat4 local;
        if (const TiXmlElement* matrix = node->FirstChildElement("matrix")) {
            local = ReadMatrixText(DaeText(matrix), unitScale_);
        }
        const str id = Id(node);
        // Returning here leaves out the whole subtree, not just the node without an id.
        if (id.IsEmpty()) return;
        // The sid becomes the bone's name and the id is kept beside it, as skins usually name
        // joints by sid. Nodes without a sid keep their place in the chain under a placeholder,
        // since their matrix still moves the bones below.
        const char* sid = node->Attribute("sid");
        bones.emplace_back(str(sid != nullptr ? sid : "NOT_A_BONE"), id, parent, local);
        const int index = int(bones.size()) - 1;
        ForEach(node, "node", [&](const TiXmlElement* child) { self(self, child, index); });
    };
    collect(collect, rootNode, -1);
    if (bones.empty()) return std::shared_ptr<TSkeleton>();
    return std::make_shared<TSkeleton>(bones.front().GetName(), bones);
}

bool TDaeReader::ReadAnimations() {
    bool result = true;
    ForEach(root_, "library_animations", [&](const TiXmlElement* library) {
        // Channels from all animations of a library go into one clip, whose duration is the latest
        // final key among them. A library without usable channels makes no clip.
        std::vector<TSkeletalAnimation::TChannel> channels;
        float duration = 0.0f;
        ForEach(library, "animation", [&](const TiXmlElement* animation) {
            result = ReadAnimation(animation, channels, duration) && result;
        });
        if (!channels.empty()) {
            (void)animations.PushBack(
                std::make_shared<TSkeletalAnimation>(str("animation"), channels, duration));
        }
    });
    return result;
}

bool TDaeReader::ReadAnimation(const TiXmlElement* animation,
                               std::vector<TSkeletalAnimation::TChannel>& channels,
                               float& duration) {
    bool result = true;
    // The samplers refer to these sources by id, so they are read before any channel is looked at.
    ForEach(animation, "source",
            [&](const TiXmlElement* source) { result = sources_.ReadSource(source) && result; });
    ForEach(animation, "channel", [&](const TiXmlElement* channelElement) {
        const str samplerId = DaeUrl(channelElement, "source");
        const std::string_view target = DaeAttribute(channelElement, "target");
        // The target is a node id followed by a path: "Hip/transform" gives "Hip". Channels that
        // drive something else, such as a single rotation angle, are passed over.
        size_t found = target.find("/transform");
        if (found == std::string_view::npos) found = target.find("/matrix");
        if (found == std::string_view::npos) return;
        // A bracket after the path addresses one cell of the matrix, as in "Hip/matrix(0)(3)", and
        // one cell is not a whole pose.
        if (target.find('(', found) != std::string_view::npos) return;
        const str nodeId(target.substr(0, found));
        const TiXmlElement* sampler = nullptr;
        ForEach(animation, "sampler", [&](const TiXmlElement* element) {
            if (sampler == nullptr && Id(element) == samplerId) sampler = element;
        });
        if (sampler == nullptr) return;
        const TDaeAccessor<float>* times = nullptr;
        const TDaeAccessor<float>* outputs = nullptr;
        ForEach(sampler, "input", [&](const TiXmlElement* input) {
            const char* semantic = DaeAttribute(input, "semantic");
            if (Is(semantic, "INPUT")) times = sources_.FindFloat(DaeUrl(input, "source"));
            if (Is(semantic, "OUTPUT")) outputs = sources_.FindFloat(DaeUrl(input, "source"));
        });
        if (times == nullptr || outputs == nullptr) return;
        const int n = times->count;
        if (n > 0) {
            // Key times are taken to ascend, so the last is this channel's end. A value that is
            // not finite is ignored, as it would spoil the duration of the whole clip.
            const float last = times->Get(n - 1, 0);
            if (std::isfinite(last)) duration = std::max(duration, last);
        }
        const std::vector<TMat4> matrices = TDaeSources::ReadMatrices(*outputs, unitScale_);
        // Fewer matrices than key times: the channel cannot be keyed.
        if (int64_t(matrices.size()) < n) return;
        TSkeletalAnimation::TChannel channel;
        channel.name = nodeId;
        // Splits each key matrix into translation, scale and rotation. One entry is added to each
        // of the three lists per key, so they stay the same length.
        for (int i = 0; i < n; ++i) {
            TMat4 m = matrices[size_t(i)];
            channel.translations.emplace_back(m[0][3], m[1][3], m[2][3]);
            // The translation has been saved, so it is cleared to leave a matrix without offset
            // for the quaternion step.
            m[0][3] = m[1][3] = m[2][3] = 0.0f;
            TVec3 scale;
            float* lengths[3] = {&scale.x, &scale.y, &scale.z};
            // The length of a column is the scale along that axis, and dividing by it leaves pure
            // rotation. A column (0, 2, 0) gives scale 2 and becomes (0, 1, 0). A zero column is
            // left alone to avoid dividing by zero.
            for (int c = 0; c < 3; ++c) {
                float sum = 0.0f;
                for (int r = 0; r < 4; ++r) sum += m[r][c] * m[r][c];
                const float length = std::sqrt(sum);
                *lengths[c] = length;
                if (length != 0.0f) {
                    for (int r = 0; r < 4; ++r) m[r][c] /= length;
                }
            }
            channel.scales.push_back(scale);
            TVec4 q;
            MatrixToQuaternion(q, m);
            // Rounding or a skewed matrix can give a quaternion that is not of unit length, so it
            // is normalised. If that is impossible, the key falls back to no rotation, and the
            // lists keep their equal length.
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            if (length > 0.0f && std::isfinite(length)) {
                q = TVec4(q.x / length, q.y / length, q.z / length, q.w / length);
            } else {
                q = TVec4(0.0f, 0.0f, 0.0f, 1.0f);
            }
            channel.rotations.push_back(q);
        }
        channels.push_back(std::move(channel));
    });
    return result;
}

}  // namespace VR50
