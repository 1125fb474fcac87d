// Every row of one table of an Access file, read straight from its data pages with libmdb.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ado/RowSource.h"
#include "platform/ado/SqlText.h"
#include "platform/ado/jet/file/JetFile.h"
#include "platform/ado/jet/file/MdbHandle.h"

namespace ado::detail {

class JetTableScan final : public RowSource {
  public:
    // Each scan reads the file through a handle of its own: libmdb keeps the page being read
    // in the handle, so two scans (or a scan on the read-ahead thread) never share one.
    // Throws when the file cannot be read or is damaged, or the table or a column does not
    // exist.
    JetTableScan(const std::filesystem::path& file, std::string providerName,
                 const PlainSelect& select);

    const std::string& ProviderName() const override { return providerName_; }
    const std::vector<std::string>& Names() const override { return names_; }
    void Rewind() override;
    bool Next(std::vector<Value>& row) override;
    // The live rows counted on the table's data pages when the scan was opened.
    std::optional<std::int32_t> ExactCount() const override { return count_; }

  private:
    bool NextRow(std::vector<Value>& row);
    // Moves to the next row that is neither deleted nor a pointer to a moved row.
    bool FetchLiveRow();
    // Which of the current row's columns are null: libmdb reports a null and an empty text
    // alike, so the row's null mask is read again when a value is empty.
    void ReadNullMask();
    void Convert(MdbColumn* column, bool isNull, Value& value);
    std::string ReadMemo(MdbColumn* column);
    std::string ConvertWithLibrary(MdbColumn* column, std::size_t storedSize);

    std::string providerName_;
    JetFile file_;
    MdbHandle* handle_;
    MdbCatalogEntry entry_{};  // the table keeps a pointer to it
    mdb::Table table_;
    std::vector<MdbColumn*> columns_;    // the selected columns, in the order of names_
    std::vector<unsigned> columnIndex_;  // their positions in the table
    std::vector<std::string> names_;
    std::vector<MdbField> fields_;
    std::vector<unsigned char> isNull_;  // by table position, valid after ReadNullMask
    std::uint32_t liveRows_ = 0;
    std::optional<std::int32_t> count_;
    unsigned rowsRead_ = 0;  // since the last rewind
    bool unicode_ = true;
};

}  // namespace ado::detail
