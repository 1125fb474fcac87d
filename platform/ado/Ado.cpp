#include "platform/ado/Ado.h"

#include "platform/ado/ConnectionString.h"
#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/JetProvider.h"
#include "platform/ado/OdbcProvider.h"
#include "platform/ado/PostgresProvider.h"
#include "platform/ado/PostgresTarget.h"
#include "platform/ado/Provider.h"
#include "platform/ado/SqliteProvider.h"
#include "platform/ado/WindowsPath.h"

namespace ado {
namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

[[noreturn]] void Closed(std::string_view object) {
    errors::Raise(errors::kObjectClosed, std::string(errors::kAdo) + "." + std::string(object),
                  "Operazione non consentita se l'oggetto è chiuso.");
}

[[noreturn]] void NoConnection() {
    errors::Raise(errors::kNoConnection, "ADODB.Command",
                  "Impossibile utilizzare la connessione per eseguire l'operazione. La "
                  "connessione è chiusa o non è valida in questo contesto.");
}

[[noreturn]] void AlreadyOpen(std::string_view object) {
    errors::Raise(errors::kObjectOpen, std::string(errors::kAdo) + "." + std::string(object),
                  "Operazione non consentita se l'oggetto è aperto.");
}

std::unique_ptr<detail::Provider> OpenProvider(const std::string& text, const std::string& userId,
                                               const std::string& password) {
    const ConnectionString settings = ConnectionString::Parse(text);
    const std::string provider = settings.GetOrEmpty("Provider");
    const std::string key = Lower(provider);
    std::string name;
    if (key == "microsoft.jet.oledb.4.0") {
        name = "Microsoft.Jet.OLEDB.4.0";
    } else if (key == "microsoft.ace.oledb.12.0") {
        name = "Microsoft.ACE.OLEDB.12.0";
    } else if (key == "sqlite") {
        name = "SQLite";
    } else if (key == "msdasql" || key == "msdasql.1") {
        // ODBC drivers check their own user names and passwords.
        return std::make_unique<detail::OdbcProvider>(settings, userId, password);
    } else if (key == "postgresql") {
        return std::make_unique<detail::PostgresProvider>(
            detail::ReadPostgresTarget(settings, userId, password));
    } else {
        errors::Raise(errors::kProviderNotFound, "ADODB.Connection",
                      "Impossibile trovare il provider specificato. È possibile che non sia "
                      "installato correttamente (Provider=" +
                          provider +
                          "). Sono disponibili Microsoft.Jet.OLEDB.4.0, Microsoft.ACE.OLEDB.12.0, "
                          "SQLite, PostgreSQL e MSDASQL: verificare il provider nelle impostazioni "
                          "del profilo.");
    }
    const bool jet = name != "SQLite";

    // A password must never be silently ignored. An Access file keeps its database password
    // in its header, where the Jet provider checks it; user accounts (Password, Pwd, the
    // Open argument) belong to workgroup files, which neither engine here has.
    for (const char* passwordKey : {"Jet OLEDB:Database Password", "Password", "Pwd"}) {
        if (jet && std::string_view(passwordKey) == "Jet OLEDB:Database Password") continue;
        if (!settings.GetOrEmpty(passwordKey).empty() || !password.empty()) {
            errors::Raise(
                errors::kAuthentication, name,
                jet ? "la connessione dà la password di un utente: i database Access con utenti "
                      "e gruppi di lavoro non sono gestiti, la connessione è rifiutata. Togliere "
                      "la password dell'utente dalle impostazioni del profilo."
                    : "i database SQLite non hanno password: una connessione con "
                      "password viene rifiutata. Togliere la password dalle impostazioni "
                      "del profilo.");
        }
    }

    const std::string dataSource = settings.GetOrEmpty("Data Source");
    if (dataSource.empty()) {
        errors::Raise(errors::kGeneric, name,
                      "la stringa di connessione non indica l'origine dati (Data Source): "
                      "verificare le impostazioni del profilo.");
    }
    const std::filesystem::path file = ResolveWindowsPath(dataSource);
    if (jet) {
        return std::make_unique<detail::JetProvider>(
            name, file, dataSource, settings.GetOrEmpty("Jet OLEDB:Database Password"));
    }
    return std::make_unique<detail::SqliteProvider>(file, dataSource);
}

}  // namespace

// ---- Connection

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::Open(const std::string& connectionString, const std::string& userId,
                      const std::string& password, long /*options*/) {
    if (provider_) AlreadyOpen("Connection");
    provider_ = OpenProvider(connectionString, userId, password);
}

void Connection::Close() {
    if (!provider_) Closed("Connection");
    provider_.reset();
}

bool Connection::IsOpen() const noexcept { return provider_ != nullptr; }

void Connection::BeginTrans() { Provider().BeginTrans(); }
void Connection::CommitTrans() { Provider().CommitTrans(); }
void Connection::RollbackTrans() { Provider().RollbackTrans(); }

detail::Provider& Connection::Provider() const {
    if (!provider_) Closed("Connection");
    return *provider_;
}

// ---- Recordset

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

void Recordset::Open(const std::string& source, Connection& activeConnection, int /*cursorType*/,
                     int /*lockType*/, long /*options*/) {
    // Every cursor here is static and read-only, which is what the system asks for.
    if (cursor_) AlreadyOpen("Recordset");
    cursor_ = activeConnection.Provider().OpenCursor(source);
}

void Recordset::Close() {
    if (!cursor_) Closed("Recordset");
    cursor_.reset();
}

bool Recordset::Eof() const {
    if (!cursor_) Closed("Recordset");
    return cursor_->Eof();
}

const Value& Recordset::Fields(std::string_view name) const {
    if (!cursor_) Closed("Recordset");
    return cursor_->Field(name);
}

void Recordset::MoveFirst() {
    if (!cursor_) Closed("Recordset");
    cursor_->MoveFirst();
}

void Recordset::MoveLast() {
    if (!cursor_) Closed("Recordset");
    cursor_->MoveLast();
}

void Recordset::MoveNext() {
    if (!cursor_) Closed("Recordset");
    cursor_->MoveNext();
}

std::int32_t Recordset::RecordCount() const {
    if (!cursor_) Closed("Recordset");
    return cursor_->RecordCount();
}

// ---- Command

void Command::SetCommandType(int commandType) {
    if (commandType != adCmdText) {
        errors::Raise(errors::kInvalidArgument, "ADODB.Command",
                      "Argomenti di tipo errato, non compresi nell'intervallo consentito o in "
                      "conflitto tra loro (sono ammessi solo comandi di testo).");
    }
    commandType_ = commandType;
}

void Command::SetActiveConnection(Connection& connection) { connection_ = &connection; }

void Command::SetCommandText(const std::string& text) { text_.assign(text); }
void Command::SetCommandText(std::string&& text) { text_ = std::move(text); }

void Command::Execute(long /*options*/) {
    if (!connection_ || !connection_->IsOpen()) NoConnection();
    connection_->Provider().Execute(text_);
}

void Command::Complete() {
    if (!connection_ || !connection_->IsOpen()) NoConnection();
    connection_->Provider().CompleteStatements();
}

}  // namespace ado
