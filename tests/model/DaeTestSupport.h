#pragma once

// Shared pieces of the COLLADA tests.

#include <string>

namespace VR50::model_test {

// A document: the root "COLLADA" element around the given libraries.
inline std::string Dae(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">" + body + "</COLLADA>";
}

}  // namespace VR50::model_test
