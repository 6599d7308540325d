// The installation's random id, from which the staged rollout rule draws its bucket for
// each release (verify/rollout.hpp): made once in the job folder and read from there
// afterwards, so that an installation keeps its answers. It says nothing about the
// machine or its user.
#pragma once

#include <string>
#include <string_view>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"

namespace korvex::app {

// The file in the job folder: the id and a line feed.
inline constexpr std::wstring_view kInstallationIdName = L"korvex-kit-installation-id";

// 128 bits from the system's random number generator as 32 lower-case hex digits.
inline constexpr std::size_t kInstallationIdLength = 32;

// The id in the job folder (an absolute path). The first call makes it and writes it
// through a temporary file renamed into place, never over an id that another process
// wrote meanwhile, which is read instead; a file that does not hold an id (written by
// something else) is replaced by a new one.
[[nodiscard]] RefusalOr<std::string> installation_id(std::string_view job_folder);
[[nodiscard]] RefusalOr<std::string> installation_id(const JobFolder& job_folder);

}  // namespace korvex::app
