// The kit's download of a release from the tests' nginx over loopback HTTPS, run by
// scripts/bench under Wine beside curl fetching the same file. Not a test: ctest does not
// know it.
//
//   korvex_download_bench SERVERS_DIR SIZE WORK_FOLDER [bare]
//
// SERVERS_DIR is the folder of tests/net/servers/test_servers.py (its servers.json and
// test CA); www/korvex-download-SIZE.exe there is the release, which scripts/bench wrote.
// Prints "download_seconds S" and "peak_working_set BYTES" (of this process, whose only
// large work is the download). With "bare", the same file is fetched by the least that
// WinHTTP needs instead: one request, 256 KiB reads written straight to a file, no
// hashing, one flush at the end, as the kit flushes before its rename.
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "online/download_release.hpp"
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

void print_result(double seconds) {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("download_seconds %.6f\npeak_working_set %llu\n", seconds,
              static_cast<unsigned long long>(memory.PeakWorkingSetSize));
}

// The reference the kit's download is measured against.
int bare_download(int port, const std::string& name, const std::wstring& path) {
  const auto start = std::chrono::steady_clock::now();
  HINTERNET session = WinHttpOpen(L"korvex-bare-reader", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection =
      session ? WinHttpConnect(session, L"localhost", static_cast<INTERNET_PORT>(port), 0)
              : nullptr;
  const std::wstring object = L"/" + korvex::platform::widen(name);
  HINTERNET request =
      connection
          ? WinHttpOpenRequest(connection, L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE)
          : nullptr;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = request != nullptr && file != INVALID_HANDLE_VALUE &&
            WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                               0, 0, 0) &&
            WinHttpReceiveResponse(request, nullptr);
  std::vector<std::uint8_t> buffer(256 * 1024);
  while (ok) {
    DWORD read = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    DWORD written = 0;
    ok = WriteFile(file, buffer.data(), read, &written, nullptr) && written == read;
  }
  ok = ok && FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DeleteFileW(path.c_str());
  if (!ok) return fail("the bare reader failed");
  print_result(seconds);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool bare = argc == 5 && std::wstring_view(argv[4]) == L"bare";
  if (argc != 4 && !bare) {
    return fail("usage: korvex_download_bench SERVERS_DIR SIZE WORK_FOLDER [bare]");
  }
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
  const int port = static_cast<int>(number_of(*object, "https_port"));
  if (bare) return bare_download(port, name, work + L"\\bare-download.exe");
  const auto sha256 = file_sha256(servers + L"\\www\\" + korvex::platform::widen(name));
  if (!sha256) return fail("cannot read the release");
  const auto key = korvex::test::development_signing_key();
  if (!key) return fail("no development key");
  const std::string url = "https://localhost:" + std::to_string(port) + "/" + name;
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
  print_result(seconds);
  (void)korvex::platform::delete_file(work + L"\\Korvex-2.0.0.exe");
  return 0;
}
