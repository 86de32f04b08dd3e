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

// Names made only of characters that show nothing, or only a blank or a box: each must be
// refused, including the ones whose category alone (letters, symbols) would let them pass.
TEST(Names, ANameMadeOnlyOfInvisibleOrPlaceholderCharactersIsRefused) {
  const struct {
    const char* what;
    const char* name;
  } blanks[] = {
      {"empty", ""},
      {"spaces", "   "},
      {"ideographic spaces", "\u3000\u3000"},
      {"zero-width space", "\u200B"},
      {"zero-width joiners", "\u200B\u200C\u200D"},
      {"word joiner, BOM, soft hyphen", "\u2060\uFEFF\u00AD"},
      {"Hangul filler", "\u3164"},
      {"Hangul choseong and jungseong fillers", "\u115F\u1160"},
      {"half-width Hangul filler", "\uFFA0"},
      {"braille blank", "\u2800"},
      {"direction marks", "\u200E\u200F"},
      {"variation selector", "\uFE0F"},
      {"tag letter", "\U000E0041"},
      {"shorthand format control", "\U0001BCA0"},
      {"shorthand format controls", "\U0001BCA1\U0001BCA3"},
      {"combining acute accents", "\u0301\u0301\u0301"},
      {"combining enclosing circle", "\u20DD"},
      {"combining grapheme joiner", "\u034F"},
      {"spacing combining mark", "\u0903"},
      {"object replacement character", "\uFFFC"},
      {"private use", "\uE000\uF8FF"},
      {"supplementary private use", "\U000F0000"},
      {"unassigned", "\U0003FFFD"},
      {"noncharacter", "\uFDD0"},
      {"invisible operators", "\u2061\u2062\u2063\u2064"},
      {"Mongolian vowel separator", "\u180E"},
      {"musical format characters", "\U0001D173\U0001D17A"},
      {"musical null notehead", "\U0001D159"},
      {"null noteheads among musical format characters", "\U0001D159\U0001D175\U0001D159"},
      {"interlinear annotation characters", "\uFFF9\uFFFA\uFFFB"},
      {"language tag and cancel tag", "\U000E0001\U000E007F"},
      {"variation selector supplement", "\U000E0100"},
      {"Egyptian hieroglyph format controls", "\U00013430\U00013438"},
      {"Khitan small script filler", "\U00016FE4"},
      {"mixed", "\u3164\u0301\uFFFC\u200B\uE000"},
  };
  for (const auto& c : blanks) EXPECT_EQ(outcome(c.name), "length") << c.what;
}

TEST(Names, OneVisibleCharacterAmongInvisibleOnesIsEnough) {
  const struct {
    const char* what;
    const char* name;
  } visible[] = {
      {"letter between zero-width spaces", "\u200BЯ\u200B"},
      {"letter with a combining accent", "e\u0301"},
      {"CJK ideograph", "\u4E2D"},
      {"emoji with a variation selector", "\u2764\uFE0F"},
      {"digit", "7"},
      {"punctuation", "?"},
      {"replacement character", "\uFFFD"},
      {"Hangul syllable", "\uD55C"},
      {"musical symbol beside a null notehead", "\U0001D159\U0001D11E"},
  };
  for (const auto& c : visible) EXPECT_EQ(outcome(c.name), std::string("ok:") + c.name) << c.what;
}
