// A scratch folder that a check or a tool reads as its tree: made fresh under the test's
// temporary folder for each test, with the log written there, and removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/Log.h"

namespace scratch_tree {

class ScratchTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "scratchtree_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        VR50::OpenLogFile(root_.c_str());
    }

    void TearDown() override {
        VR50::OpenLogFile(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    // The file under the tree with its folders, holding exactly the bytes.
    void Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = std::filesystem::path(root_) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string root_;
};

}  // namespace scratch_tree
