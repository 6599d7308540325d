// A whole update through the real Korvex-Updater.exe on a large executable, timed from the
// updater's start to its exit, with its peak working set; and the stages of that update
// timed one by one in this process, so that the cost of each 8 KiB read and write can be
// told apart from the hashing.
//
//   korvex_update_bench prepare FOLDER SIZE   writes the test app padded to SIZE bytes into
//                                            FOLDER, with the envelope of its signed manifest
//   korvex_update_bench update FOLDER SIZE    lays out a fresh installation in FOLDER with
//                                            that release as the download, runs the updater
//                                            once and prints its time and peak memory
//   korvex_update_bench stages FOLDER SIZE    times the stages of an update on that file
//
// Every line of output is "name value..." for scripts/bench to read. Exit code 0 on
// success, 1 when something failed (the reason on standard error).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "install/install_limits.hpp"
#include "install/install_staged_copy.hpp"
#include "install/stage_beside_target.hpp"
#include "platform/command_line.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/unique_handle.hpp"
#include "records/json_decoder.hpp"
#include "support/installation.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "support/windows_test_support.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "verify/sha256.hpp"

namespace korvex::bench {
namespace {

constexpr std::size_t kBlock = 8192;

// The fixtures report problems through GoogleTest's assertions; outside a test they land
// in the ad hoc result.
bool fixtures_failed() { return testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(); }

class Stopwatch {
 public:
  Stopwatch() { QueryPerformanceCounter(&start_); }
  [[nodiscard]] double seconds() const {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start_.QuadPart) /
           static_cast<double>(frequency.QuadPart);
  }

 private:
  LARGE_INTEGER start_;
};

struct Release {
  std::wstring executable;  // FOLDER\korvex-SIZE.exe
  std::wstring envelope;    // the job's envelope member, signed
};

Release release_in(const std::wstring& folder, std::uint64_t size) {
  const std::wstring stem = folder + L"\\korvex-" + std::to_wstring(size);
  return {stem + L".exe", stem + L".envelope.json"};
}

int fail(const std::string& what) {
  std::fprintf(stderr, "korvex_update_bench: %s\n", what.c_str());
  return 1;
}

int prepare(const std::wstring& folder, std::uint64_t size) {
  const Release release = release_in(folder, size);
  test::write_padded_copy(test::test_app(2), release.executable, size);
  // The padded file is flushed here, so that writing it back does not fall into a run.
  if (auto file = platform::open_file(release.executable, GENERIC_WRITE, platform::kShareAll,
                                      OPEN_EXISTING)) {
    (void)platform::flush(file->get());
  }
  const auto key = test::development_signing_key();
  if (!key || fixtures_failed()) return fail("cannot write or sign the release");
  const std::string manifest =
      test::manifest_text(test::manifest_for(release.executable, test::test_app_version(2))).text();
  test::write_file(release.envelope, test::envelope_json(test::signed_envelope(manifest, *key)));
  return fixtures_failed() ? fail("cannot write the release") : 0;
}

struct Finished {
  DWORD exit_code = 0;
  double seconds = 0;
  std::uint64_t peak_working_set = 0;
};

// Starts `program` with its standard error in `error_file`, and waits for its end while
// reading its peak working set every few milliseconds: Wine answers that question only
// while the process lives, Windows also after its end; both are tried.
std::optional<Finished> run_measured(const std::wstring& program,
                                     const std::vector<std::wstring>& arguments,
                                     const std::wstring& error_file) {
  const auto opened = platform::open_file(error_file, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                                          0, platform::Inheritance::inheritable);
  if (!opened) return std::nullopt;
  const platform::unique_file& errors = *opened;

  Finished finished;
  const Stopwatch clock;
  const auto started = platform::start_process({
      .program = program,
      .command_line = platform::build_command_line(program, arguments),
      .working_folder = std::nullopt,
      .environment = std::nullopt,
      .start_hidden = true,
      .standard_error = errors.get(),
  });
  if (!started) return std::nullopt;
  const platform::unique_process& process = started->process;
  const auto sample = [&] {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) {
      finished.peak_working_set =
          std::max<std::uint64_t>(finished.peak_working_set, counters.PeakWorkingSetSize);
    }
  };
  for (;;) {
    sample();
    if (WaitForSingleObject(process.get(), 5) != WAIT_TIMEOUT) break;
  }
  finished.seconds = clock.seconds();
  sample();
  GetExitCodeProcess(process.get(), &finished.exit_code);
  return finished;
}

