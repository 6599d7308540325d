// Bytes per second of the strict JSON decoder on the documents the updater reads: a
// typical update job (with its envelope), a manifest of the largest size accepted
// (8192 bytes) and a health report of 1 MiB decoded as a generic value.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/json_decoder.hpp"

namespace {

std::string base64url(std::string_view bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : bytes) {
    bits = (bits << 8) | static_cast<std::uint8_t>(c);
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}

std::string manifest_text(std::string_view url) {
  return std::string("{\n  \"schema\": 1,\n  \"channel\": \"stable\",\n") +
         "  \"platform\": \"windows-x64\",\n  \"version\": \"4.12.0\",\n  \"url\": \"" +
         std::string(url) +
         "\",\n  \"size\": 187432960,\n"
         "  \"sha256\": \"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\",\n"
         "  \"published_at\": \"2024-05-01T12:00:00Z\"\n}\n";
}

// An update job as the application writes it: Windows paths with escaped separators and
// an envelope carrying a signed manifest of ordinary size.
std::string typical_job() {
  const std::string payload =
      base64url(manifest_text("https://updates.example.com/korvex/4.12.0/Korvex.exe"));
  const std::string signature(86, 'Q');
  return "{\n  \"schema\": 1,\n  \"channel\": \"stable\",\n  \"parent_pid\": 18244,\n"
         "  \"target_exe\": \"C:\\\\Program Files\\\\Korvex\\\\Korvex.exe\",\n"
         "  \"staged_exe\": \"C:\\\\Users\\\\Ana\\\\AppData\\\\Local\\\\Korvex\\\\updates\\\\"
         "Korvex-4.12.0.exe\",\n"
         "  \"envelope\": {\n    \"status\": \"available\",\n    \"payload\": \"" +
         payload + "\",\n    \"signature\": \"" + signature +
         "\"\n  },\n"
         "  \"result_path\": \"C:\\\\Users\\\\Ana\\\\AppData\\\\Local\\\\Korvex\\\\updates\\\\"
         "update-result.json\",\n"
         "  \"relaunch\": true\n}\n";
}

// A manifest of exactly 8192 bytes: a long download URL with a query string and a few
// escaped characters.
std::string largest_manifest() {
  const std::size_t frame = manifest_text("").size();
  std::string url = "https:\\/\\/cdn.example.com\\/korvex\\/4.12.0\\/Korvex.exe?token=";
  while (frame + url.size() < 8192) url += "a1B2-c3D4_e5F6.";
  url.resize(8192 - frame);
  return manifest_text(url);
}

// A health report of about 1 MiB: the verdict, then an array of check records with
// strings (some escaped, some non-ASCII), integers, fractions, booleans and nulls.
std::string large_health_report() {
  std::string report = "{\n  \"ok\": true,\n  \"version\": \"4.12.0\",\n  \"checks\": [\n";
  for (int i = 0; report.size() < (1u << 20) - 200; ++i) {
    if (i != 0) report += ",\n";
    report += "    {\"name\": \"module-" + std::to_string(i) +
              "\", \"ok\": true, \"elapsed_ms\": " + std::to_string(i % 977) + ", \"load\": 0." +
              std::to_string(1000 + i % 9000) +
              ", \"detail\": \"loaded \\\"C:\\\\Program Files\\\\Korvex\\\\plugins\\\\p" +
              std::to_string(i) + ".dll\\\" \\u00e9t\xc3\xa9\", \"warnings\": [], " +
              "\"previous\": null}";
  }
  report += "\n  ]\n}\n";
  return report;
}

template <class Decode>
void decode(benchmark::State& state, const std::string& text, Decode decode_one) {
  if (!decode_one(text)) {
    state.SkipWithError("the document does not decode");
    return;
  }
  for (auto _ : state) {
    auto decoded = decode_one(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.SetLabel(std::to_string(text.size()) + " bytes");
}

void BM_DecodeTypicalJob(benchmark::State& state) {
  decode(state, typical_job(),
         [](std::string_view t) { return korvex::decode_record<korvex::Job>(t); });
}

void BM_DecodeManifest8KiB(benchmark::State& state) {
  decode(state, largest_manifest(),
         [](std::string_view t) { return korvex::decode_record<korvex::Manifest>(t); });
}

void BM_DecodeHealthReport1MiB(benchmark::State& state) {
  decode(state, large_health_report(),
         [](std::string_view t) { return korvex::decode_json_value(t); });
}

BENCHMARK(BM_DecodeTypicalJob);
BENCHMARK(BM_DecodeManifest8KiB);
BENCHMARK(BM_DecodeHealthReport1MiB);

}  // namespace
