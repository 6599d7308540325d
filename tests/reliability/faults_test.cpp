// Faults of the system around an update: the installed file held open by another program,
// the result file held open, a volume that fills up while the update is staged, and a
// temporary folder that does not exist. Each ends in a sound state: nothing lost, the
// reason reported, and where an update was begun, the previous version in place.
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install/install_limits.hpp"
#include "install/install_staged_copy.hpp"
#include "install/run_health_check.hpp"
#include "install/stage_beside_target.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "support/outcome_text.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::file_exists;
using test::file_sha256;
using test::FileHolder;
using test::Installation;
using test::list_folder;
using test::os_text;
using test::outcome_text;
using test::read_file;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;
using test::utf8;

// Something that keeps the installed Korvex.exe open until released.
class Hold {
 public:
  virtual ~Hold() = default;
  [[nodiscard]] virtual bool holding() const = 0;
  virtual void release() = 0;
};

// Another process, reading without delete sharing.
class HeldByAnotherProcess : public Hold {
 public:
  explicit HeldByAnotherProcess(const std::wstring& file) : holder_(file) {}
  [[nodiscard]] bool holding() const override { return holder_.holding(); }
  void release() override { holder_.release(); }

 private:
  FileHolder holder_;
};

// This process, with the given sharing.
class HeldHere : public Hold {
 public:
  HeldHere(const std::wstring& file, DWORD share)
      : file_(platform::open_file(file, GENERIC_READ, share, OPEN_EXISTING)) {}
  [[nodiscard]] bool holding() const override { return file_.has_value(); }
  void release() override { file_ = unexpected(platform::IoError::os(0)); }

 private:
  platform::IoResult<platform::unique_file> file_;
};

// The installed application itself, still running.
class RunningApplication : public Hold {
 public:
  explicit RunningApplication(const std::wstring& target)
      : process_([&] {
          const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
          return std::make_unique<ChildProcess>(
              target, std::vector<std::wstring>{L"--self-test", folder_ / L"report.json"});
        }()) {
    started_ = test::wait_for_file(folder_ / L"report.json");
  }
  [[nodiscard]] bool holding() const override { return started_ && process_->running(); }
  void release() override { process_->terminate(); }

 private:
  TempFolder folder_;
  std::unique_ptr<ChildProcess> process_;
  bool started_ = false;
};

// An installation folder with test app 1 installed and test app 2 downloaded in a job
// folder beside it, and a private temporary folder for the health report.
struct Folders {
  TempFolder install;
  TempFolder jobs;
  TempFolder temporary;
  test::ScopedTemporaryFolder uses_temporary{temporary.path()};
  std::wstring target = install / L"Korvex.exe";
  std::wstring rollback = install / L"Korvex.exe.rollback";
  std::wstring downloaded = jobs / L"Korvex-download.exe";
  Manifest manifest;

  Folders() {
    test::copy_file(test_app(1), target);
    test::copy_file(test_app(2), downloaded);
    manifest = test::manifest_for(downloaded);
  }

  // Staging and installation as the run does them.
  [[nodiscard]] std::string update(const InstallLimits& limits) const {
    const auto staging = stage_beside_target(downloaded, target, manifest);
    if (!staging) return outcome_text(staging);
    return outcome_text(install_staged_copy(target, *staging, rollback, manifest, limits));
  }
};

InstallLimits with_rename_window(std::chrono::milliseconds window) {
  return {.rename = {.window = window, .pause = 50ms}, .health_timeout = 120s, .health_poll = 20ms};
}

using HoldMaker = std::function<std::unique_ptr<Hold>(const std::wstring& target)>;

