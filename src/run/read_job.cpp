#include "run/read_job.hpp"

#include "platform/files.hpp"

namespace korvex {

expected<Job, ReadJobError> read_job(const std::wstring& job_path) {
  KORVEX_TRY_ASSIGN(const auto bytes, platform::read_whole_file(job_path));
  KORVEX_TRY_ASSIGN(auto job, decode_record<Job>(bytes));
  return job;
}

}  // namespace korvex
