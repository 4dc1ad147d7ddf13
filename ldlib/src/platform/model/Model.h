// The model asset base as far as 3D containers need it: a named asset that containers keep in
// their model list and find by name. Drawing, mesh entries and skeletons belong to the model
// classes built on it.
#pragma once

#include "core/assets/Asset.h"
#include "core/base/str.h"

namespace VR50 {

class TModel : public TAsset {
public:
    explicit TModel(const str& name);
    ~TModel() override;

    const char* GetClassName() const override;
    // Own and asset identifiers; otherwise the delegate's answer.
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    virtual TAssetHandle GetDelegate() const;

    static TClassId ClassId();
    const str& GetName() const { return name_; }

private:
    str name_;
};

}  // namespace VR50
