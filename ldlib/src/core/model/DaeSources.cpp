/*
 * Turns the text of COLLADA source elements into typed arrays and into accessors that index them.
 * ReadSource first stores a source's arrays in maps by id, then resolves the accessor's reference
 * against those maps and files the result under the source's id, where the Find methods look it
 * up. Accessors point into the map entries; std::map keeps these in place while others are added,
 * but they end with the TDaeSources object. The free functions do the parsing, and the number
 * lists share ReadList.
 */
#include "core/model/DaeSources.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace VR50 {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* SkipSpace(const char* p) {
    while (*p != 0 && IsSpace(*p)) ++p;
    return p;
}

const char* SkipToken(const char* p) {
    while (*p != 0 && !IsSpace(*p)) ++p;
    return p;
}

// Lists may be padded a little past their text, but a count far beyond what the text could
// hold (one value per character) is refused before anything is allocated.
constexpr int64_t kMaxPadding = 1024;
// Five characters of text allow a count of up to 1029; 1030 is refused.
bool WantedTooLarge(const char* text, int64_t wanted) {
    return wanted > int64_t(std::strlen(text)) + kMaxPadding;
}

// Reads the leading digits and ignores the rest of the token, so "12abc" gives 12. Values beyond
// 32 bits stop at the limit: "3000000000" gives 2147483647.
int32_t ParseInt(const char* p) {
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    if (end == p) return 0;
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// A negative wanted reads the whole text without limit or padding. Otherwise the result has
// exactly that size: "1 2" with wanted 4 gives 1, 2, 0, 0, and with wanted 1 just 1.
template <class T, class TParse>
bool ReadList(const char* text, int64_t wanted, std::vector<T>* out, TParse parse) {
    out->clear();
    if (text == nullptr) text = "";
    // Must come before the reserve, since the count may be taken from the document and could ask
    // for a huge allocation.
    if (wanted >= 0 && WantedTooLarge(text, wanted)) return false;
    if (wanted >= 0) out->reserve(size_t(wanted));
    // The step goes by whitespace, not by where the parser stopped, so a malformed token still
    // yields one value and later values keep their positions: "1,2 3" reads as 1 and 3.
    for (const char* p = SkipSpace(text); *p != 0; p = SkipSpace(SkipToken(p))) {
        if (wanted >= 0 && int64_t(out->size()) >= wanted) break;
        out->push_back(parse(p));
    }
    if (wanted >= 0) out->resize(size_t(wanted), T());
    return true;
}

float ParseFloat(const char* p) {
    char* end = nullptr;
    const float value = std::strtof(p, &end);
    return end == p ? 0.0f : value;
}

}  // namespace

bool ReadFloatList(const char* text, int64_t wanted, std::vector<float>* out) {
    return ReadList(text, wanted, out, ParseFloat);
}

bool ReadIntList(const char* text, int64_t wanted, std::vector<int32_t>* out) {
    return ReadList(text, wanted, out, ParseInt);
}

// The -1 switches off the size check, the one way ReadList can fail, so its result can be dropped.
std::vector<int32_t> ReadAllInts(const char* text) {
    std::vector<int32_t> out;
    (void)ReadList(text, -1, &out, ParseInt);
    return out;
}

// Unlike the number lists, a short text is not padded but fails, and out then keeps the names read
// so far. Names beyond wanted are ignored.
bool ReadNameList(const char* text, int64_t wanted, std::vector<str>* out) {
    out->clear();
    if (text == nullptr) text = "";
    if (WantedTooLarge(text, wanted)) return false;
    const char* p = SkipSpace(text);
    while (int64_t(out->size()) < wanted) {
        if (*p == 0) return false;
        const char* end = SkipToken(p);
        out->push_back(str(std::string_view(p, size_t(end - p))));
        p = SkipSpace(end);
    }
    return true;
}

TMat4 ReadMatrixText(const char* text, float scale) {
    std::vector<float> values;
    (void)ReadList(text, -1, &values, ParseFloat);
    TMat4 m;
    // Value i goes to row i / 4, column i % 4: value 7 lands in row 1, column 3, part of the
    // translation. Values past the sixteenth are ignored.
    for (size_t i = 0; i < 16 && i < values.size(); ++i) m[int(i / 4)][int(i % 4)] = values[i];
    for (int r = 0; r < 3; ++r) m[r][3] *= scale;
    return m;
}

