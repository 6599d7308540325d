// The kit's download of a release from the tests' nginx over loopback HTTPS, run by
// scripts/bench under Wine beside curl fetching the same file. Not a test: ctest does not
// know it.
//
//   korvex_download_bench SERVERS_DIR SIZE WORK_FOLDER
//
// SERVERS_DIR is the folder of tests/net/servers/test_servers.py (its servers.json and
// test CA); www/korvex-download-SIZE.exe there is the release, which scripts/bench wrote.
// Prints "download_seconds S" and "peak_working_set BYTES" (of this process, whose only
// large work is the download).
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "app/download_release.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "records/json_value.hpp"
#include "support/release_signing.hpp"
#include "support/root_store.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/sha256.hpp"

namespace {

using korvex::JsonObject;
using korvex::JsonValue;

std::uint64_t number_of(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  const auto* number = value ? std::get_if<std::uint64_t>(&value->value) : nullptr;
  return number ? *number : 0;
}

std::optional<std::string> file_sha256(const std::wstring& path) {
  auto file =
      korvex::platform::open_file(path, GENERIC_READ, korvex::platform::kShareAll, OPEN_EXISTING);
  if (!file) return std::nullopt;
  auto digest = korvex::read_sha256_hex(file->get());
  if (!digest) return std::nullopt;
  return *digest;
}

int fail(const char* what) {
  std::fprintf(stderr, "korvex_download_bench: %s\n", what);
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return fail("usage: korvex_download_bench SERVERS_DIR SIZE WORK_FOLDER");
  const std::wstring servers = argv[1];
  const std::uint64_t size = std::wcstoull(argv[2], nullptr, 10);
  const std::wstring work = argv[3];
  const auto info_text = korvex::platform::read_whole_file(servers + L"\\servers.json");
  if (!info_text) return fail("no servers.json");
  const auto info = korvex::decode_json_value(*info_text);
  const auto* object = info ? std::get_if<JsonObject>(&info->value) : nullptr;
  if (!object) return fail("servers.json is not an object");
  const auto ca = korvex::platform::read_whole_file(servers + L"\\test-ca.der");
  if (!ca || korvex::test::add_to_root_store(*ca) != korvex::test::RootStoreAddition::added) {
    return fail("cannot trust the test CA");
  }

  const std::string name = "korvex-download-" + std::to_string(size) + ".exe";
  const auto sha256 = file_sha256(servers + L"\\www\\" + korvex::platform::widen(name));
  if (!sha256) return fail("cannot read the release");
  const auto key = korvex::test::development_signing_key();
  if (!key) return fail("no development key");
  const std::string url =
      "https://localhost:" + std::to_string(number_of(*object, "https_port")) + "/" + name;
  const std::string manifest =
      korvex::test::manifest_text(korvex::test::valid_manifest(size, *sha256))
          .set_string("version", "2.0.0")
          .set_string("url", url)
          .text();
  const std::string envelope =
      korvex::test::envelope_json(korvex::test::signed_envelope(manifest, *key));

  (void)korvex::platform::delete_file(work + L"\\Korvex-2.0.0.exe");
  korvex::app::DownloadRequest request;
  request.envelope_text = envelope;
  request.job_folder = korvex::platform::narrow_lossy(work);
  request.network.proxy.mode = korvex::net::ProxyMode::none;
  const auto start = std::chrono::steady_clock::now();
  const auto path = korvex::app::download_release(request);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!path) {
    std::fprintf(stderr, "%s\n", path.error().line().c_str());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("download_seconds %.6f\npeak_working_set %llu\n", seconds,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize));
  (void)korvex::platform::delete_file(work + L"\\Korvex-2.0.0.exe");
  return 0;
}
