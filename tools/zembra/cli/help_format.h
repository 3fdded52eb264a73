// The help's option lines as a user reads them: the option and what its
// value is ("--size WxH", "--box XMIN YMIN ZMIN XMAX YMAX ZMAX"), then the
// description, which also says the default and the options it cannot be
// given with. CLI11's own lines put validators' names, defaults, REQUIRED
// and "Excludes:" beside the option ("--tolerance FLOAT:POSITIVE
// Excludes: --uniform").
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace zembra::cli {

class PlainHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override;
  std::string make_option_desc(const CLI::Option* option) const override;
};

}  // namespace zembra::cli
