#include "platform/ado/ConnectionSecrets.h"

#include <string_view>

namespace ado {
namespace {

constexpr std::string_view kHidden = "***";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i]) return false;
    return true;
}

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Where the value that starts at `at` ends: after its closing brace or quote, or at the
// first blank or semicolon.
std::size_t ValueEnd(std::string_view text, std::size_t at) {
    if (at < text.size() && (text[at] == '{' || text[at] == '"' || text[at] == '\'')) {
        const char close = text[at] == '{' ? '}' : text[at];
        std::size_t end = at + 1;
        while (end < text.size()) {
            if (text[end] == close) {
                // "}}" inside braces stands for one brace.
                if (close == '}' && end + 1 < text.size() && text[end + 1] == '}') {
                    end += 2;
                    continue;
                }
                return end + 1;
            }
            ++end;
        }
        return text.size();
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ';' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\r' && text[end] != '\n')
        ++end;
    return end;
}

void HidePasswordFragments(std::string& message) {
    for (std::size_t at = 0; at < message.size(); ++at) {
        std::size_t keyLength = 0;
        for (std::string_view key : {std::string_view("password"), std::string_view("pwd")}) {
            if (StartsWithNoCase(std::string_view(message).substr(at), key)) {
                keyLength = key.size();
                break;
            }
        }
        if (keyLength == 0 || (at > 0 && IsWordChar(message[at - 1]))) continue;
        std::size_t equals = at + keyLength;
        while (equals < message.size() && message[equals] == ' ') ++equals;
        if (equals >= message.size() || message[equals] != '=') continue;
        std::size_t value = equals + 1;
        while (value < message.size() && message[value] == ' ') ++value;
        const std::size_t end = ValueEnd(message, value);
        message.replace(value, end - value, kHidden);
        at = value + kHidden.size() - 1;
    }
}

}  // namespace

std::string StripConnectionDetails(std::string message, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t at = message.find(secret); at != std::string::npos;
             at = message.find(secret, at + kHidden.size()))
            message.replace(at, secret.size(), kHidden);
    }
    HidePasswordFragments(message);
    return message;
}

}  // namespace ado
