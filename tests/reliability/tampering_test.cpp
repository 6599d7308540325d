// No tampered release is ever installed: a signed release of the test app with one byte of
// its signature, of its payload or of its executable changed, or with its executable swapped
// for another, is refused. The large tables call the verification stages in this process;
// a smaller table runs the real updater and looks at the result file and Korvex.exe.
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/outcome_text.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"

namespace korvex {
namespace {

using test::Bytes;
using test::Installation;
using test::list_folder;
using test::outcome_text;
using test::read_file;
using test::SignedRelease;
using test::TempFolder;
using test::test_app;

constexpr const char* kNotValid =
    "verification_failed: Release signature is not valid for this publisher.";
constexpr const char* kNotExecutable =
    "artifact_mismatch: Downloaded file is not a Windows executable.";
constexpr const char* kSizeMismatch =
    "artifact_mismatch: Downloaded executable size does not match the signed release.";
constexpr const char* kDigestMismatch =
    "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release.";

// Every bit alone, and every bit at once.
constexpr std::uint8_t kByteChanges[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF};

// Collects the rows of a large table whose outcome is not the expected one, so that a
// failure shows which positions went wrong without one line per passing row.
class Mismatches {
 public:
  void check(const std::string& row, const std::string& outcome, const std::string& expected) {
    ++rows_;
    if (outcome != expected && lines_.size() < 20) {
      lines_.push_back(row + ": " + outcome);
    }
    if (outcome != expected) ++wrong_;
  }
  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] testing::AssertionResult none() const {
    if (wrong_ == 0) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << wrong_ << " of " << rows_ << " rows differ:";
    for (const std::string& line : lines_) failure << "\n  " << line;
    return failure;
  }

 private:
  std::size_t rows_ = 0;
  std::size_t wrong_ = 0;
  std::vector<std::string> lines_;
};

Bytes changed(Bytes bytes, std::size_t position, std::uint8_t mask) {
  bytes[position] ^= mask;
  return bytes;
}

std::string changed(std::string text, std::size_t position, std::uint8_t mask) {
  text[position] = static_cast<char>(text[position] ^ mask);
  return text;
}

std::string row_name(std::string_view what, std::uint64_t position, std::uint8_t mask) {
  return std::string(what) + " " + std::to_string(position) + " ^ " + std::to_string(mask);
}

// Changes one byte of a file in place; changing it again with the same mask restores it.
void change_file_byte(const std::wstring& path, std::uint64_t position, std::uint8_t mask) {
  auto file =
      platform::open_file(path, GENERIC_READ | GENERIC_WRITE, platform::kShareAll, OPEN_EXISTING);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  std::uint8_t byte = 0;
  DWORD done = 0;
  ASSERT_TRUE(ReadFile(file->get(), &byte, 1, &done, &at) && done == 1) << GetLastError();
  byte ^= mask;
  ASSERT_TRUE(WriteFile(file->get(), &byte, 1, &done, &at) && done == 1) << GetLastError();
}

// The first and last bytes, both sides of every boundary of the 8192-byte blocks the
// check reads, and positions drawn from a fixed seed so that every run tries the same.
std::vector<std::uint64_t> executable_positions(std::uint64_t size) {
  std::set<std::uint64_t> positions;
  for (std::uint64_t i = 0; i < 16 && i < size; ++i) {
    positions.insert(i);
    positions.insert(size - 1 - i);
  }
  for (std::uint64_t boundary = 8192; boundary <= size; boundary += 8192) {
    positions.insert(boundary - 1);
    if (boundary < size) positions.insert(boundary);
  }
  std::minstd_rand random(20240501);
  std::uniform_int_distribution<std::uint64_t> anywhere(0, size - 1);
  for (int i = 0; i < 200; ++i) positions.insert(anywhere(random));
  return {positions.begin(), positions.end()};
}

std::string expected_for_executable_byte(std::uint64_t position) {
  return position < 2 ? kNotExecutable : kDigestMismatch;
}

// A signed release of test app 2 as the executable of the in-process tables.
class TamperedRelease : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
    test::copy_file(test_app(2), executable_);
    release_ = test::sign_release(executable_);
    ASSERT_EQ(outcome_text(open_release(release_.envelope(), "stable")), "ok");
    manifest_ = test::manifest_for(executable_);
    ASSERT_EQ(outcome_text(check_staged_executable(executable_, manifest_)), "ok");
  }

  [[nodiscard]] std::string open(const Bytes& payload, const Bytes& signature) const {
    return outcome_text(open_release(
        Envelope{"available", encode_base64url(payload), encode_base64url(signature)}, "stable"));
  }

  TempFolder folder_;
  std::wstring executable_ = folder_ / L"Korvex-download.exe";
  SignedRelease release_;
  Manifest manifest_;
};