// A hold kept for the whole of a short window and one released within a long window: the
// rename is retried while the hold lasts, refused with install_failed when it outlasts the
// window, with nothing lost, and done once the hold ends. Windows reports a hold as access
// denied or as a sharing violation; both are retried.
void expect_retried_then_refused(const HoldMaker& make_hold) {
  for (const bool released_within_the_window : {false, true}) {
    SCOPED_TRACE(released_within_the_window ? "released within the window" : "held throughout");
    Folders folders;
    const std::string old_digest = file_sha256(folders.target);
    const std::string new_digest = file_sha256(folders.downloaded);
    const std::unique_ptr<Hold> hold = make_hold(folders.target);
    ASSERT_TRUE(hold->holding());
    if (released_within_the_window) {
      std::jthread releaser([&hold] {
        std::this_thread::sleep_for(700ms);
        hold->release();
      });
      // The window only bounds a broken retry.
      EXPECT_EQ(folders.update(with_rename_window(120s)), "ok");
      releaser.join();
      EXPECT_EQ(file_sha256(folders.target), new_digest);
      EXPECT_EQ(file_sha256(folders.rollback), old_digest);
      continue;
    }

    const std::string outcome = folders.update(with_rename_window(1s));
    const std::string refused = "install_failed: Could not replace Korvex.exe: ";
    EXPECT_TRUE(outcome == refused + os_text(ERROR_ACCESS_DENIED) ||
                outcome == refused + os_text(ERROR_SHARING_VIOLATION))
        << outcome;
    // Nothing lost: the previous version in place and kept as the rollback copy (read
    // once the hold, which may forbid reading, has ended), the download as it was, no
    // staging copy; and then an update goes in.
    EXPECT_EQ(file_sha256(folders.downloaded), new_digest);
    EXPECT_TRUE(test::staging_copies(folders.install.path()).empty());
    hold->release();
    EXPECT_EQ(file_sha256(folders.target), old_digest);
    EXPECT_EQ(file_sha256(folders.rollback), old_digest);
    EXPECT_EQ(folders.update(with_rename_window(1s)), "ok");
    EXPECT_EQ(file_sha256(folders.target), new_digest);
  }
}

TEST(InstalledFileHeldOpen, IsRetriedThenRefusedWithNothingLost) {
  struct Case {
    const char* name;
    HoldMaker hold;
  };
  const Case cases[] = {
      {"another_process_reading_it",
       [](const std::wstring& target) { return std::make_unique<HeldByAnotherProcess>(target); }},
      {"opened_here_without_sharing",
       [](const std::wstring& target) { return std::make_unique<HeldHere>(target, 0); }},
      {"opened_here_without_delete_sharing",
       [](const std::wstring& target) {
         return std::make_unique<HeldHere>(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_retried_then_refused(c.hold);
  }
}

TEST(InstalledFileHeldOpen, ByTheRunningApplicationIsRetriedThenRefused) {
  // Only Wine may let the replacement through: on Windows an update over the running
  // program that succeeds is a fault, and fails below.
  if (test::running_under_wine()) {
    Folders folders;
    RunningApplication running(folders.target);
    ASSERT_TRUE(running.holding());
    if (folders.update(with_rename_window(1s)) == "ok") {
      GTEST_SKIP() << "Wine replaces the file of a running program, as Linux does; Windows "
                      "keeps the file of a running program, so there the rename is retried";
    }
  }
  expect_retried_then_refused(
      [](const std::wstring& target) { return std::make_unique<RunningApplication>(target); });
}

// The existing end-to-end test of a held result file covers a run that failed; this one
// is a run that installed, with the result held by another process.
TEST(ResultFileHeldOpen, AnInstalledUpdateStillEndsWithExitCode0AndThePrintedReason) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  Installation installation;
  TempFolder temporary;
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  const auto job = installation.lay_out_release(1, 2);
  test::write_file(installation.result_file, "earlier");
  FileHolder holder(installation.result_file);
  ASSERT_TRUE(holder.holding());

  const auto run = installation.run_job(job, options);
  EXPECT_EQ(run.exit_code, 0u);
  const std::string prefix = "Cannot record update result: ";
  EXPECT_TRUE(run.standard_error == prefix + os_text(ERROR_SHARING_VIOLATION) + "\n" ||
              run.standard_error == prefix + os_text(ERROR_ACCESS_DENIED) + "\n")
      << run.standard_error;
  EXPECT_EQ(read_file(installation.job_folder + L"\\update-result.json.tmp"),
            test::success_result("2.0.0"));
  EXPECT_EQ(file_sha256(installation.target), file_sha256(test_app(2)));
  holder.release();
  EXPECT_EQ(read_file(installation.result_file), "earlier");
}

// A hidden or read-only update-result.json.tmp left by some earlier run or tool: Windows
// refuses to create over it as it stands, and the run must record its result all the same,
// as a plain file.
TEST(ResultTemporaryFileLeftOver, HiddenOrReadOnlyStillGetsTheResultRecorded) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  struct Case {
    const char* name;
    DWORD attributes;
  };
  const Case cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"read_only", FILE_ATTRIBUTE_READONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder temporary;
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary.path());
    const auto job = installation.lay_out_release(1, 2);
    const std::wstring leftover = installation.job_folder + L"\\update-result.json.tmp";
    test::write_file(leftover, std::string(4096, 'x'));
    ASSERT_TRUE(SetFileAttributesW(leftover.c_str(), c.attributes));

    const auto run = installation.run_job(job, options);
    EXPECT_EQ(run.standard_error, "");
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(installation.result(), test::success_result("2.0.0"));
    EXPECT_FALSE(file_exists(leftover));
    const DWORD attributes = GetFileAttributesW(installation.result_file.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 0u) << attributes;
    EXPECT_EQ(file_sha256(installation.target), file_sha256(test_app(2)));
  }
}

