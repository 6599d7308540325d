#include "release/site_layout.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/path_rules.hpp"
#include "platform/text.hpp"
#include "platform/unique_handle.hpp"
#include "records/feed.hpp"
#include "records/feed_statement.hpp"
#include "records/json_decoder.hpp"
#include "release/internal/site_command_support.hpp"
#include "release/site_names.hpp"
#include "release/site_url.hpp"
#include "verify/base64url.hpp"
#include "verify/check_staged_executable.hpp"
#include "verify/open_release.hpp"
#include "verify/release_version.hpp"
#include "verify/sha256.hpp"

namespace korvex::release {
namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr std::string_view kIndexHeader =
    "# The executables that korvex-release publish placed in this site, oldest first:\n"
    "# version, SHA-256, URL and path in the site, separated by tabs. publish --prune reads "
    "it.\n";

struct IndexEntry {
  std::string version;
  std::string sha256;
  std::string url;
  std::string path;
};

std::wstring in_site(const std::wstring& site, std::string_view site_path) {
  std::wstring relative = platform::widen(site_path);
  std::ranges::replace(relative, L'/', L'\\');
  return platform::join_path(site, relative);
}

std::string feed_name(std::string_view channel) {
  return std::string(channel) + std::string(kFeedExtension);
}

// Both versions come from verified manifests, whose rules parse them.
bool is_newer(std::string_view version, std::string_view than) {
  const auto a = parse_version(version);
  const auto b = parse_version(than);
  return a && b && *a > *b;
}

// The feed of `channel` in the site; none when there is no such file.
RefusalOr<std::optional<Feed>> read_feed(const std::wstring& site, std::string_view channel) {
  const std::wstring path = in_site(site, feed_name(channel));
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<Feed>();
    return refuse("cannot read " + shown(path) + ": " + bytes.error().text());
  }
  KORVEX_TRY_ASSIGN_WITH(Feed feed, decode_feed(*bytes),
                         refuse_with(shown(path) + " is not a feed: "));
  return std::optional<Feed>(std::move(feed));
}

// The manifest in a feed's envelope as it reads, without its signature checked: enough to
// know which executable the feed names.
RefusalOr<Manifest> named_manifest(const std::wstring& site, std::string_view channel,
                                   const Feed& feed) {
  if (const auto payload = decode_base64url(feed.envelope.payload)) {
    auto manifest = decode_record<Manifest>(
        std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    if (manifest) return std::move(*manifest);
  }
  return refuse(shown(in_site(site, feed_name(channel))) +
                " does not carry a readable release manifest");
}

std::string index_text(const std::vector<IndexEntry>& entries) {
  std::string text(kIndexHeader);
  for (const IndexEntry& e : entries) {
    text += e.version + '\t' + e.sha256 + '\t' + e.url + '\t' + e.path + '\n';
  }
  return text;
}

RefusalOr<std::vector<IndexEntry>> read_index(const std::wstring& site) {
  const std::wstring path = in_site(site, kSiteIndexName);
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::vector<IndexEntry>();
    return refuse("cannot read " + shown(path) + ": " + bytes.error().text());
  }
  std::vector<IndexEntry> entries;
  std::string_view rest = *bytes;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.starts_with('#')) continue;
    std::array<std::string_view, 4> fields;
    std::string_view fields_rest = line;
    std::size_t count = 0;
    for (; count < fields.size(); ++count) {
      const std::size_t tab = fields_rest.find('\t');
      fields[count] = fields_rest.substr(0, tab);
      if (tab == std::string_view::npos) {
        fields_rest = {};
        ++count;
        break;
      }
      fields_rest.remove_prefix(tab + 1);
    }
    if (count != fields.size() || !fields_rest.empty() ||
        std::ranges::any_of(fields, [](std::string_view field) { return field.empty(); })) {
      return refuse(shown(path) + " line " + std::to_string(number) +
                    " is not a version, SHA-256, URL and path separated by tabs");
    }
    // The index is read back from the site: a path in it that publish would not lay out
    // could name a file outside the site.
    if (const auto problem = site_path_problem(fields[3])) {
      return refuse(shown(path) + " line " + std::to_string(number) + " names the path " +
                    std::string(fields[3]) + ", which is not one of the site: " + *problem);
    }
    entries.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                       std::string(fields[3])});
  }
  return entries;
}

