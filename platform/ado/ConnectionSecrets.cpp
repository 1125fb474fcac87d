#include "platform/ado/ConnectionSecrets.h"

#include <algorithm>
#include <array>

namespace ado {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `key` stands at `pos` in any case, not as the end of a longer word, followed by '='.
bool EntryAt(std::string_view text, std::size_t pos, std::string_view key) {
    if (pos + key.size() > text.size()) return false;
    if (pos > 0 && IsWordCharacter(text[pos - 1])) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (Lower(text[pos + i]) != key[i]) return false;
    std::size_t after = pos + key.size();
    while (after < text.size() && IsBlank(text[after])) ++after;
    return after < text.size() && text[after] == '=';
}

// The keys of libpq's and of the ODBC connection texts that name where and as whom a
// connection goes: a message that writes one of them out quotes a connection text.
constexpr std::array<std::string_view, 12> kEntryKeys{
    "password", "pwd",      "sslpassword", "uid",    "user id",     "user",
    "host",     "hostaddr", "server",      "dbname", "data source", "dsn",
};

bool QuotesAConnectionText(std::string_view message) {
    for (std::size_t pos = 0; pos < message.size(); ++pos)
        for (std::string_view key : kEntryKeys)
            if (EntryAt(message, pos, key)) return true;
    return false;
}

}  // namespace

void ConnectionDetails::Add(std::string value, std::string word) {
    if (value.empty()) return;
    details_.push_back({std::move(value), std::move(word)});
    // The longest first: a host inside a socket's path is not taken for a shorter value.
    std::stable_sort(details_.begin(), details_.end(), [](const Detail& a, const Detail& b) {
        return a.value.size() > b.value.size();
    });
}

ConnectionDetails ConnectionDetails::WhileConnecting() const {
    ConnectionDetails copy = *this;
    copy.connecting_ = true;
    return copy;
}

std::string ConnectionDetails::Neutral(std::string_view message) const {
    if (QuotesAConnectionText(message)) return std::string(kMessageLeftOut);
    const auto wordFor = [&](std::string_view quoted, bool anyPart) -> const std::string* {
        for (const Detail& detail : details_) {
            if (quoted == detail.value) return &detail.word;
            if (anyPart && quoted.find(detail.value) != std::string_view::npos) return &detail.word;
        }
        return nullptr;
    };
    static const std::string kLeftOut = "(omesso)";
    std::string result;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const char c = message[pos];
        if (c != '"' && c != '\'') {
            result += c;
            ++pos;
            continue;
        }
        const std::size_t close = message.find(c, pos + 1);
        if (close == std::string_view::npos) {
            result.append(message.substr(pos));
            break;
        }
        const std::string_view quoted = message.substr(pos + 1, close - pos - 1);
        // A single quote may be an apostrophe: only a part that is exactly a value counts, and
        // otherwise the closing quote may open the next part.
        const bool everyPart = connecting_ && c == '"';
        const std::string* word = wordFor(quoted, everyPart);
        if (!word && everyPart) word = &kLeftOut;
        if (word) {
            result += *word;
            pos = close + 1;
        } else if (c == '"') {
            result.append(message.substr(pos, close + 1 - pos));
            pos = close + 1;
        } else {
            result.append(message.substr(pos, close - pos));
            pos = close;
        }
    }
    return result;
}

bool CarriesCredentials(std::string_view host) {
    return host.find("://") != std::string_view::npos || host.find('@') != std::string_view::npos;
}

std::string CredentialsInHostRefusal(std::string_view key) {
    const std::string name(key);
    return name +
           " contiene un indirizzo URI o un utente e una password (utente:password@server), "
           "che qui non sono ammessi: indicare in " +
           name +
           " solo il nome o l'indirizzo del server, l'utente in User ID e la password in "
           "Password";
}

}  // namespace ado