int DaeParamComponents(const char* type) {
    static const std::map<std::string, int> kCounts = {
        {"bool2", 2},    {"bool3", 3},     {"bool4", 4},    {"float2", 2},    {"float3", 3},
        {"float4", 4},   {"float2x2", 4},  {"float2x3", 6}, {"float2x4", 8},  {"float3x2", 6},
        {"float3x3", 9}, {"float3x4", 12}, {"float4x2", 8}, {"float4x3", 12}, {"float4x4", 16},
        {"float7", 7},   {"int2", 2},      {"int3", 3},     {"int4", 4},      {"int2x2", 4},
        {"int3x3", 9},   {"int4x4", 16}};
    std::string lower(type != nullptr ? type : "");
    // The cast matters: passing tolower a negative char, as non-ASCII bytes can be, is undefined.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto it = kCounts.find(lower);
    return it == kCounts.end() ? 1 : it->second;
}

const char* DaeText(const TiXmlElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

const char* DaeAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element != nullptr ? element->Attribute(name) : nullptr;
    return value != nullptr ? value : "";
}

int DaeIntAttribute(const TiXmlElement* element, const char* name) {
    return int(std::strtol(DaeAttribute(element, name), nullptr, 10));
}

str DaeUrl(const TiXmlElement* element, const char* name) {
    const char* value = DaeAttribute(element, name);
    // Whatever the first character is, it is dropped: "#positions" gives "positions". The test
    // keeps an empty value from being stepped past its terminator.
    return str(*value != 0 ? value + 1 : value);
}

template <class T>
bool TDaeSources::ReadArray(const TiXmlElement* element, std::map<str, std::vector<T>>& arrays,
                            const std::vector<T>** current) {
    const str id(DaeAttribute(element, "id"));
    currentId_ = id;
    // Clearing the three pointers before setting one leaves at most one non-null, which ReadSource
    // relies on to tell the type of the array read last.
    currentInt_ = nullptr;
    currentFloat_ = nullptr;
    currentName_ = nullptr;
    auto found = arrays.find(id);
    bool ok = true;
    if (found == arrays.end()) {
        std::vector<T> values;
        const int64_t count = DaeIntAttribute(element, "count");
        if constexpr (std::is_same_v<T, float>) {
            // A missing or negative count becomes 0 and gives an empty array; passed on as
            // negative, it would make ReadList take the whole text.
            ok = ReadFloatList(DaeText(element), std::max<int64_t>(count, 0), &values);
        } else if constexpr (std::is_same_v<T, int32_t>) {
            ok = ReadIntList(DaeText(element), std::max<int64_t>(count, 0), &values);
        } else {
            ok = ReadNameList(DaeText(element), std::max<int64_t>(count, 0), &values);
        }
        found = arrays.emplace(id, std::move(values)).first;
    }
    *current = &found->second;
    return ok;
}

template <class T>
void TDaeSources::MakeAccessor(const TiXmlElement* element, const std::vector<T>* array,
                               std::map<str, TDaeAccessor<T>>& table, const str& id) {
    TDaeAccessor<T> accessor;
    accessor.count = std::max(0, DaeIntAttribute(element, "count"));
    accessor.offset = std::max(0, DaeIntAttribute(element, "offset"));
    accessor.stride = DaeIntAttribute(element, "stride");
    if (accessor.stride <= 0) accessor.stride = 1;
    // No more elements than the array holds: counts size the lists made from an accessor.
    const int64_t held =
        (int64_t(array->size()) - accessor.offset + accessor.stride - 1) / accessor.stride;
    // The division above rounds up, so a partly filled last element counts: 11 values with offset
    // 1 and stride 3 give 4 elements, starting at 1, 4, 7 and 10. Get returns a default for the
    // components the last one lacks. An offset past the end gives 0.
    accessor.count = int(std::min<int64_t>(accessor.count, std::max<int64_t>(held, 0)));
    if (accessor.count > 0 && !array->empty()) {
        accessor.array = array;
        int position = 0;
        for (const TiXmlElement* param = element->FirstChildElement("param"); param != nullptr;
             param = param->NextSiblingElement("param")) {
            const int n = DaeParamComponents(DaeAttribute(param, "type"));
            // An unnamed param is skipped but still takes up room: a named float, an unnamed float
            // and a named float give components 0 and 2.
            if (*DaeAttribute(param, "name") != 0) {
                for (int i = 0; i < n; ++i) accessor.components.push_back(position + i);
            }
            position += n;
        }
    }
    // Stored even when its array stayed null, so a lookup finds an accessor whose reads give
    // defaults, and ReadSource will not build it again.
    table[id] = accessor;
}

