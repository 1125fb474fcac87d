// Run-time errors as the system sees them: a signed 32-bit number and a description.
//
// Every failure of the platform layer (registry, databases, toolkit) and of the language
// run-time (overflow, invalid conversion) is thrown as an Error. Exceptions of other libraries
// (std::bad_alloc, a Qt failure) are turned into a number and a text by CurrentError(), so the
// error report can show any of them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace runtime {

// Error numbers of the language run-time that the system can meet.
inline constexpr std::int32_t kErrOverflow = 6;
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrInternal = 51;
inline constexpr std::int32_t kErrInvalidUseOfNull = 94;
inline constexpr std::int32_t kErrObjectUnloaded = 364;

class Error : public std::runtime_error {
  public:
    Error(std::int32_t number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}

    std::int32_t Number() const noexcept { return number_; }
    const std::string& Description() const noexcept { return description_; }

  private:
    std::int32_t number_;
    std::string description_;
};

struct ErrorInfo {
    std::int32_t number = 0;
    std::string description;
};

// The number and description of the exception being handled; call it only inside a catch block.
ErrorInfo CurrentError();

[[noreturn]] void RaiseOverflow();

}  // namespace runtime
