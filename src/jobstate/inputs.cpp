#include "jobstate/inputs.hpp"

#include "jobstate/check_counts.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/folder_access.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex::app {

bool is_utf8(std::string_view text) {
  // widen turns each ill-formed sequence into U+FFFD, whose UTF-8 differs from the bytes
  // it replaced: the round trip is exact only for well-formed text.
  return platform::narrow_lossy(platform::widen(text)) == text;
}

RefusalOr<void> text_input(std::string_view what, std::string_view text) {
  if (!is_utf8(text)) return refuse(std::string(what) + " is not valid UTF-8.");
  return {};
}

RefusalOr<std::wstring> path_input(std::string_view what, std::string_view text) {
  KORVEX_TRY(text_input(what, text));
  return platform::widen(text);
}

// Whoever may write the job folder can plant a record of failed releases, hold the refresh
// lock, pick the rollout bucket or plant a result: the kit takes a folder that only the
// user, SYSTEM and Administrators may write.
RefusalOr<void> check_job_folder_writers(const std::wstring& folder, std::string_view shown) {
  count_job_folder_checked();
  const auto writers = platform::other_writers(folder);
  if (!writers) {
    return refuse("Cannot read who may write the job folder " + std::string(shown) + ": " +
                  writers.error().text());
  }
  if (writers->empty()) return {};
  std::string names;
  for (const std::wstring& writer : *writers) {
    names += (names.empty() ? "" : ", ") + platform::narrow_lossy(writer);
  }
  return refuse("The job folder " + std::string(shown) + " may be written by other users (" +
                names +
                "): the kit takes only a job folder that the user, SYSTEM and "
                "Administrators alone may write.");
}

RefusalOr<JobFolder> absolute_job_folder(std::string_view job_folder, bool* writers_checked) {
  if (writers_checked != nullptr) *writers_checked = false;
  KORVEX_TRY_ASSIGN(auto folder, path_input("The job folder", job_folder));
  if (!platform::is_absolute(folder)) {
    return refuse("The job folder must be an absolute path.");
  }
  const auto metadata = platform::metadata(folder);
  if (metadata && metadata->is_directory()) {
    KORVEX_TRY(check_job_folder_writers(folder, job_folder));
    if (writers_checked != nullptr) *writers_checked = true;
  }
  return JobFolder(std::move(folder));
}

RefusalOr<void> make_job_folder(const JobFolder& folder, std::string_view shown) {
  const auto made = platform::create_private_folder(folder.path());
  if (!made) {
    return refuse("Cannot make the job folder " + std::string(shown) + ": " + made.error().text());
  }
  const auto metadata = platform::metadata(folder.path());
  if (!metadata || !metadata->is_directory()) {
    return refuse("The job folder " + std::string(shown) + " is not a folder that exists.");
  }
  return {};
}

RefusalOr<JobFolder> made_job_folder(std::string_view job_folder) {
  bool writers_checked = false;
  KORVEX_TRY_ASSIGN(auto folder, absolute_job_folder(job_folder, &writers_checked));
  KORVEX_TRY(make_job_folder(folder, job_folder));
  if (!writers_checked) {
    KORVEX_TRY(check_job_folder_writers(folder.path(), job_folder));
  }
  return folder;
}

}  // namespace korvex::app
