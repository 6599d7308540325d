// What the client fetches from the test servers, as one text for a table to compare.
#pragma once

#include <cstddef>
#include <string>

#include "net/fetch_capped.hpp"
#include "net/http_client.hpp"

namespace korvex::test {

// The cap of the fetch, the feed's.
inline constexpr std::size_t kFetchCap = 65536;

// "body: " and the body of the size-capped fetch of `url` with a client opened with
// `settings`, or the line of the opening's or the fetch's failure.
inline std::string fetched_or_line(const std::string& url, const net::NetworkSettings& settings) {
  auto client = net::HttpClient::open(settings);
  if (!client) return client.error().line();
  auto body = net::fetch_capped(*client, url, kFetchCap);
  return body ? "body: " + *body : body.error().line();
}

}  // namespace korvex::test
