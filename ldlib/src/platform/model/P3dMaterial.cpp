/*
 * Copies a material field by field between its message and the renderer's record, converting the
 * four colours and taking the power as a plain number.
 */
#include "platform/model/P3dMaterial.h"

#include "core/model/P3dValues.h"

namespace VR50 {

void ReadMaterial(const VrProtoBuf::Material& message, TMaterial* material) {
    ReadColor(message.diffuse(), &material->diffuse);
    ReadColor(message.ambient(), &material->ambient);
    ReadColor(message.specular(), &material->specular);
    ReadColor(message.emissive(), &material->emissive);
    material->power = message.power();
}

void WriteMaterial(const TMaterial& material, VrProtoBuf::Material* message) {
    // Each mutable call marks its colour as present, so even a black one is stored explicitly.
    WriteColor(material.ambient, message->mutable_ambient());
    WriteColor(material.emissive, message->mutable_emissive());
    WriteColor(material.diffuse, message->mutable_diffuse());
    WriteColor(material.specular, message->mutable_specular());
    message->set_power(material.power);
}

}  // namespace VR50
