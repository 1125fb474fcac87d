#include "platform/ado/jet/ColumnProperties.h"

#include <cstring>
#include <stdexcept>

#include "platform/ado/jet/JetText.h"
#include "platform/ado/jet/Bytes.h"

namespace ado::jet {
namespace {

constexpr char kMagic[] = {'M', 'R', '2', '\0'};
constexpr std::uint16_t kNamesBlock = 0x80;
constexpr std::uint8_t kBooleanProperty = 0x01;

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

}  // namespace

std::vector<std::string> RequiredColumns(const std::vector<std::uint8_t>& properties) {
    std::vector<std::string> required;
    if (properties.size() < sizeof kMagic ||
        std::memcmp(properties.data(), kMagic, sizeof kMagic) != 0)
        return required;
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
            std::size_t name = at + 4;
            const std::string column = in.Text(name);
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
                if (nameNumber < names.size() && names[nameNumber] == "Required" &&
                    valueType == kBooleanProperty && valueSize >= 1 && value[0] != 0 &&
                    !column.empty())
                    required.push_back(column);
                at += size;
            }
        }
        block += length;
    }
    return required;
}

}  // namespace ado::jet
