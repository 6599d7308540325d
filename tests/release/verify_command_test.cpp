// korvex-release verify run end to end: it says what the updater says.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "release/release_documents.hpp"
#include "support/executable_copies.hpp"
#include "support/installation.hpp"
#include "support/printing.hpp"
#include "support/release_signing.hpp"
#include "support/release_tool_runs.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::development_private_key;
using test::manifest_arguments;
using test::payload_text;
using test::read_envelope;
using test::run_release_tool;
using test::tampered;
using test::TempFolder;
using test::test_app;
using test::write_file;

// verify with the updater's own key text says what the updater then says about the same
// envelope and downloaded executable.
TEST(ReleaseTool, VerifySaysWhatTheUpdaterSays) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  TempFolder folder;
  const std::wstring key = development_private_key(folder);
  const std::wstring built_in_key = folder / L"built-in.jwk";
  write_file(built_in_key, PUBLISHER_JWK);
  const auto made_with_tool = [&](const std::wstring& name, int app, const wchar_t* channel) {
    const std::wstring manifest = folder / (name + L".manifest.json");
    const std::wstring envelope = folder / (name + L".envelope.json");
    EXPECT_EQ(
        run_release_tool(manifest_arguments(test_app(app), manifest,
                                            platform::widen(test::test_app_version(app)), channel))
            .exit_code,
        0u);
    EXPECT_EQ(run_release_tool({L"sign", L"--private", key, L"--manifest", manifest, L"--out",
                                envelope, L"--no-self-test"})
                  .exit_code,
              0u);
    return read_envelope(envelope);
  };
  const Envelope release_2 = made_with_tool(L"app-2", 2, L"stable");
  Envelope unavailable = release_2;
  unavailable.status = "Available";
  const auto other = test::generate_signing_key();
  ASSERT_TRUE(other.has_value());

  struct Row {
    const char* name;
    Envelope envelope;
    const char* job_channel;
  };
  const Row rows[] = {
      {"as signed", release_2, "stable"},
      {"status not available", unavailable, "stable"},
      {"a changed manifest", tampered(release_2), "stable"},
      {"signed by another key", test::signed_envelope(payload_text(release_2), *other), "stable"},
      {"a beta release for a stable job", made_with_tool(L"beta", 2, L"beta"), "stable"},
      {"a beta release for a beta job", made_with_tool(L"beta", 2, L"beta"), "beta"},
      {"the release of another executable", made_with_tool(L"app-1", 1, L"stable"), "stable"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::Installation installation;
    TempFolder temporary;
    test::JobText job = installation.lay_out_release(1, 2);
    job.set("envelope", release::envelope_text(row.envelope))
        .set_string("channel", row.job_channel);
    const std::wstring envelope = folder / L"row.envelope.json";
    write_file(envelope, release::envelope_text(row.envelope));
    // Before the updater runs: a successful update deletes the download.
    const auto verified =
        run_release_tool({L"verify", L"--public", built_in_key, L"--envelope", envelope, L"--exe",
                          installation.staged, L"--job-channel", platform::widen(row.job_channel)});
    // The key that the updater itself carries says the same.
    const auto verified_by_updater = run_release_tool(
        {L"verify", L"--updater", installation.updater, L"--envelope", envelope, L"--exe",
         installation.staged, L"--job-channel", platform::widen(row.job_channel)});
    EXPECT_EQ(verified_by_updater.exit_code, verified.exit_code);
    EXPECT_EQ(verified_by_updater.standard_output, verified.standard_output);
    EXPECT_EQ(verified_by_updater.standard_error, verified.standard_error);
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    const auto updated = installation.run_job(job, options);

    EXPECT_EQ(verified.exit_code, updated.exit_code);
    if (updated.exit_code == 0) {
      EXPECT_EQ(verified.standard_output.substr(0, 4), "ok: ");
      EXPECT_EQ(verified.standard_error, "");
    } else {
      EXPECT_EQ(verified.standard_error, updated.standard_error);
      EXPECT_EQ(verified.standard_output, "");
    }
  }
}

}  // namespace
}  // namespace korvex
