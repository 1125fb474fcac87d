#include "platform/runtime/Error.h"

#include <exception>
#include <new>

namespace runtime {

ErrorInfo CurrentError() {
    try {
        throw;
    } catch (const Error& e) {
        return {e.Number(), e.Description()};
    } catch (const std::bad_alloc&) {
        return {kErrOutOfMemory, "Memoria esaurita"};
    } catch (const std::exception& e) {
        return {kErrInternal, std::string("Errore interno: ") + e.what()};
    } catch (...) {
        return {kErrInternal, "Errore interno"};
    }
}

void RaiseOverflow() { throw Error(kErrOverflow, "Overflow"); }

}  // namespace runtime