// A tmpfs of the Linux host that runs Wine, mounted over a folder through the host's
// /bin/sh, which Wine starts as it starts any program. Only root can mount one.
class SmallVolume {
 public:
  SmallVolume(const std::wstring& folder, std::uint64_t bytes) {
    if (!test::running_under_wine()) {
      refusal_ = "a small volume is made here as a tmpfs of the Linux host under Wine";
      return;
    }
    const auto unix_folder = unix_path(folder);
    const auto unix_marker = unix_path(markers_.path());
    if (!unix_folder || !unix_marker) {
      refusal_ = "Wine does not give the Linux path of a folder";
      return;
    }
    mount_point_ = *unix_folder;
    attempted_ = true;
    const std::string marker = *unix_marker + "/mounted";
    const std::string error = *unix_marker + "/mount.err";
    run_host_shell("if [ \"$(id -u)\" != 0 ]; then echo 'the tests do not run as root' > '" +
                       marker + "'; elif mount -t tmpfs -o size=" + std::to_string(bytes) +
                       " tmpfs '" + mount_point_ + "' 2> '" + error + "'; then echo yes > '" +
                       marker + "'; else echo \"mount failed: $(cat '" + error + "')\" > '" +
                       marker + "'; fi",
                   markers_ / L"mounted");
    const auto answer = read_file(markers_ / L"mounted");
    if (!answer) {
      refusal_ = "the host's /bin/sh did not answer";
    } else if (*answer != "yes\n") {
      refusal_ = *answer;
    }
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  // Unmounts whatever the mount did, even when its answer was not seen.
  ~SmallVolume() {
    if (!attempted_) return;
    const auto unix_marker = unix_path(markers_.path());
    if (!unix_marker) return;
    const std::string marker = *unix_marker + "/unmounted";
    run_host_shell("umount '" + mount_point_ + "' || umount -l '" + mount_point_ +
                       "'; echo done > '" + marker + "'",
                   markers_ / L"unmounted");
  }

  // Why no volume was made, or none.
  [[nodiscard]] const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  static std::optional<std::string> unix_path(const std::wstring& folder) {
    using WineGetUnixFileName = char*(CDECL*)(const wchar_t*);
    const auto get = reinterpret_cast<WineGetUnixFileName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (get == nullptr) return std::nullopt;
    char* path = get(folder.c_str());
    if (path == nullptr) return std::nullopt;
    std::string out = path;
    HeapFree(GetProcessHeap(), 0, path);
    return out;
  }

  // Wine gives no handle to a host program it starts, so the script leaves its answer in
  // a file.
  static void run_host_shell(const std::string& script, const std::wstring& answer) {
    const std::wstring shell = L"Z:\\bin\\sh";
    if (!file_exists(shell)) return;
    const ChildProcess process(shell, {L"-c", platform::widen(script)});
    (void)test::wait_for_file(answer, 60s);
  }

  TempFolder markers_;
  std::string mount_point_;
  bool attempted_ = false;
  std::optional<std::string> refusal_;
};

std::uint64_t free_bytes(const std::wstring& folder) {
  ULARGE_INTEGER available{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) << GetLastError();
  return available.QuadPart;
}

// The staging copy does not fit in the installation folder's volume: the copy is given up
// and deleted, and Korvex.exe is untouched.
TEST(FullVolume, WhileStagingLeavesNoStagingCopyAndTheInstallationUntouched) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  Installation installation;
  const auto updater_size = platform::metadata(installation.updater);
  const auto app_size = platform::metadata(test_app(1));
  ASSERT_TRUE(updater_size && app_size);
  // Room for the updater, Korvex.exe and a little more, but not for a second Korvex.exe.
  SmallVolume volume(installation.install_folder, updater_size->size + app_size->size + (1 << 20));
  if (volume.refusal()) GTEST_SKIP() << "no small volume: " << *volume.refusal();
  test::copy_file(test::built_program(L"Korvex-Updater.exe"), installation.updater);
  test::copy_file(test_app(1), installation.target);
  const std::uint64_t room = free_bytes(installation.install_folder);
  test::write_padded_copy(test_app(2), installation.staged, room + (4 << 20));
  const auto job = test::job_for(installation, test::sign_release(installation.staged));
  const std::string download = file_sha256(installation.staged);
  TempFolder temporary;
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());

  const auto run = installation.run_job(job, options);
  const std::string message = "Cannot finish staging the update: " + os_text(ERROR_DISK_FULL);
  EXPECT_EQ(run.standard_error, "install_failed: " + message + "\n");
  EXPECT_EQ(run.exit_code, 1u);
  EXPECT_EQ(installation.result(), test::failure_result("install_failed", message));
  EXPECT_EQ(file_sha256(installation.target), file_sha256(test_app(1)));
  EXPECT_TRUE(test::staging_copies(installation.install_folder).empty());
  EXPECT_FALSE(file_exists(installation.install_folder + L"\\Korvex.exe.rollback"));
  EXPECT_EQ(free_bytes(installation.install_folder), room)
      << "the staging copy's space is not free";
  EXPECT_EQ(file_sha256(installation.staged), download);
}

