#include "verify/check_staged_executable.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/windows_test_support.hpp"

namespace korvex {
namespace {

using platform::system_error_text;

constexpr const char* kSizeMismatch =
    "Downloaded executable size does not match the signed release.";
constexpr const char* kNotExecutable = "Downloaded file is not a Windows executable.";
constexpr const char* kDigestMismatch =
    "Downloaded executable SHA-256 does not match the signed release.";

Status mismatch(std::string message) { return fail(StatusCode::artifact_mismatch, message); }
Status unavailable(std::string message) { return fail(StatusCode::artifact_unavailable, message); }

// "MZ" and `size` - 2 bytes that vary from one position to the next.
std::string executable(std::size_t size) {
  std::string bytes = "MZ";
  for (std::size_t i = 2; i < size; ++i)
    bytes.push_back(static_cast<char>((i * 131 + i / 251) & 0xFF));
  return bytes;
}

std::string with_last_byte_changed(std::string bytes) {
  bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
  return bytes;
}

TEST(CheckStagedExecutable, ComparesSizeStartAndDigestInOrder) {
  // Three whole reads of 8192 bytes and a short one.
  const std::string release = executable(3 * 8192 + 100);
  const Manifest manifest = test::release_manifest(release);
  Manifest size_1 = manifest;
  size_1.size = 1;

  enum class Hold { nothing, shared_read_write, exclusively };
  struct Row {
    std::string name;
    std::optional<std::string> file;  // nothing: no file at the path
    Manifest manifest;
    Hold hold;
    Status expected;
  };
  const std::vector<Row> rows = {
      {"the release", release, manifest, Hold::nothing, {}},
      {"a release of two bytes", "MZ", test::release_manifest("MZ"), Hold::nothing, {}},
      {"a release of exactly one read",
       executable(8192),
       test::release_manifest(executable(8192)),
       Hold::nothing,
       {}},
      {"a release of one read and a byte",
       executable(8193),
       test::release_manifest(executable(8193)),
       Hold::nothing,
       {}},
      {"the release, held open for reading and writing with sharing",
       release,
       manifest,
       Hold::shared_read_write,
       {}},
      {"no file", std::nullopt, manifest, Hold::nothing,
       unavailable(system_error_text(ERROR_FILE_NOT_FOUND))},
      {"held open without sharing", release, manifest, Hold::exclusively,
       unavailable(system_error_text(ERROR_SHARING_VIOLATION))},
      {"one byte short", release.substr(0, release.size() - 1), manifest, Hold::nothing,
       mismatch(kSizeMismatch)},
      {"one byte long", release + "x", manifest, Hold::nothing, mismatch(kSizeMismatch)},
      {"too short and not an executable", "ZM", manifest, Hold::nothing, mismatch(kSizeMismatch)},
      {"empty file", "", manifest, Hold::nothing, mismatch(kSizeMismatch)},
      {"starts with Z M", "ZM" + release.substr(2), manifest, Hold::nothing,
       mismatch(kNotExecutable)},
      {"starts with m z", "mz" + release.substr(2), manifest, Hold::nothing,
       mismatch(kNotExecutable)},
      {"size 1 and a one-byte file", "M", size_1, Hold::nothing,
       mismatch(platform::kShortReadText)},
      {"last byte differs", with_last_byte_changed(release), manifest, Hold::nothing,
       mismatch(kDigestMismatch)},
      {"a byte of the second read differs", release.substr(0, 9000) + "?" + release.substr(9001),
       manifest, Hold::nothing, mismatch(kDigestMismatch)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempFolder folder;
    const std::wstring path = folder / L"Korvex-download.exe";
    if (row.file) test::write_file(path, *row.file);
    platform::unique_file held;
    if (row.hold != Hold::nothing) {
      auto opened = platform::open_file(path, GENERIC_READ | GENERIC_WRITE,
                                        row.hold == Hold::exclusively ? 0 : platform::kShareAll,
                                        OPEN_EXISTING);
      ASSERT_TRUE(opened.has_value()) << opened.error().text();
      held = std::move(*opened);
    }
    EXPECT_EQ(check_staged_executable(path, row.manifest), row.expected);
    held.reset();  // before the file is read back, which an exclusive hold would refuse
    EXPECT_EQ(test::read_file(path), row.file) << "the file is only read";
  }
}

TEST(CheckStagedExecutable, RefusesAFolder) {
  test::TempFolder folder;
  const Manifest manifest = test::release_manifest("MZ");
  EXPECT_EQ(check_staged_executable(folder.path(), manifest),
            unavailable(system_error_text(ERROR_ACCESS_DENIED)));
}

}  // namespace
}  // namespace korvex
