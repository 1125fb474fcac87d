#include "platform/registry/Registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/Codepage.h"
#include "platform/registry/KeyTable.h"

namespace winreg {
namespace {

bool IsPredefined(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS; }

bool IsStringType(std::uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The size of a value as the ANSI call gives it: Windows-1252 has one byte per UTF-16 unit.
std::uint32_t AnsiSize(const HiveValue& value) {
    const std::size_t size = IsStringType(value.type) ? value.data.size() / 2 : value.data.size();
    return static_cast<std::uint32_t>(size);
}

// Converts straight into the caller's buffer, so a read allocates nothing of the value's size.
void CopyAnsi(const HiveValue& value, std::uint8_t* out) {
    if (!IsStringType(value.type)) {
        std::copy(value.data.begin(), value.data.end(), out);
        return;
    }
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
        *out++ = static_cast<std::uint8_t>(ToCp1252(unit));
    }
}

}  // namespace

std::int32_t RegOpenKeyA(HKEY parent, const char* subKey, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = 0;
    KeyTable& kernel = Kernel();
    auto parentName = kernel.NameOf(parent);
    if (!parentName) return ERROR_INVALID_HANDLE;
    if (!subKey || !*subKey) {
        *result = parent;
        return ERROR_SUCCESS;
    }
    const std::u16string sub = UpcaseName(Cp1252ToUtf16(subKey));
    if (sub.front() == u'\\') return ERROR_BAD_PATHNAME;

    KeyName name = std::move(*parentName);
    std::size_t start = 0;
    while (start < sub.size()) {
        std::size_t end = sub.find(u'\\', start);
        if (end == std::u16string::npos) end = sub.size();
        // A doubled separator names no key; one trailing separator is allowed.
        if (end == start) return ERROR_FILE_NOT_FOUND;
        if (!name.path.empty()) name.path += u'\\';
        name.path.append(sub, start, end - start);
        start = end + 1;
    }
    if (!kernel.Resolve(name).key) return ERROR_FILE_NOT_FOUND;
    return kernel.Open(std::move(name), result);
}

std::int32_t RegQueryValueExA(HKEY key, const char* valueName, std::uint32_t* reserved,
                              std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    KeyTable& kernel = Kernel();
    const auto name = kernel.NameOf(key);
    if (!name) return ERROR_INVALID_HANDLE;
    const ResolvedKey resolved = kernel.Resolve(*name);
    if (!resolved.key) return IsPredefined(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;

    const std::u16string wanted = UpcaseName(Cp1252ToUtf16(valueName ? valueName : ""));
    const auto found = resolved.key->values.find(wanted);
    if (found == resolved.key->values.end()) return ERROR_FILE_NOT_FOUND;

    const std::uint32_t needed = AnsiSize(found->second);
    if (type) *type = found->second.type;
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    CopyAnsi(found->second, data);
    *size = needed;
    return ERROR_SUCCESS;
}

std::int32_t RegCloseKey(HKEY key) {
    if (IsPredefined(key)) return ERROR_SUCCESS;
    return Kernel().Close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace winreg
