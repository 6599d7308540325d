// The release tool's command-line options: "--name value" pairs after the command.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/refusal.hpp"

namespace korvex::release {

struct OptionDefinition {
  std::wstring_view name;  // without the leading "--"
  bool required;
  bool flag = false;        // given alone, without a value
  bool repeatable = false;  // may be given more than once, each time with a value
};

struct Options {
  bool help = false;  // "--help" was given; the other options are then not looked at
  std::map<std::wstring, std::wstring, std::less<>> values;  // a flag's value is empty
  // Every value of a repeatable option, in the order given; values holds the first.
  std::map<std::wstring, std::vector<std::wstring>, std::less<>> repeated;

  // The text given after "--name", or nothing when the option is absent.
  [[nodiscard]] std::optional<std::wstring> value(std::wstring_view name) const;
  [[nodiscard]] bool has(std::wstring_view name) const { return values.contains(name); }
  // Every value given for a repeatable option.
  [[nodiscard]] std::vector<std::wstring> all_values(std::wstring_view name) const;
};

// Reads `arguments` against `definitions`. Each option is given at most once (a repeatable
// one as often as wanted) and, unless it is a flag, followed by its value, which may not
// itself begin with "--"; "--help" anywhere asks for help. A refusal is one line that names
// the option.
[[nodiscard]] RefusalOr<Options> parse_options(std::span<const std::wstring> arguments,
                                               std::span<const OptionDefinition> definitions);

// The value of `name` as UTF-8 text, or a refusal saying that it is not valid Unicode.
[[nodiscard]] RefusalOr<std::optional<std::string>> text_option(const Options& options,
                                                                std::wstring_view name);

}  // namespace korvex::release