TEST_F(TamperedRelease, EveryChangedByteOfTheSignatureIsRefused) {
  const Bytes payload = test::bytes_of(release_.payload);
  ASSERT_EQ(release_.signature.size(), 64u);
  Mismatches mismatches;
  for (std::size_t position = 0; position < release_.signature.size(); ++position) {
    for (const std::uint8_t mask : kByteChanges) {
      mismatches.check(row_name("signature byte", position, mask),
                       open(payload, changed(release_.signature, position, mask)), kNotValid);
    }
  }
  EXPECT_EQ(mismatches.rows(), 64u * std::size(kByteChanges));
  EXPECT_TRUE(mismatches.none());
}

TEST_F(TamperedRelease, EveryChangedByteOfThePayloadIsRefused) {
  const Bytes payload = test::bytes_of(release_.payload);
  Mismatches mismatches;
  for (std::size_t position = 0; position < payload.size(); ++position) {
    for (const std::uint8_t mask : kByteChanges) {
      mismatches.check(row_name("payload byte", position, mask),
                       open(changed(payload, position, mask), release_.signature), kNotValid);
    }
  }
  EXPECT_GT(payload.size(), 200u) << "a manifest of a real release";
  EXPECT_TRUE(mismatches.none());
}

// The same changes made to the base64url text rather than the bytes: a character that
// leaves the alphabet, or one that makes the last group non-canonical, is refused by the
// decoder; every other change decodes to other bytes, which the signature does not cover.
TEST_F(TamperedRelease, EveryChangedCharacterOfTheEncodedEnvelopeIsRefused) {
  const Envelope envelope = release_.envelope();
  const std::set<std::string> refusals = {
      kNotValid,
      "invalid_manifest: Invalid base64url encoding.",
      "invalid_manifest: Non-canonical base64url encoding.",
  };
  std::size_t rows = 0;
  std::vector<std::string> accepted;
  for (const bool in_signature : {false, true}) {
    const std::string& text = in_signature ? envelope.signature : envelope.payload;
    for (std::size_t position = 0; position < text.size(); ++position) {
      for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x20}}) {
        Envelope tampered = envelope;
        (in_signature ? tampered.signature : tampered.payload) = changed(text, position, mask);
        const std::string outcome = outcome_text(open_release(tampered, "stable"));
        ++rows;
        if (!refusals.contains(outcome)) {
          accepted.push_back(
              row_name(in_signature ? "signature character" : "payload character", position, mask) +
              ": " + outcome);
        }
      }
    }
  }
  EXPECT_GT(rows, 2u * (envelope.payload.size() + 80));
  EXPECT_TRUE(accepted.empty()) << accepted.size()
                                << " changes not refused, first: " << accepted.front();
}

