#include "release/internal/release_tool.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "install/install_limits.hpp"
#include "install/restore_previous_version.hpp"
#include "install/run_health_check.hpp"
#include "platform/ascii.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/module_resource.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "platform/version_resource.hpp"
#include "platform/working_folder.hpp"
#include "release/internal/companion_files.hpp"
#include "release/internal/key_command.hpp"
#include "release/internal/options.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/internal/site_commands.hpp"
#include "release/internal/temporary_installation.hpp"
#include "release/release_documents.hpp"
#include "release/signature_block.hpp"
#include "release/signing_key.hpp"
#include "release/verified_release.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/embedded_names.hpp"
#include "verify/executable_key.hpp"
#include "verify/key_fingerprint.hpp"
#include "verify/manifest_rules.hpp"
#include "verify/open_release.hpp"
#include "verify/release_names.hpp"
#include "verify/release_signature.hpp"
#include "verify/release_version.hpp"

namespace korvex::release {
namespace {

using platform::Existing;

constexpr std::string_view kToolHelp =
    R"(Usage: korvex-release <command> [options]

The publisher's tool for Korvex-Updater.exe: makes the signing key, describes a release
executable in a manifest, signs the manifest into an update envelope, checks an
envelope with the updater's own verification, and lays out and changes the site from
which applications download releases.

Commands:
  keygen     make a new P-256 key pair (a private and a public key file)
  manifest   measure a release executable and write its manifest
  sign       sign a manifest with the private key and write the update envelope
  verify     say what the updater will say about an envelope and executable
  check      run an executable's self-test as the updater will, and report its
             signature block and version resource
  key        print the fingerprint of the key that an updater or korvex-app.dll
             carries, or of a public key file
  publish    lay out a verified release in a folder for a static host
  rollout    change the share of installations that a published feed offers

"korvex-release <command> --help" describes a command and its options.
Exit codes: 0 done, 1 refused or failed (one line on standard error), 2 usage error.)";

constexpr std::string_view kKeygenHelp =
    R"(Usage: korvex-release keygen --private KEY --public PUBLIC.jwk

Makes a new ECDSA P-256 key pair with the Windows cryptography API and writes two files:
  --private KEY         the private key, a JWK with "kty", "crv", "x", "y" and the private
                        scalar "d"; whoever holds it can sign releases. It is never
                        printed, and an existing file is never replaced.
  --public PUBLIC.jwk   the public key {"kty":"EC","crv":"P-256","x":...,"y":...}, exactly
                        the text that the updater is built with (-DKORVEX_PUBLISHER_JWK).
                        An existing file is never replaced either.)";

constexpr std::string_view kManifestHelp =
    R"(Usage: korvex-release manifest --exe FILE --version V --channel C --url URL
                                [--published-at T] --out manifest.json

Measures the release executable (its size, SHA-256 and the M Z it must start with) and
writes the release manifest. Every value is checked by the updater's manifest rules first;
a value that the updater would refuse is refused here with the updater's message, and
nothing is written.
  --exe FILE          the new Korvex.exe, byte for byte as the application will download it
  --version V         three dot-separated numbers, such as 2.4.0
  --channel C         stable or beta
  --url URL           where the executable is published; https:// only
  --published-at T    the publication time in UTC ending in Z (default: now, as
                      YYYY-MM-DDTHH:MM:SSZ)
  --out FILE          the manifest to write (replaced if it exists))";

constexpr std::string_view kSignHelp =
    R"(Usage: korvex-release sign --private KEY --manifest manifest.json --out envelope.json
                          (--exe FILE [--install-dir DIR] [--with FILE]... | --no-self-test)

