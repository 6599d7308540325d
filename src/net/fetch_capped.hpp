// A small document fetched whole, with a cap on its size: a feed from a broken or hostile
// server cannot take more memory than the cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "errors/refusal.hpp"
#include "net/http_client.hpp"

namespace korvex::net {

// The body of a 200 answer to GET `url`. Refuses any other status ("{url} answered 404
// Not Found."), a declared length above `cap` before reading the body, a body that grows
// past `cap` as soon as it does, without reading the rest, and a fetch that is not done
// within `deadline` as soon as it has run that long ("The feed at {url} did not arrive
// within 120 s."). `stop` is asked every 50 ms while the network is waited for and after
// every read; true ends the fetch within that ("Stopped waiting for {url}.").
[[nodiscard]] RefusalOr<std::string> fetch_capped(HttpClient& client, const std::string& url,
                                                  std::size_t cap,
                                                  std::chrono::milliseconds deadline,
                                                  const StopAsked& stop = {});
// The same within the client's `feed_deadline`.
[[nodiscard]] RefusalOr<std::string> fetch_capped(HttpClient& client, const std::string& url,
                                                  std::size_t cap, const StopAsked& stop = {});

// "{url} answered 503 Service Unavailable." and, when the server asked for a pause,
// " It asks to be asked again after {Retry-After}."
[[nodiscard]] Refusal status_refusal(const HttpResponse& response);

}  // namespace korvex::net
