#include "platform/ado/jet/catalogue/ColumnProperties.h"

#include <glib.h>

#include <cstring>
#include <stdexcept>

#include "platform/ado/jet/file/Bytes.h"
#include "platform/ado/jet/file/JetText.h"

namespace ado::jet {
namespace {

constexpr char kMagic[] = {'M', 'R', '2', '\0'};
constexpr std::uint16_t kNamesBlock = 0x80;
constexpr std::uint16_t kTableBlock = 0x00;
constexpr std::uint8_t kBooleanProperty = 0x01;
constexpr std::uint8_t kTextProperty = 0x0A;
constexpr std::uint8_t kMemoProperty = 0x0C;

class Reader {
  public:
    Reader(const std::vector<std::uint8_t>& bytes, std::size_t end) : bytes_(bytes), end_(end) {}
    const std::uint8_t* Take(std::size_t& at, std::size_t size) const {
        if (at > end_ || size > end_ - at) throw std::out_of_range("property outside its block");
        const std::uint8_t* data = bytes_.data() + at;
        at += size;
        return data;
    }
    std::string Text(std::size_t& at) const {
        const std::size_t size = Get16(Take(at, 2));
        std::string text;
        AppendJetText(Take(at, size), size, text);
        return text;
    }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t end_;
};

bool Named(const std::string& name, const char* wanted) {
    return g_ascii_strcasecmp(name.c_str(), wanted) == 0;
}

void Take(ValueProperties& into, const std::string& name, std::uint8_t type,
          const std::uint8_t* value, std::size_t size) {
    if (Named(name, "Required")) {
        if (type == kBooleanProperty && size >= 1) into.required = value[0] != 0;
        return;
    }
    std::optional<std::string>* text = Named(name, "DefaultValue")     ? &into.defaultValue
                                       : Named(name, "ValidationRule") ? &into.validationRule
                                       : Named(name, "ValidationText") ? &into.validationText
                                                                       : nullptr;
    if (!text) return;
    if (type != kTextProperty && type != kMemoProperty) {
        into.unreadable.push_back(name);
        return;
    }
    std::string decoded;
    AppendJetText(value, size, decoded);
    // An empty expression is no expression: Access keeps none for a cleared property.
    if (decoded.find_first_not_of(" \t\r\n") == std::string::npos) {
        text->reset();
        return;
    }
    *text = std::move(decoded);
}

}  // namespace

ObjectProperties ReadObjectProperties(const std::vector<std::uint8_t>& properties) {
    ObjectProperties read;
    if (properties.size() < sizeof kMagic ||
        std::memcmp(properties.data(), kMagic, sizeof kMagic) != 0)
        return read;
    std::vector<std::string> names;
    std::size_t block = sizeof kMagic;
    while (block < properties.size()) {
        std::size_t at = block;
        const Reader whole(properties, properties.size());
        const std::uint32_t length = Get32(whole.Take(at, 4));
        const std::uint16_t type = Get16(whole.Take(at, 2));
        if (length < 6 || length > properties.size() - block)
            throw std::out_of_range("block outside the properties");
        const Reader in(properties, block + length);
        if (type == kNamesBlock) {
            while (at < block + length) names.push_back(in.Text(at));
        } else {
            // The owner: a header of its own length, then the owner's name.
            std::size_t owner = at;
            const std::uint32_t header = Get32(in.Take(owner, 4));
            if (header < 4) throw std::out_of_range("owner header too short");
            std::string column;
            if (header > 6) {
                std::size_t name = at + 4;
                column = in.Text(name);
            }
            ValueProperties* into = nullptr;
            if (type == kTableBlock || column.empty()) {
                into = &read.table;
            } else {
                read.columns.emplace_back(column, ValueProperties{});
                into = &read.columns.back().second;
            }
            at += header;
            while (at < block + length) {
                std::size_t property = at;
                const std::uint16_t size = Get16(in.Take(property, 2));
                if (size < 8) throw std::out_of_range("property too short");
                in.Take(property, 1);  // a flag for the data definition language
                const std::uint8_t valueType = *in.Take(property, 1);
                const std::uint16_t nameNumber = Get16(in.Take(property, 2));
                const std::uint16_t valueSize = Get16(in.Take(property, 2));
                const std::uint8_t* value = in.Take(property, valueSize);
                if (nameNumber < names.size())
                    Take(*into, names[nameNumber], valueType, value, valueSize);
                at += size;
            }
        }
        block += length;
    }
    return read;
}

std::vector<std::string> RequiredColumns(const std::vector<std::uint8_t>& properties) {
    std::vector<std::string> required;
    for (const auto& [column, values] : ReadObjectProperties(properties).columns)
        if (values.required) required.push_back(column);
    return required;
}

}  // namespace ado::jet