Signs the exact bytes of the manifest file with the private key (ECDSA P-256 over SHA-256)
and writes the update envelope {"status": "available", "payload": ..., "signature": ...}.
The envelope is first checked as the updater will check it, with the key's public half:
a manifest that the updater would refuse is refused here with the updater's status code
and message, and nothing is written. Then the executable must be the one that the
manifest describes, and its offline self-test runs as the updater will run it (see
korvex-release check --help); a release whose self-test fails is refused with the line
that the updater would print, and nothing is written.
  --private KEY       the private key file made by keygen
  --manifest FILE     the manifest made by the manifest command (at most 8192 bytes)
  --out FILE          the envelope to write (replaced if it exists)
  --exe FILE          the release executable that the manifest describes
  --no-self-test      sign without running the self-test; --exe is then optional and,
                      when given, only checked against the manifest
  --install-dir DIR   an installation folder whose other files (all but its Korvex.exe,
                      folders included) are copied beside the release first, as the
                      updater will find them
  --with FILE         a file copied beside the release under its own name, such as the
                      korvex-app.dll that a C application loads; may be given again)";

constexpr std::string_view kVerifyHelp =
    R"(Usage: korvex-release verify (--public PUBLIC.jwk | --updater Korvex-Updater.exe)
                              --envelope envelope.json [--exe FILE] [--job-channel C]

Runs the updater's release verification with the given public key: the envelope, the
signature, the manifest and its rules, the channel policy, and with --exe the check of the
downloaded executable. Prints "ok: ..." and exits 0 when the updater built with that key
would accept the release, or "{status code}: {message}" as the updater reports it and
exits 1.
  --public FILE       the public key file, as the updater is built with it
  --updater FILE      instead of --public: the key that a built Korvex-Updater.exe carries
  --envelope FILE     the update envelope made by sign
  --exe FILE          the executable that the application will download (optional)
  --job-channel C     the channel of the application's update job (default stable; a
                      stable job refuses beta releases))";

constexpr std::string_view kCheckHelp =
    R"(Usage: korvex-release check --exe FILE [--version V]
                           [--install-dir DIR] [--with FILE]...

Runs the executable's offline self-test exactly as the updater runs a release it has just
installed: copied as Korvex.exe into a temporary installation folder and started through
that copy's canonical \\?\ path with "--self-test" and a report path in the temporary
folder, the null device as standard input, output and error, no window, and 180 seconds
to finish; the report, the exit code and the file afterwards are judged by the updater's
own health check. The temporary installation folder is removed afterwards. Then reports
whether the file carries an Authenticode signature block (unsigned executables are
blocked or warned about by SmartScreen, Smart App Control and application-control
policies) and what its version resource says.
  --exe FILE          the release executable, such as the new Korvex.exe
  --version V         the release version, three numbers such as 2.4.0: the file and
                      product versions of the version resource must both begin with it
  --install-dir DIR   an installation folder whose other files (all but its Korvex.exe,
                      folders included) are copied beside the release first, as the
                      updater will find them
  --with FILE         a file copied beside the release under its own name, such as the
                      korvex-app.dll that a C application loads; may be given again

Standard output carries "ok: ..." for a passed self-test, a "signature: ..." line and a
"version resource: ..." line. Standard error carries one line for each failure: for a
failed self-test the line that the updater prints once it has put the previous version
back, such as "health_failed_rolled_back: The new version failed its health check; the
previous version was restored: Release health check timed out.".
Exit codes: 0 the self-test passed (and, with --version, the version resource agrees);
1 the self-test failed, the version resource is missing or disagrees, or the file could
not be examined; 2 usage error. A missing signature block is reported, not refused.)";

// A command's failure: its refusals, one line each on standard error, and its exit code.
// A refusal in the updater's words is printed exactly as the updater prints it, one in the
// tool's own words after the command's "korvex-release {command}: ".
struct Failure {
  // Refused with one line; how every refusal of a helper passes on.
  Failure(Refusal refusal)  // NOLINT(google-explicit-constructor): refusals pass on as they are
      : refusals{std::move(refusal)} {}
  Failure(int exit_code, std::vector<Refusal> refusals, std::string report = {})
      : exit_code(exit_code), refusals(std::move(refusals)), report(std::move(report)) {}

  int exit_code = kExitRefused;
  std::vector<Refusal> refusals;
  // Lines for standard output, printed before the failure.
  std::string report;
};

using CommandResult = expected<std::string, Failure>;  // the report line on success

