#include "jobstate/updater_output.hpp"

#include "jobstate/kit_names.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace korvex::app {

std::wstring updater_output_file(const JobFolder& folder) {
  return folder.file(kUpdaterOutputName);
}

std::optional<std::string> updater_output(const JobFolder& folder) {
  auto bytes = platform::read_whole_file(updater_output_file(folder));
  if (!bytes || bytes->empty()) return std::nullopt;
  return platform::narrow_lossy(platform::widen(*bytes));
}

}  // namespace korvex::app
