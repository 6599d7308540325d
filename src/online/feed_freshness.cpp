#include "online/feed_freshness.hpp"

#include <array>
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "jobstate/inputs.hpp"
#include "jobstate/kit_names.hpp"
#include "online/internal/feed_freshness.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"
#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"
#include "verify/open_feed_statement.hpp"
#include "verify/sha256.hpp"

namespace korvex::app {
namespace {

// Another instance of the application may be reading the record at this moment.
constexpr std::chrono::milliseconds kBusyFor{2000};

using Records = std::vector<std::pair<std::string, FeedFreshness>>;

std::wstring record_path(const JobFolder& folder) { return folder.file(kFeedRecordName); }

std::optional<std::uint64_t> number_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  if (const auto* number = std::get_if<std::uint64_t>(&value->value)) return *number;
  return std::nullopt;
}

RefusalOr<Records> read_records(const JobFolder& folder) {
  const std::wstring path = record_path(folder);
  auto bytes = platform::read_whole_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return Records{};
    return refuse("Cannot read the record of feed statements: " + bytes.error().text());
  }
  const auto damaged = [&] {
    return refuse("The record of feed statements " + platform::narrow_lossy(path) +
                  " is damaged; remove it to accept the feed's statement anew");
  };
  const auto value = decode_json_value(*bytes);
  if (!value) return damaged();
  const auto* object = std::get_if<JsonObject>(&value->value);
  if (object == nullptr) return damaged();
  Records records;
  for (const auto& [channel, entry] : object->members()) {
    const auto* fields = std::get_if<JsonObject>(&entry.value);
    if (fields == nullptr) return damaged();
    const auto sequence = number_member(*fields, "sequence");
    const auto expires_at = number_member(*fields, "expires_at");
    const auto accepted_at = number_member(*fields, "accepted_at");
    if (!sequence || !expires_at || !accepted_at) return damaged();
    records.emplace_back(channel, FeedFreshness{*sequence, *expires_at, *accepted_at});
  }
  return records;
}

std::string render_records(const Records& records) {
  std::vector<std::string> lines;
  std::vector<JsonMember> channels;
  for (const auto& [channel, freshness] : records) {
    const std::array<JsonMember, 3> members{{
        {"sequence", freshness.sequence},
        {"expires_at", freshness.expires_at},
        {"accepted_at", freshness.accepted_at},
    }};
    lines.push_back(render_json_line(members));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    channels.push_back({records[i].first, JsonText(lines[i])});
  }
  return render_pretty_json(channels) + "\n";
}

FeedFreshness* find_channel(Records& records, std::string_view channel) {
  for (auto& [name, freshness] : records) {
    if (name == channel) return &freshness;
  }
  return nullptr;
}

}  // namespace

RefusalOr<FeedStatement> check_feed_statement(const SignedStatement& signed_statement,
                                              std::string_view envelope_text,
                                              std::string_view feed_url, std::string_view channel,
                                              const JobFolder& folder, std::uint64_t now_seconds) {
  const std::string feed(feed_url);
  auto opened = open_feed_statement(signed_statement);
  if (!opened) {
    return refuse({opened.error().code, "The feed at " + feed +
                                            " carries a statement that the publisher did not "
                                            "sign: " +
                                            opened.error().message});
  }
  FeedStatement statement = std::move(*opened);
  if (statement.channel != channel) {
    return refuse("The feed at " + feed + " is signed for the channel " + statement.channel +
                  ", not " + std::string(channel) + ".");
  }
  if (statement.envelope_sha256 != sha256_hex(sha256(platform::bytes_of(envelope_text)))) {
    return refuse("The feed at " + feed +
                  " holds an envelope that its signed statement does not name: the host "
                  "changed the feed.");
  }
  if (now_seconds >= statement.expires_at) {
    return refuse("The host serves a stale feed at " + feed + " since " +
                  utc_text_of_seconds(statement.expires_at) +
                  ", when its signed statement expired; the publisher re-signs feeds with "
                  "korvex-release refresh-feeds.");
  }
  KORVEX_TRY_ASSIGN(Records records, read_records(folder));
  FeedFreshness* recorded = find_channel(records, channel);
  if (recorded != nullptr && statement.sequence < recorded->sequence) {
    return refuse("The feed at " + feed +
                  " is older than one accepted here before: its "
                  "statement's sequence " +
                  std::to_string(statement.sequence) + " is below " +
                  std::to_string(recorded->sequence) + "; the host serves an old feed.");
  }
  return statement;
}

RefusalOr<FeedFreshness> record_feed_statement(const JobFolder& folder,
                                               const FeedStatement& statement) {
  KORVEX_TRY_ASSIGN(Records records, read_records(folder));
  FeedFreshness* recorded = find_channel(records, statement.channel);
  const FeedFreshness freshness{statement.sequence, statement.expires_at,
                                platform::system_time_nanoseconds()};
  if (recorded != nullptr) {
    *recorded = freshness;
  } else {
    records.emplace_back(statement.channel, freshness);
  }
  // A new installation checks before anything else has made its job folder: the record is
  // its first file.
  KORVEX_TRY(make_job_folder(folder, platform::narrow_lossy(folder.path())));
  if (auto written = platform::replace_output_file_patiently(record_path(folder),
                                                             render_records(records), kBusyFor);
      !written) {
    return refuse("Cannot write the record of feed statements: " + written.error().text(),
                  RefusalKind::local_disk);
  }
  return freshness;
}

RefusalOr<std::optional<FeedFreshness>> last_fresh_feed(std::string_view job_folder,
                                                        std::string_view channel) {
  KORVEX_TRY(text_input("The channel", channel));
  KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(job_folder));
  KORVEX_TRY_ASSIGN(Records records, read_records(folder));
  if (const FeedFreshness* found = find_channel(records, channel)) {
    return std::optional<FeedFreshness>(*found);
  }
  return std::optional<FeedFreshness>();
}

}  // namespace korvex::app
