#include "support/release_tool_runs.hpp"

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "support/release_signing.hpp"
#include "support/test_app.hpp"
#include "verify/base64url.hpp"

namespace korvex::test {

ProcessResult release_tool_with_self_test(const std::vector<std::wstring>& arguments,
                                          const TempFolder& temporary, const wchar_t* self_test,
                                          std::optional<std::wstring> record) {
  test::ProcessOptions options;
  test::use_temporary_folder(options, temporary.path());
  options.environment[L"KORVEX_TEST_SELF_TEST"] = self_test;
  if (record) options.environment[L"KORVEX_TEST_START_RECORD"] = *record;
  return run_release_tool(arguments, options);
}

void expect_done(const ProcessResult& run, const std::string& report) {
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(run.standard_output, report + "\n");
}

std::string no_version_resource_line(const std::wstring& exe, std::string_view version) {
  return "warning: " + utf8(exe) + " has no version resource, so nothing shows that it runs as " +
         "release " + std::string(version) +
         "; the CMake function korvex_add_version_resource "
         "(cmake/korvex_add_version_resource.cmake, in the Korvex package) gives it one";
}

void expect_refused(const ProcessResult& run, const std::string& line, DWORD exit_code) {
  EXPECT_EQ(run.exit_code, exit_code);
  EXPECT_EQ(run.standard_error, line + "\n");
  EXPECT_EQ(run.standard_output, "");
}

std::vector<std::wstring> manifest_arguments(const std::wstring& exe, const std::wstring& out,
                                             const std::wstring& version,
                                             const std::wstring& channel) {
  return {L"manifest",
          L"--exe",
          exe,
          L"--version",
          version,
          L"--channel",
          channel,
          L"--url",
          platform::widen(kUrl),
          L"--published-at",
          platform::widen(kPublishedAt),
          L"--out",
          out};
}

std::wstring development_private_key(const TempFolder& folder) {
  const std::wstring path = folder / L"development.private.jwk";
  test::copy_development_private_key(path);
  return path;
}

std::string expected_manifest(const std::wstring& exe, std::string_view version,
                              std::string_view channel, std::string_view published_at) {
  const auto bytes = read_file(exe);
  EXPECT_TRUE(bytes.has_value());
  return "{\n  \"schema\": 1,\n  \"channel\": \"" + std::string(channel) +
         "\",\n  \"platform\": \"windows-x64\",\n  \"version\": \"" + std::string(version) +
         "\",\n  \"url\": \"" + kUrl + "\",\n  \"size\": " + std::to_string(bytes->size()) +
         ",\n  \"sha256\": \"" + test::cng_sha256_hex(*bytes) + "\",\n  \"published_at\": \"" +
         std::string(published_at) + "\"\n}\n";
}

Envelope read_envelope(const std::wstring& path) {
  const auto text = read_file(path);
  EXPECT_TRUE(text.has_value()) << utf8(path);
  const auto envelope = decode_record<Envelope>(text.value_or(""));
  EXPECT_TRUE(envelope.has_value()) << envelope.error().text();
  return envelope.value_or(Envelope{});
}

std::string payload_text(const Envelope& envelope) {
  const auto bytes = decode_base64url(envelope.payload);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Envelope tampered(Envelope envelope) {
  std::string payload = payload_text(envelope);
  const std::size_t at = payload.find("\"2.0.0\"");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) payload[at + 5] = '1';
  envelope.payload = encode_base64url(test::bytes_of(payload));
  return envelope;
}

std::vector<std::wstring> temporary_files(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const std::wstring& name : list_folder(folder)) {
    if (name.find(L".tmp-") != std::wstring::npos) found.push_back(name);
  }
  return found;
}

}  // namespace korvex::test
