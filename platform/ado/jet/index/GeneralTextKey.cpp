#include "platform/ado/jet/index/GeneralTextKey.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/ado/jet/index/GeneralTextCodes.h"

namespace ado::jet {
namespace {

using detail::CharCodes;
using detail::CodeKind;

// A key is: the flag, the inline bytes of each character, 0x01, then the accent weights by
// position (0x02 for a position without one; trailing ones dropped), and then, when some
// character sorts as unprintable, 01 01 01 followed by a position and a weight for each
// (`0x8000 | (7 + 4 × position)`, 06, weight), or else, for a kana, 01 01 and the kana
// weights; the key ends with 0x00. A descending key inverts every byte after the flag and
// ends with an extra 0x00. Positions count the accent positions of the characters before.
constexpr char kEndOfSection = 0x01;
constexpr char kNoAccent = 0x02;
constexpr char kUnprintableWeight = 0x06;
constexpr char kEnd = 0x00;
constexpr unsigned char kSmallKana = 0xA0;
constexpr std::string_view kKanaWeights = "\xff\x02\x80\xff\x80";
constexpr std::uint8_t kInlineOfA = 0x4A;

CharCodes RunCodes(const detail::CodeRun& run, unsigned offset) {
    CharCodes codes = run.codes;
    if (offset == 0 || run.step == detail::RunStep::kSame) return codes;
    if (run.step == detail::RunStep::kWeightPlusOne) {
        codes.accents[0] = static_cast<std::uint8_t>(codes.accents[0] + offset);
    } else if (codes.inlineLength == 1) {
        codes.inlineBytes[0] = static_cast<std::uint8_t>(codes.inlineBytes[0] + offset);
    } else {  // two bytes, the low one counting 02..ff
        const unsigned value = codes.inlineBytes[0] * 254u + (codes.inlineBytes[1] - 2u) + offset;
        codes.inlineBytes[0] = static_cast<std::uint8_t>(value / 254);
        codes.inlineBytes[1] = static_cast<std::uint8_t>(value % 254 + 2);
    }
    return codes;
}

CharCodes CodesOf(char16_t unit) {
    if (unit < detail::kLatin1Codes.size()) return detail::kLatin1Codes[unit];
    const unsigned block = unit >> 8;
    const auto first = detail::kRunStarts.begin() + detail::kRunPages[block];
    const auto last = detail::kRunStarts.begin() + detail::kRunPages[block + 1];
    // Every block starts a run, so the run holding `unit` is the last one starting at or
    // before it.
    const auto at = std::upper_bound(first, last, unit) - 1;
    const auto index = static_cast<std::size_t>(at - detail::kRunStarts.begin());
    return RunCodes(detail::kRuns[index], unit - *at);
}

bool InFollowerScript(std::uint8_t follower, char16_t unit) {
    if (follower == detail::kFollowerThaiLao) return unit >= 0x0E00 && unit <= 0x0EFF;
    if (follower == detail::kFollowerJamo) return unit >= 0x1100 && unit <= 0x11FF;
    return false;
}

// Builds one key unit by unit. Only what the keys Access wrote settle is accepted: a
// combining mark at the very start or right after a letter without an accent, a repetition
// mark at the start or after `a`, one kana at most and never beside an unprintable
// character, no accent or unprintable position after a mark merged into a letter (where the
// positions after it stand is not known), and no Thai or Lao vowel or conjoining jamo
// followed by a character of its script.
class KeyBuilder {
  public:
    explicit KeyBuilder(std::string& key) : key_(key), start_(key.size()) {
        key_.push_back('\x7f');
    }

    bool Add(char16_t unit) {
        if (unit < detail::kLatin1Codes.size()) {
            const CharCodes& codes = detail::kLatin1Codes[unit];
            if (codes.flags == detail::kPlainLetter) {
                AddPlainLetter(codes);
                return true;
            }
            return AddCodes(unit, codes);
        }
        return AddCodes(unit, CodesOf(unit));
    }

    // Completes the key; false when the text cannot be encoded after all.
    bool Finish(bool descending) {
        FlushInline();
        key_.push_back(kEndOfSection);
        while (!accents_.empty() && static_cast<unsigned char>(accents_.back()) <= 0x02)
            accents_.pop_back();
        key_ += accents_;
        if (!unprintables_.empty()) {
            key_.append(3, kEndOfSection);
            key_ += unprintables_;
        } else if (kana_ != 0) {
            key_.append(2, kEndOfSection);
            if (kana_ & detail::kSmallKanaWeights) key_.push_back(static_cast<char>(kSmallKana));
            key_ += kKanaWeights;
        }
        key_.push_back(kEnd);
        if (descending) {
            key_[start_] = '\x80';
            for (std::size_t i = start_ + 1; i < key_.size(); ++i)
                key_[i] = static_cast<char>(~static_cast<unsigned char>(key_[i]));
            key_.push_back(kEnd);
        }
        return true;
    }

    void Abandon() {
        inlineSize_ = 0;
        key_.resize(start_);
    }

  private:
    enum class Previous : std::uint8_t { kOther, kLetter, kLetterA };

    // The inline bytes go through a buffer of their own: a call per byte to the key's
    // push_back would cost more than all the rest.
    void PutInline(const CharCodes& codes) {
        if (inlineSize_ + codes.inlineBytes.size() > inline_.size()) FlushInline();
        std::copy_n(codes.inlineBytes.begin(), codes.inlineBytes.size(),
                    inline_.begin() + inlineSize_);
        inlineSize_ += codes.inlineLength;
    }

    void FlushInline() {
        key_.append(inline_.data(), inlineSize_);
        inlineSize_ = 0;
    }

