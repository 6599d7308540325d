// The job folder's files, each named once, and the job file names that the updater
// deletes at the end of its run.
#include "contract/job_folder.hpp"

#include <gtest/gtest.h>
#include <string>

#include "platform/text.hpp"

namespace korvex {
namespace {

TEST(JobFolder, NamesEveryFileInTheFolder) {
  struct Case {
    const char* name;
    std::wstring folder;
    std::wstring result_file;
    std::wstring result_temporary;
    std::wstring in_progress_marker;
    std::wstring job_file;
  };
  const Case cases[] = {
      {"plain_folder", L"C:\\jobs", L"C:\\jobs\\update-result.json",
       L"C:\\jobs\\update-result.json.tmp", L"C:\\jobs\\update-in-progress",
       L"C:\\jobs\\update-job-12.345.json"},
      {"folder_with_a_trailing_separator", L"C:\\jobs\\", L"C:\\jobs\\update-result.json",
       L"C:\\jobs\\update-result.json.tmp", L"C:\\jobs\\update-in-progress",
       L"C:\\jobs\\update-job-12.345.json"},
      {"extended_length_folder", L"\\\\?\\C:\\Users\\K\\jobs",
       L"\\\\?\\C:\\Users\\K\\jobs\\update-result.json",
       L"\\\\?\\C:\\Users\\K\\jobs\\update-result.json.tmp",
       L"\\\\?\\C:\\Users\\K\\jobs\\update-in-progress",
       L"\\\\?\\C:\\Users\\K\\jobs\\update-job-12.345.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobFolder folder(c.folder);
    EXPECT_EQ(folder.path(), c.folder);
    EXPECT_EQ(folder.result_file(), c.result_file);
    EXPECT_EQ(folder.result_temporary(), c.result_temporary);
    EXPECT_EQ(folder.in_progress_marker(), c.in_progress_marker);
    EXPECT_EQ(folder.consumed_job_file(L"12.345"), c.job_file);
    EXPECT_EQ(folder.file(L"korvex-kit-releases.json"),
              c.folder.back() == L'\\' ? c.folder + L"korvex-kit-releases.json"
                                       : c.folder + L"\\korvex-kit-releases.json");
  }
}

TEST(JobFolder, TheJobFileItNamesIsOneTheUpdaterDeletes) {
  const JobFolder folder(L"C:\\jobs");
  const std::wstring job_file = folder.consumed_job_file(L"4242.1734567890123456789");
  const std::wstring name = job_file.substr(job_file.rfind(L'\\') + 1);
  EXPECT_TRUE(is_consumed_job_file_name(platform::narrow_lossy(name)));
}

TEST(IsConsumedJobFileName, OnlyDigitsAndFullStopsBetweenPrefixAndSuffix) {
  struct Case {
    const char* name;
    const char* file_name;
    bool consumed;
  };
  const Case cases[] = {
      {"process_id_and_time", "update-job-12.345.json", true},
      {"digits_alone", "update-job-7.json", true},
      {"full_stops_alone", "update-job-..json", true},
      {"nothing_between", "update-job-.json", false},
      {"letters_between", "update-job-12a.json", false},
      {"other_suffix", "update-job-12.txt", false},
      {"other_prefix", "update-jobs-12.json", false},
      {"upper_case_prefix", "UPDATE-JOB-12.json", false},
      {"the_job_of_a_test", "update-job.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_consumed_job_file_name(c.file_name), c.consumed);
  }
}

}  // namespace
}  // namespace korvex
