#include "release/internal/manifest_command.hpp"

#include <utility>

#include "platform/clock.hpp"
#include "platform/output_file.hpp"
#include "release/internal/carried_files.hpp"
#include "release/internal/measure_executable.hpp"
#include "release/internal/own_version.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/release_documents.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/manifest_rules.hpp"
#include "verify/open_release.hpp"
#include "verify/release_names.hpp"

namespace korvex::release {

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
  // What the updater takes but an installation could never move on from, or that no
  // version resource can say.
  if (!is_published_version(m.version))
    return usage_error(own_words(std::string(kVersionOptionRule)));
  KORVEX_TRY_ASSIGN(const auto version_warning, check_own_version(exe, m.version));
  // The executable as the updater will check the download: size, M Z, SHA-256.
  KORVEX_TRY(check_staged_executable(exe, m));
  const std::string text = manifest_text(m);
  if (text.size() > kMaxManifestSize) {
    return refuse(UpdateError{StatusCode::invalid_manifest,
                              "Unexpected release signature or manifest size."});
  }

  const std::wstring out = *options.value(L"out");
  KORVEX_TRY_ASSIGN(const auto carried, carried_report(exe, std::nullopt));
  KORVEX_TRY(write_output(out, text, platform::Existing::replace));
  std::vector<std::string> lines{"wrote " + shown(out) + ": release " + m.version + " (" +
                                 m.channel + "), " + std::to_string(m.size) + " bytes, SHA-256 " +
                                 m.sha256};
  lines.insert(lines.end(), carried.begin(), carried.end());
  if (version_warning) lines.push_back(*version_warning);
  return joined_lines(lines);
}

}  // namespace korvex::release
