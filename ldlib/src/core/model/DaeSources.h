// COLLADA "source" data: the number and name arrays of a document by id, the accessors that
// read them by element and component, and the texts of lists and matrices. Documents come from
// outside, so every read is checked: an element or component an array does not hold reads as
// zero (or the empty name), and no count makes a list larger than its text can fill.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/base/Matrix.h"
#include "core/base/str.h"

namespace VR50 {

// Reads one stride-wide element of an array: array[offset + k * stride + components[c]].
template <class T>
struct TDaeAccessor {
    const std::vector<T>* array = nullptr;  // null: unusable
    int count = 0;
    int offset = 0;
    int stride = 1;
    std::vector<int> components;  // positions inside one stride, one per named param

    int ComponentCount() const { return int(components.size()); }
    T Get(int k, int c) const {
        if (array == nullptr || array->empty() || c < 0 || c >= ComponentCount()) return T();
        const int64_t at = int64_t(offset) + int64_t(k) * stride + components[size_t(c)];
        if (k < 0 || at < 0 || at >= int64_t(array->size())) return T();
        return (*array)[size_t(at)];
    }
};

// Whitespace-separated lists (space, tab, line break). A value that is not a number reads as 0.
// With a wanted count the list is cut or padded with zeros to it; a wanted count larger than
// the text could hold (one value per character) by more than 1024 is refused (false).
[[nodiscard]] bool ReadFloatList(const char* text, int64_t wanted, std::vector<float>* out);
[[nodiscard]] bool ReadIntList(const char* text, int64_t wanted, std::vector<int32_t>* out);
// Every value of the text.
std::vector<int32_t> ReadAllInts(const char* text);
// Names are kept whole, however long. False when the text ends before `wanted` names.
[[nodiscard]] bool ReadNameList(const char* text, int64_t wanted, std::vector<str>* out);

// 16 floats row by row as written; the translation (elements 3, 7 and 11) times the scale.
// Missing values leave the identity's.
TMat4 ReadMatrixText(const char* text, float scale);

// Components of a "param" type ("float4x4" 16, "float3" 3, ...; unknown types 1).
int DaeParamComponents(const char* type);

// The text of an element, "" when it has none.
const char* DaeText(const TiXmlElement* element);
// An attribute, "" when missing.
const char* DaeAttribute(const TiXmlElement* element, const char* name);
// An integer attribute, 0 when missing (C-library conversion).
int DaeIntAttribute(const TiXmlElement* element, const char* name);
// A reference attribute ("#id") less its first character.
str DaeUrl(const TiXmlElement* element, const char* name);

class TDaeSources {
public:
    // Reads the arrays and the accessor of a "source" element; an id read before is reused.
    // False when an array or the accessor's array cannot be resolved.
    [[nodiscard]] bool ReadSource(const TiXmlElement* source);

    const TDaeAccessor<float>* FindFloat(const str& id) const;
    const TDaeAccessor<int32_t>* FindInt(const str& id) const;
    const TDaeAccessor<str>* FindName(const str& id) const;

    // count matrices from the accessor: component 4r + c of element i is row r, column c; the
    // translation times the scale. An accessor of stride 16 without components keeps identities.
    static std::vector<TMat4> ReadMatrices(const TDaeAccessor<float>& accessor, float scale);

private:
    template <class T>
    [[nodiscard]] bool ReadArray(const TiXmlElement* element, std::map<str, std::vector<T>>& arrays,
                                 const std::vector<T>** current);
    template <class T>
    void MakeAccessor(const TiXmlElement* accessor, const std::vector<T>* array,
                      std::map<str, TDaeAccessor<T>>& table, const str& id);

    std::map<str, std::vector<int32_t>> ints_;
    std::map<str, std::vector<float>> floats_;
    std::map<str, std::vector<str>> names_;
    std::map<str, TDaeAccessor<float>> floatAccessors_;
    std::map<str, TDaeAccessor<int32_t>> intAccessors_;
    std::map<str, TDaeAccessor<str>> nameAccessors_;
    str currentId_;
    const std::vector<int32_t>* currentInt_ = nullptr;
    const std::vector<float>* currentFloat_ = nullptr;
    const std::vector<str>* currentName_ = nullptr;
};

}  // namespace VR50
