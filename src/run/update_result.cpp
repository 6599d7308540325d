#include "run/update_result.hpp"

#include <windows.h>

#include <array>

#include "platform/path_rules.hpp"
#include "records/json_writer.hpp"
#include "run/job.hpp"
#include "run/run_names.hpp"

namespace korvex {

std::string render_update_result(const UpdateOutcome& outcome) {
  if (const auto* installed = std::get_if<Installed>(&outcome)) {
    const std::array<JsonMember, 4> members{{
        {"ok", true},
        {"code", status_code_text(StatusCode::installed)},
        {"message", kInstalledMessage},
        {"version", std::string_view(installed->version)},
    }};
    return render_pretty_json(members);
  }
  const auto& error = std::get<UpdateError>(outcome);
  const std::array<JsonMember, 4> members{{
      {"ok", false},
      {"code", status_code_text(error.code)},
      {"message", std::string_view(error.message)},
      {"version", nullptr},
  }};
  return render_pretty_json(members);
}

namespace {

constexpr DWORD kLeftoverAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// CreateFileW refuses CREATE_ALWAYS over a hidden or system file with ERROR_ACCESS_DENIED
// (unless the new file asks for the same attributes) and write access to a read-only one,
// and a temporary file renamed into place would pass them on to the result. A temporary
// file left with any of them is therefore made a plain file first. Directories and links
// are left alone, and a failure here is left to the create that follows to report.
void clear_leftover_attributes(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & kLeftoverAttributes) == 0) return;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return;
  (void)SetFileAttributesW(path.c_str(), attributes & ~kLeftoverAttributes);
}

}  // namespace

platform::IoResult<void> write_update_result(const JobPaths& paths, const UpdateOutcome& outcome) {
  using namespace platform;
  const std::string bytes = render_update_result(outcome);
  const std::wstring temporary = replace_extension(paths.result_file, kResultTemporaryExtension);

  clear_leftover_attributes(temporary);
  {
    auto file = open_file(temporary, GENERIC_WRITE, kShareAll, CREATE_ALWAYS);
    if (!file) return unexpected(file.error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (auto written = write_all(file->get(), {data, bytes.size()}); !written) return written;
    if (auto flushed = flush(file->get()); !flushed) return flushed;
  }

  if (exists(paths.result_file)) {
    if (auto deleted = delete_file(paths.result_file); !deleted) return deleted;
  }
  return rename_replace(temporary, paths.result_file);
}

}  // namespace korvex
