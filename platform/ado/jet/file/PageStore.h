#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ado::jet {

inline constexpr std::size_t kPageSize = 4096;  // Jet 4
using Page = std::array<std::uint8_t, kPageSize>;

// The pages of the file being built. Page numbers are those of the file.
class PageStore {
  public:
    virtual ~PageStore() = default;
    virtual const Page& Read(std::uint32_t number) = 0;
    virtual void Write(std::uint32_t number, const Page& page) = 0;
    // A page that was free, now owned by `table` (its usage map and the global page map
    // updated by the store).
    virtual std::uint32_t Allocate(std::uint32_t tablePage) = 0;
    // A page of `table` that is no longer used (given back to the maps).
    virtual void Release(std::uint32_t tablePage, std::uint32_t number) = 0;
};

}  // namespace ado::jet
