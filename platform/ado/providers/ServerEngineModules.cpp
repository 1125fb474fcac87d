// The server engines as the program reaches them: modules in the folder the executable really
// lies in (every link resolved, as for Taric.mdb), loaded when a connection first names them.
// Linked into the program, this ServerEngineEntry stands in for the library's own
// (LinkedServerEngines.cpp), which is then left out with the engines it links.
#include <filesystem>
#include <system_error>

#include "platform/ado/providers/ServerEngines.h"

namespace ado::detail {

const EngineEntry& ServerEngineEntry(ServerEngine engine) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
    return LoadEngineModule(error ? std::filesystem::path() : program.parent_path(), engine);
}

}  // namespace ado::detail
