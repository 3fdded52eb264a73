/*
 * Reads the command line's numbers through the toolkit's ReadWhole and ReadReal and fits them into
 * CLI11. The Add functions have CLI11 hand over plain text, which a stored lambda converts and
 * writes to the caller's target, so the target must outlive parsing. Failures there throw a
 * ValidationError naming the option, while the validators read the text through WholeNumberIn,
 * which returns an empty optional, and answer with a message of their own.
 */
#include "cli/number_options.h"

#include <algorithm>
#include <climits>

#include "toolkit/core/error.h"
#include "toolkit/core/number_text.h"

namespace zembra::cli {

namespace {

using toolkit::NumberText;
using toolkit::Quoted;

// The option's value, or CLI11's error for it ("NAME: 'TEXT' is ...").
int WholeNumberOf(const std::string& name, const std::string& text) {
  long long value = 0;
  const NumberText read = toolkit::ReadWhole(text, value);
  if (read == NumberText::kNotANumber) {
    throw CLI::ValidationError(name, Quoted(text) + " is not a whole number");
  }
  // A number can fit long long and still not int: 3000000000 is caught by the INT_MAX test, and
  // one below INT_MIN gets the same message.
  if (read == NumberText::kTooLarge || value < INT_MIN || value > INT_MAX) {
    throw CLI::ValidationError(name, Quoted(text) + " is too large");
  }
  return static_cast<int>(value);
}

}  // namespace

// Also reads single numbers out of longer values, such as one coordinate of --box, so the error
// quotes just the bad part.
double RealNumberOf(const std::string& name, const std::string& text) {
  double value = 0;
  const NumberText read = toolkit::ReadReal(text, value);
  if (read == NumberText::kNotANumber) {
    throw CLI::ValidationError(name, Quoted(text) + " is not a number");
  }
  if (read == NumberText::kTooLarge)
    throw CLI::ValidationError(name, Quoted(text) + " is too large");
  return value;
}

CLI::Option* AddWholeNumber(CLI::App& command, const std::string& name, int& target,
                            const std::string& help) {
  // The name is copied into the lambda but the target is held by reference, since the lambda runs
  // after this function has returned.
  return command
      .add_option_function<std::string>(
          name, [name, &target](const std::string& text) { target = WholeNumberOf(name, text); },
          help)
      ->type_name("N");
}

CLI::Option* AddRealNumber(CLI::App& command, const std::string& name, double& target,
                           const std::string& help) {
  return command
      .add_option_function<std::string>(
          name, [name, &target](const std::string& text) { target = RealNumberOf(name, text); },
          help)
      ->type_name("NUMBER");
}

// The lambda runs only when the option is given, so an empty target afterwards means that it was
// left out.
CLI::Option* AddRealNumber(CLI::App& command, const std::string& name,
                           std::optional<double>& target, const std::string& help) {
  return command
      .add_option_function<std::string>(
          name, [name, &target](const std::string& text) { target = RealNumberOf(name, text); },
          help)
      ->type_name("NUMBER");
}

CLI::Option* AddRealNumbers(CLI::App& command, const std::string& name, std::vector<double>& target,
                            int count, const std::string& help) {
  return command
      .add_option_function<std::vector<std::string>>(
          name,
          [name, &target](const std::vector<std::string>& texts) {
            // Starts from an empty vector, so numbers already in the target cannot add to the
            // count.
            target.clear();
            for (const std::string& text : texts) target.push_back(RealNumberOf(name, text));
          },
          help)
      ->type_name("NUMBER")
      ->expected(count);
}

std::optional<int> WholeNumberIn(const std::string& text) {
  long long value = 0;
  if (toolkit::ReadWhole(text, value) != NumberText::kNumber || value < INT_MIN ||
      value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// A CLI11 validator accepts by returning an empty string, so the message must not be empty, or bad
// values would pass.
CLI::Validator WholeNumberFrom(int low, int high, const std::string& message) {
  return CLI::Validator(
      [low, high, message](std::string& text) {
        const std::optional<int> value = WholeNumberIn(text);
        return value && *value >= low && *value <= high ? std::string() : message;
      },
      "");
}

CLI::Validator WholeNumberAmong(const std::vector<int>& values) {
  std::string listed;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // 1, 2, 4, 8, 16 becomes "1, 2, 4, 8 or 16". The first item is tested for before the last, so
    // a single value stands alone without "or".
    listed += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  }
  return CLI::Validator(
      [values, listed](std::string& text) {
        const std::optional<int> value = WholeNumberIn(text);
        return value && std::find(values.begin(), values.end(), *value) != values.end()
                   ? std::string()
                   : "must be " + listed;
      },
      "");
}

}  // namespace zembra::cli
