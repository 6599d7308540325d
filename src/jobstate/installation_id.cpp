/*
 * Returns the id stored in the job folder, or makes one when the file is missing or holds
 * something else. Read, generate and write follow in that order, and a write that finds another
 * process's new file ends in a second read, so that both return the same id. A file that cannot be
 * read is refused, not replaced.
 */
#include "jobstate/installation_id.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "jobstate/inputs.hpp"
#include "platform/ascii.hpp"
#include "platform/files.hpp"
#include "platform/io_error.hpp"
#include "platform/output_file.hpp"

namespace korvex::app {
namespace {

bool is_id(std::string_view text) {
  return text.size() == kInstallationIdLength && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The id that the file holds, or none when it holds anything else.
std::optional<std::string> id_in(std::string_view bytes) {
  // Only one line feed is taken off: an id followed by two, or by a carriage return and a line
  // feed, still has 33 characters and is no id.
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  if (!is_id(bytes)) return std::nullopt;
  return std::string(bytes);
}

RefusalOr<std::string> new_id() {
  std::array<std::uint8_t, kInstallationIdLength / 2> random{};
  const NTSTATUS status = BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    return refuse(
        "Cannot make an installation id: the system's random number generator "
        "failed with NTSTATUS " +
        std::to_string(static_cast<std::uint32_t>(status)) + ".");
  }
  std::string id;
  for (const std::uint8_t byte : random) {
    // High half first: the byte 0xA7 adds "a7", so 16 bytes give 32 digits.
    id += platform::kLowerHexDigits[byte >> 4];
    id += platform::kLowerHexDigits[byte & 0x0F];
  }
  return id;
}

}  // namespace

RefusalOr<std::string> installation_id(std::string_view job_folder) {
  KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(job_folder));
  return installation_id(folder);
}

RefusalOr<std::string> installation_id(const JobFolder& job_folder) {
  const std::wstring path = job_folder.file(kInstallationIdName);
  // Whether a file that holds no id is there, which a new id then replaces.
  const auto read = [&](bool& present) -> RefusalOr<std::optional<std::string>> {
    auto bytes = platform::read_whole_file(path);
    // Set even when the content is no id, since it tells the write below whether there is a file
    // to replace.
    present = static_cast<bool>(bytes);
    if (!bytes) {
      if (bytes.error().is_not_found()) return std::optional<std::string>();
      return refuse("Cannot read the installation id: " + bytes.error().text());
    }
    return id_in(*bytes);
  };
  bool present = false;
  KORVEX_TRY_ASSIGN(const auto found, read(present));
  if (found) return *found;

  KORVEX_TRY_ASSIGN(const std::string id, new_id());
  // Where the read found no file, the write refuses to replace one, so an id that appeared since
  // then survives.
  const auto written = platform::write_output_file(
      path, id + "\n", present ? platform::Existing::replace : platform::Existing::refuse);
  if (written) return id;
  // Another process of the application made the id first: that one stands.
  if (written.error() == platform::IoError::os(ERROR_ALREADY_EXISTS)) {
    KORVEX_TRY_ASSIGN(const auto other, read(present));
    if (other) return *other;
  }
  return refuse("Cannot write the installation id: " + written.error().text(),
                RefusalKind::local_disk);
}

}  // namespace korvex::app
