// Numbers shown back to users: the shortest text that reads back as the
// same double, wherever a parameter is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "toolkit/core/number_text.h"
#include "toolkit/shapes/shape_registry.h"

namespace {

using zembra::toolkit::NumberText;
using zembra::toolkit::ReadReal;
using zembra::toolkit::ShortestText;

TEST(ShortestText, WritesTheFewestDigitsThatReadBack) {
  // 9007199254740993.0 is 2^53 + 1, which no double can hold, so the literal is already
  // 9007199254740992 before ShortestText sees it. 1.0 / 3.0 needs 16 digits to read back, while
  // 0.1 + 0.2 needs 17 to stay apart from 0.3.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {-2, "-2"},
      {-0.0, "-0"},
      {0, "0"},
      {1e-5, "1e-05"},
      {12, "12"},
      {1e22, "1e+22"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0x1.8p-3, "0.1875"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortestText(c.value), c.text) << c.text;
}

// Over doubles of every magnitude: the text reads back as the same bits,
// and one digit fewer, correctly rounded, does not.
TEST(ShortestText, ReadsBackAsTheSameDoubleAndNoShorterTextDoes) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 random(20);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, rather than a uniform real, spread the exponents evenly; a uniform draw would
    // almost never give a tiny value.
    std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // An exponent field of all ones means infinity or NaN, about one draw in 2048.
    if (!std::isfinite(value)) continue;
    const std::string text = ShortestText(value);
    double read = 0;
    ASSERT_EQ(ReadReal(text, read), NumberText::kNumber) << text;
    // Comparing bytes also catches a lost sign on zero, which == would accept.
    ASSERT_EQ(std::memcmp(&read, &value, sizeof read), 0) << text;
    int digits = 0;  // significant: from the first digit that is not 0
    // Without an 'e', find gives npos and substr keeps the whole text. The sign, the point and
    // leading zeros add nothing: "0.1875" counts 4.
    for (const char c : text.substr(0, text.find('e'))) {
      digits += (c >= '1' && c <= '9') || (c == '0' && digits > 0);
    }
    // One digit cannot be shortened, and %g treats precision 0 as 1, so the trial would print the
    // same digit again and fail wrongly.
    if (digits <= 1) continue;
    char shorter[400];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits - 1, value);
    double shorter_read = 0;
    ReadReal(shorter, shorter_read);
    EXPECT_NE(shorter_read, value) << text << " has a shorter form " << shorter;
  }
}

TEST(ShortestText, NamesParametersInSummariesAndFileNames) {
  using namespace zembra::toolkit;
  const ShapeInfo& cr = LookUpShape("cr");
  // Looked up by its F name, the shape still gives the stem "meta4" below.
  const ShapeInfo& meta4 = LookUpShape("FMeta4");
  EXPECT_EQ(DescribeParameters(cr, ParseParameters(cr, {"0.3"})), "t = 0.3");
  EXPECT_EQ(DescribeParameters(meta4, {0.1 + 0.2, 0.6}), "s = 0.30000000000000004, u = 0.6");
  EXPECT_EQ(FileStem(cr, {0.5}), "cr-0.5");
  // 0x1.8p-3 is 1.5 / 8, so the file name carries the parsed value in decimal, not the text as
  // typed.
  EXPECT_EQ(FileStem(meta4, ParseParameters(meta4, {"0x1.8p-3", "0.6"})), "meta4-0.1875-0.6");
  EXPECT_EQ(FileStem(LookUpShape("FRobot"), {}), "robot");
}

}  // namespace
