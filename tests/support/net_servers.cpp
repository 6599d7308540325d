#include "support/net_servers.hpp"

#include <windows.h>

#include <atomic>
#include <gtest/gtest.h>
#include <sstream>

#include "platform/clock.hpp"
#include "records/feed.hpp"
#include "records/json_decoder.hpp"
#include "records/json_value.hpp"
#include "support/release_signing.hpp"
#include "support/root_store.hpp"
#include "support/windows_test_support.hpp"
#include "verify/base64url.hpp"

namespace korvex::test {
namespace {

int port_of(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  const auto* number = value ? std::get_if<std::uint64_t>(&value->value) : nullptr;
  return number ? static_cast<int>(*number) : 0;
}

std::string text_of(const JsonObject& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  const auto* text = value ? std::get_if<std::string>(&value->value) : nullptr;
  return text ? *text : std::string();
}

// WinHTTP under Wine and on Windows alike trusts a server only through the Root store.
bool trust_test_ca(const std::wstring& der_path) {
  const auto der = read_file(der_path);
  return der && add_to_root_store(*der) == RootStoreAddition::added;
}

NetServers load() {
  NetServers servers;
  const std::wstring folder = host_path(KORVEX_NET_SERVERS_DIR);
  const auto text = read_file(folder + L"\\servers.json");
  if (!text) {
    ADD_FAILURE() << "the test servers are not running: no servers.json in "
                  << KORVEX_NET_SERVERS_DIR << " (ctest starts them with net_servers_start)";
    return servers;
  }
  auto value = decode_json_value(*text);
  const auto* object = value ? std::get_if<JsonObject>(&value->value) : nullptr;
  if (!object) {
    ADD_FAILURE() << "servers.json is not a JSON object";
    return servers;
  }
  servers.https_port = port_of(*object, "https_port");
  servers.fault_port = port_of(*object, "fault_port");
  servers.wrong_name_port = port_of(*object, "wrong_name_port");
  servers.expired_port = port_of(*object, "expired_port");
  servers.untrusted_port = port_of(*object, "untrusted_port");
  servers.http_port = port_of(*object, "http_port");
  servers.proxy_port = port_of(*object, "proxy_port");
  servers.auth_proxy_port = port_of(*object, "auth_proxy_port");
  servers.silent_port = port_of(*object, "silent_port");
  servers.asks_cert_port = port_of(*object, "asks_cert_port");
  servers.proxy_user = text_of(*object, "proxy_user");
  servers.proxy_password = text_of(*object, "proxy_password");
  servers.www = host_path(text_of(*object, "www"));
  servers.dir = host_path(text_of(*object, "dir"));
  if (!trust_test_ca(host_path(text_of(*object, "ca_der")))) {
    ADD_FAILURE() << "cannot add the test CA to the local machine Root store";
  }
  return servers;
}

}  // namespace

std::string NetServers::at(int port, std::string_view path) const {
  return "https://localhost:" + std::to_string(port) + "/" + std::string(path);
}
std::string NetServers::nginx(std::string_view path) const { return at(https_port, path); }
std::string NetServers::fault(std::string_view path) const { return at(fault_port, path); }
std::wstring NetServers::www_file(std::string_view name) const {
  return www + L"\\" + std::wstring(name.begin(), name.end());
}

std::vector<std::string> NetServers::fault_headers(std::string_view path) const {
  const auto log = read_file(dir + L"\\fault-headers.log").value_or("");
  std::istringstream lines(log);
  std::string line;
  std::vector<std::string> found;
  const std::string prefix = "/" + std::string(path) + "\t";
  while (std::getline(lines, line)) {
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

std::string NetServers::fault_requests(std::string_view path) const {
  const auto log = read_file(dir + L"\\fault-requests.log").value_or("");
  std::istringstream lines(log);
  std::string line;
  std::string found;
  const std::string prefix = "/" + std::string(path) + " ";
  while (std::getline(lines, line)) {
    if (line.starts_with(prefix)) found += line + "\n";
  }
  return found;
}

const NetServers& net_servers() {
  static const NetServers servers = load();
  return servers;
}

std::string executable_bytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state & 0xff);
  }
  bytes[0] = 'M';
  bytes[1] = 'Z';
  return bytes;
}

std::string signed_feed(std::string_view bytes, std::string_view version, std::string_view url,
                        std::string_view channel, std::string_view status) {
  const auto key = development_signing_key();
  if (!key) return {};
  const std::string manifest = release_manifest_text(bytes)
                                   .set_string("version", version)
                                   .set_string("url", url)
                                   .set_string("channel", channel)
                                   .text();
  Envelope envelope = signed_envelope(manifest, *key);
  envelope.status = std::string(status);
  return envelope_json(envelope);
}

std::string feed_with_statement(std::string_view envelope_text, const StatementTerms& terms) {
  const auto development = development_signing_key();
  const release::SigningKey* key = terms.key != nullptr ? terms.key
                                   : development        ? &*development
                                                        : nullptr;
  if (key == nullptr) return {};
  const std::string_view envelope = json_value_text(envelope_text);
  FeedStatement statement;
  statement.channel = terms.channel;
  statement.envelope_sha256 = cng_sha256_hex(envelope);
  statement.version = terms.version;
  if (statement.version.empty()) {
    std::optional<Manifest> manifest;
    if (const auto decoded = decode_record<Envelope>(envelope)) {
      if (const auto payload = decode_base64url(decoded->payload)) {
        if (auto read = decode_record<Manifest>(std::string_view(
                reinterpret_cast<const char*>(payload->data()), payload->size()))) {
          manifest = std::move(*read);
        }
      }
    }
    EXPECT_TRUE(manifest.has_value()) << "the envelope carries no readable manifest";
    if (manifest) statement.version = manifest->version;
  }
  statement.rollout_percent = terms.percent;
  statement.withdrawn = terms.withdrawn;
  const auto now = static_cast<std::int64_t>(platform::system_time_nanoseconds() / 1000000000);
  statement.issued_at = static_cast<std::uint64_t>(now - 60);
  statement.expires_at = static_cast<std::uint64_t>(now + terms.expires_in_seconds);
  statement.sequence = terms.sequence;
  statement.notes_sha256 = terms.notes_sha256;
  const std::string text = render_feed_statement(statement);
  const Bytes signature = sign(*key, bytes_of(text));
  return render_feed(envelope, {encode_base64url(bytes_of(text)), encode_base64url(signature)});
}

std::string test_file_name(std::string_view suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name + std::string(suffix);
}

std::string test_run_file_name(std::string_view suffix) {
  // A process id alone may come again; with the moment the process first asked, it does not.
  static const std::string run =
      std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetTickCount64());
  static std::atomic<unsigned> count{0};
  return test_file_name("-" + run + "-" + std::to_string(count++) + std::string(suffix));
}

}  // namespace korvex::test
