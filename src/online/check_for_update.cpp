#include "online/check_for_update.hpp"

#include "handover/release_verification.hpp"
#include "jobstate/check_counts.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/installation_id.hpp"
#include "jobstate/release_record_file.hpp"
#include "jobstate/version_order.hpp"
#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"
#include "net/https_url.hpp"
#include "online/internal/feed_freshness.hpp"
#include "online/internal/offered_update.hpp"
#include "platform/clock.hpp"
#include "records/feed.hpp"
#include "records/json_decoder.hpp"
#include "verify/open_release.hpp"
#include "verify/rollout.hpp"

namespace korvex::app {
namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

// What download_release and hand_over take: a plain feed as received, byte for byte; of a
// staged rollout's wrapper, its envelope as it stands in it.
std::string envelope_text_of(std::string feed_text, const Feed& feed) {
  const bool plain = json_value_text(feed_text) == feed.envelope_text;
  return plain ? std::move(feed_text) : feed.envelope_text;
}

// Whether a feed at `percent` offers `version` to the installation of `job_folder`. The
// installation's id is made only when the answer depends on it, so that a plain feed (or
// a halted one) writes nothing into the job folder.
RefusalOr<bool> offered_here(std::uint32_t percent, const JobFolder& job_folder,
                             std::string_view version) {
  if (percent == 0 || percent >= kFullRollout) return percent != 0;
  KORVEX_TRY_ASSIGN(const auto id, installation_id(job_folder));
  return rollout_offers(percent, id, version);
}

// The feed check of `feed_text` for the job folder `folder`, already checked.
RefusalOr<CheckedFeed> checked_feed(const UpdateCheckRequest& request, JobFolder folder,
                                    std::string feed_text, UpdateCheck& check) {
  count_envelope_decoded();
  auto feed = decode_feed(feed_text);
  if (!feed) {
    return refuse("The feed at " + request.feed_url +
                  " is not valid: Invalid update envelope: " + feed.error().text());
  }
  check = {};
  CheckedFeed checked{.folder = std::move(folder), .offered = std::nullopt};
  check.envelope_text = envelope_text_of(std::move(feed_text), *feed);
  // The share and a withdrawal are taken from the publisher's statement alone.
  std::optional<FeedStatement> statement;
  if (feed->statement) {
    KORVEX_TRY_ASSIGN(statement, check_feed_statement(
                                     *feed->statement, feed->envelope_text, request.feed_url,
                                     request.channel, checked.folder,
                                     platform::system_time_nanoseconds() / kNanosecondsPerSecond));
    check.rollout_percent = statement->rollout_percent;
  } else if (!request.accept_plain_envelope) {
    return refuse("The feed at " + request.feed_url +
                  " is a plain envelope without the publisher's signed statement, so nothing "
                  "shows that it is current; the application must allow such a feed "
                  "explicitly.");
  }
  if ((statement && statement->withdrawn) || feed->envelope.status != "available") {
    if (statement) {
      KORVEX_TRY_ASSIGN(check.freshness, record_feed_statement(checked.folder, *statement));
    }
    check.answer = FeedAnswer::no_release;
    return checked;
  }
  KORVEX_TRY_ASSIGN(check.release, open_envelope(feed->envelope, request.channel));
  if (statement) {
    if (statement->version != check.release->version) {
      return refuse("The feed at " + request.feed_url + " is signed for release " +
                    statement->version + ", but its envelope carries " + check.release->version +
                    ".");
    }
    // Only a statement that names the release it stands beside is recorded as seen.
    KORVEX_TRY_ASSIGN(check.freshness, record_feed_statement(checked.folder, *statement));
    check.notes_sha256 = statement->notes_sha256;
  }
  if (!check_newer(*check.release, request.application_version)) {
    check.answer = FeedAnswer::not_newer;
    return checked;
  }
  KORVEX_TRY_ASSIGN(const auto record,
                    settled_release_record(checked.folder, false, request.application_version));
  if (const ReleaseFailures* failures =
          lasting_failures(record, *check.release, request.retry_failed)) {
    check.answer = FeedAnswer::failed_before;
    check.failures = *failures;
    return checked;
  }
  KORVEX_TRY_ASSIGN(const bool offered,
                    offered_here(check.rollout_percent, checked.folder, check.release->version));
  check.answer = offered ? FeedAnswer::update_available : FeedAnswer::not_offered;
  if (offered) {
    checked.offered = OfferedRelease{.envelope_text = check.envelope_text,
                                     .envelope = std::move(feed->envelope),
                                     .manifest = *check.release,
                                     .channel = request.channel,
                                     .source = request.feed_url};
  }
  return checked;
}

}  // namespace

RefusalOr<UpdateCheck> check_feed_text(const UpdateCheckRequest& request, std::string feed_text) {
  // A version the kit cannot read is the caller's mistake, not an answer.
  KORVEX_TRY(application_version_numbers(request.application_version));
  KORVEX_TRY_ASSIGN(auto folder, absolute_job_folder(request.job_folder));
  UpdateCheck check;
  KORVEX_TRY(checked_feed(request, std::move(folder), std::move(feed_text), check));
  return check;
}

RefusalOr<CheckedFeed> fetch_and_check(const UpdateCheckRequest& request, UpdateCheck& check) {
  KORVEX_TRY(text_input("The feed URL", request.feed_url));
  KORVEX_TRY(text_input("The channel", request.channel));
  KORVEX_TRY(text_input("The application's version", request.application_version));
  if (!net::is_https(request.feed_url)) {
    return refuse("The feed URL must begin with https://: " + request.feed_url);
  }
  bool writers_checked = false;
  KORVEX_TRY_ASSIGN(auto folder, absolute_job_folder(request.job_folder, &writers_checked));
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  auto text = net::fetch_capped(client, request.feed_url, request.feed_cap,
                                [&request] { return request.cancel_asked(); });
  // Whatever the fetch came to, a cancelled check is the caller's doing, and it goes no
  // further: nothing is recorded of a feed that the caller no longer waits for.
  if (request.cancel_asked()) {
    return refuse("The check of the feed at " + request.feed_url + " was cancelled.");
  }
  if (!text) return unexpected(std::move(text).error());
  KORVEX_TRY(application_version_numbers(request.application_version));
  KORVEX_TRY_ASSIGN(auto checked,
                    checked_feed(request, std::move(folder), std::move(*text), check));
  checked.writers_checked = writers_checked;
  return checked;
}

RefusalOr<UpdateCheck> check_for_update(const UpdateCheckRequest& request) {
  UpdateCheck check;
  KORVEX_TRY(fetch_and_check(request, check));
  return check;
}

}  // namespace korvex::app