// A fresh installation with the prepared release as its download and a job to install it.
std::optional<std::string> lay_out(const test::Installation& installation, const Release& release) {
  auto envelope = test::read_file(release.envelope);
  if (!envelope) return std::nullopt;
  test::copy_file(test::test_app(1), installation.target);
  test::copy_file(release.executable, installation.staged);
  // Flushed here, so that writing the copy back does not fall into the measured time.
  if (auto staged = platform::open_file(installation.staged, GENERIC_WRITE, platform::kShareAll,
                                        OPEN_EXISTING)) {
    (void)platform::flush(staged->get());
  }
  installation.write_job(installation.job().set("envelope", *envelope));
  if (fixtures_failed()) return std::nullopt;
  return envelope;
}

// One update: a fresh installation (test app 1 installed, the release downloaded), the
// updater run on its job, its outcome checked.
int update(const std::wstring& folder, std::uint64_t size) {
  const Release release = release_in(folder, size);
  const test::Installation installation;
  if (!lay_out(installation, release)) {
    return fail("no prepared release of that size, or cannot lay out; run prepare first");
  }
  const auto finished = run_measured(installation.updater, {L"--job", installation.job_file},
                                     installation.root / L"updater-stderr.txt");
  if (!finished) return fail("cannot start the updater");
  const auto result = installation.result();
  if (finished->exit_code != 0 || !result ||
      *result != test::success_result(test::test_app_version(2))) {
    const auto errors = test::read_file(installation.root / L"updater-stderr.txt");
    return fail("the update failed with exit code " + std::to_string(finished->exit_code) + ": " +
                errors.value_or("") + result.value_or("(no result)"));
  }
  std::printf("update_seconds %.6f\npeak_working_set %llu\n", finished->seconds,
              static_cast<unsigned long long>(finished->peak_working_set));
  return 0;
}

// Reads the whole file in blocks of 8192 bytes and does nothing with them.
std::optional<double> time_reads(const std::wstring& path) {
  auto file = platform::open_file(path, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  if (!file) return std::nullopt;
  std::array<std::uint8_t, kBlock> block;
  const Stopwatch clock;
  for (;;) {
    auto got = platform::read_some(file->get(), block);
    if (!got) return std::nullopt;
    if (*got == 0) break;
  }
  return clock.seconds();
}

// Writes `size` bytes in blocks of 8192 bytes to a new file and flushes it.
std::optional<double> time_writes(const std::wstring& path, std::uint64_t size) {
  auto file = platform::open_file(path, GENERIC_WRITE, platform::kShareAll, CREATE_NEW);
  if (!file) return std::nullopt;
  std::array<std::uint8_t, kBlock> block{};
  block[0] = 'M';
  block[1] = 'Z';
  const Stopwatch clock;
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
    if (!platform::write_all(file->get(), std::span(block).first(now))) return std::nullopt;
    left -= now;
  }
  if (!platform::flush(file->get())) return std::nullopt;
  return clock.seconds();
}

// The hash alone: as many 8192-byte updates as the file has, from one buffer in memory.
double time_hash_in_memory(std::uint64_t size) {
  std::array<std::uint8_t, kBlock> block{};
  Sha256 hasher;
  const Stopwatch clock;
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
    hasher.update(std::span(block).first(now));
    left -= now;
  }
  const auto digest = hasher.finalize();
  const double seconds = clock.seconds();
  if (digest[0] == 0x5A && digest[1] == 0x5A) std::printf("# unlikely digest\n");
  return seconds;
}

// Wine lets go of a program's file a moment after the program has ended, and until then
// the folder that holds it cannot be removed: the removal is tried again for a while.
void remove_folder_soon(const std::wstring& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    Sleep(20);
  }
}

