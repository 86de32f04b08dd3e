#pragma once
// Display names and room names as other people will see them: trimmed like the program trims
// what is typed, counted in characters (code points), and refused when they could show as
// nothing or disguise themselves (control characters, bidirectional overrides).
#include <cstddef>
#include <string>

namespace tamsell::server {

struct NameRule {
  std::size_t max_chars;
  const char* length_text;      // shown for a name too long, or with nothing visible
  const char* characters_text;  // shown for a name with a character that is never allowed
};

// The name trimmed of white space at both ends; throws Error 400 with one of the rule's texts.
std::string clean_name(const std::string& raw, const NameRule& rule);

}  // namespace tamsell::server
