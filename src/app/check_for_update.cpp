#include "app/check_for_update.hpp"

#include "app/internal/inputs.hpp"
#include "app/internal/release_checks.hpp"
#include "app/internal/release_record.hpp"
#include "app/internal/version_order.hpp"
#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"
#include "net/https_url.hpp"
#include "verify/open_release.hpp"

namespace korvex::app {

RefusalOr<UpdateCheck> check_feed_text(const UpdateCheckRequest& request, std::string feed_text) {
  // A version the kit cannot read is the caller's mistake, not an answer.
  KORVEX_TRY(application_version_numbers(request.application_version));
  auto envelope = decode_envelope(feed_text);
  if (!envelope) {
    return refuse("The feed at " + request.feed_url + " is not valid: " + envelope.error().message);
  }
  UpdateCheck check;
  check.envelope_text = std::move(feed_text);
  if (envelope->status != "available") {
    check.answer = FeedAnswer::no_release;
    return check;
  }
  auto manifest = open_release(*envelope, request.channel);
  if (!manifest) return refuse(std::move(manifest.error()));
  check.release = std::move(*manifest);
  if (!check_newer(*check.release, request.application_version)) {
    check.answer = FeedAnswer::not_newer;
    return check;
  }
  KORVEX_TRY_ASSIGN(const auto folder, absolute_job_folder(request.job_folder));
  KORVEX_TRY_ASSIGN(const auto record, settled_release_record(folder));
  if (const ReleaseFailures* failures = failures_of(record, *check.release);
      failures && failures->refused && !request.retry_failed) {
    check.answer = FeedAnswer::failed_before;
    check.failures = *failures;
    return check;
  }
  check.answer = FeedAnswer::update_available;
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
