// Loading a server engine's module: the names of the files and of their entry points, and the
// load itself.
#include <dlfcn.h>

#include <memory>

#include "platform/ado/ErrorNumbers.h"
#include "platform/ado/providers/ServerEngines.h"

namespace ado::detail {

namespace {

struct ModuleCloser {
    void operator()(void* handle) const noexcept { dlclose(handle); }
};

}  // namespace

EngineModule ModuleOf(ServerEngine engine) {
    if (engine == ServerEngine::kPostgres)
        return {"aggiorna-taric-postgresql.so", "aggiorna_taric_postgresql_engine"};
    return {"aggiorna-taric-odbc.so", "aggiorna_taric_odbc_engine"};
}

const EngineEntry& LoadEngineModule(const std::filesystem::path& folder, ServerEngine engine) {
    const EngineModule module = ModuleOf(engine);
    const std::filesystem::path file = folder / module.file;
    // Every symbol bound now, so that a module whose libraries are missing fails here and not
    // at its first call; kept loaded (RTLD_NODELETE) once this handle is closed, as its code is
    // behind every object it makes: providers, their cursors, the errors they raise.
    const std::unique_ptr<void, ModuleCloser> handle(
        dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    const void* entry = handle ? dlsym(handle.get(), module.entry) : nullptr;
    if (entry == nullptr) {
        // dlerror()'s text is the system's: the file is named instead.
        errors::Raise(errors::kProviderNotFound, "ADODB.Connection",
                      "Impossibile trovare il provider specificato. È possibile che non sia "
                      "installato correttamente: manca o non si può caricare il modulo " +
                          file.string() + ". Reinstallare il programma.");
    }
    return *static_cast<const EngineEntry*>(entry);
}

}  // namespace ado::detail
