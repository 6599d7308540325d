// The real road: the installed application (the test app, through the kit) finds its
// download, hands over and goes on running for a while; the real updater waits for it,
// installs, starts it again, and the started version reads the outcome through the kit.
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "support/downloaded_release.hpp"
#include "support/kit_installation.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ScopedVariable;
using test::utf8;

// The job that the application wrote, once it is in the job folder.
std::optional<std::wstring> wait_for_job(const std::wstring& job_folder) {
  const auto start = platform::MonotonicClock::now();
  while (platform::MonotonicClock::now() - start < 60s) {
    for (const std::wstring& name : test::list_folder(job_folder)) {
      if (name.starts_with(L"update-job-") && name.ends_with(L".json")) {
        return job_folder + L"\\" + name;
      }
    }
    platform::pause_for(20ms);
  }
  return std::nullopt;
}

TEST(ApplicationEndToEnd, TheUpdaterWaitsForTheLiveApplicationAndTheNewVersionReadsTheOutcome) {
  struct Case {
    const char* name;
    const wchar_t* self_test;  // of the new version
    int running_after;         // the version installed and started again
    std::string last_update;   // what the started version read through the kit
  };
  const Case cases[] = {
      {"installed", L"pass", 2,
       R"({"outcome": "installed", "version": "2.0.0", "runs_installed_version": true})"},
      {"self_test_fails", L"fail", 1,
       R"({"outcome": "failed", "code": "health_failed_rolled_back", "message": "The new )"
       R"(version failed its health check; the previous version was restored: The new )"
       R"(executable did not pass its offline release health check."})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::KitInstallation installation;
    test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
    test::TempFolder temporary;
    const std::wstring exit_now = installation.root / L"exit-now";
    const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
    const ScopedVariable exit_when(L"KORVEX_TEST_EXIT_WHEN", exit_now);
    const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", c.self_test);
    const ScopedVariable tmp(L"TMP", temporary.path());
    const ScopedVariable temp(L"TEMP", temporary.path());
    const auto installed_before = test::folder_contents(installation.install_folder);

    test::ChildProcess application(installation.target, {L"--update"});
    ASSERT_TRUE(application.started());
    const auto job = wait_for_job(installation.job_folder);
    ASSERT_TRUE(job.has_value()) << "the application handed nothing over";
    const auto decoded = decode_record<Job>(test::read_file(*job).value_or(""));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    EXPECT_EQ(decoded->parent_pid, application.id());

    // The updater runs and waits; while the application lives, nothing is replaced.
    platform::pause_for(2s);
    EXPECT_TRUE(application.running());
    EXPECT_EQ(test::folder_contents(installation.install_folder), installed_before);
    EXPECT_FALSE(test::file_exists(installation.result_file)) << "an earlier result stayed";

    test::write_file(exit_now, "");
    ASSERT_EQ(WaitForSingleObject(application.handle(), 60000), WAIT_OBJECT_0);
    const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;
    ASSERT_TRUE(test::wait_for_file(started, 120s)) << "the application was not started again";
    const JsonValue record = test::read_json_file(started);
    EXPECT_EQ(test::string_member(record, "version"), test::test_app_version(c.running_after));
    EXPECT_EQ(test::member(record, "after_update"), JsonValue{true});
    const auto expected_last_update = decode_json_value(c.last_update);
    ASSERT_TRUE(expected_last_update.has_value());
    EXPECT_EQ(test::member(record, "last_update"), *expected_last_update);
    EXPECT_EQ(test::read_file(installation.target),
              test::read_file(test::test_app(c.running_after)));
  }
}

