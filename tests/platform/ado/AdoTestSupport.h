// Small helpers of the database layer's tests: a temporary directory and file bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/runtime/Error.h"
#include "tests/support/TempDir.h"

namespace adotest {

inline const std::filesystem::path kMdb = std::filesystem::path(QUARVELO_TEST_DATA) / "mdb";

// The database layer's tests write their files in folders named ado-test-*.
class TempDir : public testing_support::TempDir {
  public:
    TempDir() : testing_support::TempDir("ado-test") {}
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
