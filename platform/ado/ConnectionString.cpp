/*
 * Splits a connection text into key=value entries in one pass from left to right, then answers
 * lookups by key. For each entry Parse finds the key, reads the value in braced, quoted or plain
 * form, and moves past the semicolon that ends it. Values are kept twice, in a map by lower-case
 * key for lookups and in a list that preserves order and spelling, with an index tying the two
 * together. Text that cannot be read raises an error giving the position of the entry.
 */
#include "platform/ado/ConnectionString.h"

#include "platform/ado/ErrorNumbers.h"

namespace ado {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's text, so it is valid only as long as that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged. Parse and Get must
// fold keys the same way, or stored entries would not be found.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The message never quotes the text: a password may stand in it, and a password holding a
// semicolon is exactly what breaks the text into entries that cannot be read.
[[noreturn]] void Malformed(std::string_view text, std::size_t pos, std::string_view why) {
    // Counts from 1 by the semicolons before pos, empty entries included: in "a=1;;b" the faulty b
    // is reported as entry 3.
    std::size_t entry = 1;
    for (std::size_t i = 0; i < pos && i < text.size(); ++i)
        if (text[i] == ';') ++entry;
    errors::Raise(errors::kBadConnectionText, errors::kAdo,
                  "impossibile interpretare la stringa di connessione: " + std::string(why) +
                      " (voce " + std::to_string(entry) +
                      "). Verificare le impostazioni di connessione del profilo.");
}

}  // namespace

ConnectionString ConnectionString::Parse(std::string_view text) {
    ConnectionString result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Stops at whichever comes first, so an '=' belonging to a later entry is not taken for
        // this one. Only the first '=' splits: "a=b=c" gives key a and value b=c.
        const std::size_t equals = text.find_first_of("=;", pos);
        if (equals == std::string_view::npos || text[equals] == ';') {
            // An entry without '=' is allowed only when it is empty.
            const std::size_t end = equals == std::string_view::npos ? text.size() : equals;
            if (!Trim(text.substr(pos, end - pos)).empty())
                Malformed(text, pos, "una voce non contiene '='");
            // At the end of the text this goes one past its size, which still ends the loop.
            pos = end + 1;
            continue;
        }
        const std::string_view key = Trim(text.substr(pos, equals - pos));
        if (key.empty()) Malformed(text, pos, "una voce non ha il nome della chiave");

        // Blanks are skipped first so that an opening brace or quote is recognised after "key= ".
        std::size_t valueStart = equals + 1;
        while (valueStart < text.size() && IsBlank(text[valueStart])) ++valueStart;
        std::string value;
        std::size_t next;
        if (valueStart < text.size() && text[valueStart] == '{') {
            // Braces end at a "}" that is not doubled; "}}" inside stands for one "}".
            std::size_t at = valueStart + 1;
            bool closed = false;
            while (at < text.size()) {
                if (text[at] == '}') {
                    // "{a}}b}" reads as a}b: the doubled brace adds one and skips two, and the
                    // single one closes. Blanks inside the braces are kept.
                    if (at + 1 < text.size() && text[at + 1] == '}') {
                        value += '}';
                        at += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value += text[at++];
            }
            if (!closed) Malformed(text, pos, "un valore tra parentesi graffe non è chiuso");
            // Searching from after the closing brace keeps a semicolon inside the value from
            // ending the entry.
            next = text.find(';', at + 1);
            const std::size_t tailEnd = next == std::string_view::npos ? text.size() : next;
            if (!Trim(text.substr(at + 1, tailEnd - at - 1)).empty())
                Malformed(text, pos, "c'è altro testo dopo un valore tra parentesi graffe");
        } else if (valueStart < text.size() &&
                   (text[valueStart] == '"' || text[valueStart] == '\'')) {
            // The quote ends at one that is not doubled; a doubled one stands for itself.
            const char quote = text[valueStart];
            std::size_t close = valueStart + 1;
            bool closed = false;
            while (close < text.size()) {
                if (text[close] == quote) {
                    if (close + 1 < text.size() && text[close + 1] == quote) {
                        value += quote;
                        close += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                value += text[close++];
            }
            if (!closed) Malformed(text, pos, "un valore tra virgolette non è chiuso");
            next = text.find(';', close + 1);
            const std::size_t tailEnd = next == std::string_view::npos ? text.size() : next;
            if (!Trim(text.substr(close + 1, tailEnd - close - 1)).empty())
                Malformed(text, pos, "c'è altro testo dopo un valore tra virgolette");
        } else {
            // A quote or brace that does not open the value is ordinary text here, so it does not
            // protect a semicolon: "k=ab'c;d'" ends the value at ab'c.
            next = text.find(';', valueStart);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            value = Trim(text.substr(valueStart, end - valueStart));
        }
        // The position offered is the one a new entry is about to take. For "A=1;a=2" the second
        // key is already present, so position 0 comes back and the list keeps the spelling A with
        // value 2.
        const auto [found, added] = result.index_.try_emplace(Lower(key), result.ordered_.size());
        // Copied here first, because value is moved from below.
        result.entries_[found->first] = value;
        if (added)
            result.ordered_.push_back({std::string(key), std::move(value)});
        else
            result.ordered_[found->second].value = std::move(value);
        pos = next == std::string_view::npos ? text.size() : next + 1;
    }
    return result;
}

// An entry written as "key=" yields an empty string, not nullopt, so a caller can tell it from a
// missing key.
std::optional<std::string> ConnectionString::Get(std::string_view key) const {
    const auto found = entries_.find(Lower(key));
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

std::string ConnectionString::GetOrEmpty(std::string_view key) const {
    return Get(key).value_or(std::string());
}

}  // namespace ado
