#include "app/internal/inputs.hpp"

#include "platform/expected.hpp"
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

RefusalOr<JobFolder> absolute_job_folder(std::string_view job_folder) {
  KORVEX_TRY_ASSIGN(auto folder, path_input("The job folder", job_folder));
  if (!platform::is_absolute(folder)) {
    return refuse("The job folder must be an absolute path.");
  }
  return JobFolder(std::move(folder));
}

}  // namespace korvex::app
