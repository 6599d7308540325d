#include "support/example_update.hpp"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "support/downloaded_release.hpp"
#include "support/kit_installation.hpp"
#include "support/net_servers.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex::test {

using namespace std::chrono_literals;

void expect_example_updates(const ExampleApplication& example, std::string_view name_suffix) {
  const auto& servers = net_servers();
  KitInstallation installation;
  TempFolder temporary;
  const std::wstring reader_folder = installation.root / L"reader";
  make_folder(reader_folder);
  copy_file(example.updater, installation.updater);
  for (const std::wstring& folder : {installation.install_folder, reader_folder}) {
    copy_file(example.program, folder + L"\\Korvex.exe");
    for (const std::wstring& file : example.beside) {
      copy_file(file, folder + L"\\" + file.substr(file.find_last_of(L"\\/") + 1));
    }
  }
  // The release, test app 2, and its feeds on nginx: the publisher's, one signed by
  // another key, and one of a release that is not newer.
  const std::string name = test_file_name(std::string("-") + std::string(name_suffix));
  const auto release = read_file(installation.staged);
  ASSERT_TRUE(release);
  std::filesystem::remove(installation.staged);
  write_file(servers.www_file(name + ".exe"), *release);
  const std::string release_url = servers.nginx(name + ".exe");
  const auto feed = [&](std::string_view suffix, const std::string& text) {
    write_file(servers.www_file(name + std::string(suffix)), text);
    return servers.nginx(name + std::string(suffix));
  };
  const std::string feed_url =
      feed("-stable.json", feed_with_statement(signed_feed(*release, "2.0.0", release_url)));
  const std::string older_url =
      feed("-older.json", feed_with_statement(signed_feed(*release, "1.0.0", release_url)));
  const auto other_key = generate_signing_key();
  ASSERT_TRUE(other_key.has_value());
  const std::string tampered_url =
      feed("-tampered.json",
           feed_with_statement(envelope_json(signed_envelope(release_manifest_text(*release)
                                                                 .set_string("version", "2.0.0")
                                                                 .set_string("url", release_url)
                                                                 .text(),
                                                             *other_key))));
  ProcessOptions options;
  use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_TEST_JOB_FOLDER"] = installation.job_folder;
  options.capture_output = true;

  const std::wstring report = temporary / L"report.json";
  const auto self_test = run_program(installation.target, {L"--self-test", report}, options);
  EXPECT_EQ(self_test.exit_code, 0u);
  EXPECT_EQ(member(read_json_file(report), "ok"), JsonValue{true});

  const auto jobs_before = folder_contents(installation.job_folder);
  const auto refused = run_program(
      installation.target, {installation.job_folder, platform::widen(tampered_url)}, options);
  EXPECT_EQ(refused.exit_code, 1u);
  EXPECT_EQ(without_carriage_returns(refused.standard_error),
            "verification_failed: Release signature is not valid for this publisher.\n");
  EXPECT_EQ(folder_contents(installation.job_folder), jobs_before);

  const auto older = run_program(installation.target,
                                 {installation.job_folder, platform::widen(older_url)}, options);
  EXPECT_EQ(older.exit_code, 0u) << older.standard_error;
  EXPECT_EQ(without_carriage_returns(older.standard_output), "no update\n");
  // Nothing but the record of the feed statement accepted.
  auto after_older = folder_contents(installation.job_folder);
  EXPECT_EQ(after_older.erase(L"korvex-kit-feeds.json"), 1u);
  EXPECT_EQ(after_older, jobs_before);

  const auto handed = run_program(installation.target,
                                  {installation.job_folder, platform::widen(feed_url)}, options);
  EXPECT_EQ(handed.exit_code, 0u) << handed.standard_error;
  EXPECT_EQ(without_carriage_returns(handed.standard_output),
            "handing over 2.0.0 to the updater\n");
  const std::wstring started = installation.install_folder + L"\\" + kStartRecordName;
  ASSERT_TRUE(wait_for_file(started, 120s)) << "the new version was not started";
  const JsonValue record = read_json_file(started);
  EXPECT_EQ(string_member(record, "version"), "2.0.0");
  EXPECT_EQ(member(record, "after_update"), JsonValue{true});
  EXPECT_EQ(installation.result(), success_result("2.0.0"));

  const auto read =
      run_program(reader_folder + L"\\Korvex.exe", {installation.job_folder}, options);
  EXPECT_EQ(read.exit_code, 0u) << read.standard_error;
  EXPECT_EQ(without_carriage_returns(read.standard_output), "installed 2.0.0\n");
}

}  // namespace korvex::test