// A line in the tool's own words.
Refusal own_words(std::string line) { return Refusal(std::nullopt, std::move(line)); }

// The command line is wrong: exits kExitUsage, pointing at the command's help.
unexpected<Failure> usage_error(Refusal refusal) {
  return unexpected(Failure{kExitUsage, {std::move(refusal)}});
}

RefusalOr<void> write_output(const std::wstring& path, std::string_view bytes,
                             platform::Existing existing,
                             platform::Access access = platform::Access::inherited) {
  if (auto written = platform::write_output_file(path, bytes, existing, access); !written) {
    return refuse("cannot write " + shown(path) + ": " + written.error().text());
  }
  return {};
}

// Two names that can only be told apart by the case of their ASCII letters name one file.
bool same_path_text(std::wstring_view a, std::wstring_view b) {
  return platform::equal_ignoring_ascii_case(a, b);
}

// The Korvex-Updater.exe that a release executable carries (korvex_embed_updater): an
// installation that starts the release puts it in place, and it then decides which
// releases install.
struct EmbeddedUpdater {
  std::string version;              // "1.1.0.0"
  std::optional<PublisherKey> key;  // none: it carries no key resource
};

RefusalOr<std::optional<EmbeddedUpdater>> embedded_updater(const std::wstring& exe) {
  const auto bytes = platform::read_data_resource(exe, kEmbeddedUpdaterResource);
  if (!bytes) {
    return refuse("cannot read the resources of " + shown(exe) + ": " + bytes.error().text());
  }
  if (!*bytes) return std::optional<EmbeddedUpdater>();
  // The version resource is read from a file: the updater is written out for a moment.
  const auto temporary = platform::temporary_folder();
  if (!temporary) return refuse("no temporary folder: " + temporary.error().text());
  const std::wstring copy =
      *temporary + L"korvex-release-embedded-" + platform::unique_name_stamp() + L".exe";
  KORVEX_TRY(write_output(copy, **bytes, Existing::refuse));
  const auto resource = platform::read_version_resource(copy);
  const auto key = executable_publisher_key(copy);
  (void)platform::delete_file(copy);
  if (!resource || !*resource) {
    return refuse("the Korvex-Updater.exe that " + shown(exe) +
                  " carries has no readable "
                  "version resource");
  }
  EmbeddedUpdater updater{platform::version_text((*resource)->file), std::nullopt};
  if (key && *key) updater.key = **key;
  return std::optional<EmbeddedUpdater>(std::move(updater));
}

// "embedded updater: Korvex-Updater.exe 1.1.0.0, key f095573ab71c0893"; none when the
// executable carries none.
RefusalOr<std::optional<std::string>> embedded_updater_line(const std::wstring& exe) {
  KORVEX_TRY_ASSIGN(const auto updater, embedded_updater(exe));
  if (!updater) return std::optional<std::string>();
  return std::optional<std::string>(
      "embedded updater: Korvex-Updater.exe " + updater->version + ", key " +
      (updater->key ? key_fingerprint(*updater->key).short_text() : std::string("unknown")));
}

constexpr std::array<OptionDefinition, 2> kKeygenOptions{{{L"private", true}, {L"public", true}}};

CommandResult keygen(const Options& options) {
  const std::wstring private_path = *options.value(L"private");
  const std::wstring public_path = *options.value(L"public");
  if (same_path_text(private_path, public_path)) {
    return usage_error(own_words("--private and --public must name two files"));
  }
  for (const std::wstring* path : {&private_path, &public_path}) {
    if (platform::exists(*path)) {
      return refuse(shown(*path) + " already exists; keygen never replaces a key file");
    }
  }

  const auto key = generate_signing_key();
  if (!key) return refuse("cannot make a key pair: " + key.error().message);
  // The new pair goes through the same text and checks that the updater and sign use.
  const auto reread = load_signing_key(key->private_jwk());
  const auto probe = platform::bytes_of("korvex-release keygen");
  const auto signature = sign_bytes(*key, probe);
  const auto loaded = load_publisher_key_from(key->public_jwk());
  if (!reread || !signature || !loaded ||
      !verify_release_signature(probe, *signature, *loaded).has_value()) {
    return refuse("the new key pair does not verify; nothing was written");
  }

  // Only the user who makes the private key (and SYSTEM) may open it, whatever its folder
  // allows.
  KORVEX_TRY(write_output(private_path, key->private_jwk() + "\n", platform::Existing::refuse,
                          platform::Access::owner_only));
  if (auto written =
          write_output(public_path, key->public_jwk() + "\n", platform::Existing::refuse);
      !written) {
    // A private key without its public half is of no use: take it back.
    (void)platform::delete_file(private_path);
    return unexpected(written.error());
  }
  return "wrote the public key to " + shown(public_path) + " and the private key to " +
         shown(private_path) + " (keep it secret)";
}