// Writes the file unless it holds these bytes already; returns whether it was written. A
// file left as it was keeps its time, so that a sync that goes by time does not upload it
// again.
RefusalOr<bool> write_site_file(const std::wstring& site, std::string_view site_path,
                                std::string_view bytes) {
  const std::wstring path = in_site(site, site_path);
  if (const auto present = platform::read_whole_file(path); present && *present == bytes) {
    return false;
  }
  KORVEX_TRY(write_output(path, bytes, platform::Existing::replace));
  return true;
}

// Checks every part of `site_path` that exists in the site; returns whether the whole
// path exists. A folder on the way must be a real folder, not a file or a link, so that
// nothing is written or removed outside the site, and the last part a file. Each part must
// carry exactly its name in the path: Windows also finds "Releases" as "releases", and a
// name by its short 8.3 form, and a file placed there would be uploaded under another name
// than its URL's, which a host that tells the cases apart does not serve.
RefusalOr<bool> check_path_in_site(const std::wstring& site, std::string_view site_path) {
  for (std::size_t end = site_path.find('/');; end = site_path.find('/', end + 1)) {
    const bool last = end == std::string_view::npos;
    const std::string_view prefix = site_path.substr(0, end);
    const std::wstring path = in_site(site, prefix);
    WIN32_FIND_DATAW found{};
    const platform::unique_find find(FindFirstFileW(path.c_str(), &found));
    if (!find) {
      const platform::IoError error = platform::IoError::last();
      if (error.is_not_found()) return false;
      return refuse("cannot examine " + shown(path) + ": " + error.text());
    }
    const std::string_view name = prefix.substr(prefix.rfind('/') + 1);
    if (found.cFileName != platform::widen(name)) {
      return refuse(shown(path) + " is named " + platform::narrow_lossy(found.cFileName) +
                    " in the site folder: a host that tells the cases apart would serve it at "
                    "another URL");
    }
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A symbolic link, junction or other name surrogate (dwReserved0 is the reparse tag).
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(found.dwReserved0) != 0;
    if (!last && (!folder || link)) {
      return refuse(shown(path) +
                    " is not a folder of the site but a file or a link; publish writes into "
                    "real folders only");
    }
    if (last) {
      if (folder || link) {
        return refuse(shown(path) + " is a folder or a link, not a release's executable");
      }
      return true;
    }
  }
}

// Creates the site and the folders of `site_path` that are missing; check_path_in_site has
// found the ones there.
RefusalOr<void> make_folders(const std::wstring& site, std::string_view site_path) {
  if (!platform::exists(site) && !CreateDirectoryW(site.c_str(), nullptr)) {
    return refuse("cannot create the site folder " + shown(site) + ": " +
                  platform::IoError::last().text());
  }
  for (std::size_t slash = site_path.find('/'); slash != std::string_view::npos;
       slash = site_path.find('/', slash + 1)) {
    const std::wstring folder = in_site(site, site_path.substr(0, slash));
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return refuse("cannot create " + shown(folder) + ": " + platform::IoError::last().text());
    }
  }
  return {};
}

platform::IoResult<void> copy_into(const std::wstring& from, HANDLE to) {
  KORVEX_TRY_ASSIGN(auto source,
                    platform::open_file(from, GENERIC_READ, platform::kShareAll, OPEN_EXISTING));
  std::vector<std::uint8_t> buffer(kCopyBlock);
  for (;;) {
    KORVEX_TRY_ASSIGN(const std::size_t got, platform::read_some(source.get(), buffer));
    if (got == 0) return {};
    KORVEX_TRY(platform::write_all(to, {buffer.data(), got}));
  }
}