// A release signed as 9.9.9 whose executable runs as 2.0.0 (the version that the test app
// gives the kit) is installed once. Started again, the application sees 9.9.9 as newer
// than itself and would hand it over at every start; the kit knows from the record that
// it was installed and runs as another version, and refuses it.
TEST(ApplicationEndToEnd, AReleaseThatRunsAsAnotherVersionIsInstalledOnlyOnce) {
  test::KitInstallation installation;
  test::write_file(installation.job_folder + L"\\envelope.json",
                   test::signed_envelope_for(installation.staged, "9.9.9"));
  // The updater deletes the download once it is installed; the second start finds it again.
  const std::wstring download = installation.root / L"download.exe";
  test::copy_file(installation.staged, download);
  test::TempFolder temporary;
  const std::wstring exit_now = installation.root / L"exit-now";
  const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
  const ScopedVariable exit_when(L"KORVEX_TEST_EXIT_WHEN", exit_now);
  const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", L"pass");
  const ScopedVariable tmp(L"TMP", temporary.path());
  const ScopedVariable temp(L"TEMP", temporary.path());
  const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;

  {
    test::ChildProcess application(installation.target, {L"--update"});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(wait_for_job(installation.job_folder).has_value())
        << "the application handed nothing over";
    test::write_file(exit_now, "");
    ASSERT_EQ(WaitForSingleObject(application.handle(), 60000), WAIT_OBJECT_0);
  }
  ASSERT_TRUE(test::wait_for_file(started, 120s)) << "the application was not started again";
  const JsonValue relaunched = test::read_json_file(started);
  EXPECT_EQ(test::string_member(relaunched, "version"), test::test_app_version(2));
  const auto installed = decode_json_value(
      R"({"outcome": "installed", "version": "9.9.9", "runs_installed_version": false})");
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(test::member(relaunched, "last_update"), *installed);
  EXPECT_EQ(test::read_file(installation.target), test::read_file(test::test_app(2)));
  // The started version goes on; the updater that started it has ended.
  ASSERT_TRUE(test::wait_for_file(installation.result_file, 60s));
  ASSERT_TRUE(DeleteFileW(started.c_str()));

  // The next start is offered the same release again, downloaded again.
  test::copy_file(download, installation.staged);
  {
    test::ChildProcess application(installation.target, {L"--update"});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(WaitForSingleObject(application.handle(), 60000), WAIT_OBJECT_0);
  }
  ASSERT_TRUE(test::file_exists(started));
  EXPECT_EQ(test::string_member(test::read_json_file(started), "update_refused"),
            "Release 9.9.9 failed on this machine before and is not handed over again unless a "
            "retry is asked for: artifact_mismatch: Release 9.9.9 was installed but runs as "
            "2.0.0");
  for (const std::wstring& name : test::list_folder(installation.job_folder)) {
    EXPECT_FALSE(name.starts_with(L"update-job-")) << "handed over again: " << utf8(name);
  }
  EXPECT_EQ(test::read_file(installation.target), test::read_file(test::test_app(2)));
}

// A job whose processes end when its last handle closes, as runtimes that put every child
// into one make, with further limit flags.
platform::unique_job kill_on_close_job(DWORD flags) {
  platform::unique_job job(CreateJobObjectW(nullptr, nullptr));
  EXPECT_TRUE(job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | flags;
  EXPECT_TRUE(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits));
  return job;
}

