#include "platform/ado/ConnectionSecrets.h"

#include <string_view>

namespace ado {
namespace {

constexpr std::string_view kMark = "***";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `key` stands at `pos` in any case, not as the end of a longer word.
bool KeyAt(const std::string& text, std::size_t pos, std::string_view key) {
    if (pos + key.size() > text.size()) return false;
    if (pos > 0 && IsWordCharacter(text[pos - 1])) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (Lower(text[pos + i]) != key[i]) return false;
    return true;
}

void RemoveSecret(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    std::size_t pos = 0;
    while ((pos = text.find(secret, pos)) != std::string::npos) {
        text.replace(pos, secret.size(), kMark);
        pos += kMark.size();
    }
}

// Replaces the value after "password=" / "pwd=" with the mark.
void RemovePasswordFragments(std::string& text) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        std::size_t keyLength = 0;
        if (KeyAt(text, pos, "password"))
            keyLength = 8;
        else if (KeyAt(text, pos, "pwd"))
            keyLength = 3;
        else
            continue;
        std::size_t equals = pos + keyLength;
        while (equals < text.size() && IsBlank(text[equals])) ++equals;
        if (equals >= text.size() || text[equals] != '=') continue;
        std::size_t start = equals + 1;
        while (start < text.size() && IsBlank(text[start])) ++start;
        std::size_t end = start;
        if (start < text.size() && (text[start] == '\'' || text[start] == '"')) {
            const std::size_t close = text.find(text[start], start + 1);
            end = close == std::string::npos ? text.size() : close + 1;
        } else {
            while (end < text.size() && !IsBlank(text[end]) && text[end] != ';') ++end;
        }
        text.replace(start, end - start, kMark);
        pos = start + kMark.size() - 1;
    }
}

}  // namespace

std::string StripConnectionDetails(std::string message, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) RemoveSecret(message, secret);
    RemovePasswordFragments(message);
    return message;
}

}  // namespace ado
