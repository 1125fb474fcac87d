// The header page of an Access file: its format, whether its pages are encrypted, and its
// database password, all kept in a part of the page that Jet 4 masks with RC4.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace ado::jet {

enum class FileFormat { Jet3, Jet4, Ace };

struct Header {
    FileFormat format = FileFormat::Jet4;
    bool encrypted = false;
    std::string password;  // UTF-8; empty when the file has none (Jet 4 only)
};

// Throws the generic error when the header cannot be read.
Header ReadHeader(const std::filesystem::path& file, const std::string& provider);

// Throws the authentication error (Italian, never quoting either password) unless `given` is
// the file's password. A file of another format than Jet 4 accepts only no password.
void CheckPassword(const Header& header, const std::string& given, const std::string& provider);

}  // namespace ado::jet
