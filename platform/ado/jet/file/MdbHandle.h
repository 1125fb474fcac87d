// mdbtools' handles, each owned by a smart pointer that gives it back to the library.
#pragma once

// mdbtools.h includes glib.h inside an extern "C" block, which C++ rejects unless glib has
// been included first.
#include <glib.h>
#include <mdbtools.h>

#include <memory>

namespace ado::mdb {

struct CloseHandle {
    void operator()(MdbHandle* handle) const noexcept { mdb_close(handle); }
};
struct FreeTable {
    void operator()(MdbTableDef* table) const noexcept { mdb_free_tabledef(table); }
};
struct FreeText {
    void operator()(char* text) const noexcept { g_free(text); }
};

using Handle = std::unique_ptr<MdbHandle, CloseHandle>;
using Table = std::unique_ptr<MdbTableDef, FreeTable>;
using Text = std::unique_ptr<char, FreeText>;

}  // namespace ado::mdb
