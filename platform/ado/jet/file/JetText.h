// Text as Access 2000 and later store it: UTF-16LE, or "compressed" (a 0xFF 0xFE mark, then
// runs of one-byte characters U+0001..U+00FF and runs of UTF-16 units, a zero byte switching
// between the two).
#pragma once

#include <cstddef>
#include <string>

namespace ado {

// Appends the UTF-8 form of the stored bytes to `out`. Surrogate pairs become one character;
// a surrogate without its partner becomes U+FFFD.
void AppendJetText(const unsigned char* data, std::size_t size, std::string& out);

}  // namespace ado
