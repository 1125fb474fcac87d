// The codes of each UTF-16 unit under the General sort order (Jet 4 text index keys).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ado::jet::detail {

enum class CodeKind : std::uint8_t {
    kUnknown,      // its key is not known: refused
    kIgnorable,    // leaves no trace in the key
    kLetter,       // inline bytes, and an accent weight for each position it takes
    kUnprintable,  // no inline bytes: a weight (accents[0]) in the key's unprintable section
    kMark,         // a combining mark: adds its weight (accents[0]) to the accent before it
};

// Flags of CharCodes.
inline constexpr std::uint8_t kKanaWeights = 0x01;       // a kana: the kana weights follow
inline constexpr std::uint8_t kSmallKanaWeights = 0x02;  // a small kana: the same, its bits 10
// Alone: a letter of one position without an accent (no other flag).
inline constexpr std::uint8_t kPlainLetter = 0x10;

struct CharCodes {
    CodeKind kind = CodeKind::kUnknown;
    std::uint8_t flags = 0;
    std::uint8_t inlineLength = 0;  // 0..4
    std::uint8_t positions = 0;     // the accent positions it takes, 0..2
    std::array<std::uint8_t, 4> inlineBytes{};
    std::array<std::uint8_t, 2> accents{};  // per position, 0 for none
};

// How the units of a run follow its first: the same codes, the inline bytes one more (a
// 2-byte code counts its low byte 02..ff), or the unprintable weight one more.
enum class RunStep : std::uint8_t { kSame, kInlinePlusOne, kWeightPlusOne };

struct CodeRun {
    RunStep step;
    CharCodes codes;  // of the run's first unit
};

// U+0000..U+00FF, by unit.
extern const std::array<CharCodes, 256> kLatin1Codes;

// The runs of U+0100..U+FFFF (the number the generator prints): kRunStarts holds each run's
// first unit (ascending), kRuns its codes; every block of 256 units starts a run, and the
// runs of block b are kRunPages[b] .. kRunPages[b + 1] - 1.
inline constexpr std::size_t kRunCount = 3522;
extern const std::array<std::uint16_t, kRunCount> kRunStarts;
extern const std::array<CodeRun, kRunCount> kRuns;
extern const std::array<std::uint16_t, 257> kRunPages;

}  // namespace ado::jet::detail
