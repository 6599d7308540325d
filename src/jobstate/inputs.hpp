// The texts that an application passes to the kit: UTF-8, refused with a clear message
// before anything is done with them when they are not.
#pragma once

#include <string>
#include <string_view>

#include "contract/job_folder.hpp"
#include "errors/refusal.hpp"

namespace korvex::app {

[[nodiscard]] bool is_utf8(std::string_view text);

// `text` as a path for the system; `what` names it in the refusal ("The job folder").
[[nodiscard]] RefusalOr<std::wstring> path_input(std::string_view what, std::string_view text);

// Refuses `text` when it is not UTF-8.
[[nodiscard]] RefusalOr<void> text_input(std::string_view what, std::string_view text);

// The job folder that the application names, as a path for the system; it must be
// absolute, and when it exists, no other user than the current one may write it (SYSTEM
// and Administrators aside): the refusal names the folder and those who may.
// `writers_checked`, when given, tells whether the folder existed and its writers were
// checked.
[[nodiscard]] RefusalOr<JobFolder> absolute_job_folder(std::string_view job_folder,
                                                       bool* writers_checked = nullptr);

// Refuses the existing folder at `folder` when another user than the current one (SYSTEM
// and Administrators aside) may write it; the refusal names it as `shown`, and those users.
[[nodiscard]] RefusalOr<void> check_job_folder_writers(const std::wstring& folder,
                                                       std::string_view shown);

// Makes the folder of `folder`, which absolute_job_folder gave, where it is missing, as
// made_job_folder does, without checking an existing one again; `shown` names it.
[[nodiscard]] RefusalOr<void> make_job_folder(const JobFolder& folder, std::string_view shown);

// absolute_job_folder, after making the folder where it is missing, and the missing folders
// above it, with an access list of their own: the current user and SYSTEM.
[[nodiscard]] RefusalOr<JobFolder> made_job_folder(std::string_view job_folder);

}  // namespace korvex::app
