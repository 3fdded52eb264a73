#include "toolkit/core/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zembra::toolkit::inline core {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the run of digits at `at`.
std::size_t Digits(std::string_view text, std::size_t at, bool (*is_digit)(char) = IsDigit) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

bool IsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
    if (c != word[i]) return false;
  }
  return true;
}

// Whether the text (after its sign) is digits with an optional point and
// exponent, with at least one digit before the exponent: decimal, or the
// C99 hexadecimal form %a prints (0x1.8p-3), whose binary exponent is
// required, so that 0x10 is no number here either.
bool IsPositional(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  bool (*is_digit)(char) = hex ? IsHexDigit : IsDigit;
  std::size_t at = hex ? 2 : 0;
  const std::size_t whole = Digits(text, at, is_digit);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = Digits(text, at + 1, is_digit);
    at += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  const char mark = hex ? 'p' : 'e';
  if (at < text.size() && (text[at] == mark || text[at] == mark - 'a' + 'A')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponent = Digits(text, at);
    if (exponent == 0) return false;
    at += exponent;
  } else if (hex) {
    return false;
  }
  return at == text.size();
}

std::string_view Unsigned(std::string_view text) {
  return !text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr(1) : text;
}

}  // namespace

NumberText ReadReal(std::string_view text, double& value) {
  const std::string_view magnitude = Unsigned(text);
  if (!IsPositional(magnitude) && !IsWord(magnitude, "inf") && !IsWord(magnitude, "infinity") &&
      !IsWord(magnitude, "nan")) {
    return NumberText::kNotANumber;
  }
  // strtod rounds correctly; the text is known to be all it reads.
  const std::string copy(text);
  errno = 0;
  const double read = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(read)) return NumberText::kTooLarge;
  value = read;
  return NumberText::kNumber;
}

NumberText ReadWhole(std::string_view text, long long& value) {
  const std::string_view digits = Unsigned(text);
  if (digits.empty() || Digits(digits, 0) != digits.size()) return NumberText::kNotANumber;
  const std::string copy(text);
  errno = 0;
  const long long read = std::strtoll(copy.c_str(), nullptr, 10);
  if (errno == ERANGE) return NumberText::kTooLarge;
  value = read;
  return NumberText::kNumber;
}

std::string ShortestText(double value) {
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    double read = 0;
    if (ReadReal(text, read) == NumberText::kNumber && (read == value || value != value)) break;
  }
  return text;
}

}  // namespace zembra::toolkit::inline core
