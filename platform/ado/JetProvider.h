// Access files through mdbtools. Nothing on this platform can write an Access file, so the
// connection is read-only: the file is opened for reading only and every statement that would
// change data is refused.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ado/Provider.h"

namespace ado::detail {

class JetProvider final : public Provider {
  public:
    // `windowsPath` is the Data Source as given, for the messages.
    JetProvider(std::string name, const std::filesystem::path& file,
                const std::string& windowsPath);

    const std::string& Name() const override { return name_; }
    std::unique_ptr<Cursor> OpenCursor(const std::string& source) override;
    void Execute(const std::string& text) override;
    // Nothing can change, so there is nothing to undo: the calls only keep count.
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;

  private:
    [[noreturn]] void RefuseChange(const std::string& text) const;
    void EndTrans();

    std::string name_;
    std::filesystem::path file_;
    bool inTransaction_ = false;
};

}  // namespace ado::detail
