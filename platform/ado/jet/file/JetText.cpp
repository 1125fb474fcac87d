#include "platform/ado/jet/file/JetText.h"

#include "platform/runtime/Utf8.h"

namespace ado {
namespace {

// Joins UTF-16 units into characters across calls.
class Utf16Decoder {
  public:
    explicit Utf16Decoder(std::string& out) : out_(out) {}
    ~Utf16Decoder() { Flush(); }

    void Unit(char16_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            Flush();
            high_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (high_) {
                runtime::AppendUtf8(out_,
                                    0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
            } else {
                runtime::AppendUtf8(out_, 0xFFFD);
            }
            return;
        }
        Flush();
        runtime::AppendUtf8(out_, unit);
    }
    void Flush() {
        if (high_) runtime::AppendUtf8(out_, 0xFFFD);
        high_ = 0;
    }

  private:
    std::string& out_;
    char16_t high_ = 0;
};

}  // namespace

void AppendJetText(const unsigned char* data, std::size_t size, std::string& out) {
    Utf16Decoder decoder(out);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        out.reserve(out.size() + size);
        bool compressed = true;
        for (std::size_t i = 2; i < size;) {
            if (data[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed && data[i] < 0x80) {
                // A run of ASCII characters is its own UTF-8 form: copied whole.
                std::size_t end = i + 1;
                while (end < size && data[end] != 0 && data[end] < 0x80) ++end;
                decoder.Flush();
                out.append(reinterpret_cast<const char*>(data + i), end - i);
                i = end;
            } else if (compressed) {
                decoder.Unit(data[i]);
                ++i;
            } else if (i + 1 < size) {
                decoder.Unit(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
                i += 2;
            } else {
                break;  // half a unit at the end: nothing to decode
            }
        }
        return;
    }
    out.reserve(out.size() + size / 2);
    for (std::size_t i = 0; i + 1 < size;) {
        if (data[i + 1] == 0 && data[i] < 0x80) {
            // A run of ASCII units: each is one byte of UTF-8, written straight in.
            std::size_t end = i + 2;
            while (end + 1 < size && data[end + 1] == 0 && data[end] < 0x80) end += 2;
            decoder.Flush();
            const std::size_t at = out.size();
            out.resize(at + (end - i) / 2);
            char* to = out.data() + at;
            for (std::size_t k = i; k < end; k += 2) *to++ = static_cast<char>(data[k]);
            i = end;
            continue;
        }
        decoder.Unit(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        i += 2;
    }
}

}  // namespace ado
