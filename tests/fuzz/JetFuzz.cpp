// The Access reader on damaged copies of real Access files. An input is the number of the
// file to start from, then any number of changes of four bytes each: a byte's position
// (three bytes, little-endian, taken modulo the file's size) and its new value; two bytes
// left over at the end give a number of pages the copy is cut to, as an unfinished copy is.
// Whatever the damage, reading every row of each table the product reads gives the rows or
// an error, never a crash, and the file is not changed by the reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/runtime/Error.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPageSize = 4096;  // of every file below

// The source tables as Access itself writes them: two file formats, long values and extra
// columns, and a company database with a release table.
constexpr const char* kOriginals[] = {"taric-sample.mdb", "taric-memo.mdb", "taric-v2003.mdb",
                                      "taric-extra-columns.mdb", "company-jet.mdb"};

struct Query {
    const char* text;
    std::vector<const char*> fields;
};
const std::vector<Query> kQueries = {
    {"SELECT * FROM taric", {"ta_codnomc", "ta_desnomc", "ta_um2"}},
    {"SELECT rel_maior, rel_minor, rel_pers FROM release", {"rel_maior", "rel_minor", "rel_pers"}},
};

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the replacement does with a source: the last row, the count, every value.
void ReadEverything(const fs::path& file, const Query& query) {
    ado::Connection cn;
    cn.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string() + ";");
    ado::Recordset rs;
    rs.Open(query.text, cn, ado::adOpenStatic, ado::adLockReadOnly);
    if (rs.Eof()) return;
    rs.MoveLast();
    (void)rs.RecordCount();
    rs.MoveFirst();
    while (!rs.Eof()) {
        for (const char* name : query.fields) (void)rs.Fields(name).Text().size();
        rs.MoveNext();
    }
}

class Originals {
  public:
    Originals() : dir_("jet-fuzz"), copy_(dir_.Path() / "copy.mdb") {
        const fs::path folder = fs::path(QUARVELO_TEST_DATA) / "mdb";
        for (const char* name : kOriginals) {
            bytes_.push_back(ReadBytes(folder / name));
            if (bytes_.back().empty()) {
                std::fprintf(stderr, "cannot read %s\n", (folder / name).c_str());
                std::abort();
            }
        }
    }

    void Run(const std::uint8_t* data, std::size_t size) {
        if (size == 0) return;
        std::string damaged = bytes_[data[0] % bytes_.size()];
        std::size_t i = 1;
        for (; i + 4 <= size; i += 4) {
            const std::size_t at =
                (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % damaged.size();
            damaged[at] = static_cast<char>(data[i + 3]);
        }
        if (i + 2 == size) {
            const std::size_t pages = data[i] | data[i + 1] << 8;
            damaged.resize(std::min(damaged.size(), pages * kPageSize));
        }
        {
            std::ofstream out(copy_, std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
        }
        for (const Query& query : kQueries) {
            try {
                ReadEverything(copy_, query);
            } catch (const runtime::Error&) {
            }
        }
        if (ReadBytes(copy_) != damaged) {
            std::fprintf(stderr, "the reading changed the file\n");
            std::abort();
        }
    }

  private:
    testing_support::TempDir dir_;
    fs::path copy_;
    std::vector<std::string> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Originals originals;
    originals.Run(data, size);
    return 0;
}
