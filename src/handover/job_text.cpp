#include "handover/internal/job_text.hpp"

#include "records/json_decoder.hpp"
#include "records/json_writer.hpp"

namespace korvex::app {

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
  out += json_value_text(envelope_text);
  out += "\n}\n";
  return out;
}

}  // namespace korvex::app
