// Every stage closes what it opens: run again and again in one process, on the paths of
// success and of failure, a stage leaves the process's handle count where it found it.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/update_result.hpp"
#include "install/install_limits.hpp"
#include "install/install_staged_copy.hpp"
#include "install/run_health_check.hpp"
#include "install/stage_beside_target.hpp"
#include "install/wait_for_parent_exit.hpp"
#include "platform/files.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ScopedVariable;
using test::TempFolder;
using test::test_app;

// The handle values of this process that name an open handle. Handle values are
// multiples of 4 handed out from the lowest free one, so a process with a few hundred
// handles has all of them far below the limit searched here.
DWORD handles_open_below(ULONG_PTR limit) {
  DWORD count = 0;
  for (ULONG_PTR value = 4; value < limit; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// GetProcessHandleCount; Wine's always reports 0, which no live process has, and there
// the handles are found by their values instead. (Wine's system-wide handle list,
// NtQuerySystemInformation class 16, is no substitute: asked for while other processes
// start and end, it made Wine's server end under the running tests.)
DWORD handle_count() {
  DWORD count = 0;
  EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count)) << GetLastError();
  if (count != 0) return count;
  return handles_open_below(0x4000);
}

struct Case {
  std::string name;
  // One run of the stage; the outcome it must have, "ok" or a status code, is checked
  // so that each row takes the path it names.
  std::function<std::string()> run;
  std::string outcome;
  int iterations;
};

// Runs each row twice to warm up (the first calls load libraries and fill caches), then
// counts the handles before and after `iterations` more runs.
void expect_no_handle_left(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(c.run(), c.outcome);
    const DWORD before = handle_count();
    for (int i = 0; i < c.iterations; ++i) ASSERT_EQ(c.run(), c.outcome) << "run " << i;
    EXPECT_EQ(handle_count(), before) << "after " << c.iterations << " runs";
  }
}

template <class T>
std::string code_of(const Result<T>& result) {
  return result ? std::string("ok") : std::string(status_code_text(result.error().code));
}

// Test app 2 as the release, in a folder of its own, with its manifest.
struct Release {
  TempFolder folder;
  std::wstring executable = folder / L"Korvex-download.exe";
  Manifest manifest;

  Release() {
    test::copy_file(test_app(2), executable);
    manifest = test::manifest_for(executable);
  }
};

TEST(HandleCount, CheckStagedExecutableClosesItsHandles) {
  const Release release;
  Manifest wrong_size = release.manifest;
  wrong_size.size += 1;
  const Manifest wrong_digest = test::with_another_digest(release.manifest);
  const std::wstring missing = release.folder / L"missing.exe";
  expect_no_handle_left({
      {"the_release",
       [&] { return code_of(check_staged_executable(release.executable, release.manifest)); }, "ok",
       50},
      {"another_size",
       [&] { return code_of(check_staged_executable(release.executable, wrong_size)); },
       "artifact_mismatch", 50},
      {"another_digest",
       [&] { return code_of(check_staged_executable(release.executable, wrong_digest)); },
       "artifact_mismatch", 50},
      {"a_missing_file",
       [&] { return code_of(check_staged_executable(missing, release.manifest)); },
       "artifact_unavailable", 50},
  });
}

TEST(HandleCount, StageBesideTargetClosesItsHandles) {
  const Release release;
  TempFolder install;
  const std::wstring target = install / L"Korvex.exe";
  test::copy_file(test_app(1), target);
  const Manifest wrong_digest = test::with_another_digest(release.manifest);
  const auto stage = [&](const std::wstring& downloaded, const std::wstring& beside,
                         const Manifest& manifest) {
    const auto staging = stage_beside_target(downloaded, beside, manifest);
    if (staging) {
      EXPECT_TRUE(DeleteFileW(staging->c_str())) << GetLastError();
    }
    return code_of(staging);
  };
  expect_no_handle_left({
      {"staged", [&] { return stage(release.executable, target, release.manifest); }, "ok", 30},
      {"a_copy_that_does_not_match",
       [&] { return stage(release.executable, target, wrong_digest); }, "artifact_mismatch", 30},
      {"a_missing_download",
       [&] { return stage(release.folder / L"missing.exe", target, release.manifest); },
       "install_failed", 30},
      {"no_folder_for_the_staging_copy",
       [&] {
         return stage(release.executable, install / L"missing\\Korvex.exe", release.manifest);
       },
       "install_failed", 30},
  });
}

// An installation folder whose self-tests write their reports to a temporary folder of
// their own, which goes with it.
struct SelfTestFolders {
  TempFolder install;
  TempFolder temporary;
  test::ScopedTemporaryFolder uses_temporary{temporary.path()};
  std::wstring target = install / L"Korvex.exe";
};

