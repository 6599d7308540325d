#include "app/internal/job_text.hpp"

#include "records/json_writer.hpp"

namespace korvex::app {
namespace {

// The white space that JSON allows around a value.
constexpr std::string_view kJsonWhiteSpace = " \t\n\r";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kJsonWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kJsonWhiteSpace) - first + 1);
}

}  // namespace

std::string render_job(const Job& job, std::string_view envelope_text) {
  std::string out = "{\n";
  const auto member = [&](std::string_view name, const std::string& value_text) {
    out += "  " + render_json_string(name) + ": " + value_text + ",\n";
  };
  member("schema", std::to_string(job.schema));
  member("channel", render_json_string(job.channel));
  member("parent_pid", std::to_string(job.parent_pid));
  member("target_exe", render_json_string(job.target_exe));
  member("staged_exe", render_json_string(job.staged_exe));
  member("result_path", render_json_string(job.result_path));
  member("relaunch", job.relaunch ? "true" : "false");
  out += "  \"envelope\": ";
  out += trimmed(envelope_text);
  out += "\n}\n";
  return out;
}

}  // namespace korvex::app
