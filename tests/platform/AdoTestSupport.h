// Small helpers of the database layer's tests: a temporary directory and file bytes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/runtime/Error.h"

namespace adotest {

inline const std::filesystem::path kMdb = std::filesystem::path(QUARVELO_TEST_DATA) / "mdb";

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ado-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `body`, which must throw runtime::Error, and returns the error.
template <typename Body>
runtime::Error ErrorOf(Body&& body) {
    try {
        body();
    } catch (const runtime::Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was raised";
    return runtime::Error(0, "");
}

}  // namespace adotest