constexpr std::array<OptionDefinition, 6> kManifestOptions{{{L"exe", true},
                                                            {L"version", true},
                                                            {L"channel", true},
                                                            {L"url", true},
                                                            {L"published-at", false},
                                                            {L"out", true}}};

// The size and SHA-256 of `exe` into `m`.
RefusalOr<void> measure(const std::wstring& exe, Manifest& m) {
  auto file = platform::open_file(exe, GENERIC_READ, platform::kShareAll, OPEN_EXISTING);
  if (!file) return refuse("cannot read " + shown(exe) + ": " + file.error().text());
  const auto size = platform::file_size(file->get());
  if (!size) return refuse("cannot read " + shown(exe) + ": " + size.error().text());
  auto digest = read_sha256_hex(file->get());
  if (!digest) return refuse("cannot read " + shown(exe) + ": " + digest.error().text());
  m.size = *size;
  m.sha256 = std::move(*digest);
  return {};
}

CommandResult manifest(const Options& options) {
  Manifest m;
  m.schema = kManifestSchema;
  m.platform = kReleasePlatform;
  const std::pair<const wchar_t*, std::string*> texts[] = {{L"version", &m.version},
                                                           {L"channel", &m.channel},
                                                           {L"url", &m.url},
                                                           {L"published-at", &m.published_at}};
  for (const auto& [name, field] : texts) {
    auto value = text_option(options, name);
    if (!value) return usage_error(value.error());
    if (*value) *field = std::move(**value);
  }
  if (!options.value(L"published-at")) m.published_at = platform::utc_time_text();

  const std::wstring exe = *options.value(L"exe");
  KORVEX_TRY(measure(exe, m));
  KORVEX_TRY(check_manifest(m));
  // The executable as the updater will check the download: size, M Z, SHA-256.
  KORVEX_TRY(check_staged_executable(exe, m));
  const std::string text = manifest_text(m);
  if (text.size() > kMaxManifestSize) {
    return refuse(UpdateError{StatusCode::invalid_manifest,
                              "Unexpected release signature or manifest size."});
  }

  const std::wstring out = *options.value(L"out");
  KORVEX_TRY_ASSIGN(const auto carried, embedded_updater_line(exe));
  KORVEX_TRY(write_output(out, text, platform::Existing::replace));
  return "wrote " + shown(out) + ": release " + m.version + " (" + m.channel + "), " +
         std::to_string(m.size) + " bytes, SHA-256 " + m.sha256 +
         (carried ? "\n" + *carried : std::string());
}

// What running the self-test as the updater does found: the updater's verdict, and the
// failures of the tool around it, such as a temporary folder that could not be removed.
struct SelfTestFindings {
  bool passed = false;
  std::vector<Refusal> failures;  // lines for standard error
};

