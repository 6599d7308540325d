#include "jobstate/marked_update.hpp"

#include <array>
#include <variant>

#include "platform/clock.hpp"
#include "platform/expected.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"

namespace korvex::app {
namespace {

using namespace std::chrono_literals;

// The kit's marker is a few dozen bytes; anything much larger is not one.
constexpr std::size_t kLongestMarker = 4096;
// Another hand-over holds a marker that is not the kit's alone for the moment it takes to
// read and remove it; a marker held longer is held by someone else.
constexpr auto kHeldOpenFor = 1s;
constexpr auto kHeldOpenPause = 20ms;
// Readers hold the marker open for a moment, which keeps a rename from replacing it.
constexpr std::chrono::milliseconds kReplaceFor = 2s;
// A marker that is removed and comes back each time is another program's doing.
constexpr int kClaimAttempts = 4;

// The marker as it was found: nothing, something that is not the kit's (and why), or the
// kit's with the update it names.
struct Absent {};
struct NotTheKits {
  std::string why;  // "is a folder", ...
};
struct Found {
  std::variant<Absent, NotTheKits, MarkedUpdate> marker;
  std::string bytes;  // as read, to tell later whether it is still the same marker
  bool is_folder = false;
};

// Opens the marker itself (a link is not followed, a folder is opened as one), waiting a
// moment while another hand-over holds it alone.
platform::IoResult<platform::unique_file> open_marker(const std::wstring& path, DWORD access,
                                                      DWORD share) {
  const auto start = platform::MonotonicClock::now();
  for (;;) {
    auto file = platform::open_file(path, access, share, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    if (file || file.error() != platform::IoError::os(ERROR_SHARING_VIOLATION) ||
        platform::MonotonicClock::now() - start >= kHeldOpenFor) {
      return file;
    }
    platform::pause_for(kHeldOpenPause);
  }
}

// What is in the marker, read through `file`; a folder or link is not the kit's.
Found read_open_marker(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    return {NotTheKits{"cannot be read: " + platform::IoError::last().text()}, {}, false};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {NotTheKits{"is a folder"}, {}, true};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {NotTheKits{"is a link"}, {}, false};
  }
  std::string bytes;
  std::array<std::uint8_t, 512> buffer{};
  for (;;) {
    const auto read = platform::read_some(file, buffer);
    if (!read) return {NotTheKits{"cannot be read: " + read.error().text()}, {}, false};
    if (*read == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *read);
    if (bytes.size() > kLongestMarker) return {NotTheKits{"is not the kit's marker"}, {}, false};
  }
  if (auto marked = decode_in_progress_marker(bytes)) return {*marked, std::move(bytes), false};
  return {NotTheKits{"is not the kit's marker"}, std::move(bytes), false};
}

Found read_marker(const std::wstring& path) {
  auto file = open_marker(path, GENERIC_READ, platform::kShareAll);
  if (!file) {
    if (file.error().is_not_found()) return {Absent{}, {}, false};
    if (file.error() == platform::IoError::os(ERROR_SHARING_VIOLATION)) {
      return {NotTheKits{"is held open by another program"}, {}, false};
    }
    return {NotTheKits{"cannot be read: " + file.error().text()}, {}, false};
  }
  return read_open_marker(file->get());
}

// How much the process has run: none at all only for one whose threads never ran. None
// when the system cannot say (Wine does not implement the call).
std::optional<std::uint64_t> processor_cycles(HANDLE process) {
  ULONG64 cycles = 0;
  if (!QueryProcessCycleTime(process, &cycles)) return std::nullopt;
  return cycles;
}

bool still_runs(const MarkedUpdate& marked, std::chrono::nanoseconds longest_run,
                std::chrono::nanoseconds never_ran_after) {
  // A clock set back since the process started makes it young, not old.
  const std::uint64_t now = platform::system_time_ticks();
  const std::uint64_t created = marked.process.created;
  const std::uint64_t age_100ns = now > created ? now - created : 0;
  if (age_100ns > static_cast<std::uint64_t>(longest_run.count() / 100)) return false;

  const platform::unique_process process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, marked.process.id));
  if (!process) {
    // Windows (and Wine) answer a process id that names no process with
    // ERROR_INVALID_PARAMETER; any other refusal, such as ERROR_ACCESS_DENIED for an
    // elevated updater, leaves the process running as far as the kit can tell.
    return GetLastError() != ERROR_INVALID_PARAMETER;
  }
  // Process ids are reused, under Wine at once: only the process created at the recorded
  // time is the marked one.
  const auto found = updater_process(process.get());
  if (found && *found != marked.process) return false;
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return false;
  if (!marked.handing_over &&
      age_100ns >= static_cast<std::uint64_t>(never_ran_after.count() / 100) &&
      processor_cycles(process.get()) == std::uint64_t{0}) {
    return false;
  }
  return true;
}

