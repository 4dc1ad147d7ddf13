#include "platform/model/Model.h"

namespace VR50 {

TModel::TModel(const str& name) : name_(name) {}

TModel::~TModel() = default;

const char* TModel::GetClassName() const {
    return "TModel";
}

bool TModel::IsKindOf(TClassId id) const {
    if (id == ClassId() || id == TAsset::ClassId()) return true;
    const TAssetHandle delegate = GetDelegate();
    return delegate ? delegate->IsKindOf(id) : false;
}

bool TModel::IsClass(TClassId id) const {
    return id == ClassId() || id == TAsset::ClassId();
}

TAsset::TClassId TModel::ClassId() {
    return reinterpret_cast<TClassId>(&TModel::ClassId);
}

TAssetHandle TModel::GetDelegate() const {
    return TAssetHandle();
}

}  // namespace VR50
