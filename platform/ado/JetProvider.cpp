#include "platform/ado/JetProvider.h"

#include <system_error>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/JetFile.h"
#include "platform/ado/JetTableScan.h"
#include "platform/ado/ReadAhead.h"
#include "platform/ado/SqlText.h"
#include "platform/ado/StaticCursor.h"

namespace ado::detail {

JetProvider::JetProvider(std::string name, const std::filesystem::path& file,
                         const std::string& windowsPath)
    : name_(std::move(name)), file_(file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        errors::Raise(errors::kGeneric, name_,
                      "Impossibile trovare il file '" + windowsPath + "' (" + file.string() + ").");
    }
    // Read-only: the file is opened with O_RDONLY, so not one byte of it can change. The
    // connection only checks that the file and its table of objects can be read; each query
    // opens it again. An empty name matches no table, so the whole table of objects is read.
    const JetFile jet = OpenJetFile(file, name_, "'" + windowsPath + "' (" + file.string() + ")");
    FindTable(jet, std::string());
}

void JetProvider::RefuseChange(const std::string& text) const {
    errors::Raise(errors::kReadOnly, name_,
                  "Impossibile aggiornare. Il database o l'oggetto è di sola lettura: su "
                  "questa piattaforma i database Access si aprono in sola lettura e "
                  "un'istruzione che modifica i dati non può essere eseguita: " +
                      text);
}

std::unique_ptr<Cursor> JetProvider::OpenCursor(const std::string& source) {
    if (FirstKeyword(source) != "SELECT") RefuseChange(source);
    const auto select = ParsePlainSelect(source);
    if (!select) {
        errors::Raise(errors::kErrorsInCommand, name_,
                      "da un database Access si può leggere qui solo una query di tutte le "
                      "righe di una tabella (SELECT * FROM t, SELECT a, b FROM t): " +
                          source);
    }
    auto scan = std::make_unique<JetTableScan>(file_, name_, *select);
    return std::make_unique<StaticCursor>(std::make_unique<ReadAheadSource>(std::move(scan)));
}

void JetProvider::Execute(const std::string& text) {
    if (FirstKeyword(text) != "SELECT") RefuseChange(text);
    // A query changes nothing; running it still reports a missing table or column.
    OpenCursor(text);
}

void JetProvider::BeginTrans() {
    if (inTransaction_) {
        errors::Raise(errors::kGeneric, name_, "una transazione è già attiva");
    }
    inTransaction_ = true;
}

void JetProvider::EndTrans() {
    if (!inTransaction_)
        errors::Raise(errors::kNoTransaction, name_, "Nessuna transazione attiva.");
    inTransaction_ = false;
}

void JetProvider::CommitTrans() { EndTrans(); }
void JetProvider::RollbackTrans() { EndTrans(); }

}  // namespace ado::detail