TEST_F(TamperedRelease, ChangedBytesOfTheExecutableAreRefused) {
  const auto size = platform::metadata(executable_);
  ASSERT_TRUE(size.has_value());
  const std::vector<std::uint64_t> positions = executable_positions(size->size);
  Mismatches mismatches;
  for (const std::uint64_t position : positions) {
    for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      change_file_byte(executable_, position, mask);
      mismatches.check(row_name("executable byte", position, mask),
                       outcome_text(check_staged_executable(executable_, manifest_)),
                       expected_for_executable_byte(position));
      change_file_byte(executable_, position, mask);
    }
  }
  EXPECT_GT(positions.size(), 400u);
  EXPECT_TRUE(mismatches.none());
  // Every change was undone: the file is the release again.
  EXPECT_EQ(outcome_text(check_staged_executable(executable_, manifest_)), "ok");
}

TEST_F(TamperedRelease, ExecutablesOfAnotherSizeOrAnotherVersionAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::wstring& file, std::uint64_t size)> lay_out;
    const char* outcome;
  };
  const Case cases[] = {
      {"the_other_version_of_the_same_size",
       [](const std::wstring& file, std::uint64_t) { test::copy_file(test_app(1), file); },
       kDigestMismatch},
      {"the_other_version_one_byte_longer",
       [](const std::wstring& file, std::uint64_t size) {
         test::write_padded_copy(test_app(1), file, size + 1);
       },
       kSizeMismatch},
      {"the_release_one_byte_longer",
       [](const std::wstring& file, std::uint64_t size) {
         test::write_padded_copy(test_app(2), file, size + 1);
       },
       kSizeMismatch},
      {"the_release_one_byte_shorter",
       [](const std::wstring& file, std::uint64_t size) {
         const auto bytes = read_file(test_app(2));
         ASSERT_TRUE(bytes.has_value());
         test::write_file(file, std::string_view(*bytes).substr(0, size - 1));
       },
       kSizeMismatch},
      {"the_updater",
       [](const std::wstring& file, std::uint64_t) {
         test::copy_file(test::built_program(L"Korvex-Updater.exe"), file);
       },
       kSizeMismatch},
      {"zeros_of_the_release_size",
       [](const std::wstring& file, std::uint64_t size) {
         test::write_file(file, std::string(static_cast<std::size_t>(size), '\0'));
       },
       kNotExecutable},
      {"an_empty_file", [](const std::wstring& file, std::uint64_t) { test::write_file(file, ""); },
       kSizeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::wstring file = folder / L"Korvex-download.exe";
    c.lay_out(file, manifest_.size);
    EXPECT_EQ(outcome_text(check_staged_executable(file, manifest_)), c.outcome);
  }
}

// The same kinds of change, a dozen positions of each, through the real updater: it ends
// with the error recorded and printed, and nothing in the installation changes.
struct EndToEndCase {
  std::string name;
  std::function<void(const Installation&, SignedRelease&)> tamper;
  std::string outcome;  // "{code}: {message}"
};

void expect_refused_by_the_updater(const std::vector<EndToEndCase>& cases) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  for (const EndToEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    test::copy_file(test_app(1), installation.target);
    test::copy_file(test_app(2), installation.staged);
    SignedRelease release = test::sign_release(installation.staged);
    c.tamper(installation, release);
    const std::string download = test::file_sha256(installation.staged);
    const auto installed_files = list_folder(installation.install_folder);
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());

    const auto run = installation.run_job(test::job_for(installation, release), options);
    const std::size_t colon = c.outcome.find(": ");
    const std::string code = c.outcome.substr(0, colon);
    const std::string message = c.outcome.substr(colon + 2);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_EQ(run.standard_error, c.outcome + "\n");
    EXPECT_EQ(installation.result(), test::failure_result(code, message));
    EXPECT_EQ(test::file_sha256(installation.target), test::file_sha256(test_app(1)));
    EXPECT_EQ(list_folder(installation.install_folder), installed_files);
    EXPECT_EQ(test::file_sha256(installation.staged), download);
    EXPECT_TRUE(list_folder(temporary.path()).empty()) << "a self-test ran";
  }
}