// Runs the self-test of `exe`, which `manifest` describes, as the updater runs it after
// installing the release, from a temporary installation folder that is removed afterwards.
// A failed self-test is told in the updater's words once it has put the previous version
// back.
SelfTestFindings self_test_as_updater(const std::wstring& exe, const Manifest& manifest,
                                      const CompanionFiles& companions) {
  SelfTestFindings findings;
  TemporaryInstallation installation;
  if (auto installed = installation.install(exe); !installed) {
    findings.failures.push_back(std::move(installed).error());
  } else if (auto copied = copy_companion_files(companions, installation.folder()); !copied) {
    findings.failures.push_back(std::move(copied).error());
  } else if (auto inside = platform::ScopedWorkingFolder::enter(installation.folder()); !inside) {
    // The self-test inherits the working folder, where Windows looks for DLLs too: from the
    // caller's folder a DLL that lies there would pass a release whose installation lacks
    // it, and the verdict would depend on where the tool was started.
    findings.failures.push_back(
        own_words("cannot run the self-test from the temporary "
                  "installation: " +
                  inside.error().text()));
  } else {
    const auto run = run_health_check_observed(
        installation.target(), manifest, kInstallLimits.health_timeout, kInstallLimits.health_poll);
    findings.passed = run.verdict.has_value();
    if (!run.verdict) {
      findings.failures.emplace_back(restored_after(run.verdict.error().message));
      // The updater's line says only that no report came; the loader's code says why.
      if (const auto cause = run.exit_code ? exit_code_cause(*run.exit_code) : std::nullopt) {
        findings.failures.push_back(own_words(*cause));
      }
    }
  }
  // As long as renames in an installation folder are retried: the self-test's processes
  // have been ended, but may take a moment to let go of their files.
  if (auto removed = installation.remove(kInstallLimits.rename); !removed) {
    findings.failures.push_back(std::move(removed).error());
  }
  return findings;
}

constexpr std::array<OptionDefinition, 7> kSignOptions{{{L"private", true},
                                                        {L"manifest", true},
                                                        {L"out", true},
                                                        {L"exe", false},
                                                        {L"no-self-test", false, true},
                                                        kInstallDirOption,
                                                        kWithOption}};

CommandResult sign_manifest(const Options& options) {
  const auto exe = options.value(L"exe");
  const bool self_test = !options.has(L"no-self-test");
  if (self_test && !exe) {
    return usage_error(own_words(
        "missing --exe (or --no-self-test to sign without running the release's self-test)"));
  }
  const auto companions = companion_files(options);
  if (!companions) return usage_error(companions.error());
  const std::wstring private_path = *options.value(L"private");
  KORVEX_TRY_ASSIGN(const std::string key_text, read_input(private_path));
  const auto key = load_signing_key(key_text);
  if (!key) return refuse(shown(private_path) + " is not a private key: " + key.error().message);
  const std::wstring manifest_path = *options.value(L"manifest");
  KORVEX_TRY_ASSIGN(const std::string payload, read_input(manifest_path));

  const auto signature = sign_bytes(*key, platform::bytes_of(payload));
  if (!signature) {
    return refuse("cannot sign " + shown(manifest_path) + ": " + signature.error().message);
  }
  const Envelope envelope{std::string(kReleaseAvailable),
                          encode_base64url(platform::bytes_of(payload)),
                          encode_base64url(*signature)};
  // The updater's whole sequence, with the key's public half; a beta job takes both channels.
  KORVEX_TRY_ASSIGN(const Manifest checked,
                    open_release_with_key(envelope, kBetaChannel, key->public_jwk()));
  if (exe) KORVEX_TRY(check_staged_executable(*exe, checked));
  if (self_test) {
    auto findings = self_test_as_updater(*exe, checked, *companions);
    if (!findings.failures.empty()) {
      return unexpected(Failure{kExitRefused, std::move(findings.failures)});
    }
  }

  // A carried updater with another key decides, once it is in place, which releases the
  // installation accepts: the publisher is told before the envelope exists.
  std::string warning;
  if (exe) {
    KORVEX_TRY_ASSIGN(const auto carried, embedded_updater(*exe));
    const PublisherKey signing = key->public_key();
    if (carried && carried->key && *carried->key != signing) {
      warning = "\nwarning: " + shown(*exe) + " carries Korvex-Updater.exe " + carried->version +
                " built with key " + key_fingerprint(*carried->key).short_text() +
                ", not with the signing key " + key_fingerprint(signing).short_text() +
                ": an installation that puts it in place accepts from then on only releases "
                "signed with key " +
                key_fingerprint(*carried->key).short_text();
    }
  }
  const std::wstring out = *options.value(L"out");
  KORVEX_TRY(write_output(out, envelope_text(envelope), platform::Existing::replace));
  return "wrote " + shown(out) + ": release " + checked.version + " (" + checked.channel +
         ") signed" + (self_test ? "; " + shown(*exe) + " passed its self-test" : "") + warning;
}

