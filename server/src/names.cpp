#include "names.h"

#include "error.h"
#include "url.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace tamsell::server {

namespace {
struct CodePoint {
  char32_t value;
  std::size_t offset;  // of its first byte
  std::size_t size;    // in bytes
};

// Only called on valid UTF-8.
std::vector<CodePoint> decode(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = size == 1 ? lead : lead & (0x7Fu >> size);
    for (std::size_t k = 1; k < size; ++k)
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    out.push_back({value, i, size});
    i += size;
  }
  return out;
}

bool in(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

// What the program's trim() removes from both ends (ECMAScript white space and line
// terminators), so that the service stores what the program would have sent.
bool is_trimmed_space(char32_t c) {
  return in(c, 0x09, 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || in(c, 0x2000, 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Never allowed inside a name: C0 and C1 controls (tabs and line breaks included), line and
// paragraph separators, and the bidirectional embeddings, overrides and isolates that make a
// name read as another one.
bool is_forbidden(char32_t c) {
  return c < 0x20 || in(c, 0x7F, 0x9F) || c == 0x2028 || c == 0x2029 || in(c, 0x202A, 0x202E) ||
         in(c, 0x2066, 0x2069);
}

// Characters that show nothing by themselves, or nothing a reader could tell apart from an
// empty name: Unicode's default-ignorable characters (zero-width characters, joiners,
// variation selectors, tags, the Hangul fillers, the shorthand format controls, the musical
// beams and slurs), spaces, and the placeholders that look like a blank or a box: the braille
// blank, the object replacement character and the musical null notehead. Most of the fillers
// are letters and the placeholders symbols by category, hence the list.
bool is_listed_invisible(char32_t c) {
  return is_trimmed_space(c) || c == 0xAD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 ||
         in(c, 0x17B4, 0x17B5) || in(c, 0x180B, 0x180F) || in(c, 0x200B, 0x200F) || in(c, 0x2060, 0x206F) ||
         c == 0x2800 || c == 0x3164 || in(c, 0xFE00, 0xFE0F) || c == 0xFFA0 || in(c, 0xFFF0, 0xFFFC) ||
         in(c, 0x1BCA0, 0x1BCA3) || c == 0x1D159 || in(c, 0x1D173, 0x1D17A) || in(c, 0xE0000, 0xE0FFF);
}

// Kinds of character that never make a name readable on their own: marks (they only
// decorate the character before them), format characters, private-use characters (no font
// of another person shows them), separators, and code points that are unassigned or
// surrogates.
bool is_invisible_kind(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// A name needs at least one character that is neither listed nor of those kinds.
bool is_invisible(char32_t c) { return is_listed_invisible(c) || is_invisible_kind(c); }
}  // namespace

std::string clean_name(const std::string& raw, const NameRule& rule) {
  if (!url::valid_utf8(raw)) throw Error(400, rule.characters_text);
  const std::vector<CodePoint> all = decode(raw);
  std::size_t first = 0, last = all.size();
  while (first < last && is_trimmed_space(all[first].value)) ++first;
  while (last > first && is_trimmed_space(all[last - 1].value)) --last;

  bool visible = false;
  for (std::size_t i = first; i < last; ++i) {
    if (is_forbidden(all[i].value)) throw Error(400, rule.characters_text);
    visible = visible || !is_invisible(all[i].value);
  }
  if (!visible || last - first > rule.max_chars) throw Error(400, rule.length_text);
  const std::size_t begin = all[first].offset;
  return raw.substr(begin, all[last - 1].offset + all[last - 1].size - begin);
}

}  // namespace tamsell::server
