// The one error the toolkit reports to its caller: bad input (an unknown
// shape, wrong parameters, a bad box, an unwritable path, a library without
// the export, ...). The message names the problem in one line, without a
// trailing newline, in terms of no front end (never a command-line flag);
// the command prints it, Python raises it as ValueError, JavaScript as an
// Error. Whoever throws it leaves no output file behind.
#pragma once

#include <stdexcept>
#include <string>

namespace zembra::toolkit::inline core {

/// A setting the caller gives, for a message that ends by asking for it
/// ("...; give a box"): each front end then says how, in its own terms
/// (" with --box" on the command line, " with box=" in Python).
enum class Setting {
  kNone,        ///< the message asks for nothing
  kParameters,  ///< the morph's parameters
  kBox,         ///< the region of model space
  kFormat,      ///< the output's file format
};

/// Bad input from the caller or the environment (a file, a library).
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message, Setting asks_for = Setting::kNone)
      : std::runtime_error(message), asks_for_(asks_for) {}
  /// The setting the message ends by asking for, if any.
  Setting AsksFor() const { return asks_for_; }

 private:
  Setting asks_for_;
};

/// `text` (a path, say) in single quotes for a message, with quotes,
/// backslashes and control characters escaped, so that the message keeps to
/// one line whatever the text holds.
inline std::string Quoted(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

/// What parse() returns; its std::invalid_argument (the parsers' way of
/// naming bad text) becomes UsageError with the same message.
template <class Parse>
auto ParseOrUsageError(const Parse& parse) {
  try {
    return parse();
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
}

/// Long work stopped because its cancellation flag was set; nothing was written.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace zembra::toolkit::core
