// The servers that tests/net/servers/test_servers.py runs for the network tests (ctest
// starts them before these tests and stops them after): nginx, the fault server with its
// certificates, and tinyproxy, all on 127.0.0.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/signing_key.hpp"

namespace korvex::test {

struct NetServers {
  int https_port = 0;       // nginx: the files in `www`, with Range, ETag and If-Range
  int fault_port = 0;       // the fault server, with the trusted certificate for localhost
  int wrong_name_port = 0;  // ... with a certificate for another name
  int expired_port = 0;     // ... with an expired one
  int untrusted_port = 0;   // ... with one from a CA that is not trusted
  int http_port = 0;        // the fault server over plain http
  int proxy_port = 0;       // tinyproxy
  int auth_proxy_port = 0;  // tinyproxy asking for Basic credentials
  int silent_port = 0;      // accepts connections and never answers: a host or a proxy
  int asks_cert_port = 0;   // nginx asking for a client certificate it does not require
  std::string proxy_user;
  std::string proxy_password;
  std::wstring www;  // the folder that nginx and the fault server serve
  std::wstring dir;  // the servers' own folder (fault-requests.log)

  // "https://localhost:{nginx}/{path}"
  [[nodiscard]] std::string nginx(std::string_view path) const;
  // "https://localhost:{fault}/{path}": path begins with the fault ("cut/name.exe").
  [[nodiscard]] std::string fault(std::string_view path) const;
  [[nodiscard]] std::string at(int port, std::string_view path) const;
  [[nodiscard]] std::wstring www_file(std::string_view name) const;
  // The requests the fault server saw for `path`: one line each, "{path} {Range or -}".
  [[nodiscard]] std::string fault_requests(std::string_view path) const;
  // The headers the fault server saw for `path`: one entry per request, "{If-Range}\t
  // {Authorization}", each "-" when the request had none.
  [[nodiscard]] std::vector<std::string> fault_headers(std::string_view path) const;
};

// The servers, read once from their servers.json; the test CA is added to the prefix's
// local machine Root store on the first call. A missing or damaged servers.json fails
// the running test.
[[nodiscard]] const NetServers& net_servers();

// An executable of `size` bytes (at least 2): "MZ", then bytes of a fixed pseudo-random
// sequence chosen by `seed`.
[[nodiscard]] std::string executable_bytes(std::size_t size, std::uint32_t seed = 1);

// The envelope, as korvex-release writes it, of a release of `bytes` published at `url`,
// signed by the development publisher; `status` other than "available" withdraws it.
[[nodiscard]] std::string signed_feed(std::string_view bytes, std::string_view version,
                                      std::string_view url, std::string_view channel = "stable",
                                      std::string_view status = "available");

// What the publisher's statement beside an envelope says, for feed_with_statement.
struct StatementTerms {
  std::string channel = "stable";
  std::uint32_t percent = 100;
  bool withdrawn = false;
  // From now; negative: a statement that has expired already.
  std::int64_t expires_in_seconds = 3600;
  // A fixed number unless a test is about the order: every feed a test serves then ranks
  // alike, whichever the kit reads first.
  std::uint64_t sequence = 1;
  // The release the statement names; empty: the version in the envelope's manifest.
  std::string version = {};
  // Another key than the development publisher's signs it.
  const release::SigningKey* key = nullptr;
  // The SHA-256 of the release's notes; none: a release without notes.
  std::optional<std::string> notes_sha256 = std::nullopt;
};

// The feed as korvex-release publish writes it: the envelope (a JSON value as signed_feed
// gives it) beside a statement of `terms` signed by the development publisher.
[[nodiscard]] std::string feed_with_statement(std::string_view envelope_text,
                                              const StatementTerms& terms = {});

// A name unique to the running test, for the files that it serves ("Suite.Test-name").
[[nodiscard]] std::string test_file_name(std::string_view suffix);
// The same, unique to this run of the test too ("Suite.Test-{run}-{count}-name"), for
// a test that reads the fault server's request log: a repeat of a test that was killed
// never reads the requests of the try before.
[[nodiscard]] std::string test_run_file_name(std::string_view suffix);

}  // namespace korvex::test
