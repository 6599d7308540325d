// korvex-release run as the tests run it, and what its commands print and write: the
// helpers of the tests of each command.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"
#include "support/manifests.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::test {

inline constexpr const char* kUrl = "https://updates.korvex.example/Korvex-2.0.0.exe";

// The tool with the updater's temporary folder in `temporary` and the test app's self-test
// behaving as `self_test` says; the self-test's start record goes to `record`, if given.
[[nodiscard]] ProcessResult release_tool_with_self_test(
    const std::vector<std::wstring>& arguments, const TempFolder& temporary,
    const wchar_t* self_test, std::optional<std::wstring> record = std::nullopt);

// What a command prints when it succeeds, and that it printed nothing else.
void expect_done(const ProcessResult& run, const std::string& report);

// The line that manifest, sign and publish add for an executable without a version
// resource, such as the test app's builds.
[[nodiscard]] std::string no_version_resource_line(const std::wstring& exe,
                                                   std::string_view version);

// The one line that a refusing command prints on standard error, and its exit code.
void expect_refused(const ProcessResult& run, const std::string& line, DWORD exit_code = 1);

// The arguments of korvex-release manifest for `exe`, with kUrl and kPublishedAt.
[[nodiscard]] std::vector<std::wstring> manifest_arguments(const std::wstring& exe,
                                                           const std::wstring& out,
                                                           const std::wstring& version = L"2.0.0",
                                                           const std::wstring& channel = L"stable");

// The development publisher's private key copied into `folder`.
[[nodiscard]] std::wstring development_private_key(const TempFolder& folder);

// The manifest that the tool writes for `exe`, byte for byte.
[[nodiscard]] std::string expected_manifest(const std::wstring& exe, std::string_view version,
                                            std::string_view channel,
                                            std::string_view published_at);

// The envelope in the file at `path`; one that cannot be read fails the running test.
[[nodiscard]] Envelope read_envelope(const std::wstring& path);

// The manifest text that `envelope` signs.
[[nodiscard]] std::string payload_text(const Envelope& envelope);

// The same envelope with one byte of the signed manifest changed and the signature kept.
[[nodiscard]] Envelope tampered(Envelope envelope);

// Names in a folder that a failed write could have left, such as "out.json.tmp-12-3400".
[[nodiscard]] std::vector<std::wstring> temporary_files(const std::wstring& folder);

}  // namespace korvex::test
