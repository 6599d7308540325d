#include "online/check_for_update.hpp"

#include "handover/release_verification.hpp"
#include "jobstate/inputs.hpp"
#include "jobstate/installation_id.hpp"
#include "jobstate/release_record_file.hpp"
#include "jobstate/version_order.hpp"
#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"
#include "net/https_url.hpp"
#include "online/internal/feed_freshness.hpp"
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

}  // namespace

RefusalOr<UpdateCheck> check_feed_text(const UpdateCheckRequest& request, std::string feed_text) {
  // A version the kit cannot read is the caller's mistake, not an answer.
  KORVEX_TRY(application_version_numbers(request.application_version));
  KORVEX_TRY_ASSIGN(const auto folder, absolute_job_folder(request.job_folder));
  auto feed = decode_feed(feed_text);
  if (!feed) {
    return refuse("The feed at " + request.feed_url +
                  " is not valid: Invalid update envelope: " + feed.error().text());
  }
  UpdateCheck check;
  check.envelope_text = envelope_text_of(std::move(feed_text), *feed);
  // The share and a withdrawal are taken from the publisher's statement alone.
  std::optional<FeedStatement> statement;
  if (feed->statement) {
    KORVEX_TRY_ASSIGN(statement,
                      check_feed_statement(
                          *feed->statement, feed->envelope_text, request.feed_url, request.channel,
                          folder, platform::system_time_nanoseconds() / kNanosecondsPerSecond));
    check.rollout_percent = statement->rollout_percent;
  } else if (!request.accept_plain_envelope) {
    return refuse("The feed at " + request.feed_url +
                  " is a plain envelope without the publisher's signed statement, so nothing "
                  "shows that it is current; the application must allow such a feed "
                  "explicitly.");
  }
  if ((statement && statement->withdrawn) || feed->envelope.status != "available") {
    if (statement) {
      KORVEX_TRY_ASSIGN(check.freshness, record_feed_statement(folder, *statement));
    }
    check.answer = FeedAnswer::no_release;
    return check;
  }
  KORVEX_TRY_ASSIGN(check.release, open_release(feed->envelope, request.channel));
  if (statement) {
    if (statement->version != check.release->version) {
      return refuse("The feed at " + request.feed_url + " is signed for release " +
                    statement->version + ", but its envelope carries " + check.release->version +
                    ".");
    }
    // Only a statement that names the release it stands beside is recorded as seen.
    KORVEX_TRY_ASSIGN(check.freshness, record_feed_statement(folder, *statement));
  }
  if (!check_newer(*check.release, request.application_version)) {
    check.answer = FeedAnswer::not_newer;
    return check;
  }
  KORVEX_TRY_ASSIGN(const auto record,
                    settled_release_record(folder, false, request.application_version));
  if (const ReleaseFailures* failures =
          lasting_failures(record, *check.release, request.retry_failed)) {
    check.answer = FeedAnswer::failed_before;
    check.failures = *failures;
    return check;
  }
  KORVEX_TRY_ASSIGN(const bool offered,
                    offered_here(check.rollout_percent, folder, check.release->version));
  check.answer = offered ? FeedAnswer::update_available : FeedAnswer::not_offered;
  return check;
}

RefusalOr<UpdateCheck> check_for_update(const UpdateCheckRequest& request) {
  KORVEX_TRY(text_input("The feed URL", request.feed_url));
  KORVEX_TRY(text_input("The channel", request.channel));
  KORVEX_TRY(text_input("The application's version", request.application_version));
  if (!net::is_https(request.feed_url)) {
    return refuse("The feed URL must begin with https://: " + request.feed_url);
  }
  KORVEX_TRY(absolute_job_folder(request.job_folder));
  KORVEX_TRY_ASSIGN(auto client, net::HttpClient::open(request.network));
  KORVEX_TRY_ASSIGN(auto text, net::fetch_capped(client, request.feed_url, request.feed_cap));
  return check_feed_text(request, std::move(text));
}

}  // namespace korvex::app
