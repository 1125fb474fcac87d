// The indexes of an Access table rebuilt for many rows: the check of each row as it is
// inserted (its entries kept, spilled to a temporary file beyond a few MB), then the rebuild
// of every index from them at commit. Prints times and peak memory.
//   bench_jet_index <company .mdb with taric at page 24> [rows, default 1000000 | source .mdb]
// With a source file, the rows are those of its table taric (for example taric-1m.mdb).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "platform/ado/jet/file/FileSystem.h"
#include "platform/ado/jet/file/PageStore.h"
#include "platform/ado/jet/index/IndexPageMaps.h"
#include "platform/ado/jet/index/TableIndexes.h"
#include "platform/runtime/Error.h"

namespace {

using Clock = std::chrono::steady_clock;
using ado::jet::kPageSize;
using ado::jet::Page;

// The file's pages in memory; new index pages are added at the end.
class Pages : public ado::jet::PageStore, public ado::jet::IndexPageMaps {
  public:
    explicit Pages(const char* file) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        pages_.reserve(bytes.size() / kPageSize + 40000);  // no copies as index pages are added
        pages_.resize(bytes.size() / kPageSize);
        for (std::size_t i = 0; i < pages_.size(); ++i)
            std::copy_n(bytes.data() + i * kPageSize, kPageSize, pages_[i].begin());
    }
    const Page& Read(std::uint32_t number) override { return pages_.at(number); }
    void Write(std::uint32_t number, const Page& page) override { pages_.at(number) = page; }
    std::uint32_t Allocate(std::uint32_t) override {
        pages_.emplace_back();
        return static_cast<std::uint32_t>(pages_.size() - 1);
    }
    void Release(std::uint32_t, std::uint32_t) override {}
    std::uint32_t AllocateIndexPage(std::uint32_t table, std::uint32_t) override {
        ++added;
        return Allocate(table);
    }
    void ReleaseIndexPage(std::uint32_t, std::uint32_t, std::uint32_t) override {}

    std::vector<std::uint8_t> Definition(std::uint32_t number) const {
        return {pages_.at(number).begin(), pages_.at(number).end()};
    }
    std::size_t added = 0;

  private:
    std::vector<Page> pages_;
};

// Synthetic rows like a nomenclature's: unique codes, descriptions with accents, apostrophes
// and hyphens, one unit in four missing.
std::vector<ado::jet::IndexedRow> SyntheticRows(int count) {
    std::vector<ado::jet::IndexedRow> rows(count);
    for (int i = 0; i < count; ++i) {
        auto& row = rows[i];
        row.values.resize(3);
        row.values[0] = ado::Value(std::to_string(1'000'000'000 + (i * 7919) % count));
        row.values[1] = ado::Value("Voce n\xc2\xb0 " + std::to_string(i % 50000) +
                                   " - caff\xc3\xa8 tostato, l'altro");
        if (i % 4 != 0) row.values[2] = ado::Value("kg");
    }
    return rows;
}

std::vector<ado::jet::IndexedRow> SourceRows(const std::string& file) {
    ado::Connection connection;
    connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file + ";");
    ado::Recordset recordset;
    recordset.Open("SELECT ta_codnomc, ta_desnomc, ta_um2 FROM taric", connection);
    std::vector<ado::jet::IndexedRow> rows;
    for (; !recordset.Eof(); recordset.MoveNext()) {
        ado::jet::IndexedRow row;
        row.values = {recordset.Fields("ta_codnomc"), recordset.Fields("ta_desnomc"),
                      recordset.Fields("ta_um2")};
        rows.push_back(std::move(row));
    }
    return rows;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <company.mdb> [rows]\n", argv[0]);
        return 2;
    }
    Pages pages(argv[1]);
    constexpr std::uint32_t kTable = 24;
    auto definition = pages.Definition(kTable);
    try {
        const std::string source = argc > 2 ? argv[2] : "1000000";
        const bool fromFile = source.size() > 4 && source.substr(source.size() - 4) == ".mdb";
        auto rows = fromFile ? SourceRows(source) : SyntheticRows(std::stoi(source));
        // Where the rows would lie: 50 to a data page from page 100.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].page = 100 + static_cast<std::uint32_t>(i / 50);
            rows[i].row = static_cast<std::uint8_t>(i % 50);
        }
        const int count = static_cast<int>(rows.size());
        const long before = PeakKilobytes();
        ado::jet::TableIndexes indexes(definition);
        // As the writer does: each row checked and placed, the entries beyond memory's share
        // spilled to a temporary file, and every index built from them at commit.
        ado::jet::FileSystem files;
        indexes.SpillInto(files, std::filesystem::temp_directory_path());
        indexes.Clear();
        const auto checkStart = Clock::now();
        for (const auto& row : rows) {
            indexes.Check(row.values);
            indexes.Place(row.page, row.row);
        }
        const auto checkEnd = Clock::now();
        const long afterCheck = PeakKilobytes();
        indexes.RebuildChecked(pages, kTable, definition);
        const auto rebuildEnd = Clock::now();
        std::printf("rows %d, indexes %zu\n", count, indexes.Definitions().real.size());
        std::printf("check   %.3f s (%.2f us/row)\n", Seconds(checkEnd - checkStart),
                    Seconds(checkEnd - checkStart) * 1e6 / count);
        std::printf("rebuild %.3f s, %zu index pages added\n", Seconds(rebuildEnd - checkEnd),
                    pages.added);
        std::printf(
            "peak memory: %ld MB in all; the rows %ld MB, the checks +%ld MB, the "
            "rebuild +%ld MB\n",
            PeakKilobytes() / 1024, before / 1024, (afterCheck - before) / 1024,
            (PeakKilobytes() - afterCheck) / 1024);
    } catch (const runtime::Error& error) {
        std::fprintf(stderr, "%s\n", error.Description().c_str());
        return 1;
    }
    return 0;
}
