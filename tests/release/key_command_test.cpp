// korvex-release key run end to end: the fingerprint of the key that a file carries.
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

using test::expect_done;
using test::expect_refused;
using test::run_release_tool;
using test::TempFolder;
using test::utf8;
using test::write_file;

TEST(ReleaseTool, KeyPrintsTheFingerprintOfTheKeyAFileCarries) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  const std::string development =
      ": key 720db3677b439f80 (the development key), JWK thumbprint SHA-256 "
      "720db3677b439f8058f7a1b2b4a8ef517da28789aa240fa5fffa5ab3f04484d9";
  const std::wstring reproduce_key =
      test::host_path(KORVEX_FIXTURES_DIR "/reproduce-publisher.jwk");
  struct Row {
    std::vector<std::wstring> arguments;
    std::string report;
  };
  const Row rows[] = {
      {{L"--of", test::built_program(L"Korvex-Updater.exe")},
       utf8(test::built_program(L"Korvex-Updater.exe")) + development},
      {{L"--of", test::built_program(L"korvex-app.dll")},
       utf8(test::built_program(L"korvex-app.dll")) + development},
      {{L"--public", reproduce_key},
       utf8(reproduce_key) + ": key 7a62593223f868b9, JWK thumbprint SHA-256 "
                             "7a62593223f868b9525ceccb57b1f6d57378ed99fde3ad77dd02b1affb1cf62a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(utf8(row.arguments.back()));
    std::vector<std::wstring> arguments{L"key"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    expect_done(run_release_tool(arguments), row.report);
  }

  // A program without the resource, on the static kit: the key compiled into it.
  expect_done(
      run_release_tool({L"key", L"--of", test::built_program(L"korvex-kit-example-cpp.exe")}),
      utf8(test::built_program(L"korvex-kit-example-cpp.exe")) + development);
  // A DLL that holds no key at all.
  const std::wstring probe = test::built_program(L"korvex_metadata_probe.dll");
  expect_refused(run_release_tool({L"key", L"--of", probe}),
                 "korvex-release key: " + utf8(probe) +
                     " holds no publisher key: it neither carries the key resource nor links the "
                     "kit");
  // verify takes only an updater's resource, the key that judges releases.
  expect_refused(run_release_tool({L"verify", L"--updater", probe, L"--envelope", probe}),
                 "korvex-release verify: " + utf8(probe) + " carries no publisher key resource");
  TempFolder folder;
  const std::wstring not_a_key = folder / L"not-a-key.jwk";
  write_file(not_a_key, R"({"kty":"EC","crv":"P-384","x":"AA","y":"AA"})");
  expect_refused(run_release_tool({L"key", L"--public", not_a_key}),
                 "korvex-release key: " + utf8(not_a_key) +
                     " holds no valid key: invalid_key: Unsupported publisher verification key.");
}

}  // namespace
}  // namespace korvex
