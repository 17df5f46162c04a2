#include "cli/quote.h"

#include <cstddef>

namespace boxblur {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Characters that change how the rest of a line shows: the bidirectional controls, which
// reorder it (a name "x<U+202E>gnp.exe" shows as "xexe.png"), and the line and paragraph
// separators, which some terminals take for the end of the line.
bool IsLayoutControl(char32_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// The length of the UTF-8 sequence that starts at text[at] when it is a well-formed one for a
// character that prints; 0 for a stray byte, an overlong or surrogate form, a C1 control
// (U+0080 to U+009F, which some terminals obey as they obey ESC) or a layout control.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                             : lead >= 0xe0 && lead <= 0xef ? 3
                             : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  const unsigned char second = byte(1);
  if ((lead == 0xc2 && second <= 0x9f) || (lead == 0xe0 && second < 0xa0) ||
      (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
      (lead == 0xf4 && second > 0x8f)) {
    return 0;
  }
  if (length == 4) return length;
  char32_t c = length == 2 ? lead & 0x1fu : lead & 0x0fu;
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3fu);
  return IsLayoutControl(c) ? 0 : length;
}

// Whether the byte at text[at] needs an escape, and how many bytes may go out as they are.
std::size_t PlainRun(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c == '\'' || c == '\\' || IsControl(c)) return 0;
  return c < 0x80 ? 1 : PrintableSequence(text, at);
}

}  // namespace

std::string Quoted(std::string_view text) {
  bool plain = true;
  for (std::size_t at = 0, run = 0; plain && at < text.size(); at += run) {
    run = PlainRun(text, at);
    plain = run > 0;
  }
  if (plain) return "'" + std::string(text) + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "$'";
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t run = PlainRun(text, at); run > 0) {
      quoted += text.substr(at, run);
      at += run;
      continue;
    }
    const char c = text[at++];
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\'':
        quoted += "\\'";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        quoted += "\\x";
        quoted += kHex[byte >> 4];
        quoted += kHex[byte & 0xf];
    }
  }
  return quoted + "'";
}

}  // namespace boxblur
