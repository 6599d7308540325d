#include "release/internal/options.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace korvex::release {
namespace {

std::string option_text(std::wstring_view name) { return "--" + platform::narrow_lossy(name); }

}  // namespace

std::optional<std::wstring> Options::value(std::wstring_view name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

std::vector<std::wstring> Options::all_values(std::wstring_view name) const {
  const auto found = repeated.find(name);
  if (found == repeated.end()) return {};
  return found->second;
}

RefusalOr<Options> parse_options(std::span<const std::wstring> arguments,
                                 std::span<const OptionDefinition> definitions) {
  Options options;
  // No value begins with "--", so a "--help" anywhere is the request for help.
  if (std::ranges::find(arguments, std::wstring_view(L"--help")) != arguments.end()) {
    options.help = true;
    return options;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring_view argument = arguments[i];
    if (!argument.starts_with(L"--")) {
      return refuse("unexpected argument `" + platform::narrow_lossy(argument) + "`");
    }
    const std::wstring_view name = argument.substr(2);
    const auto definition = std::ranges::find(definitions, name, &OptionDefinition::name);
    if (definition == definitions.end()) {
      return refuse("unknown option " + platform::narrow_lossy(argument));
    }
    if (options.values.contains(name) && !definition->repeatable) {
      return refuse(option_text(name) + " is given twice");
    }
    if (definition->flag) {
      options.values.emplace(std::wstring(name), std::wstring());
      continue;
    }
    if (i + 1 == arguments.size() || arguments[i + 1].starts_with(L"--")) {
      return refuse(option_text(name) + " needs a value");
    }
    options.values.emplace(std::wstring(name), arguments[++i]);
    if (definition->repeatable) options.repeated[std::wstring(name)].push_back(arguments[i]);
  }
  for (const OptionDefinition& definition : definitions) {
    if (definition.required && !options.values.contains(definition.name)) {
      return refuse("missing " + option_text(definition.name));
    }
  }
  return options;
}

RefusalOr<std::optional<std::string>> text_option(const Options& options, std::wstring_view name) {
  const auto value = options.value(name);
  if (!value) return std::optional<std::string>();
  auto text = platform::narrow_exact(*value);
  if (!text) return refuse(option_text(name) + " is not valid Unicode");
  return std::optional<std::string>(std::move(*text));
}

}  // namespace korvex::release