bool TDaeSources::ReadSource(const TiXmlElement* source) {
    bool ok = true;
    if (const TiXmlElement* e = source->FirstChildElement("float_array")) {
        // ReadArray stands left of the && so that it runs even after an earlier failure; the
        // arrays after it are then still available by id.
        ok = ReadArray(e, floats_, &currentFloat_) && ok;
    }
    if (const TiXmlElement* e = source->FirstChildElement("int_array")) {
        ok = ReadArray(e, ints_, &currentInt_) && ok;
    }
    if (const TiXmlElement* e = source->FirstChildElement("Name_array")) {
        ok = ReadArray(e, names_, &currentName_) && ok;
    }
    if (const TiXmlElement* e = source->FirstChildElement("IDREF_array")) {
        // Id references are kept as plain names and share the name map, so one accessor type
        // serves both.
        ok = ReadArray(e, names_, &currentName_) && ok;
    }

    const str id(DaeAttribute(source, "id"));
    // An id belongs to one value type at most, so finding it in any table ends the work. The
    // arrays above have been read by then.
    if (floatAccessors_.count(id) != 0 || intAccessors_.count(id) != 0 ||
        nameAccessors_.count(id) != 0) {
        return ok;
    }
    const TiXmlElement* technique = source->FirstChildElement("technique_common");
    const TiXmlElement* accessor =
        technique != nullptr ? technique->FirstChildElement("accessor") : nullptr;
    // A source without an accessor is no failure: its arrays can still be referenced from
    // elsewhere by id.
    if (accessor == nullptr) return ok;
    const str arrayId = DaeUrl(accessor, "source");
    if (auto f = floats_.find(arrayId); f != floats_.end()) {
        MakeAccessor(accessor, &f->second, floatAccessors_, id);
    } else if (auto i = ints_.find(arrayId); i != ints_.end()) {
        MakeAccessor(accessor, &i->second, intAccessors_, id);
    } else if (auto n = names_.find(arrayId); n != names_.end()) {
        MakeAccessor(accessor, &n->second, nameAccessors_, id);
    } else if (arrayId == id && currentFloat_ != nullptr) {
        // Reached when no array has the referenced id and the accessor names its own source
        // instead; the array read last then stands in, whichever type it has.
        MakeAccessor(accessor, currentFloat_, floatAccessors_, id);
    } else if (arrayId == id && currentInt_ != nullptr) {
        MakeAccessor(accessor, currentInt_, intAccessors_, id);
    } else if (arrayId == id && currentName_ != nullptr) {
        MakeAccessor(accessor, currentName_, nameAccessors_, id);
    } else {
        return false;
    }
    return ok;
}

const TDaeAccessor<float>* TDaeSources::FindFloat(const str& id) const {
    const auto it = floatAccessors_.find(id);
    return it != floatAccessors_.end() ? &it->second : nullptr;
}

const TDaeAccessor<int32_t>* TDaeSources::FindInt(const str& id) const {
    const auto it = intAccessors_.find(id);
    return it != intAccessors_.end() ? &it->second : nullptr;
}

const TDaeAccessor<str>* TDaeSources::FindName(const str& id) const {
    const auto it = nameAccessors_.find(id);
    return it != nameAccessors_.end() ? &it->second : nullptr;
}

std::vector<TMat4> TDaeSources::ReadMatrices(const TDaeAccessor<float>& accessor, float scale) {
    std::vector<TMat4> matrices(size_t(std::max(accessor.count, 0)));
    // Without named params there are no components, so each read below would give 0 and wipe out
    // the identity.
    if (accessor.stride == 16 && accessor.components.empty()) return matrices;
    for (size_t i = 0; i < matrices.size(); ++i) {
        TMat4& m = matrices[i];
        for (int r = 0; r < 4; ++r) {
            // With components 0 to 15 and stride 16, row 1, column 3 of element 2 is component 7,
            // read from array[offset + 39]. A missing component sets 0 here, not the identity's
            // value.
            for (int c = 0; c < 4; ++c) m[r][c] = accessor.Get(int(i), 4 * r + c);
        }
        // The bottom row is left out because its last value is not part of the translation.
        for (int r = 0; r < 3; ++r) m[r][3] *= scale;
    }
    return matrices;
}

}  // namespace VR50
