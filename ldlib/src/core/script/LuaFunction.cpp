/*
 * Gives TLuaFunction its out-of-line destructor; the base destructor clears the registry entry.
 */
#include "core/script/LuaFunction.h"

namespace VR50 {

TLuaFunction::~TLuaFunction() = default;

}  // namespace VR50
