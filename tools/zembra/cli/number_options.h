// The command's numbers: every option and argument that takes a number
// reads its text by the toolkit's one rule (ReadWhole, ReadReal), never by
// CLI11's own conversion, which reads 010 as octal and 0x10 as
// hexadecimal, takes an empty text for 0 and rounds doubles twice, through
// long double. Bad text is one error line naming the option.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace zembra::cli {

/// Adds `name` (an option such as "--resolution", or a positional argument)
/// whose value is a whole number in decimal, within int, into `target`.
CLI::Option* AddWholeNumber(CLI::App& command, const std::string& name, int& target,
                            const std::string& help);

/// Adds `name` whose value is a real number into `target`.
CLI::Option* AddRealNumber(CLI::App& command, const std::string& name, double& target,
                           const std::string& help);

/// Adds `name` whose value, when given, is a real number into `target`.
CLI::Option* AddRealNumber(CLI::App& command, const std::string& name,
                           std::optional<double>& target, const std::string& help);

/// Adds `name` whose value is `count` real numbers into `target`.
CLI::Option* AddRealNumbers(CLI::App& command, const std::string& name, std::vector<double>& target,
                            int count, const std::string& help);

/// The real number `text` is by the toolkit's rule; throws CLI11's
/// validation error naming the option `name` otherwise.
double RealNumberOf(const std::string& name, const std::string& text);

/// The whole number `text` is by the toolkit's rule, if it is one within int.
std::optional<int> WholeNumberIn(const std::string& text);

/// Checks that an option's value is a whole number in [low, high], or says
/// `message`, for a check on top of AddWholeNumber.
CLI::Validator WholeNumberFrom(int low, int high, const std::string& message);

/// Checks that an option's value is a whole number among `values`.
CLI::Validator WholeNumberAmong(const std::vector<int>& values);

}  // namespace zembra::cli