// Removes the marker found, and only that: another hand-over may have replaced it since it
// was read, and its marker must stay. Opened alone, the marker is checked to be the one
// read and deleted through that handle.
platform::IoResult<void> remove_found_marker(const std::wstring& path, const Found& found) {
  auto file = open_marker(path, GENERIC_READ | DELETE, 0);
  if (!file) {
    if (file.error().is_not_found()) return {};
    return unexpected(file.error());
  }
  const Found now = read_open_marker(file->get());
  if (now.is_folder != found.is_folder || now.bytes != found.bytes ||
      now.marker.index() != found.marker.index()) {
    return {};  // another one: the claim tries again and judges it
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(file->get(), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return unexpected(platform::IoError::last());
  }
  return {};
}

std::string in_progress_line(const MarkedUpdate& marked) {
  return "An update is in progress: " + what_is_in_progress(marked) + ".";
}

std::string cannot_replace_line(const std::wstring& path, const std::string& why,
                                const platform::IoError& error) {
  return "The update-in-progress marker " + platform::narrow_lossy(path) + " " + why +
         " and names no update in progress, but it cannot be replaced (" + error.text() +
         "). Close the program that holds it open, or remove it, and hand over again.";
}

}  // namespace

std::string what_is_in_progress(const MarkedUpdate& marked) {
  const std::string process = std::to_string(marked.process.id);
  if (marked.handing_over) {
    return "process " + process + " is handing a release over to Korvex-Updater.exe";
  }
  return "Korvex-Updater.exe (process " + process + ") has not finished yet";
}

platform::IoResult<UpdaterProcess> updater_process(HANDLE process) {
  KORVEX_TRY_ASSIGN(const auto created, platform::process_creation_time(process));
  return UpdaterProcess{GetProcessId(process), created};
}

std::optional<MarkedUpdate> running_marked_updater(const JobFolder& folder,
                                                   std::chrono::nanoseconds longest_run,
                                                   std::chrono::nanoseconds never_ran_after) {
  // A marker of another tool, or one cut short, names no updater: waiting on it could
  // keep the application from starting for good.
  const Found found = read_marker(folder.in_progress_marker());
  const auto* marked = std::get_if<MarkedUpdate>(&found.marker);
  if (marked == nullptr || !still_runs(*marked, longest_run, never_ran_after)) return std::nullopt;
  return *marked;
}

MarkerClaim::MarkerClaim(MarkerClaim&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

MarkerClaim::~MarkerClaim() {
  if (!path_.empty()) (void)platform::delete_file(path_);
}

platform::IoResult<void> MarkerClaim::name_updater(const UpdaterProcess& updater) {
  return platform::replace_output_file_patiently(path_, render_in_progress_marker(updater),
                                                 kReplaceFor);
}

RefusalOr<MarkerClaim> claim_progress_marker(const JobFolder& folder) {
  const std::wstring path = folder.in_progress_marker();
  const auto self = updater_process(GetCurrentProcess());
  if (!self) {
    return refuse("Cannot ask when this process started: " + self.error().text());
  }
  const std::string claim = render_in_progress_marker(*self, true);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    // Renamed into place without replacing anything: of two hand-overs, one claims.
    auto written = platform::write_output_file(path, claim, platform::Existing::refuse);
    if (written) return MarkerClaim(path);
    const Found found = read_marker(path);
    if (std::holds_alternative<Absent>(found.marker)) {
      if (written.error() == platform::IoError::os(ERROR_ALREADY_EXISTS)) continue;
      return refuse("Cannot write the update-in-progress marker: " + written.error().text(),
                    RefusalKind::local_disk);
    }
    std::string why;
    if (const auto* marked = std::get_if<MarkedUpdate>(&found.marker)) {
      if (still_runs(*marked, kLongestUpdaterRun, kNeverRanAfter)) {
        return refuse(in_progress_line(*marked));
      }
      why = "names an update that has ended";
    } else {
      why = std::get<NotTheKits>(found.marker).why;
    }
    if (auto removed = remove_found_marker(path, found); !removed) {
      return refuse(cannot_replace_line(path, why, removed.error()));
    }
  }
  return refuse("The update-in-progress marker " + platform::narrow_lossy(path) +
                " came back each time it was removed; hand over again.");
}

}  // namespace korvex::app
