// The sentence that people read for what really fails on the network and on the disk under
// a download: the kind that the network code gives each refusal reaches the dialog's
// choice, through the kit's feed check too, whatever the refusal's words.
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "dialog/error_sentence.hpp"
#include "net/download_file.hpp"
#include "net/fetch_capped.hpp"
#include "online/check_for_update.hpp"
#include "support/net_servers.hpp"
#include "support/windows_test_support.hpp"

namespace korvex::dialog {
namespace {

using namespace std::chrono_literals;

net::NetworkSettings direct() {
  net::NetworkSettings settings;
  settings.proxy.mode = net::ProxyMode::none;
  return settings;
}

// The refusal of a feed's fetch; a fetch that succeeds is an unnamed refusal, which no
// case expects.
Refusal fetch_refusal(const std::string& url, const net::NetworkSettings& settings = direct()) {
  auto client = net::HttpClient::open(settings);
  if (!client) return client.error();
  auto body = net::fetch_capped(*client, url, 65536);
  if (body) return Refusal(std::nullopt, "fetched " + url);
  return body.error();
}

TEST(ErrorSentenceOverTheNetwork, EachRealFailureHasTheSentenceOfItsKind) {
  const auto& servers = test::net_servers();
  const std::string name = test::test_file_name(".json");
  test::write_file(servers.www_file(name), std::string(40000, 's'));
  test::TempFolder jobs;
  auto stalling = direct();
  stalling.timeouts.receive = 1500ms;
  auto no_proxy_url = direct();
  no_proxy_url.proxy.mode = net::ProxyMode::given;
  const std::string untrusted = servers.at(servers.untrusted_port, "feed/" + name);
  struct Case {
    const char* name;
    std::function<Refusal()> fail;
    RefusalKind kind;
    Text sentence;
  };
  const Case cases[] = {
      {"no_server_at_the_port", [] { return fetch_refusal("https://localhost:9/feed.json"); },
       RefusalKind::connection, Text::error_network},
      {"a_stall_past_the_time_out",
       [&] { return fetch_refusal(servers.fault("stall/" + name), stalling); },
       RefusalKind::connection, Text::error_network},
      {"a_certificate_from_an_unknown_ca", [&] { return fetch_refusal(untrusted); },
       RefusalKind::secure_channel, Text::error_captive_portal},
      {"a_given_proxy_without_its_url",
       [&] { return fetch_refusal(servers.nginx(name), no_proxy_url); }, RefusalKind::proxy,
       Text::error_network},
      {"an_answer_of_503", [&] { return fetch_refusal(servers.fault("status/503")); },
       RefusalKind::server_answer, Text::error_network},
      {"a_redirect_to_http", [&] { return fetch_refusal(servers.fault("to-http/" + name)); },
       RefusalKind::server_answer, Text::error_network},
      {"a_download_larger_than_the_disk",
       [&] {
         auto client = net::HttpClient::open(direct());
         if (!client) return client.error();
         // A petabyte, which no disk here has free.
         const net::DownloadTarget target{servers.fault("ranges/" + name), 1ull << 50,
                                          std::string(64, 'a'),
                                          jobs.path() + L"\\Korvex-2.0.0.exe"};
         auto downloaded = net::download_file(*client, target, {});
         return downloaded ? Refusal(std::nullopt, "downloaded") : downloaded.error();
       },
       RefusalKind::local_disk, Text::error_disk},
      {"the_kits_feed_check_at_an_untrusted_host",
       [&] {
         app::UpdateCheckRequest request;
         request.feed_url = untrusted;
         request.application_version = "1.5.0";
         request.job_folder = test::utf8(jobs.path());
         request.network = direct();
         auto check = app::check_for_update(request);
         return check ? Refusal(std::nullopt, "checked") : check.error();
       },
       RefusalKind::secure_channel, Text::error_captive_portal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Refusal refusal = c.fail();
    EXPECT_EQ(refusal.kind, c.kind) << refusal.line();
    EXPECT_EQ(error_sentence(refusal), c.sentence) << refusal.line();
  }
}

}  // namespace
}  // namespace korvex::dialog