// Alternating the bit that is changed, so that both the lowest and the highest are tried.
std::uint8_t mask_of_row(std::size_t row) { return row % 2 == 0 ? 0x01 : 0x80; }

TEST(TamperedReleaseThroughTheUpdater, ChangedSignatureBytesAreRefused) {
  std::vector<EndToEndCase> cases;
  const std::size_t positions[] = {0, 1, 7, 15, 16, 31, 32, 33, 47, 48, 62, 63};
  for (std::size_t row = 0; row < std::size(positions); ++row) {
    const std::size_t position = positions[row];
    const std::uint8_t mask = mask_of_row(row);
    cases.push_back(
        {row_name("signature byte", position, mask),
         [=](const Installation&, SignedRelease& release) { release.signature[position] ^= mask; },
         kNotValid});
  }
  expect_refused_by_the_updater(cases);
}

TEST(TamperedReleaseThroughTheUpdater, ChangedPayloadBytesAreRefused) {
  // The manifest's length is known only once it is signed; the rows spread over it.
  std::vector<EndToEndCase> cases;
  for (std::size_t row = 0; row < 12; ++row) {
    const std::uint8_t mask = mask_of_row(row);
    cases.push_back({"payload row " + std::to_string(row),
                     [=](const Installation&, SignedRelease& release) {
                       const std::size_t position = row * (release.payload.size() - 1) / 11;
                       release.payload = changed(release.payload, position, mask);
                     },
                     kNotValid});
  }
  expect_refused_by_the_updater(cases);
}

TEST(TamperedReleaseThroughTheUpdater, ChangedExecutableBytesAreRefused) {
  const auto size = platform::metadata(test_app(2));
  ASSERT_TRUE(size.has_value());
  const std::uint64_t last = size->size - 1;
  std::minstd_rand random(7);
  std::uniform_int_distribution<std::uint64_t> anywhere(2, last);
  const std::uint64_t positions[] = {0,
                                     1,
                                     2,
                                     0x3C,
                                     4095,
                                     8191,
                                     8192,
                                     8193,
                                     last / 2,
                                     anywhere(random),
                                     anywhere(random),
                                     last - 8192,
                                     last};
  std::vector<EndToEndCase> cases;
  for (std::size_t row = 0; row < std::size(positions); ++row) {
    const std::uint64_t position = positions[row];
    const std::uint8_t mask = mask_of_row(row);
    cases.push_back({row_name("executable byte", position, mask),
                     [=](const Installation& installation, SignedRelease&) {
                       change_file_byte(installation.staged, position, mask);
                     },
                     expected_for_executable_byte(position)});
  }
  expect_refused_by_the_updater(cases);
}

TEST(TamperedReleaseThroughTheUpdater, SwappedExecutablesAreRefused) {
  const std::vector<EndToEndCase> cases = {
      {"the_installed_version_as_the_download",
       [](const Installation& installation, SignedRelease&) {
         test::copy_file(test_app(1), installation.staged);
       },
       kDigestMismatch},
      {"the_installed_version_grown",
       [](const Installation& installation, SignedRelease&) {
         const auto size = platform::metadata(test_app(1));
         ASSERT_TRUE(size.has_value());
         test::write_padded_copy(test_app(1), installation.staged, size->size + 4096);
       },
       kSizeMismatch},
      {"the_updater_as_the_download",
       [](const Installation& installation, SignedRelease&) {
         test::copy_file(installation.updater, installation.staged);
       },
       kSizeMismatch},
      {"a_release_signed_for_the_other_version",
       [](const Installation& installation, SignedRelease& release) {
         // The publisher signed version 1; version 2 was downloaded.
         TempFolder other;
         test::copy_file(test_app(1), other / L"Korvex.exe");
         release = test::sign_release(other / L"Korvex.exe", "1.0.0");
         (void)installation;
       },
       kDigestMismatch},
  };
  expect_refused_by_the_updater(cases);
}

}  // namespace
}  // namespace korvex
