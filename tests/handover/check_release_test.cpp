// The release check before handing over: the updater's own verification, answered while
// the application runs, and the same refusals from the hand-over with nothing written.
#include "handover/check_release.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

#include "platform/error_text.hpp"
#include "records/json_decoder.hpp"
#include "support/downloaded_release.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using test::KitInstallation;
using test::utf8;

struct ReleaseCase {
  const char* name;
  std::function<void(KitInstallation&, app::HandOverRequest&)> change;
  std::string line;  // the refusal of check_release and of hand_over
  // hand_over's refusal where it differs: the updater checks the job's files first.
  std::optional<std::string> hand_over_line = std::nullopt;
};

void flip_last_byte(const std::wstring& path) {
  std::string bytes = test::read_file(path).value_or("");
  ASSERT_FALSE(bytes.empty());
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  test::write_file(path, bytes);
}

TEST(CheckRelease, RefusesWithTheUpdatersLineAndTheHandOverWritesNothing) {
  const std::string not_found = platform::system_error_text(ERROR_FILE_NOT_FOUND);
  const ReleaseCase cases[] = {
      {"envelope_not_an_object",
       [](KitInstallation&, app::HandOverRequest& r) { r.envelope_text = "\"available\""; },
       "Invalid update envelope: invalid type: string \"available\", expected struct Envelope at "
       "line 1 column 11"},
      {"envelope_cut_short",
       [](KitInstallation&, app::HandOverRequest& r) {
         r.envelope_text = R"({"status": "available", "payload": "ewog)";
       },
       "Invalid update envelope: EOF while parsing a string at line 1 column 40"},
      {"signed_by_another_key",
       [](KitInstallation& i, app::HandOverRequest& r) {
         const auto other = test::generate_signing_key();
         ASSERT_TRUE(other.has_value());
         r.envelope_text = test::signed_envelope_for(i.staged, "2.0.0", "stable", &*other);
       },
       "verification_failed: Release signature is not valid for this publisher."},
      {"beta_release_for_a_stable_application",
       [](KitInstallation& i, app::HandOverRequest& r) {
         r.envelope_text = test::signed_envelope_for(i.staged, "2.0.0", "beta");
       },
       "invalid_job: Beta updates require explicit opt-in."},
      {"unknown_channel", [](KitInstallation&, app::HandOverRequest& r) { r.channel = "nightly"; },
       "invalid_job: Beta updates require explicit opt-in."},
      {"download_of_another_size",
       [](KitInstallation& i, app::HandOverRequest&) {
         test::write_file(i.staged, test::read_file(i.staged).value_or("") + "x");
       },
       "artifact_mismatch: Downloaded executable size does not match the signed release."},
      {"download_with_another_digest",
       [](KitInstallation& i, app::HandOverRequest&) { flip_last_byte(i.staged); },
       "artifact_mismatch: Downloaded executable SHA-256 does not match the signed release."},
      {"download_not_an_executable",
       [](KitInstallation& i, app::HandOverRequest&) {
         std::string bytes = test::read_file(i.staged).value_or("");
         bytes[0] = 'Z';
         test::write_file(i.staged, bytes);
       },
       "artifact_mismatch: Downloaded file is not a Windows executable."},
      {"download_path_relative",
       [](KitInstallation&, app::HandOverRequest& r) { r.downloaded_exe = "Korvex-download.exe"; },
       "invalid_job: Staged executable path must be absolute."},
      {"download_missing",
       [](KitInstallation& i, app::HandOverRequest&) { DeleteFileW(i.staged.c_str()); },
       "artifact_unavailable: " + not_found, "invalid_job: " + not_found},
      {"channel_not_utf8",
       [](KitInstallation&, app::HandOverRequest& r) { r.channel = "stable\xff"; },
       "The channel is not valid UTF-8."},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    app::HandOverRequest request = installation.request();
    c.change(installation, request);
    const auto before = installation.contents();

    const auto checked = app::check_release({.envelope_text = request.envelope_text,
                                             .downloaded_exe = request.downloaded_exe,
                                             .channel = request.channel,
                                             .application_version = "1.0.0"});
    ASSERT_FALSE(checked.has_value()) << "accepted release " << checked->version;
    EXPECT_EQ(checked.error().line(), c.line);
    const auto handed = installation.hand_over(request);
    ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
    EXPECT_EQ(handed.error().line(), c.hand_over_line.value_or(c.line));
    EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
  }
}

