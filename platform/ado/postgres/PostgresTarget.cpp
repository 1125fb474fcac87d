#include "platform/ado/postgres/PostgresTarget.h"

#include <array>
#include <optional>
#include <string_view>

#include "platform/ado/ErrorNumbers.h"

namespace ado::detail {
namespace {

constexpr std::string_view kProvider = "PostgreSQL";

struct Key {
    std::string_view name;  // lower case, as ConnectionString keeps keys
    std::string_view meaning;
};

// Every accepted key and the setting it gives; the first of each setting is its own name.
constexpr std::array<Key, 12> kKeys{{
    {"provider", "provider"},
    {"data source", "data source"},
    {"host", "data source"},
    {"server", "data source"},
    {"port", "port"},
    {"initial catalog", "initial catalog"},
    {"database", "initial catalog"},
    {"user id", "user id"},
    {"uid", "user id"},
    {"user", "user id"},
    {"password", "password"},
    {"pwd", "password"},
}};

[[noreturn]] void Refuse(const std::string& why) {
    errors::Raise(errors::kBadConnectionText, kProvider,
                  why + "; controllare le impostazioni di connessione del profilo");
}

// The one value given for a setting through any of its keys; two different ones are an error.
std::optional<std::string> Setting(const ConnectionString& text, std::string_view meaning) {
    std::optional<std::string> value;
    for (const Key& key : kKeys) {
        if (key.meaning != meaning) continue;
        const auto found = text.Entries().find(std::string(key.name));
        if (found == text.Entries().end()) continue;
        if (value && *value != found->second) {
            Refuse("il testo di connessione dà due valori diversi per '" + std::string(meaning) +
                   "'");
        }
        value = found->second;
    }
    return value;
}

// The key the text gives a setting with, as written ("Server"), or the setting's own name.
std::string KeyAsWritten(const ConnectionString& text, std::string_view meaning) {
    for (const ConnectionString::Entry& entry : text.EntriesInOrder()) {
        std::string lower = entry.key;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const Key& key : kKeys)
            if (key.name == lower && key.meaning == meaning) return entry.key;
    }
    if (meaning == "data source") return "Data Source";
    if (meaning == "initial catalog") return "Initial Catalog";
    return "User ID";
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string CheckedPort(std::string_view port) {
    if (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) == 0 ||
        std::stoi(std::string(port)) > 65535) {
        Refuse("la porta del server non è un numero tra 1 e 65535");
    }
    return std::string(port);
}

// Splits "host:port", "[v6]:port" and "/socket/dir:port"; an address with several colons and
// no brackets is an IPv6 address without a port.
void SplitDataSource(const std::string& dataSource, std::string& host, std::string& port) {
    host = dataSource;
    port.clear();
    if (!dataSource.empty() && dataSource.front() == '[') {
        const std::size_t close = dataSource.find(']');
        if (close == std::string::npos) Refuse("l'indirizzo IPv6 del server non è chiuso da ']'");
        host = dataSource.substr(1, close - 1);
        const std::string_view rest = std::string_view(dataSource).substr(close + 1);
        if (rest.empty()) return;
        if (rest.front() != ':') Refuse("dopo l'indirizzo IPv6 del server può stare solo :porta");
        port = CheckedPort(rest.substr(1));
        return;
    }
    const std::size_t colon = dataSource.rfind(':');
    if (colon == std::string::npos) return;
    const bool path = dataSource.front() == '/';
    if (!path && dataSource.find(':') != colon) return;  // IPv6 without brackets
    const std::string_view after = std::string_view(dataSource).substr(colon + 1);
    if (path && !AllDigits(after)) return;  // a colon inside a directory's name
    if (!AllDigits(after)) {
        // Such as a Windows path to a database file, which names no server.
        Refuse(
            "Data Source non indica un server PostgreSQL (un nome, un indirizzo o la cartella "
            "del socket, seguiti o no da :porta)");
    }
    host = dataSource.substr(0, colon);
    port = CheckedPort(after);
}

}  // namespace

PostgresTarget ReadPostgresTarget(const ConnectionString& text, const std::string& userId,
                                  const std::string& password) {
    for (const auto& entry : text.Entries()) {
        const std::string& key = entry.first;
        bool known = false;
        for (const Key& accepted : kKeys) known = known || accepted.name == key;
        // The key is not quoted: after a password holding a semicolon, it is part of the password.
        if (!known) {
            Refuse(
                "il testo di connessione contiene una voce sconosciuta (sono ammesse Provider, "
                "Data Source, Host, Server, Port, Initial Catalog, Database, User ID, UID, "
                "User, Password e PWD)");
        }
    }

    PostgresTarget target;
    const std::string dataSource = Setting(text, "data source").value_or("");
    if (dataSource.empty()) Refuse("il testo di connessione non indica il server (Data Source)");
    const std::string hostKey = KeyAsWritten(text, "data source");
    // libpq reads a URI or "user:password@" in a host; the error it gives then quotes them.
    if (CarriesCredentials(dataSource)) Refuse(CredentialsInHostRefusal(hostKey));
    SplitDataSource(dataSource, target.host, target.port);
    if (target.host.empty()) Refuse("il testo di connessione non indica il server (Data Source)");
    if (const auto port = Setting(text, "port"); port && !port->empty()) {
        const std::string checked = CheckedPort(*port);
        if (!target.port.empty() && target.port != checked)
            Refuse("la porta del server è indicata due volte con valori diversi");
        target.port = checked;
    }
    target.database = Setting(text, "initial catalog").value_or("");
    target.user = Setting(text, "user id").value_or(userId);
    if (target.user.empty()) target.user = userId;
    target.password = Setting(text, "password").value_or(password);
    if (target.password.empty()) target.password = password;
    target.details.Add(target.host, "il server (" + hostKey + ")");
    target.details.Add(target.database,
                       "il database (" + KeyAsWritten(text, "initial catalog") + ")");
    target.details.Add(target.user, "l'utente (" + KeyAsWritten(text, "user id") + ")");
    return target;
}

}  // namespace ado::detail
