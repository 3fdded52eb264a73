/*
 * Builds the value placeholder and the description that the help text shows for each option, in
 * place of CLI11's own wording.
 */
#include "cli/help_format.h"

namespace zembra::cli {

std::string PlainHelpFormatter::make_option_opts(const CLI::Option* option) const {
  // A positional argument's name says what it is.
  if (option->get_positional() || option->get_type_size() == 0) return "";
  if (!option->get_option_text().empty()) return " " + option->get_option_text();
  // A validator adds ":NAME" to the type's name; the description says it.
  const std::string& type = option->get_type_name();
  std::string text = type.empty() ? "" : " " + type.substr(0, type.find(':'));
  // An unbounded option such as --at reads PARAMETERS ...; with a bounded maximum, a minimum of 2
  // adds x 2.
  if (option->get_expected_max() == CLI::detail::expected_max_vector_size) {
    text += " ...";
  } else if (option->get_expected_min() > 1) {
    text += " x " + std::to_string(option->get_expected_min());
  }
  return text;
}

std::string PlainHelpFormatter::make_option_desc(const CLI::Option* option) const {
  std::string text = option->get_description();
  std::string notes;
  if (!option->get_default_str().empty()) notes = "default " + option->get_default_str();
  // This assigns rather than appends, so a required option drops its default from the notes.
  // Exclusions are joined on afterwards, as in (default 48; not with --at).
  if (option->get_required() && !option->get_positional()) notes = "required";
  for (const CLI::Option* other : option->get_excludes()) {
    notes += (notes.empty() ? "not with " : "; not with ") + other->get_name();
  }
  return notes.empty() ? text : text + " (" + notes + ")";
}

}  // namespace zembra::cli
