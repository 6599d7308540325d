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
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/open_release.hpp"
#include "verify/publisher_key.hpp"
#include "verify/release_signature.hpp"

namespace korvex {
namespace {

using test::expect_done;
using test::expect_refused;
using test::read_file;
using test::run_release_tool;
using test::TempFolder;
using test::utf8;
using test::write_file;

// Runs the key command and compares its report or refusal with the expected text. The first test
// asks for the key of built programs, a DLL and a key file, then gives files that hold no usable
// key. The second changes one character of the key in a copied updater's resource and leaves the
// compiled-in copy alone, so that the file holds two keys. Before it runs the tool, it confirms
// that the changed resource still loads as a key and differs from the built one; otherwise the
// refusal could have another cause.
TEST(ReleaseTool, KeyPrintsTheFingerprintOfTheKeyAFileCarries) {
  if (!test::built_with_development_key()) GTEST_SKIP() << test::kNoDevelopmentKey;
  // The short key name is the first 16 hex digits of the thumbprint, as the two values here show.
  // The reproduce key's report below has no remark in brackets, because that belongs to the
  // development key.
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
    // The command name has to come first; the row supplies the option and its path, and the path
    // also names the row in a failure.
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
  // Well-formed JSON with the members of an elliptic curve key but the curve P-384, so the refusal
  // concerns the kind of key and not the syntax.
  write_file(not_a_key, R"({"kty":"EC","crv":"P-384","x":"AA","y":"AA"})");
  expect_refused(run_release_tool({L"key", L"--public", not_a_key}),
                 "korvex-release key: " + utf8(not_a_key) +
                     " holds no valid key: invalid_key: Unsupported publisher verification key.");
}

// An updater whose resource was given another key than the one compiled into it: the kit and
// sign would judge by the resource while the updater verifies with the other. key --of
// refuses it, naming both, rather than report the key that the updater does not use.
TEST(ReleaseTool, KeyRefusesAFileWhoseResourceAndCompiledInKeyDiffer) {
  TempFolder folder;
  const std::wstring doctored = folder / L"Korvex-Updater.exe";
  // Works on the bytes in memory; the built updater itself stays unchanged for other tests.
  auto bytes = read_file(test::built_program(L"Korvex-Updater.exe"));
  ASSERT_TRUE(bytes.has_value());
  // Stands directly before the key text that is compiled in. The copy in the resource lacks it,
  // and that is how the loop tells them apart.
  const std::string marker = "korvex-publisher-jwk:";
  const std::string key_text(PUBLISHER_JWK);
  std::size_t resource = std::string::npos;
  // Visits the occurrences of the key text one by one, continuing one byte after the last match,
  // and keeps the position of one without the marker.
  for (auto at = bytes->find(key_text); at != std::string::npos;
       at = bytes->find(key_text, at + 1)) {
    // The length test comes first because the subtraction is unsigned: a match near the start of
    // the file would wrap round to a huge position, and compare would throw.
    const bool compiled_in =
        at >= marker.size() && bytes->compare(at - marker.size(), marker.size(), marker) == 0;
    if (!compiled_in) resource = at;
  }
  ASSERT_NE(resource, std::string::npos) << "the key text of the resource";
  const std::size_t x_name = bytes->find("\"x\"", resource);
  // Keeps the search inside the resource's key text; a match beyond it would change some other
  // part of the program.
  ASSERT_LT(x_name, resource + key_text.size());
  // Steps from the member name to the colon, then to the opening quote, and one further. In
  // "x":"abc" with the name at 0, the colon is at 3, the quote at 4 and the value at 5.
  const std::size_t x_value = bytes->find('"', bytes->find(':', x_name)) + 1;
  char& changed = (*bytes)[x_value];
  // Always yields a different letter of the base64url alphabet and keeps the length, so nothing
  // else in the executable moves.
  changed = changed == 'A' ? 'B' : 'A';
  write_file(doctored, *bytes);

  // The result has two layers, and both must hold a value before the double dereference below.
  const auto carried = executable_publisher_key(doctored);
  ASSERT_TRUE(carried.has_value() && carried->has_value()) << "the doctored resource is a key";
  // The key compiled into this test program, which comes from the same build as the updater and so
  // stands for the updater's own.
  const auto own = load_publisher_key();
  ASSERT_TRUE(own.has_value());
  ASSERT_NE(**carried, *own);
  expect_refused(run_release_tool({L"key", L"--of", doctored}),
                 "korvex-release key: " + utf8(doctored) + " carries key " +
                     key_fingerprint(**carried).described() +
                     " in its resource but verifies with key " + key_fingerprint(*own).described() +
                     " compiled into it: build it again, both come from one "
                     "KORVEX_PUBLISHER_JWK");
}

}  // namespace
}  // namespace korvex