constexpr std::array<OptionDefinition, 5> kVerifyOptions{{{L"public", false},
                                                          {L"updater", false},
                                                          {L"envelope", true},
                                                          {L"exe", false},
                                                          {L"job-channel", false}}};

// A failure of the key command's code, with the tool's exit code.
unexpected<Failure> failure_of(const KeyFailure& failure) {
  return unexpected(Failure{failure.usage ? kExitUsage : kExitRefused, {failure.refusal}});
}

CommandResult verify(const Options& options) {
  auto job_channel = text_option(options, L"job-channel");
  if (!job_channel) return usage_error(job_channel.error());
  const auto public_text = verification_key_text(options);
  if (!public_text) return failure_of(public_text.error());
  const std::string channel = job_channel->value_or(std::string(kStableChannel));
  const auto exe = options.value(L"exe");
  KORVEX_TRY_ASSIGN(const VerifiedRelease verified,
                    verify_release_files(*public_text, *options.value(L"envelope"), channel, exe));
  const Manifest& checked = verified.manifest;
  std::string report = "ok: release " + checked.version + " (" + checked.channel + ") verified";
  if (exe) report += "; " + shown(*exe) + " is its executable";
  return report;
}

// The largest number that --version takes: five digits, more than a version resource's
// 16-bit numbers need.
constexpr std::uint32_t kMaxCheckedVersionNumber = 99999;

// A release version without '+' signs (and, as the grammar has it, without leading zeros),
// so that equal versions are equal texts and the text can be compared with the version
// resource's.
bool is_three_numbers(std::string_view version) {
  const auto numbers = parse_version(version);
  return numbers && version.find('+') == std::string_view::npos &&
         std::ranges::all_of(
             *numbers, [](std::uint32_t number) { return number <= kMaxCheckedVersionNumber; });
}

// The report line on the signature block.
std::string signature_line(const std::wstring& exe) {
  const auto block = find_signature_block(exe);
  if (!block) {
    return "signature: cannot tell whether there is an Authenticode signature block: " +
           block.error().message;
  }
  switch (*block) {
    case SignatureBlock::present:
      return "signature: an Authenticode signature block is present (whether it verifies is "
             "not checked here)";
    case SignatureBlock::none:
      return "signature: none; SmartScreen, Smart App Control and application-control "
             "policies block or warn about unsigned executables";
  }
  return {};
}

constexpr std::array<OptionDefinition, 4> kCheckOptions{
    {{L"exe", true}, {L"version", false}, kInstallDirOption, kWithOption}};

CommandResult check(const Options& options) {
  const auto version = text_option(options, L"version");
  if (!version) return usage_error(version.error());
  if (*version && !is_three_numbers(**version)) {
    return usage_error(own_words("--version must be three numbers such as 2.4.0"));
  }
  const auto companions = companion_files(options);
  if (!companions) return usage_error(companions.error());
  const std::wstring exe = *options.value(L"exe");
  Manifest measured;
  KORVEX_TRY(measure(exe, measured));
  // What the updater refuses before it installs anything.
  KORVEX_TRY(check_staged_executable(exe, measured));

  auto findings = self_test_as_updater(exe, measured, *companions);
  std::vector<std::string> report;
  if (findings.passed) report.push_back("ok: " + shown(exe) + " passed its self-test");
  report.push_back(signature_line(exe));
  if (const auto carried = embedded_updater_line(exe); !carried) {
    findings.failures.push_back(carried.error());
  } else if (*carried) {
    report.push_back(**carried);
  }

  const auto resource = platform::read_version_resource(exe);
  if (!resource) {
    report.push_back("version resource: cannot be read: " + resource.error().text());
    findings.failures.push_back(own_words("cannot read the version resource of " + shown(exe) +
                                          ": " + resource.error().text()));
  } else if (!*resource) {
    report.push_back("version resource: none");
    if (*version) {
      findings.failures.push_back(
          own_words(shown(exe) + " has no version resource to agree with --version " + **version));
    }
  } else {
    const std::string file = platform::version_text((*resource)->file);
    const std::string product = platform::version_text((*resource)->product);
    std::string line = "version resource: file version " + file + ", product version " + product;
    if (*version) {
      const std::string first_three = **version + ".";
      if (file.starts_with(first_three) && product.starts_with(first_three)) {
        line += ", agreeing with --version " + **version;
      } else {
        findings.failures.push_back(
            own_words("the version resource does not agree with --version " + **version));
      }
    }
    report.push_back(std::move(line));
  }

  if (!findings.failures.empty()) {
    return unexpected(Failure{kExitRefused, std::move(findings.failures), joined_lines(report)});
  }
  return joined_lines(report);
}

