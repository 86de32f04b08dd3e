// Names as others see them: what is trimmed, refused and counted.
#include "names.h"

#include "error.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamsell::server;

namespace {
const NameRule rule{5, "length", "characters"};

// "ok:<stored name>", or the text of the refusal.
std::string outcome(const std::string& raw) {
  try {
    return "ok:" + clean_name(raw, rule);
  } catch (const Error& e) {
    EXPECT_EQ(e.status(), 400);
    return e.what();
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

TEST(Names, TrimmedLikeTheProgramTrimsWhatIsTyped) {
  EXPECT_EQ(outcome("  Саша\t"), "ok:Саша");
  EXPECT_EQ(outcome("\u00A0\u3000Саша\u2003\uFEFF\n"), "ok:Саша");  // no-break, ideographic, em space, BOM
  EXPECT_EQ(outcome("Анна Мария"), "length");                       // 10 characters
  EXPECT_EQ(outcome("А\u3000Б"), "ok:А\u3000Б");                    // spaces inside stay
  EXPECT_EQ(outcome("\u0085Саша"), "characters");                   // NEL is a control, never trimmed
}

TEST(Names, LengthCountsCharactersNotBytesOrUtf16Units) {
  EXPECT_EQ(outcome(repeat("ж", 5)), "ok:" + repeat("ж", 5));  // 10 bytes
  EXPECT_EQ(outcome(repeat("😀", 5)), "ok:" + repeat("😀", 5));  // 20 bytes, 10 UTF-16 units
  EXPECT_EQ(outcome(repeat("😀", 6)), "length");
  EXPECT_EQ(outcome("e\u0301e\u0301e"), "ok:e\u0301e\u0301e");  // combining marks count
  EXPECT_EQ(outcome("e\u0301e\u0301e\u0301"), "length");
}

TEST(Names, ControlsAndBidirectionalOverridesAreRefused) {
  for (const char* bad : {"a\001b", "a\x7f", "a\u0085b", "a\u009Fb", "a\tb", "a\nb", "a\u2028b", "a\u2029b",
                          "\u202Eabc", "a\u202Ab", "a\u202Db", "\u2066ab\u2069", "a\u2067b", "a\u2068b"})
    EXPECT_EQ(outcome(bad), "characters") << bad;
  EXPECT_EQ(outcome(std::string("a\0b", 3)), "characters");
  EXPECT_EQ(outcome("a\xC3\x28"), "characters");  // not UTF-8
  // Right-to-left text itself is welcome.
  EXPECT_EQ(outcome("שלום"), "ok:שלום");
  EXPECT_EQ(outcome("سلام"), "ok:سلام");
}

TEST(Names, ANameNeedsAVisibleCharacter) {
  for (const char* blank :
       {"", "   ", "\u3000\u3000", "\u200B", "\u200B\u200C\u200D", "\u2060\uFEFF\u00AD", "\u3164",
        "\u115F\u1160", "\uFFA0", "\u2800", "\u200E\u200F", "\uFE0F", "\U000E0041"})
    EXPECT_EQ(outcome(blank), "length") << blank;
  EXPECT_EQ(outcome("\u200BЯ\u200B"), "ok:\u200BЯ\u200B");
}
