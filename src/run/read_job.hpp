// Reading the update job that the updater is given.
#pragma once

#include <string>
#include <variant>

#include "platform/expected.hpp"
#include "platform/io_error.hpp"
#include "records/json_decoder.hpp"
#include "records/records.hpp"

namespace korvex {

// Why a job could not be read: the file, or its bytes.
using ReadJobError = std::variant<platform::IoError, DecodeError>;

[[nodiscard]] expected<Job, ReadJobError> read_job(const std::wstring& job_path);

}  // namespace korvex