CommandResult key(const Options& options) {
  auto report = key_report(options);
  if (!report) return failure_of(report.error());
  return std::move(*report);
}

// A refusal of the commands in files of their own, as the command table prints it.
CommandResult adapted(CommandOutcome outcome) {
  if (outcome) return std::move(*outcome);
  CommandRefusal& refusal = outcome.error();
  return unexpected(Failure(refusal.exit_code, {std::move(refusal.refusal)}));
}

struct Command {
  std::wstring_view name;
  std::span<const OptionDefinition> options;
  std::string_view help;
  CommandResult (*run)(const Options&);
};

constexpr std::array<Command, 8> kCommands{{
    {L"keygen", kKeygenOptions, kKeygenHelp, keygen},
    {L"manifest", kManifestOptions, kManifestHelp, manifest},
    {L"sign", kSignOptions, kSignHelp, sign_manifest},
    {L"verify", kVerifyOptions, kVerifyHelp, verify},
    {L"check", kCheckOptions, kCheckHelp, check},
    {L"key", kKeyOptions, kKeyHelp, key},
    {L"publish", kPublishOptions, kPublishHelp,
     [](const Options& o) { return adapted(publish(o)); }},
    {L"rollout", kRolloutOptions, kRolloutHelp,
     [](const Options& o) { return adapted(rollout(o)); }},
}};

}  // namespace

int run_release_tool(std::span<const std::wstring> arguments) {
  if (arguments.empty()) {
    platform::print_error_line("korvex-release: missing command (see korvex-release --help)");
    return kExitUsage;
  }
  const std::wstring_view name = arguments.front();
  if (name == L"--help" || name == L"help") {
    platform::print_output_line(kToolHelp);
    return kExitDone;
  }
  const auto command = std::ranges::find(kCommands, name, &Command::name);
  if (command == kCommands.end()) {
    platform::print_error_line("korvex-release: unknown command `" + platform::narrow_lossy(name) +
                               "` (see korvex-release --help)");
    return kExitUsage;
  }

  const std::string prefix = "korvex-release " + platform::narrow_lossy(command->name) + ": ";
  const auto options = parse_options(arguments.subspan(1), command->options);
  if (!options) {
    platform::print_error_line(prefix + options.error().message + " (see korvex-release " +
                               platform::narrow_lossy(command->name) + " --help)");
    return kExitUsage;
  }
  if (options->help) {
    platform::print_output_line(command->help);
    return kExitDone;
  }
  const auto result = command->run(*options);
  if (!result) {
    const Failure& failure = result.error();
    if (!failure.report.empty()) platform::print_output_line(failure.report);
    std::vector<std::string> lines;
    for (const Refusal& refusal : failure.refusals) {
      lines.push_back(refusal.code ? refusal.line() : prefix + refusal.message);
    }
    if (failure.exit_code == kExitUsage) {
      lines.back() += " (see korvex-release " + platform::narrow_lossy(command->name) + " --help)";
    }
    platform::print_error_line(joined_lines(lines));
    return failure.exit_code;
  }
  platform::print_output_line(*result);
  return kExitDone;
}

}  // namespace korvex::release
