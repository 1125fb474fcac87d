// Engine and driver messages may quote what a connection was opened with; before such a
// message goes into an error text, the secrets in it are taken out.
#pragma once

#include <string>
#include <vector>

namespace ado {

// The message without any occurrence of each (non-empty) secret and without the value of any
// "password=..." or "pwd=..." fragment (keys in any case, blanks around '=', a value quoted
// with ' or " or ended by a blank, ';' or the end of the text). What was taken out is marked
// "***".
std::string StripConnectionDetails(std::string message, const std::vector<std::string>& secrets);

}  // namespace ado
