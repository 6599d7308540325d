#include "contract/job_folder.hpp"

#include "contract/contract_names.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex {

std::wstring JobFolder::result_file() const { return file(kResultFileName); }

std::wstring JobFolder::result_temporary() const {
  return platform::replace_extension(result_file(), kResultTemporaryExtension);
}

std::wstring JobFolder::in_progress_marker() const { return file(kInProgressMarkerName); }

std::wstring JobFolder::consumed_job_file(std::wstring_view unique) const {
  return file(platform::widen(kConsumedJobPrefix) + std::wstring(unique) +
              platform::widen(kConsumedJobSuffix));
}

std::wstring JobFolder::file(std::wstring_view name) const {
  return platform::join_path(path_, name);
}

bool is_consumed_job_file_name(std::string_view name) {
  const std::size_t fixed = kConsumedJobPrefix.size() + kConsumedJobSuffix.size();
  if (name.size() <= fixed || !name.starts_with(kConsumedJobPrefix) ||
      !name.ends_with(kConsumedJobSuffix)) {
    return false;
  }
  const std::string_view middle = name.substr(kConsumedJobPrefix.size(), name.size() - fixed);
  return middle.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace korvex
