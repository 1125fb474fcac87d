#include "platform/ado/odbc/OdbcConnectionText.h"

#include <string_view>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/SqlReader.h"

namespace ado::detail {
namespace {

using sql::SameName;

std::string OdbcKey(const std::string& key) {
    if (SameName(key, "User ID") || SameName(key, "User") || SameName(key, "UID")) return "UID";
    if (SameName(key, "Password") || SameName(key, "PWD")) return "PWD";
    if (SameName(key, "Data Source")) return "DSN";
    return key;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool NeedsBraces(std::string_view value) {
    if (value.empty()) return false;
    if (IsBlank(value.front()) || IsBlank(value.back())) return true;
    return value.find_first_of(";{}") != std::string_view::npos;
}

std::string Braced(std::string_view value) {
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}') braced += '}';  // "}}" stands for one brace inside braces
    }
    return braced + "}";
}

// A driver's name is braced as ODBC writes it ("Driver={PostgreSQL Unicode}").
bool WrittenBraced(std::string_view key, std::string_view value) {
    return NeedsBraces(value) || SameName(key, "Driver");
}

void AppendEntry(std::string& text, std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    if (WrittenBraced(key, value))
        text += Braced(value);
    else
        text += value;
    text += ';';
}

// A driver that quotes the text it was given quotes the password as written there too.
void AddSecret(std::vector<std::string>& secrets, std::string_view password) {
    secrets.emplace_back(password);
    if (NeedsBraces(password)) secrets.push_back(Braced(password));
}

}  // namespace

OdbcConnectionText MakeOdbcConnectionText(const ConnectionString& settings,
                                          const std::string& userId, const std::string& password) {
    OdbcConnectionText result;
    bool namesDriver = false;
    bool userWritten = false;
    bool passwordWritten = false;
    for (const ConnectionString::Entry& entry : settings.EntriesInOrder()) {
        if (SameName(entry.key, "Provider")) continue;
        const std::string key = OdbcKey(entry.key);
        std::string_view value = entry.value;
        if (SameName(key, "UID")) {
            // The entries that share the meaning of UID (or of PWD) go to the driver once.
            if (userWritten) continue;
            userWritten = true;
            if (!userId.empty()) value = userId;
        } else if (SameName(key, "PWD")) {
            if (passwordWritten) continue;
            passwordWritten = true;
            if (!password.empty()) value = password;
            AddSecret(result.secrets, value);
        }
        if (value.find('\0') != std::string_view::npos || key.find('\0') != std::string::npos) {
            errors::Raise(errors::kBadConnectionText, "MSDASQL",
                          "il testo di connessione contiene un carattere NUL");
        }
        if (SameName(key, "DSN") || SameName(key, "FILEDSN") || SameName(key, "Driver"))
            namesDriver = namesDriver || !value.empty();
        AppendEntry(result.text, key, value);
    }
    if (!userWritten && !userId.empty()) AppendEntry(result.text, "UID", userId);
    if (!passwordWritten && !password.empty()) {
        AppendEntry(result.text, "PWD", password);
        AddSecret(result.secrets, password);
    }
    if (!namesDriver) {
        errors::Raise(errors::kGeneric, "MSDASQL",
                      "il testo di connessione non indica né un DSN né un Driver ODBC; "
                      "controllare le impostazioni di connessione del profilo");
    }
    return result;
}

}  // namespace ado::detail
