#include "release/internal/sign_command.hpp"

#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "release/internal/carried_files.hpp"
#include "release/internal/own_version.hpp"
#include "release/internal/self_test_as_updater.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/release_documents.hpp"
#include "release/signing_key.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "verify/release_names.hpp"

namespace korvex::release {

CommandResult sign_manifest(const Options& options) {
  const auto exe = options.value(L"exe");
  const bool self_test = !options.has(L"no-self-test");
  if (self_test && !exe) {
    return usage_error(own_words(
        "missing --exe (or --no-self-test to sign without running the release's self-test)"));
  }
  const auto companions = companion_files(options);
  if (!companions) return usage_error(companions.error());
  KORVEX_TRY_ASSIGN(const SigningKey key, read_private_key(*options.value(L"private")));
  const std::wstring manifest_path = *options.value(L"manifest");
  KORVEX_TRY_ASSIGN(const std::string payload, read_input(manifest_path));

  KORVEX_TRY_ASSIGN_WITH(const auto signature, sign_bytes(key, platform::bytes_of(payload)),
                         refuse_with("cannot sign " + shown(manifest_path) + ": "));
  const Envelope envelope{std::string(kReleaseAvailable),
                          encode_base64url(platform::bytes_of(payload)),
                          encode_base64url(signature)};
  // The updater's whole sequence, with the key's public half; a beta job takes both channels.
  KORVEX_TRY_ASSIGN(const Manifest checked,
                    open_release_with_key(envelope, kBetaChannel, key.public_jwk()));
  std::optional<std::string> version_warning;
  // The installations that take the release hold the signing key: what it carries must not
  // hand them to another key without that key's proof.
  std::vector<std::string> carried;
  if (exe) {
    KORVEX_TRY(check_staged_executable(*exe, checked));
    KORVEX_TRY_ASSIGN(version_warning, check_own_version(*exe, checked.version));
    KORVEX_TRY_ASSIGN(carried, carried_report(*exe, key.public_key()));
  }
  if (self_test) {
    auto findings = self_test_as_updater(*exe, checked, *companions);
    if (!findings.failures.empty()) {
      return unexpected(CommandFailure{kExitRefused, std::move(findings.failures)});
    }
  }

  const std::wstring out = *options.value(L"out");
  KORVEX_TRY(write_output(out, envelope_text(envelope), platform::Existing::replace));
  return "wrote " + shown(out) + ": release " + checked.version + " (" + checked.channel +
         ") signed" + (self_test ? "; " + shown(*exe) + " passed its self-test" : "") +
         (carried.empty() ? std::string() : "\n" + joined_lines(carried)) +
         (version_warning ? "\n" + *version_warning : std::string());
}

}  // namespace korvex::release