// Whether the executable is at `site_path` already; another file there is refused.
RefusalOr<bool> executable_in_place(const Publication& publication, std::string_view site_path) {
  const std::wstring target = in_site(publication.site, site_path);
  KORVEX_TRY_ASSIGN(const bool present, check_path_in_site(publication.site, site_path));
  if (present && !check_staged_executable(target, publication.release.manifest)) {
    return refuse(shown(target) +
                  " already holds another file: an executable's URL is served as immutable, "
                  "so a changed release needs a new URL");
  }
  return present;
}

// Places the executable at `site_path` unless executable_in_place found it there. Returns
// whether it was written now.
RefusalOr<bool> place_executable(const Publication& publication, std::string_view site_path,
                                 bool present) {
  const Manifest& manifest = publication.release.manifest;
  const std::wstring target = in_site(publication.site, site_path);
  if (present) return false;
  KORVEX_TRY(make_folders(publication.site, site_path));
  KORVEX_TRY_ASSIGN_WITH(platform::PendingOutputFile pending,
                         platform::PendingOutputFile::create(target),
                         refuse_with("cannot write " + shown(target) + ": "));
  KORVEX_TRY_WITH(copy_into(publication.exe, pending.handle()),
                  refuse_with("cannot copy " + shown(publication.exe) + " to " +
                              shown(pending.temporary_path()) + ": "));
  KORVEX_TRY_WITH(pending.finish(),
                  refuse_with("cannot write " + shown(pending.temporary_path()) + ": "));
  // The copy is what hosts will serve: it must be the signed release, as the updater
  // will check the download.
  KORVEX_TRY(check_staged_executable(pending.temporary_path(), manifest));
  KORVEX_TRY_WITH(pending.commit(platform::Existing::refuse),
                  refuse_with("cannot write " + shown(target) + ": "));
  return true;
}

// The feed of `channel` signed anew: its statement's sequence above the one there now.
RefusalOr<SignedFeed> signed_feed(const std::wstring& site, std::string_view envelope_text,
                                  const FeedDecision& decision, const FeedSigning& signing) {
  KORVEX_TRY_ASSIGN(const auto present, read_feed(site, decision.channel));
  std::optional<FeedStatement> previous;
  if (present) {
    KORVEX_TRY_ASSIGN(
        previous,
        feed_statement_of(*present, signing, shown(in_site(site, feed_name(decision.channel)))));
  }
  if (present && present->envelope_text == envelope_text) {
    return kept_or_signed_feed(*present, decision, signing, previous);
  }
  return signed_feed_text(envelope_text, decision, signing, previous);
}

std::uint32_t offered_percent(const std::optional<FeedStatement>& statement) {
  return statement ? statement->rollout_percent : kFullRollout;
}

std::string offered_line(std::string_view verb, std::string_view feed, const Manifest& manifest,
                         std::uint32_t percent, bool withdrawn = false) {
  std::string line = std::string(verb) + " " + std::string(feed) + ": release " + manifest.version +
                     " (" + manifest.channel + ") ";
  if (withdrawn) return line + "withdrawn: the channel offers no release";
  if (percent == 0) return line + "halted, offered to no installation";
  return line + "offered to " + std::to_string(percent) + " % of installations";
}

// Refuses, unless the publisher allows it, a release that would take a feed back: older
// than the release that the feed offers, which freezes every installation that has that
// one and gives new installations the old build, or of the same version in the same
// channel with another executable, which installations that have the version never take. Returns
// the line that reports an allowed rollback.
RefusalOr<std::optional<std::string>> check_not_older(const Publication& publication,
                                                      bool write_beta) {
  const Manifest& manifest = publication.release.manifest;
  std::vector<std::string_view> channels = {manifest.channel};
  if (write_beta && manifest.channel != kBetaChannel) channels.push_back(kBetaChannel);
  std::string rolled_back;
  for (const std::string_view channel : channels) {
    KORVEX_TRY_ASSIGN(const auto feed, read_feed(publication.site, channel));
    if (!feed) continue;
    KORVEX_TRY_ASSIGN(const Manifest offered, named_manifest(publication.site, channel, *feed));
    const bool older = is_newer(offered.version, manifest.version);
    // A stable release of a beta's version takes the beta feed over: the beta's
    // installations have the version already.
    const bool other_bytes = channel == manifest.channel && !older &&
                             !is_newer(manifest.version, offered.version) &&
                             offered.sha256 != manifest.sha256;
    if (!older && !other_bytes) continue;
    const std::string what = feed_name(channel) + " offers release " + offered.version +
                             (older ? ", newer than " + manifest.version
                                    : " with another executable (SHA-256 " + offered.sha256 + ")");
    if (!publication.allow_older) {
      return refuse(what +
                    "; publishing over it would hold back every installation that has it. "
                    "Nothing was written; give --allow-older to publish a deliberate rollback "
                    "release");
    }
    rolled_back += (rolled_back.empty() ? "rolled back: " : "; ") + what;
  }
  if (rolled_back.empty()) return std::optional<std::string>();
  return std::optional<std::string>(rolled_back + " (--allow-older)");
}

}  // namespace

