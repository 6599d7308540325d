// How the kit reaches the network: which proxy, how long it waits, how far it follows
// redirects. The defaults are what an application should ship with.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvex::net {

enum class ProxyMode {
  // The user's own configuration, as Windows applications are expected to follow it:
  // automatic discovery (WPAD), a PAC script and the user's proxy settings.
  automatic,
  none,  // straight to the server
  given  // the proxy at `ProxySettings::url`
};

struct ProxySettings {
  ProxyMode mode = ProxyMode::automatic;
  std::string url;  // "http://proxy.example.com:8080" or "proxy.example.com:8080"
  // Answer the proxy's Basic (or Digest) request with these; without them only Negotiate
  // and NTLM are answered, with the user's own logon.
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> password = std::nullopt;
};

struct Timeouts {
  std::chrono::milliseconds resolve{30000};
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds send{30000};
  // For the response's headers and for each read of its body.
  std::chrono::milliseconds receive{60000};
};

inline constexpr std::uint32_t kDefaultMaxRedirects = 5;

// The slowest download that goes on: fewer bytes than `bytes_per_second` times `window`
// over the last `window` stops it, resumably. The default, 4 KiB/s over a minute, is met
// by any line that carries 32 kbit/s on average; a host that drips its bytes is not.
struct MinimumRate {
  std::uint64_t bytes_per_second = 4096;  // 0: no minimum
  std::chrono::milliseconds window{60000};
};

struct NetworkSettings {
  ProxySettings proxy;
  Timeouts timeouts;
  std::uint32_t max_redirects = kDefaultMaxRedirects;  // each from https to https
  // The whole fetch of a feed, from the name's resolution to its last byte: two minutes
  // carry 64 KiB at 4 KiB/s after the longest connect, and stop a host that drips it.
  std::chrono::milliseconds feed_deadline{120000};
  MinimumRate minimum_rate;  // of the download
};

}  // namespace korvex::net