// The health check runs a process each time, so these rows run fewer times.
TEST(HandleCount, RunHealthCheckClosesItsHandles) {
  const SelfTestFolders folders;
  const TempFolder& install = folders.install;
  const std::wstring& target = folders.target;
  test::copy_file(test_app(2), target);
  const Manifest manifest = test::manifest_for(target);
  const auto check = [&](const wchar_t* mode, std::chrono::milliseconds timeout) {
    const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", mode);
    return code_of(run_health_check(target, manifest, timeout, 20ms));
  };
  expect_no_handle_left({
      {"passed", [&] { return check(L"pass", 120s); }, "ok", 8},
      {"no_report", [&] { return check(L"no_report", 120s); }, "health_failed", 8},
      {"timed_out", [&] { return check(L"hang", 300ms); }, "health_failed", 5},
      {"not_startable",
       [&] { return code_of(run_health_check(install / L"missing.exe", manifest, 120s, 20ms)); },
       "health_failed", 30},
  });
}

// Rollback copy, rename, health check and, when the self-test fails, the restore.
TEST(HandleCount, InstallStagedCopyClosesItsHandles) {
  const SelfTestFolders folders;
  const TempFolder& install = folders.install;
  const std::wstring& target = folders.target;
  const std::wstring staging = install / L"Korvex.exe.new-1-100";
  const std::wstring rollback = install / L"Korvex.exe.rollback";
  test::copy_file(test_app(2), staging);
  const Manifest manifest = test::manifest_for(staging);
  const InstallLimits limits{
      .rename = {.window = 1s, .pause = 50ms}, .health_timeout = 120s, .health_poll = 20ms};
  const auto install_once = [&](const wchar_t* mode) {
    test::copy_file(test_app(1), target);
    test::copy_file(test_app(2), staging);
    const ScopedVariable self_test(L"KORVEX_TEST_SELF_TEST", mode);
    return code_of(install_staged_copy(target, staging, rollback, manifest, limits));
  };
  expect_no_handle_left({
      {"installed", [&] { return install_once(L"pass"); }, "ok", 8},
      {"restored", [&] { return install_once(L"exit1"); }, "health_failed_rolled_back", 8},
      {"a_held_target",
       [&] {
         // The last run's rollback copy is a link to the held file, so it is removed first.
         DeleteFileW(rollback.c_str());
         test::copy_file(test_app(1), target);
         test::copy_file(test_app(2), staging);
         auto held = platform::open_file(target, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
         EXPECT_TRUE(held.has_value());
         return code_of(install_staged_copy(target, staging, rollback, manifest,
                                            {.rename = {.window = 200ms, .pause = 50ms},
                                             .health_timeout = 120s,
                                             .health_poll = 20ms}));
       },
       "install_failed", 8},
  });
}

TEST(HandleCount, VerifyReleaseSignatureClosesItsHandles) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const Release release;
  const test::SignedRelease signed_release = test::sign_release(release.executable);
  const auto key = load_publisher_key();
  ASSERT_TRUE(key.has_value());
  const test::Bytes payload = test::bytes_of(signed_release.payload);
  test::Bytes wrong = signed_release.signature;
  wrong[10] ^= 0x01;
  const Envelope envelope = signed_release.envelope();
  expect_no_handle_left({
      {"valid",
       [&] { return code_of(verify_release_signature(payload, signed_release.signature, *key)); },
       "ok", 100},
      {"not_valid", [&] { return code_of(verify_release_signature(payload, wrong, *key)); },
       "verification_failed", 100},
      {"the_whole_release", [&] { return code_of(open_release(envelope, "stable")); }, "ok", 100},
  });
}

TEST(HandleCount, WaitForParentExitClosesItsHandles) {
  TempFolder folder;
  const auto hanging = [&] {
    const ScopedVariable mode(L"KORVEX_TEST_SELF_TEST", L"hang");
    return std::make_unique<ChildProcess>(
        test_app(1), std::vector<std::wstring>{L"--self-test", folder / L"report.json"});
  }();
  ASSERT_TRUE(test::wait_for_file(folder / L"report.json"));
  // Started without arguments, the app records its start beside itself and ends.
  test::copy_file(test_app(1), folder / L"app.exe");
  const auto ended =
      std::make_unique<ChildProcess>(folder / L"app.exe", std::vector<std::wstring>{});
  ASSERT_EQ(WaitForSingleObject(ended->handle(), 60000), WAIT_OBJECT_0);
  expect_no_handle_left({
      {"no_such_process",
       [&] { return code_of(wait_for_parent_exit(std::stoul(test::kGoneParentPid), 1s)); }, "ok",
       100},
      {"a_process_that_has_ended", [&] { return code_of(wait_for_parent_exit(ended->id(), 1s)); },
       "ok", 100},
      {"a_process_that_outlives_the_wait",
       [&] { return code_of(wait_for_parent_exit(hanging->id(), 10ms)); }, "parent_still_running",
       30},
  });
}

TEST(HandleCount, WriteUpdateResultClosesItsHandles) {
  TempFolder jobs;
  const JobFolder folder(jobs.path());
  const JobFolder unwritable(jobs / L"missing");
  const UpdateOutcome installed = Installed{"2.0.0"};
  const auto write = [](const JobFolder& where, const UpdateOutcome& outcome) {
    const auto written = write_update_result(where, outcome);
    return written ? std::string("ok") : std::string("not written");
  };
  expect_no_handle_left({
      {"written", [&] { return write(folder, installed); }, "ok", 50},
      {"not_written", [&] { return write(unwritable, installed); }, "not written", 50},
  });
}

}  // namespace
}  // namespace korvex