std::string_view cache_control(SiteFile::Kind kind) {
  switch (kind) {
    case SiteFile::Kind::executable: return "public, max-age=31536000, immutable";
    case SiteFile::Kind::notes:
    case SiteFile::Kind::feed: return "public, max-age=60";
  }
  return {};
}

std::vector<std::string> upload_lines(const std::vector<SiteFile>& uploads) {
  std::vector<std::string> lines = {
      "upload in this order (executables first, feeds last), with these Cache-Control "
      "headers:"};
  for (const SiteFile& file : uploads) {
    lines.push_back("  " + file.path + ": " + std::string(cache_control(file.kind)));
  }
  return lines;
}

std::vector<std::string> report_lines(const SiteReport& report) {
  std::vector<std::string> lines = report.lines;
  const std::vector<std::string> uploads = upload_lines(report.uploads);
  lines.insert(lines.end(), uploads.begin(), uploads.end());
  return lines;
}

RefusalOr<SiteReport> publish_to_site(const Publication& publication, const PlacedHook& placed) {
  const Manifest& manifest = publication.release.manifest;
  const auto notify = [&](std::string_view site_path) {
    if (placed) placed(site_path);
  };
  KORVEX_TRY_ASSIGN(const std::string path, site_path_of_url(manifest.url, publication.base_url));
  KORVEX_TRY_ASSIGN(std::vector<IndexEntry> index, read_index(publication.site));
  // Decided before anything is written: the beta feed that a stable release may replace.
  bool write_beta = false;
  std::string kept_beta;
  if (manifest.channel == kStableChannel) {
    KORVEX_TRY_ASSIGN(const auto beta, read_feed(publication.site, kBetaChannel));
    write_beta = true;
    if (beta) {
      const auto published =
          open_release_with_key(beta->envelope, kBetaChannel, publication.public_jwk);
      if (!published) {
        return refuse(shown(in_site(publication.site, feed_name(kBetaChannel))) +
                      " holds a release that does not verify with the public key (" +
                      error_line(published.error()) + "); remove it to publish over it");
      }
      if (published->channel == kBetaChannel && is_newer(published->version, manifest.version)) {
        write_beta = false;
        kept_beta = published->version;
      }
    }
  }

  KORVEX_TRY_ASSIGN(const bool present, executable_in_place(publication, path));
  KORVEX_TRY_ASSIGN(const auto rollback, check_not_older(publication, write_beta));

  SiteReport report;
  KORVEX_TRY_ASSIGN(const bool written, place_executable(publication, path, present));
  report.lines.push_back(written ? "placed " + path : path + " was in place already");
  report.uploads.push_back({SiteFile::Kind::executable, path});
  if (written) notify(path);

  // The index before any feed names the executable, so that prune knows every one a feed
  // can name.
  std::erase_if(index, [&](const IndexEntry& e) { return e.path == path; });
  index.push_back({manifest.version, manifest.sha256, manifest.url, path});
  KORVEX_TRY_ASSIGN(const bool index_written,
                    write_site_file(publication.site, kSiteIndexName, index_text(index)));
  if (index_written) notify(kSiteIndexName);

  std::optional<std::string> notes_sha256;
  if (publication.notes) notes_sha256 = sha256_hex(sha256(platform::bytes_of(*publication.notes)));
  std::vector<std::string_view> channels = {manifest.channel};
  if (write_beta) channels.push_back(kBetaChannel);
  for (const std::string_view channel : channels) {
    const std::string feed = feed_name(channel);
    // Before the feed that names them: a kit that reads the new feed finds its notes, one
    // that reads the old feed finds notes it does not show.
    if (publication.notes) {
      const std::string notes = notes_name_beside(feed);
      KORVEX_TRY_ASSIGN(const bool notes_written,
                        write_site_file(publication.site, notes, *publication.notes));
      if (notes_written) notify(notes);
      report.lines.push_back((notes_written ? "wrote " : "unchanged ") + notes +
                             ": the notes of release " + manifest.version + ", named by " + feed);
      report.uploads.push_back({SiteFile::Kind::notes, notes});
    }
    KORVEX_TRY_ASSIGN(const SignedFeed signed_text,
                      signed_feed(publication.site, publication.release.envelope_text,
                                  {std::string(channel), manifest.version,
                                   publication.rollout_percent, false, notes_sha256},
                                  publication.signing));
    KORVEX_TRY_ASSIGN(const bool feed_written,
                      write_site_file(publication.site, feed, signed_text.text));
    if (feed_written) notify(feed);
    report.lines.push_back(offered_line(feed_written ? "wrote" : "unchanged", feed, manifest,
                                        publication.rollout_percent));
    report.uploads.push_back({SiteFile::Kind::feed, feed});
  }
  if (rollback) report.lines.push_back(*rollback);
  if (!kept_beta.empty()) {
    report.lines.push_back("kept " + feed_name(kBetaChannel) + ": it offers the newer beta " +
                           kept_beta);
  }
  return report;
}

