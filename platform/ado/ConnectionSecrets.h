// Keeps connection details out of the texts a user or a log sees: an engine's message may
// quote the connection text, and with it a password.
#pragma once

#include <string>
#include <vector>

namespace ado {

// The message without any occurrence of each non-empty secret, and without the value of any
// "password=..." or "pwd=..." fragment (key without regard to case, value up to the next
// blank, semicolon or end; a braced or quoted value up to its close).
std::string StripConnectionDetails(std::string message, const std::vector<std::string>& secrets);

}  // namespace ado
