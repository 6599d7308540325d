// The checks of the update job, on real folders, through the real updater.
#include "contract/job_checks.hpp"

#include <functional>
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/installation.hpp"

namespace korvex {
namespace {

using test::file_exists;
using test::Installation;
using test::JobText;
using test::make_folder;
using test::read_file;
using test::utf8;
using test::write_file;

// A job that passes every job check goes on to the release verification, which refuses
// the placeholder envelope of the fixture.
constexpr const char* kPastJobChecks = "Unexpected release signature or manifest size.";

struct PreparationCase {
  const char* name;
  std::function<void(const Installation&, JobText&)> change;
  std::function<std::string()> line;  // without the line feed
};

TEST(CheckJobPaths, FailuresArePrintedOnlyWithExitCode2) {
  const PreparationCase cases[] = {
      {"relative_result_path",
       [](const Installation&, JobText& job) {
         job.set_string("result_path", "update-result.json");
       },
       [] { return std::string("invalid_job: Update paths must be absolute."); }},
      {"drive_relative_result_path",
       [](const Installation&, JobText& job) {
         job.set_string("result_path", "C:update-result.json");
       },
       [] { return std::string("invalid_job: Update paths must be absolute."); }},
      {"result_in_another_folder",
       [](const Installation& i, JobText& job) {
         job.set_string("result_path", utf8(i.install_folder) + "\\update-result.json");
       },
       [] {
         return std::string("invalid_job: Result must be update-result.json beside the job.");
       }},
      {"result_name_in_other_case",
       [](const Installation& i, JobText& job) {
         job.set_string("result_path", utf8(i.job_folder) + "\\Update-Result.json");
       },
       [] {
         return std::string("invalid_job: Result must be update-result.json beside the job.");
       }},
      {"result_folder_missing",
       [](const Installation& i, JobText& job) {
         job.set_string("result_path", utf8(i.job_folder) + "\\missing\\update-result.json");
       },
       [] { return "invalid_job: " + test::os_text(ERROR_FILE_NOT_FOUND); }},
      {"result_is_a_root",
       [](const Installation&, JobText& job) { job.set_string("result_path", "C:\\"); },
       [] { return std::string("invalid_job: Result has no parent directory."); }},
  };
  for (const PreparationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    write_file(install.job_folder + L"\\update-in-progress", "");
    JobText job = install.job();
    c.change(install, job);
    const auto run = install.run_job(job);
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.standard_error, c.line() + "\n");
    EXPECT_FALSE(file_exists(install.result_file));
    EXPECT_FALSE(file_exists(install.job_folder + L"\\update-result.json.tmp"));
    EXPECT_FALSE(file_exists(install.job_folder + L"\\update-in-progress"));
    EXPECT_TRUE(file_exists(install.job_file));
  }
}

struct ResultCase {
  const char* name;
  std::function<void(const Installation&, JobText&)> change;
  std::function<std::string()> message;
  bool target_replaced_by_the_case = false;
};

void expect_recorded(const Installation& install, const test::ProcessResult& run,
                     const std::string& message, bool check_target) {
  EXPECT_EQ(run.exit_code, 1u);
  const std::string code = message == kPastJobChecks ? "invalid_manifest" : "invalid_job";
  EXPECT_EQ(run.standard_error, code + ": " + message + "\n");
  EXPECT_EQ(install.result(), test::failure_result(code, message));
  // The consumed job file is removed; the installation is untouched.
  EXPECT_FALSE(file_exists(install.job_file));
  if (check_target) {
    EXPECT_EQ(read_file(install.target), "MZ installed version");
  }
  EXPECT_EQ(read_file(install.staged), "MZ downloaded version");
}

TEST(CheckJob, FailuresAreRecordedWithExitCode1) {
  const ResultCase cases[] = {
      {"schema_2", [](const Installation&, JobText& job) { job.set("schema", "2"); },
       [] { return std::string("Unsupported update job or parent process."); }},
      {"parent_pid_0", [](const Installation&, JobText& job) { job.set("parent_pid", "0"); },
       [] { return std::string("Unsupported update job or parent process."); }},
      {"target_other_name",
       [](const Installation& i, JobText& job) {
         job.set_string("target_exe", utf8(i.install_folder) + "\\Korvex.exe.old");
       },
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_relative",
       [](const Installation&, JobText& job) {
         job.set_string("target_exe", "install\\Korvex.exe");
       },
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_non_ascii_fold",
       [](const Installation& i, JobText& job) {
         // U+212A KELVIN SIGN folds to k in Unicode but is not an ASCII letter.
         job.set_string("target_exe", utf8(i.install_folder) + "\\\xE2\x84\xAAorvex.exe");
       },
       [] { return std::string("Target must be the installed Korvex.exe."); }},
      {"target_missing",
       [](const Installation& i, JobText& job) {
         DeleteFileW(i.target.c_str());
         job.set_string("target_exe", utf8(i.target));
       },
       [] { return test::os_text(ERROR_FILE_NOT_FOUND); }, true},
      {"target_is_a_directory",
       [](const Installation& i, JobText&) {
         DeleteFileW(i.target.c_str());
         make_folder(i.target);
       },
       [] { return std::string("Target is not a regular file."); }, true},
      {"target_in_another_folder",
       [](const Installation& i, JobText& job) {
         make_folder(i.root / L"other");
         write_file(i.root / L"other\\Korvex.exe", "MZ");
         job.set_string("target_exe", utf8(i.root / L"other\\Korvex.exe"));
       },
       [] { return std::string("Updater and Korvex.exe must be installed in the same folder."); }},
      {"staged_relative",
       [](const Installation&, JobText& job) {
         job.set_string("staged_exe", "Korvex-download.exe");
       },
       [] { return std::string("Staged executable path must be absolute."); }},
      {"staged_missing",
       [](const Installation& i, JobText& job) {
         job.set_string("staged_exe", utf8(i.job_folder) + "\\missing.exe");
       },
       [] { return test::os_text(ERROR_FILE_NOT_FOUND); }},
      {"staged_is_a_directory",
       [](const Installation& i, JobText& job) {
         make_folder(i.job_folder + L"\\folder.exe");
         job.set_string("staged_exe", utf8(i.job_folder) + "\\folder.exe");
       },
       [] { return std::string("Staged executable is not a regular file."); }},
      {"staged_in_a_subfolder",
       [](const Installation& i, JobText& job) {
         make_folder(i.job_folder + L"\\sub");
         write_file(i.job_folder + L"\\sub\\new.exe", "MZ");
         job.set_string("staged_exe", utf8(i.job_folder) + "\\sub\\new.exe");
       },
       [] { return std::string("Staged executable must be beside the update job."); }},
      {"staged_in_the_parent_folder",
       [](const Installation& i, JobText& job) {
         write_file(i.root / L"new.exe", "MZ");
         job.set_string("staged_exe", utf8(i.root / L"new.exe"));
       },
       [] { return std::string("Staged executable must be beside the update job."); }},
      {"target_in_upper_case_passes",
       [](const Installation& i, JobText& job) {
         job.set_string("target_exe", utf8(i.install_folder) + "\\KORVEX.EXE");
       },
       [] { return std::string(kPastJobChecks); }},
      {"unknown_channel_passes_the_job_checks",
       [](const Installation&, JobText& job) { job.set_string("channel", "alpha"); },
       [] { return std::string(kPastJobChecks); }},
      {"dotted_paths_pass",
       [](const Installation& i, JobText& job) {
         job.set_string("staged_exe", utf8(i.job_folder) + "\\.\\..\\jobs\\Korvex-download.exe");
       },
       [] { return std::string(kPastJobChecks); }},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Installation install;
    JobText job = install.job();
    c.change(install, job);
    const auto run = install.run_job(job);
    expect_recorded(install, run, c.message(), !c.target_replaced_by_the_case);
  }
}

TEST(CheckJob, JobFolderThatIsTheInstallationFolder) {
  Installation install;
  // The job, its result and the download all sit beside Korvex.exe.
  const std::wstring job_file = install.install_folder + L"\\update-job-3.json";
  write_file(install.install_folder + L"\\download.exe", "MZ");
  JobText job = install.job();
  job.set_string("staged_exe", utf8(install.install_folder) + "\\download.exe")
      .set_string("result_path", utf8(install.install_folder) + "\\update-result.json");
  write_file(job_file, job.text());
  const auto run = test::run_updater(install.updater, {L"--job", job_file});
  EXPECT_EQ(run.exit_code, 1u);
  const std::string message =
      "Update job and result must be outside the installed executable folder.";
  EXPECT_EQ(run.standard_error, "invalid_job: " + message + "\n");
  EXPECT_EQ(read_file(install.install_folder + L"\\update-result.json"),
            test::failure_result("invalid_job", message));
  EXPECT_EQ(read_file(install.target), "MZ installed version");
}

// Runs a job whose job folder is `jobs` (created), expecting it to pass the job checks.
void expect_job_folder_passes(const Installation& install, const std::wstring& jobs) {
  write_file(jobs + L"\\new.exe", "MZ");
  JobText job = install.job();
  job.set_string("staged_exe", utf8(jobs) + "\\new.exe")
      .set_string("result_path", utf8(jobs) + "\\update-result.json");
  write_file(jobs + L"\\update-job-1.json", job.text());
  const auto run = test::run_updater(install.updater, {L"--job", jobs + L"\\update-job-1.json"});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(run.standard_error, std::string("invalid_manifest: ") + kPastJobChecks + "\n");
  EXPECT_EQ(read_file(jobs + L"\\update-result.json"),
            test::failure_result("invalid_manifest", kPastJobChecks));
  EXPECT_FALSE(file_exists(jobs + L"\\update-job-1.json"));
}

TEST(CheckJob, NonAsciiPathsPass) {
  Installation install;
  const std::wstring jobs = install.root / L"caf\u00e9-\u20ac-\U0001F600";
  make_folder(jobs);
  expect_job_folder_passes(install, jobs);
}

TEST(CheckJob, LongPathsPass) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine's GetFinalPathNameByHandleW fails with ERROR_MORE_DATA for any final "
                    "path longer than MAX_PATH, whatever the buffer";
  }
  Installation install;
  std::wstring folder = install.root.path();
  for (int i = 0; i < 6; ++i) {
    folder += L"\\" + std::wstring(40, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(folder.size(), 260u);
  expect_job_folder_passes(install, L"\\\\?\\" + folder);
}

TEST(CheckJob, ParentIdOfTheUpdaterItselfIsRefused) {
  test::TempFolder folder;
  Job job;
  job.schema = 1;
  job.parent_pid = GetCurrentProcessId();
  const JobCheck check = check_job(job, JobFolder(folder.path()));
  ASSERT_FALSE(check.checked.has_value());
  EXPECT_EQ(check.checked.error(),
            (UpdateError{StatusCode::invalid_job, "Unsupported update job or parent process."}));
  EXPECT_FALSE(check.validated_target.has_value());
}

// Symbolic links where Wine can make them; Wine reports success for CreateSymbolicLinkW
// but the link cannot be opened, so these skip there.
bool make_file_link(const std::wstring& link, const std::wstring& target, bool directory) {
  const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;  // unprivileged
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  return platform::canonicalize(link).has_value();
}

TEST(CheckJob, SymbolicLinkNamedKorvexIsNotARegularFile) {
  Installation install;
  write_file(install.install_folder + L"\\real.exe", "MZ");
  DeleteFileW(install.target.c_str());
  if (!make_file_link(install.target, install.install_folder + L"\\real.exe", false)) {
    GTEST_SKIP() << "symbolic links cannot be made and opened here (Wine reports success for "
                    "CreateSymbolicLinkW, but the link cannot be opened)";
  }
  const auto run = install.run_job(install.job());
  EXPECT_EQ(install.result(), test::failure_result("invalid_job", "Target is not a regular file."));
  EXPECT_EQ(run.exit_code, 1u);
}

TEST(CheckJob, JobFolderReachedThroughALinkToTheInstallationFolder) {
  Installation install;
  const std::wstring link = install.root / L"linked-jobs";
  if (!make_file_link(link, install.install_folder, true)) {
    GTEST_SKIP() << "directory links cannot be made and opened here (Wine reports success for "
                    "CreateSymbolicLinkW, but the link cannot be opened)";
  }
  write_file(install.install_folder + L"\\download.exe", "MZ");
  JobText job = install.job();
  job.set_string("staged_exe", utf8(link) + "\\download.exe")
      .set_string("result_path", utf8(link) + "\\update-result.json");
  write_file(link + L"\\update-job-4.json", job.text());
  const auto run = test::run_updater(install.updater, {L"--job", link + L"\\update-job-4.json"});
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(
      run.standard_error,
      "invalid_job: Update job and result must be outside the installed executable folder.\n");
}

TEST(RecordUpdateResult, ResultHeldOpenIsKeptInTheTemporaryFileAndPrinted) {
  Installation install;
  write_file(install.result_file, "earlier");
  auto held = platform::open_file(install.result_file, GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(held.has_value());
  const auto run = install.run_job(install.job().set("schema", "2"));
  EXPECT_EQ(run.exit_code, 1u);
  const std::string last = "invalid_job: Unsupported update job or parent process.\n";
  ASSERT_EQ(run.standard_error.rfind("Cannot record update result: ", 0), 0u) << run.standard_error;
  ASSERT_GE(run.standard_error.size(), last.size());
  EXPECT_EQ(run.standard_error.substr(run.standard_error.size() - last.size()), last);
  EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 2);
  EXPECT_EQ(read_file(install.job_folder + L"\\update-result.json.tmp"),
            test::failure_result("invalid_job", "Unsupported update job or parent process."));
  EXPECT_EQ(read_file(install.result_file), "earlier");
}

}  // namespace
}  // namespace korvex