RefusalOr<SiteReport> prune_site(const std::wstring& site, std::size_t keep) {
  KORVEX_TRY_ASSIGN(std::vector<IndexEntry> index, read_index(site));
  std::vector<std::pair<std::string, Manifest>> named;  // feed name, its manifest
  for (const std::string_view channel : {kStableChannel, kBetaChannel}) {
    KORVEX_TRY_ASSIGN(const auto feed, read_feed(site, channel));
    if (!feed) continue;
    KORVEX_TRY_ASSIGN(Manifest manifest, named_manifest(site, channel, *feed));
    named.emplace_back(feed_name(channel), std::move(manifest));
  }

  SiteReport report;
  std::vector<IndexEntry> kept;
  const std::size_t first_kept = index.size() > keep ? index.size() - keep : 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    const IndexEntry& entry = index[i];
    const auto naming = std::ranges::find_if(named, [&](const auto& feed) {
      return feed.second.url == entry.url || feed.second.sha256 == entry.sha256;
    });
    if (i >= first_kept) {
      kept.push_back(entry);
      continue;
    }
    if (naming != named.end()) {
      report.lines.push_back("kept " + entry.path + ": " + naming->first + " names it");
      kept.push_back(entry);
      continue;
    }
    const std::wstring file = in_site(site, entry.path);
    KORVEX_TRY_ASSIGN(const bool present, check_path_in_site(site, entry.path));
    if (!present) {
      report.lines.push_back("removed " + entry.path + " (release " + entry.version +
                             "), which was gone already");
      continue;
    }
    if (auto deleted = platform::delete_file(file); !deleted && !deleted.error().is_not_found()) {
      return refuse("cannot remove " + shown(file) + ": " + deleted.error().text());
    }
    // Folders it leaves empty go too; RemoveDirectoryW refuses any that still holds a file.
    for (std::size_t slash = entry.path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = entry.path.rfind('/', slash - 1)) {
      if (!RemoveDirectoryW(in_site(site, entry.path.substr(0, slash)).c_str())) break;
    }
    report.lines.push_back("removed " + entry.path + " (release " + entry.version + ")");
  }
  if (kept.size() != index.size()) {
    KORVEX_TRY(write_site_file(site, kSiteIndexName, index_text(kept)));
    report.lines.push_back("remove the same files from the host; no feed names them");
  } else {
    report.lines.push_back("nothing removed: the site holds " + std::to_string(index.size()) +
                           " executables");
  }
  return report;
}