    // The common case, small enough to be inlined: a letter of one position without an
    // accent (no follower script below U+0100).
    void AddPlainLetter(const CharCodes& codes) {
        PutInline(codes);
        ++position_;
        started_ = true;
        follower_ = 0;
        previous_ = codes.inlineLength == 1 && codes.inlineBytes[0] == kInlineOfA
                        ? Previous::kLetterA
                        : Previous::kLetter;
    }

    bool AddCodes(char16_t unit, const CharCodes& codes) {
        if (follower_ != 0 && InFollowerScript(follower_, unit)) return false;
        follower_ = codes.flags & detail::kFollowerMask;
        const bool atStart = !started_;
        started_ = true;
        const Previous previous = previous_;
        previous_ = Previous::kOther;
        switch (codes.kind) {
            case CodeKind::kUnknown:
                return false;
            case CodeKind::kIgnorable:
                return true;
            case CodeKind::kUnprintable:
                return AddUnprintable(codes.accents[0]);
            case CodeKind::kMark:
                return AddMark(codes.accents[0], atStart, previous);
            case CodeKind::kRepeat:
                if (!atStart && previous != Previous::kLetterA) return false;
                return AddLetter(codes);
            case CodeKind::kLetter:
                return AddLetter(codes);
        }
        return false;
    }

    bool AddLetter(const CharCodes& codes) {
        const std::uint8_t kana = codes.flags & (detail::kKanaWeights | detail::kSmallKanaWeights);
        if (kana != 0) {
            if (kana_ != 0 || !unprintables_.empty()) return false;
            kana_ = kana;
        }
        PutInline(codes);
        for (std::uint8_t p = 0; p < codes.positions; ++p) {
            if (codes.accents[p] != 0) {
                if (merged_) return false;
                accents_.resize(position_, kNoAccent);
                accents_.push_back(static_cast<char>(codes.accents[p]));
            }
            ++position_;
        }
        if (codes.positions > 0 && codes.accents[codes.positions - 1] == 0 && kana == 0) {
            const bool isA = codes.inlineLength == 1 && codes.inlineBytes[0] == kInlineOfA &&
                             codes.positions == 1;
            previous_ = isA ? Previous::kLetterA : Previous::kLetter;
        }
        return true;
    }

    bool AddMark(std::uint8_t weight, bool atStart, Previous previous) {
        if (atStart) {  // a position of its own, with its weight alone
            accents_.push_back(static_cast<char>(weight));
            ++position_;
            return true;
        }
        if (previous == Previous::kOther) return false;
        accents_.resize(position_, kNoAccent);
        accents_.back() = static_cast<char>(kNoAccent + weight);
        merged_ = true;
        return true;
    }

    bool AddUnprintable(std::uint8_t weight) {
        if (merged_ || kana_ != 0) return false;
        const std::uint32_t mark = 0x8000u | (7u + 4u * position_);
        if (mark > 0xFFFFu) return false;
        unprintables_.push_back(static_cast<char>(mark >> 8));
        unprintables_.push_back(static_cast<char>(mark & 0xFF));
        unprintables_.push_back(kUnprintableWeight);
        unprintables_.push_back(static_cast<char>(weight));
        return true;
    }

    std::string& key_;
    const std::size_t start_;
    std::array<char, 256> inline_;
    std::size_t inlineSize_ = 0;
    std::string accents_;
    std::string unprintables_;
    std::uint32_t position_ = 0;
    std::uint8_t kana_ = 0;
    std::uint8_t follower_ = 0;
    bool started_ = false;
    bool merged_ = false;
    Previous previous_ = Previous::kOther;
};

// The next code point of `text` from `at`, or nullopt on a malformed sequence (a cut or
// overlong sequence, a surrogate, beyond U+10FFFF).
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int more = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < more; ++i) {
        if (at >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[at++]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

bool AddCodePoint(KeyBuilder& builder, char32_t cp) {
    if (cp < 0x10000) return builder.Add(static_cast<char16_t>(cp));
    const char32_t offset = cp - 0x10000;
    return builder.Add(static_cast<char16_t>(0xD800 + (offset >> 10))) &&
           builder.Add(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Encodes `text`; on failure `refusal` (when given) says why.
bool AppendUtf8Key(std::string& key, std::string_view text, bool descending,
                   TextKeyRefusal* refusal) {
    text = WithoutTrailingBlanks(text);
    KeyBuilder builder(key);
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = NextCodePoint(text, at);
        if (!cp || !AddCodePoint(builder, *cp)) {
            if (refusal != nullptr) *refusal = {!cp, cp.value_or(0)};
            builder.Abandon();
            return false;
        }
    }
    return builder.Finish(descending);
}

}  // namespace

bool AppendGeneralTextKey(std::string& key, const ado::Value& value, bool descending) {
    if (value.IsNull()) {
        key.push_back(descending ? '\xff' : '\x00');
        return true;
    }
    return AppendUtf8Key(key, value.Text(), descending, nullptr);
}

std::optional<std::string> GeneralTextKey(const ado::Value& value, bool descending) {
    std::string key;
    if (!AppendGeneralTextKey(key, value, descending)) return std::nullopt;
    return key;
}

std::optional<std::string> GeneralTextKey(std::u16string_view units, bool descending) {
    while (!units.empty() && units.back() == u' ') units.remove_suffix(1);
    std::string key;
    KeyBuilder builder(key);
    for (char16_t unit : units)
        if (!builder.Add(unit)) return std::nullopt;
    builder.Finish(descending);
    return key;
}

std::optional<TextKeyRefusal> WhyNoGeneralTextKey(std::string_view text) {
    std::string key;
    TextKeyRefusal refusal;
    if (AppendUtf8Key(key, text, false, &refusal)) return std::nullopt;
    return refusal;
}

}  // namespace ado::jet
