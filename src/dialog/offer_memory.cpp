/*
 * Keeps two answers of the user as small text files in the job folder and decides from them
 * whether an offer is held back. Reading goes through read_line and recording through write_line,
 * with nothing cached, so a call sees what the files hold at that moment. A missing file, or
 * content that does not parse, counts as no answer; a file that cannot be read, written or deleted
 * is a refusal.
 */
#include "dialog/offer_memory.hpp"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/io_error.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"

namespace korvex::dialog {
namespace {

std::wstring path_in(std::string_view job_folder, std::wstring_view name) {
  return platform::join_path(platform::widen(job_folder), name);
}

// The file's one line, or none when it is not there.
RefusalOr<std::optional<std::string>> read_line(std::string_view job_folder,
                                                std::wstring_view name) {
  auto bytes = platform::read_whole_file(path_in(job_folder, name));
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<std::string>();
    return refuse("Cannot read " + platform::narrow_lossy(path_in(job_folder, name)) + ": " +
                  bytes.error().text());
  }
  std::string line = std::move(*bytes);
  // Takes off the one newline that write_line adds. Anything else stays, so a file that holds
  // "1.2.0\r\n" keeps its "\r" and does not pass as a version.
  if (line.ends_with('\n')) line.pop_back();
  return std::optional<std::string>(std::move(line));
}

RefusalOr<void> write_line(std::string_view job_folder, std::wstring_view name, std::string line) {
  const std::wstring path = path_in(job_folder, name);
  const auto written = platform::write_output_file(path, line + "\n", platform::Existing::replace);
  if (!written) {
    return refuse("Cannot write " + platform::narrow_lossy(path) + ": " + written.error().text(),
                  RefusalKind::local_disk);
  }
  return {};
}

// Accepts 1 to 64 ASCII characters, so "1.2.0-rc.1+5" passes and a text with a space or line break
// does not. Recording and reading both use it, so a version that was recorded is also accepted
// when read back.
bool is_version(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '+';
  });
}

}  // namespace

RefusalOr<std::optional<std::string>> skipped_release(std::string_view job_folder) {
  KORVEX_TRY_ASSIGN(auto line, read_line(job_folder, kSkippedReleaseName));
  if (!line || !is_version(*line)) return std::optional<std::string>();
  return line;
}

RefusalOr<void> record_skipped_release(std::string_view job_folder, std::string_view version) {
  if (!is_version(version)) return refuse("Not a version: " + std::string(version));
  return write_line(job_folder, kSkippedReleaseName, std::string(version));
}

RefusalOr<std::optional<std::uint64_t>> remind_after(std::string_view job_folder) {
  KORVEX_TRY_ASSIGN(const auto line, read_line(job_folder, kRemindAfterName));
  if (!line) return std::optional<std::uint64_t>();
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(line->data(), line->data() + line->size(), seconds);
  // The whole line has to be a number that fits 64 bits. An empty line, "12x" and an overflow all
  // give none, so a damaged file holds no offer back.
  if (error != std::errc() || end != line->data() + line->size()) {
    return std::optional<std::uint64_t>();
  }
  return std::optional<std::uint64_t>(seconds);
}

RefusalOr<void> record_remind_after(std::string_view job_folder, std::uint64_t unix_seconds) {
  return write_line(job_folder, kRemindAfterName, std::to_string(unix_seconds));
}

RefusalOr<void> forget_reminder(std::string_view job_folder) {
  const std::wstring path = path_in(job_folder, kRemindAfterName);
  const auto deleted = platform::delete_file(path);
  // An absent file is already the wanted state, so this may be called when no reminder waits.
  if (!deleted && !deleted.error().is_not_found()) {
    return refuse("Cannot delete " + platform::narrow_lossy(path) + ": " + deleted.error().text());
  }
  return {};
}

std::uint64_t unix_seconds_now() { return platform::system_time_nanoseconds() / 1'000'000'000; }

RefusalOr<bool> offer_held_back(std::string_view job_folder, std::string_view version,
                                std::uint64_t now) {
  KORVEX_TRY_ASSIGN(const auto skipped, skipped_release(job_folder));
  if (skipped && *skipped == version) return true;
  KORVEX_TRY_ASSIGN(const auto after, remind_after(job_folder));
  // The wait ends at the recorded second itself: with 1000 recorded, 999 is held back and 1000 is
  // not.
  return after && now < *after;
}

}  // namespace korvex::dialog