RefusalOr<SiteReport> set_rollout(const std::wstring& site, std::string_view channel,
                                  RolloutDecision decision, const FeedSigning& signing) {
  const std::uint32_t percent = decision.percent;
  const std::string feed = feed_name(channel);
  KORVEX_TRY_ASSIGN(const auto found, read_feed(site, channel));
  if (!found) {
    return refuse(shown(in_site(site, feed)) + " does not exist; publish a release first");
  }
  KORVEX_TRY_ASSIGN(const Manifest manifest, named_manifest(site, channel, *found));
  KORVEX_TRY_ASSIGN(const auto previous,
                    feed_statement_of(*found, signing, shown(in_site(site, feed))));
  const FeedDecision feed_decision{std::string(channel), manifest.version, percent,
                                   decision.withdrawn,
                                   previous ? previous->notes_sha256 : std::nullopt};
  KORVEX_TRY_ASSIGN(const SignedFeed signed_text,
                    kept_or_signed_feed(*found, feed_decision, signing, previous));
  KORVEX_TRY_ASSIGN(const bool written, write_site_file(site, feed, signed_text.text));

  SiteReport report;
  report.lines.push_back(
      offered_line(written ? "wrote" : "unchanged", feed, manifest, percent, decision.withdrawn) +
      " (was " +
      (previous && previous->withdrawn ? std::string("withdrawn")
                                       : std::to_string(offered_percent(previous)) + " %") +
      ")");
  report.uploads.push_back({SiteFile::Kind::feed, feed});
  if (channel == kStableChannel) {
    KORVEX_TRY_ASSIGN(const auto beta, read_feed(site, kBetaChannel));
    if (beta && beta->envelope_text == found->envelope_text && !decision.withdrawn) {
      KORVEX_TRY_ASSIGN(
          const auto beta_statement,
          feed_statement_of(*beta, signing, shown(in_site(site, feed_name(kBetaChannel)))));
      const std::uint32_t beta_percent = offered_percent(beta_statement);
      if (beta_percent != percent) {
        report.lines.push_back("note: " + feed_name(kBetaChannel) + " offers the same release to " +
                               std::to_string(beta_percent) +
                               " % of installations; change it with --channel beta");
      }
    }
  }
  return report;
}

RefusalOr<SiteReport> refresh_feeds(const std::wstring& site, const FeedSigning& signing) {
  SiteReport report;
  for (const std::string_view channel : {kStableChannel, kBetaChannel}) {
    const std::string feed = feed_name(channel);
    KORVEX_TRY_ASSIGN(const auto found, read_feed(site, channel));
    if (!found) continue;
    // The envelope must be the publisher's: re-signing vouches for what the feed offers.
    const auto release =
        open_release_with_key(found->envelope, kBetaChannel, signing.key.public_jwk());
    if (!release) {
      return refuse(shown(in_site(site, feed)) +
                    " holds a release that does not verify with the key (" +
                    error_line(release.error()) + "); publish it anew");
    }
    KORVEX_TRY_ASSIGN(const auto previous,
                      feed_statement_of(*found, signing, shown(in_site(site, feed))));
    FeedDecision decision{std::string(channel), release->version, kFullRollout, false, {}};
    if (previous) {
      decision.rollout_percent = previous->rollout_percent;
      decision.withdrawn = previous->withdrawn;
      decision.notes_sha256 = previous->notes_sha256;
    }
    KORVEX_TRY_ASSIGN(const SignedFeed signed_text,
                      signed_feed_text(found->envelope_text, decision, signing, previous));
    KORVEX_TRY(write_site_file(site, feed, signed_text.text));
    report.lines.push_back(
        offered_line("signed", feed, *release, decision.rollout_percent, decision.withdrawn) +
        ", " + statement_summary(signed_text.statement));
    report.uploads.push_back({SiteFile::Kind::feed, feed});
  }
  if (report.uploads.empty()) {
    return refuse(shown(site) + " holds no feed; publish a release first");
  }
  return report;
}

}  // namespace korvex::release
