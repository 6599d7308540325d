// Starting the application again after the run, seen from the test app's start record.
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "install/install_limits.hpp"
#include "platform/files.hpp"
#include "run/relaunch.hpp"
#include "support/installation.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::Installation;
using test::JobText;
using test::ProcessOptions;
using test::utf8;

// How long a relaunch that did not happen is waited for; the updater has exited by then,
// and a started child writes its record well within this time.
constexpr auto kNoRelaunchWait = 3s;

std::wstring start_record_path(const Installation& installation) {
  return installation.install_folder + L"\\" + test::kStartRecordName;
}

// The version the relaunched application reports, or "" when none was started.
std::string relaunched_version(const std::wstring& record_path, bool expected) {
  if (!test::wait_for_file(record_path, expected ? 60000ms : kNoRelaunchWait)) return "";
  return test::string_member(test::read_json_file(record_path), "version");
}

ProcessOptions quiet_self_test(const test::TempFolder& temporary) {
  ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_TEST_SELF_TEST"] = L"pass";
  return options;
}

JobText signed_by_another_key(const Installation& installation, JobText job) {
  const auto executable = test::read_file(installation.staged);
  const auto other = test::generate_signing_key();
  EXPECT_TRUE(executable && other);
  if (!executable || !other) return job;
  const std::string manifest =
      test::release_manifest_text(*executable).set_string("version", "2.0.0").text();
  job.set("envelope", test::envelope_json(test::signed_envelope(manifest, *other)));
  return job;
}

struct RelaunchCase {
  const char* name;
  std::function<JobText(const Installation&, JobText)> change;
  const char* code;        // the recorded status code, or "" when none is recorded
  std::string relaunched;  // the version started again, "" for none
  const wchar_t* self_test = L"pass";
};

TEST(RelaunchEndToEnd, StartsTheInstalledVersionOnlyWhenTheOutcomeAllows) {
  const RelaunchCase cases[] = {
      {"installed", [](const Installation&, JobText job) { return job; }, "installed", "2.0.0"},
      {"verification_failed_starts_the_old_version", signed_by_another_key, "verification_failed",
       "1.0.0"},
      {"rolled_back_starts_the_old_version", [](const Installation&, JobText job) { return job; },
       "health_failed_rolled_back", "1.0.0", L"ok_false"},
      {"target_never_validated",
       [](const Installation& i, JobText job) {
         return job.set_string("target_exe", utf8(i.install_folder) + "\\Korvex.exe.old");
       },
       "invalid_job", ""},
      {"staged_outside_the_job_folder_after_the_target_was_validated",
       [](const Installation& i, JobText job) {
         test::make_folder(i.job_folder + L"\\sub");
         test::copy_file(i.staged, i.job_folder + L"\\sub\\new.exe");
         return job.set_string("staged_exe", utf8(i.job_folder) + "\\sub\\new.exe");
       },
       "invalid_job", "1.0.0"},
      {"relaunch_not_asked",
       [](const Installation&, JobText job) { return job.set("relaunch", "false"); }, "installed",
       ""},
      {"result_not_recorded",
       [](const Installation& i, JobText job) {
         test::make_folder(i.result_file);
         return job;
       },
       "", ""},
  };
  for (const RelaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    test::TempFolder temporary;
    ProcessOptions options = quiet_self_test(temporary);
    options.environment[L"KORVEX_TEST_SELF_TEST"] = c.self_test;
    JobText job =
        c.change(installation, installation.lay_out_release(1, 2).set("relaunch", "true"));
    const auto run = installation.run_job(job, options);
    ASSERT_FALSE(run.timed_out);
    if (*c.code != '\0') {
      EXPECT_NE(
          installation.result().value_or("").find(std::string("\"code\": \"") + c.code + "\""),
          std::string::npos)
          << installation.result().value_or("(no result)");
    } else {
      EXPECT_EQ(run.standard_error.rfind("Cannot record update result: ", 0), 0u)
          << run.standard_error;
    }
    EXPECT_EQ(relaunched_version(start_record_path(installation), !c.relaunched.empty()),
              c.relaunched);
  }
}

