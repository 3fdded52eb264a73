// Numbers written as text, read by one rule wherever text becomes a number:
// the command's options and arguments, morph parameters, views. The whole
// text is the number, with nothing around it (no spaces), and a leading
// zero is just a zero: never an octal or a hexadecimal prefix.
#pragma once

#include <string>
#include <string_view>

namespace zembra::toolkit::inline core {

/// What reading a number from text found.
enum class NumberText {
  kNumber,      ///< the text is a number; the value is set
  kNotANumber,  ///< the text is not a number by the rule (empty text included)
  kTooLarge,    ///< a number, but beyond what the type holds
};

/// A real number: an optional sign, then decimal digits with an optional
/// point and exponent (1, -0.5, .5, 2e-3), C99 hexadecimal digits with a
/// binary exponent as %a prints them (0x1.8p-3, exactly a double's bits),
/// or inf, infinity or nan in any letter case. Correctly rounded to the
/// nearest double; one too small for a double gives a subnormal or zero,
/// one too large kTooLarge.
NumberText ReadReal(std::string_view text, double& value);

/// A whole number: an optional sign and decimal digits (010 is ten), within
/// the range of long long.
NumberText ReadWhole(std::string_view text, long long& value);

/// The fewest significant digits (%g) that ReadReal reads back as `value`,
/// so that a number printed for a user to give again keeps its bits.
std::string ShortestText(double value);

}  // namespace zembra::toolkit::inline core