void print_stage(const char* name, double seconds) {
  std::printf("stage_%s %.6f\n", name, seconds);
}

// The stages of run_update in their order, called in this process on a fresh installation,
// then the pieces they are made of: 8 KiB reads alone, the hash alone, 8 KiB writes with
// the flush, the self-test process and an updater process that does nothing.
int stages(const std::wstring& folder, std::uint64_t size) {
  const Release release = release_in(folder, size);
  const test::Installation installation;
  const auto envelope_text = lay_out(installation, release);
  if (!envelope_text) return fail("no prepared release of that size; run prepare first");
  const auto envelope = decode_record<Envelope>(*envelope_text);
  if (!envelope) return fail("the prepared envelope does not decode");

  Stopwatch clock;
  const auto manifest = open_release(*envelope, "stable");
  print_stage("open_release", clock.seconds());
  if (!manifest) return fail("open_release failed: " + manifest.error().message);

  clock = Stopwatch();
  if (auto checked = check_staged_executable(installation.staged, *manifest); !checked) {
    return fail("check_staged_executable failed: " + checked.error().message);
  }
  print_stage("check_staged_executable", clock.seconds());

  clock = Stopwatch();
  const auto staging = stage_beside_target(installation.staged, installation.target, *manifest);
  print_stage("stage_beside_target", clock.seconds());
  if (!staging) return fail("stage_beside_target failed: " + staging.error().message);

  clock = Stopwatch();
  const std::wstring rollback = platform::replace_extension(installation.target, L"exe.rollback");
  if (auto installed =
          install_staged_copy(installation.target, *staging, rollback, *manifest, kInstallLimits);
      !installed) {
    return fail("install_staged_copy failed: " + installed.error().message);
  }
  print_stage("install_staged_copy", clock.seconds());

  clock = Stopwatch();
  (void)platform::delete_file(installation.staged);
  print_stage("delete_download", clock.seconds());

  // The pieces, on the installed file (now the release).
  const auto reads = time_reads(installation.target);
  if (!reads) return fail("cannot read the release");
  print_stage("read_8k", *reads);
  print_stage("hash_in_memory_8k", time_hash_in_memory(size));

  const std::wstring written = installation.root / L"written.bin";
  const auto writes = time_writes(written, size);
  if (!writes) return fail("cannot write the scratch file");
  print_stage("write_8k_flush", *writes);
  (void)platform::delete_file(written);

  const auto self_test =
      run_measured(installation.target, {L"--self-test", installation.root / L"report.json"},
                   installation.root / L"self-test.txt");
  if (!self_test || self_test->exit_code != 0) return fail("the self-test failed");
  print_stage("self_test_process", self_test->seconds);

  // Without arguments the updater prints its usage and exits.
  const auto idle = run_measured(installation.updater, {}, installation.root / L"idle.txt");
  if (!idle) return fail("cannot start the updater");
  print_stage("updater_process", idle->seconds);
  remove_folder_soon(installation.root.path());
  return 0;
}

int run(int argc, wchar_t** argv) {
  if (argc != 4) return fail("usage: korvex_update_bench prepare|update|stages FOLDER SIZE");
  const std::wstring mode = argv[1];
  const std::wstring folder = argv[2];
  const std::uint64_t size = std::wcstoull(argv[3], nullptr, 10);
  if (size < 2) return fail("the size must be a number of bytes");
  // Installations and the updater's own temporary files go into FOLDER as well, so that
  // every file of a run lies on the file system that the floor is measured on.
  SetEnvironmentVariableW(L"TMP", folder.c_str());
  SetEnvironmentVariableW(L"TEMP", folder.c_str());
  if (mode == L"prepare") return prepare(folder, size);
  if (mode == L"update") return update(folder, size);
  if (mode == L"stages") return stages(folder, size);
  return fail("unknown mode");
}

}  // namespace
}  // namespace korvex::bench

int wmain(int argc, wchar_t** argv) { return korvex::bench::run(argc, argv); }