// TMP and TEMP name a folder that is not there: the report cannot be written, the
// self-test fails, and the previous version is restored; nothing is left anywhere.
TEST(MissingTemporaryFolder, FailsTheHealthCheckAndRestoresThePreviousVersion) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const std::string restored =
      "The new version failed its health check; the previous version was restored: ";
  struct Case {
    const char* name;
    std::function<std::wstring(const TempFolder& scratch)> temporary;
  };
  const Case cases[] = {
      {"a_missing_folder", [](const TempFolder& scratch) { return scratch / L"missing"; }},
      {"a_missing_folder_in_a_missing_folder",
       [](const TempFolder& scratch) { return scratch / L"missing\\deeper"; }},
      {"a_file_in_place_of_the_folder",
       [](const TempFolder& scratch) {
         test::write_file(scratch / L"file", "not a folder");
         return scratch / L"file";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation installation;
    TempFolder scratch;
    const std::wstring temporary = c.temporary(scratch);
    const auto scratch_before = list_folder(scratch.path());
    test::ProcessOptions options;
    test::use_temporary_folder(options, temporary);
    const auto job = installation.lay_out_release(1, 2);

    const auto run = installation.run_job(job, options);
    EXPECT_EQ(run.exit_code, 1u);
    const JsonValue result = test::read_json_file(installation.result_file);
    const std::string code = test::string_member(result, "code");
    const std::string message = test::string_member(result, "message");
    EXPECT_EQ(run.standard_error, code + ": " + message + "\n");
    EXPECT_EQ(code, "health_failed_rolled_back");
    EXPECT_TRUE(message.starts_with(restored + "Release health report is missing: ") ||
                message.starts_with(restored + "Cannot start release health check: "))
        << message;
    EXPECT_TRUE(message.ends_with(")")) << "a system error text: " << message;
    EXPECT_EQ(file_sha256(installation.target), file_sha256(test_app(1)));
    EXPECT_FALSE(file_exists(installation.install_folder + L"\\Korvex.exe.rollback"));
    EXPECT_TRUE(test::staging_copies(installation.install_folder).empty());
    EXPECT_EQ(list_folder(scratch.path()), scratch_before) << "something was created";
  }
}

// The same in this process, through the health check alone, with the exact reason.
TEST(MissingTemporaryFolder, TheHealthCheckReportsTheMissingReport) {
  TempFolder install;
  TempFolder scratch;
  const std::wstring target = install / L"Korvex.exe";
  test::copy_file(test_app(2), target);
  const Manifest manifest = test::manifest_for(target);
  const test::ScopedTemporaryFolder uses_missing(scratch / L"missing");
  const auto report = health_report_path();
  ASSERT_EQ(outcome_text(report), "ok");
  EXPECT_TRUE(report->starts_with(scratch / L"missing\\korvex-update-health-")) << utf8(*report);

  EXPECT_EQ(outcome_text(run_health_check(target, manifest, 120s, 20ms)),
            "health_failed: Release health report is missing: " + os_text(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(list_folder(scratch.path()).empty());
  EXPECT_EQ(file_sha256(target), file_sha256(test_app(2)));
}

}  // namespace
}  // namespace korvex