TEST(CheckRelease, AcceptsWhatTheUpdaterAcceptsAndReturnsTheVerifiedManifest) {
  struct Case {
    const char* name;
    const char* release_channel;
    const char* application_channel;
    bool array_form;  // the envelope in the array form that the decoder also takes
  };
  const Case cases[] = {
      {"stable_release_stable_application", "stable", "stable", false},
      {"stable_release_beta_application", "stable", "beta", false},
      {"beta_release_beta_application", "beta", "beta", false},
      {"envelope_in_array_form", "stable", "stable", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    std::string envelope =
        test::signed_envelope_for(installation.staged, "2.0.0", c.release_channel);
    if (c.array_form) {
      const auto decoded = decode_record<Envelope>(envelope);
      ASSERT_TRUE(decoded.has_value());
      envelope = "[" + test::json_string(decoded->status) + ", " +
                 test::json_string(decoded->payload) + ", " +
                 test::json_string(decoded->signature) + "]";
    }
    const auto checked = app::check_release({.envelope_text = "\n " + envelope + "\r\n",
                                             .downloaded_exe = utf8(installation.staged),
                                             .channel = c.application_channel,
                                             .application_version = "1.0.0"});
    ASSERT_TRUE(checked.has_value()) << checked.error().line();
    EXPECT_EQ(checked->version, "2.0.0");
    EXPECT_EQ(checked->channel, c.release_channel);
    EXPECT_EQ(checked->size, test::read_file(installation.staged).value_or("").size());
    EXPECT_EQ(checked->sha256, test::file_sha256(installation.staged));
  }
}

// The updater installs any signed release; the kit refuses one that is not newer than the
// version the application gives, and a check or hand-over that gives none, in the check and
// in the hand-over alike.
TEST(CheckRelease, RefusesAReleaseThatIsNotNewerThanTheApplication) {
  struct Case {
    const char* name;
    std::optional<std::string> application_version;
    std::string line;  // empty: accepted
  };
  // Without the running version nothing would stop a signed old release (a downgrade).
  const std::string no_version =
      "The application's running version is not given: without it the kit cannot refuse a "
      "release older than the one installed, and the updater installs any signed release.";
  const Case cases[] = {
      {"no_running_version", std::nullopt, no_version},
      {"an_empty_running_version", "", no_version},
      {"older_application", "1.9.9", ""},
      {"older_by_a_part_of_two_digits", "1.10.0", ""},
      {"spelled_with_a_plus", "+1.0.0", ""},
      {"same_version", "2.0.0", "Release 2.0.0 is not newer than the running version 2.0.0."},
      {"newer_application", "10.0.0",
       "Release 2.0.0 is not newer than the running version 10.0.0."},
      {"two_parts", "2.0", "The application's version \"2.0\" is not three numbers such as 2.4.0."},
      {"not_utf8", "2.0.\xC3", "The application's version is not valid UTF-8."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitInstallation installation;
    const auto checked = app::check_release({.envelope_text = installation.envelope,
                                             .downloaded_exe = utf8(installation.staged),
                                             .channel = "stable",
                                             .application_version = c.application_version});
    EXPECT_EQ(checked ? "" : checked.error().line(), c.line);
    if (c.line.empty()) continue;
    app::HandOverRequest request = installation.request();
    request.application_version = c.application_version;
    const auto before = installation.contents();
    const auto handed = installation.hand_over(request);
    ASSERT_FALSE(handed.has_value()) << "handed over " << handed->job_file;
    EXPECT_EQ(handed.error().line(), c.line);
    EXPECT_EQ(installation.contents(), before) << "the refused hand-over changed a folder";
  }
}

}  // namespace
}  // namespace korvex