// Whether the process `id` runs in `job`, from the job's list of its processes (which
// Wine answers, where IsProcessInJob with a job fails there without an error); none when
// the list cannot be read.
std::optional<bool> runs_in_job(HANDLE job, DWORD id) {
  struct ProcessList {
    JOBOBJECT_BASIC_PROCESS_ID_LIST header;
    ULONG_PTR more[63];
  } list{};
  list.header.NumberOfAssignedProcesses = 64;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &list, sizeof list, nullptr)) {
    return std::nullopt;
  }
  const ULONG_PTR* const ids = list.header.ProcessIdList;
  for (DWORD i = 0; i < list.header.NumberOfProcessIdsInList; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// The installed application, in `job` before it runs.
platform::StartedProcess start_in_job(const std::wstring& application,
                                      const std::wstring& arguments, HANDLE job) {
  auto started = platform::start_process({.program = application,
                                          .command_line = L"\"" + application + L"\" " + arguments,
                                          .working_folder = std::nullopt,
                                          .environment = std::nullopt,
                                          .job = job});
  EXPECT_TRUE(started.has_value()) << started.error().text();
  if (!started) return {};
  EXPECT_TRUE(started->in_given_job());
  return std::move(*started);
}

// The record of the stand-in updater, once it has replaced the application's in `record`:
// the updater is the one started with --job.
std::optional<JsonValue> wait_for_stand_in_updater(const std::wstring& record) {
  const auto start = platform::MonotonicClock::now();
  while (platform::MonotonicClock::now() - start < 60s) {
    const auto value = decode_json_value(test::read_file(record).value_or(""));
    if (value && !test::strings_member(*value, "arguments").empty() &&
        test::strings_member(*value, "arguments").front() == "--job") {
      return *value;
    }
    platform::pause_for(20ms);
  }
  return std::nullopt;
}

// The kit starts the updater outside the application's job when the job allows that, and
// says where it started it. The updater is in a job all the same: the kit's own, which held
// it while it was suspended and has no limits left; what the test asks of the lingering
// stand-in is whether it runs in the application's job.
TEST(ApplicationEndToEnd, TheUpdaterIsStartedOutsideTheApplicationsJobWhereTheJobAllowsIt) {
  struct Case {
    const char* name;
    std::optional<DWORD> job_flags;  // none: the application runs in no job
    std::string updater_job;         // as the kit reports it
    bool updater_in_application_job;
  };
  const Case cases[] = {
      {"no_job", std::nullopt, "none", false},
      {"job_allows_breakaway", JOB_OBJECT_LIMIT_BREAKAWAY_OK, "broke_away", false},
      {"job_lets_children_leave_silently", JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK, "broke_away",
       false},
      {"job_allows_no_breakaway", 0, "in_application_job", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::KitInstallation installation;
    test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
    test::copy_file(test::test_app(1), installation.updater);
    const test::TempFolder records;
    const std::wstring record = records / L"start.json";
    const std::wstring output = records / L"output.txt";
    const std::wstring exit_when = records / L"exit";
    const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
    const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
    // The application and the stand-in updater stay until the test has looked at them.
    const ScopedVariable stay(L"KORVEX_TEST_EXIT_WHEN", exit_when);

    const platform::unique_job job =
        c.job_flags ? kill_on_close_job(*c.job_flags) : platform::unique_job{};
    auto standard_output =
        platform::open_file(output, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, platform::Inheritance::inheritable);
    ASSERT_TRUE(standard_output.has_value()) << standard_output.error().text();
    auto application =
        platform::start_process({.program = installation.target,
                                 .command_line = L"\"" + installation.target + L"\" --update",
                                 .job = job.get(),
                                 .standard_output = standard_output->get()});
    ASSERT_TRUE(application.has_value()) << application.error().text();

    // The application writes its record first, the stand-in updater it started after it.
    const auto updater = wait_for_stand_in_updater(record);
    const auto id =
        updater ? std::get_if<std::uint64_t>(&test::member(*updater, "process_id").value) : nullptr;
    const platform::unique_process stand_in(
        id != nullptr ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                    static_cast<DWORD>(*id))
                      : nullptr);
    const std::optional<bool> in_application_job =
        !job ? std::optional<bool>(false)
             : (id != nullptr ? runs_in_job(job.get(), static_cast<DWORD>(*id)) : std::nullopt);
    test::write_file(exit_when, "");
    EXPECT_EQ(WaitForSingleObject(application->process.get(), 60000), WAIT_OBJECT_0);
    standard_output->reset();
    const std::string printed = test::read_file(output).value_or("");
    ASSERT_TRUE(updater.has_value()) << "the stand-in updater left no record; " << printed;
    ASSERT_TRUE(in_application_job.has_value()) << "the application's job cannot be asked";
    EXPECT_NE(printed.find("updater job: " + c.updater_job + "\n"), std::string::npos) << printed;
    EXPECT_EQ(*in_application_job, c.updater_in_application_job);
    EXPECT_EQ(test::member(*updater, "in_job"), JsonValue{true});
    if (stand_in) {
      EXPECT_EQ(WaitForSingleObject(stand_in.get(), 60000), WAIT_OBJECT_0);
    }
  }
}

// An application in a job that allows breakaway, inside a job further out that allows none
// and kills its processes on close: the breakaway leaves the inner job only, and the kit
// says that the updater is still in the application's job.
TEST(ApplicationEndToEnd, AnUpdaterKeptByAnOuterJobIsReportedInTheApplicationsJob) {
  test::KitInstallation installation;
  test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
  test::copy_file(test::test_app(1), installation.updater);
  const test::TempFolder records;
  const std::wstring record = records / L"start.json";
  const std::wstring output = records / L"output.txt";
  const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
  const ScopedVariable start_record(L"KORVEX_TEST_START_RECORD", record);
  const ScopedVariable linger(L"KORVEX_TEST_LINGER_MS", L"0");
  const platform::unique_job outer = kill_on_close_job(0);
  const platform::unique_job inner = kill_on_close_job(JOB_OBJECT_LIMIT_BREAKAWAY_OK);

  auto standard_output =
      platform::open_file(output, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          platform::Inheritance::inheritable);
  ASSERT_TRUE(standard_output.has_value()) << standard_output.error().text();
  auto application =
      platform::start_process({.program = installation.target,
                               .command_line = L"\"" + installation.target + L"\" --update",
                               .start_suspended = true,
                               .standard_output = standard_output->get()});
  ASSERT_TRUE(application.has_value()) << application.error().text();
  ASSERT_TRUE(AssignProcessToJobObject(outer.get(), application->process.get()));
  if (!AssignProcessToJobObject(inner.get(), application->process.get())) {
    application->terminate(1);
    GTEST_SKIP() << "jobs cannot be nested here (error " << GetLastError() << ")";
  }
  ASSERT_TRUE(application->resume().has_value());
  ASSERT_EQ(WaitForSingleObject(application->process.get(), 60000), WAIT_OBJECT_0);
  standard_output->reset();
  const std::string printed = test::read_file(output).value_or("");

  ASSERT_TRUE(test::wait_for_file(record)) << printed;
  const auto updater = wait_for_stand_in_updater(record);
  ASSERT_TRUE(updater.has_value()) << "the stand-in updater left no record; " << printed;
  if (test::member(*updater, "in_job") == JsonValue{false}) {
    GTEST_SKIP() << "the breakaway took the updater out of every job here; " << printed;
  }
  EXPECT_NE(printed.find("updater job: in_application_job\n"), std::string::npos) << printed;
}

// An application in a job that kills its processes on close: the job ends the moment the
// application's runtime exits, and the updater that broke away installs all the same.
TEST(ApplicationEndToEnd, TheUpdaterOutlivesTheKillOnCloseJobOfTheApplication) {
  test::KitInstallation installation;
  test::write_file(installation.job_folder + L"\\envelope.json", installation.envelope);
  test::TempFolder temporary;
  const ScopedVariable job_folder(L"KORVEX_TEST_JOB_FOLDER", installation.job_folder);
  const ScopedVariable stay(L"KORVEX_TEST_EXIT_WHEN", installation.root / L"never");
  const ScopedVariable tmp(L"TMP", temporary.path());
  const ScopedVariable temp(L"TEMP", temporary.path());
  platform::unique_job job = kill_on_close_job(JOB_OBJECT_LIMIT_BREAKAWAY_OK);
  const auto application = start_in_job(installation.target, L"--update", job.get());
  ASSERT_TRUE(application.process);
  ASSERT_TRUE(wait_for_job(installation.job_folder).has_value())
      << "the application handed nothing over";
  // Once the updater most likely waits for the application (Wine reuses the id of an ended
  // process at once, and the updater would then wait for that one), the runtime exits:
  // closing its job ends the application at once.
  platform::pause_for(2s);
  job.reset();
  ASSERT_EQ(WaitForSingleObject(application.process.get(), 60000), WAIT_OBJECT_0);

  const std::wstring started = installation.install_folder + L"\\" + test::kStartRecordName;
  ASSERT_TRUE(test::wait_for_file(started, 120s))
      << "the application was not started again; update-result.json: "
      << test::read_file(installation.result_file).value_or("(none)") << "; the updater's output: "
      << test::read_file(installation.job_folder + L"\\korvex-kit-updater-output.txt")
             .value_or("(none)");
  EXPECT_EQ(test::string_member(test::read_json_file(started), "version"), "2.0.0");
  EXPECT_EQ(test::read_file(installation.target), test::read_file(test::test_app(2)));
}

}  // namespace
}  // namespace korvex
