// Learning of a release: the application's feed, an https URL per channel that serves the
// update envelope beside the publisher's signed statement, as korvex-release publish,
// rollout and refresh-feeds write it (records/feed.hpp), fetched with a cap on its size and
// verified with the updater's own code before anything else is fetched.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "errors/refusal.hpp"
#include "jobstate/release_record.hpp"
#include "net/network_settings.hpp"
#include "online/feed_freshness.hpp"
#include "records/records.hpp"

namespace korvex::app {

// A feed is one envelope; anything longer is refused without reading the rest.
inline constexpr std::size_t kFeedSizeCap = 64 * 1024;

struct UpdateCheckRequest {
  std::string feed_url;  // https://updates.example.com/korvex/stable.json
  std::string channel{kStableChannel};
  std::string application_version;  // the running version ("2.3.1")
  // The application's folder for updates (absolute): its record of failed releases.
  std::string job_folder;
  net::NetworkSettings network = {};
  // Offer a release even though it failed here before in a way that will recur.
  bool retry_failed = false;
  // Take a plain envelope, as korvex-release sign writes it, as the feed. It carries no
  // statement: nothing then shows that the host serves the publisher's current decision,
  // nor that the feed is not an old one.
  bool accept_plain_envelope = false;
  std::size_t feed_cap = kFeedSizeCap;
  // Asked every 50 ms while the feed is waited for and after every read; either saying
  // true ends the check within that, as a refusal, with nothing written into the job folder.
  const std::atomic<bool>* cancel = nullptr;  // another thread may set it
  std::function<bool()> cancelled = nullptr;  // or a flag of the caller's own

  [[nodiscard]] bool cancel_asked() const {
    return (cancel != nullptr && cancel->load()) || (cancelled && cancelled());
  }
};

enum class FeedAnswer {
  update_available,  // a verified release newer than the running version
  no_release,        // the statement withdraws the release (a plain envelope: its status)
  not_newer,         // the release is the running version or older
  failed_before,     // the release failed here before in a way that will recur
  not_offered,       // a staged rollout does not offer the release to this installation yet
};

struct UpdateCheck {
  FeedAnswer answer = FeedAnswer::no_release;
  // The verified release; none only with FeedAnswer::no_release.
  std::optional<Manifest> release;
  // The envelope, what download_release and hand_over take: a plain feed exactly as
  // received, or the envelope of a staged rollout's feed byte for byte as it stands in it.
  std::string envelope_text;
  std::uint32_t rollout_percent = 100;      // of the installations offered it; 100 for a plain feed
  std::optional<ReleaseFailures> failures;  // with FeedAnswer::failed_before
  // The statement accepted now, as recorded in the job folder; none for a plain envelope
  // taken as accept_plain_envelope allows, which carries no freshness.
  std::optional<FeedFreshness> freshness;
  // The SHA-256 of the release's notes beside the feed (records/feed_statement.hpp), as
  // the statement accepted now names it with the release; none for a release published
  // without notes, and for a plain envelope, whose notes nothing vouches for.
  std::optional<std::string> notes_sha256;

  [[nodiscard]] bool update_available() const { return answer == FeedAnswer::update_available; }
};

// Refuses a feed URL that is not https; fetches the feed (at most `feed_cap` bytes);
// checks its statement (app/internal/feed_freshness.hpp: the publisher's signature, the
// channel, the envelope's SHA-256, the expiry, the sequence against the newest recorded in
// the job folder) and records it, or refuses a plain envelope unless
// accept_plain_envelope; answers no_release when the statement withdraws the release (a
// plain envelope: when its status is not "available"); else verifies the envelope as the
// updater will (signature with the built-in key, manifest rules, channel), refusing with
// the updater's own line, and refuses a release that is not the statement's version; then
// answers not_newer or failed_before, which are no errors; then, below the statement's
// 100 %, not_offered unless the staged rollout rule offers the release to the installation
// id of the job folder (app/installation_id.hpp, made there on first need); else
// update_available. A check that the request's cancel stops is refused ("The check of
// the feed at {url} was cancelled."), whatever it had fetched.
[[nodiscard]] RefusalOr<UpdateCheck> check_for_update(const UpdateCheckRequest& request);

// The same for a feed text already fetched from `feed_url`.
[[nodiscard]] RefusalOr<UpdateCheck> check_feed_text(const UpdateCheckRequest& request,
                                                     std::string feed_text);

}  // namespace korvex::app