TEST(RelaunchEndToEnd, TheChildIsDetachedWithThePreparedEnvironment) {
  Installation installation;
  test::TempFolder temporary;
  ProcessOptions options = quiet_self_test(temporary);
  for (const wchar_t* name : {L"NUITKA_X", L"nuitka_y", L"Nuitka_Z", L"NUITKAX", L"MY_NUITKA_Y"}) {
    options.environment[name] = L"set";
  }
  options.environment[L"KORVEX_AFTER_UPDATE"] = L"0";
  // The relaunched application stays: the updater must exit without waiting for it.
  options.environment[L"KORVEX_TEST_STAY"] = L"1";
  // Written in another letter case: the child is started through the path as written.
  const std::string spelled = utf8(installation.install_folder) + "\\KORVEX.exe";
  const JobText job =
      installation.lay_out_release(1, 2).set("relaunch", "true").set_string("target_exe", spelled);

  const auto run = installation.run_job(job, options);
  ASSERT_FALSE(run.timed_out) << "the updater waited for the relaunched application";
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.standard_error, "");
  ASSERT_TRUE(test::wait_for_file(start_record_path(installation)));
  const JsonValue record = test::read_json_file(start_record_path(installation));

  const auto pid = std::get<std::uint64_t>(test::member(record, "process_id").value);
  platform::unique_process child(
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  ASSERT_TRUE(child) << "the relaunched application should still run";
  EXPECT_EQ(WaitForSingleObject(child.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(child.get(), 0);

  EXPECT_EQ(test::string_member(record, "version"), "2.0.0");
  EXPECT_EQ(test::string_member(record, "command_line"), "\"" + spelled + "\"");
  EXPECT_TRUE(test::strings_member(record, "arguments").empty());
  EXPECT_EQ(test::string_member(record, "working_folder"), utf8(installation.install_folder));
  EXPECT_EQ(test::strings_member(record, "standard_handles"),
            (std::vector<std::string>{"char", "char", "char"}));
  const JsonValue& environment = test::member(record, "environment");
  const auto& variables = std::get<JsonObject>(environment.value);
  EXPECT_EQ(test::string_member(environment, "KORVEX_AFTER_UPDATE"), "1");
  for (const char* gone : {"NUITKA_X", "nuitka_y", "Nuitka_Z"}) {
    EXPECT_EQ(variables.find(gone), nullptr) << gone;
  }
  for (const char* kept : {"NUITKAX", "MY_NUITKA_Y"}) {
    EXPECT_NE(variables.find(kept), nullptr) << kept;
  }
}

// Copies the old test app to `target` and returns its canonical path, the validated target.
std::optional<std::wstring> installed_test_app(const std::wstring& target) {
  test::copy_file(test::test_app(1), target);
  auto canonical = platform::canonicalize(target);
  if (!canonical) return std::nullopt;
  return std::move(*canonical);
}

// The codes that the updater cannot reach quickly end to end, through the operation itself.
TEST(RelaunchApplication, NeverStartsAfterCodesThatLeaveTheApplicationUnsafe) {
  test::TempFolder folder;
  const std::wstring target = folder / L"Korvex.exe";
  const std::optional<std::wstring> validated = installed_test_app(target);
  ASSERT_TRUE(validated.has_value());
  Job job;
  job.relaunch = true;
  job.parent_pid = 4294967292u;
  job.target_exe = utf8(target);
  const std::wstring record = folder / test::kStartRecordName;

  struct Case {
    StatusCode code;
    bool parent_waited;
    bool started;
  };
  const Case cases[] = {
      {StatusCode::rollback_failed, true, false},
      {StatusCode::parent_still_running, false, false},
      {StatusCode::parent_wait_failed, false, false},
      // The same inputs with an eligible code do start it, so the refusals above are real.
      {StatusCode::install_failed, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(status_code_text(c.code)));
    DeleteFileW(record.c_str());
    const RunReport report{.outcome = UpdateError{c.code, "x"},
                           .validated_target = validated,
                           .parent_waited = c.parent_waited,
                           .result_recorded = true};
    relaunch_application(job, report, 1000ms);
    EXPECT_EQ(test::wait_for_file(record, c.started ? 60000ms : kNoRelaunchWait), c.started);
  }
}

TEST(RelaunchApplication, WaitsForALiveParentAndStartsNothingWhenItOutlivesTheWait) {
  test::TempFolder folder;
  const std::wstring target = folder / L"Korvex.exe";
  const std::optional<std::wstring> validated = installed_test_app(target);
  ASSERT_TRUE(validated.has_value());
  test::ChildProcess parent = [&] {
    const test::ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
    return test::ChildProcess(test::test_app(1), {L"--self-test", folder / L"report.json"});
  }();
  ASSERT_TRUE(test::wait_for_file(folder / L"report.json"));
  Job job;
  job.relaunch = true;
  job.parent_pid = parent.id();
  job.target_exe = utf8(target);
  const RunReport report{.outcome = UpdateError{StatusCode::verification_failed, "x"},
                         .validated_target = validated,
                         .parent_waited = false,
                         .result_recorded = true};
  relaunch_application(job, report, 200ms);
  EXPECT_FALSE(test::wait_for_file(folder / test::kStartRecordName, kNoRelaunchWait));
  EXPECT_TRUE(parent.running()) << "the parent is waited for, never ended";
}

}  // namespace
}  // namespace korvex
