/*
 * Sets the earlier result and output aside in memory and can write them back. The saved bytes live
 * in the object alone, so the same one must serve both calls.
 */
#include "jobstate/earlier_outcome.hpp"

#include <cstdint>

#include "jobstate/kit_names.hpp"
#include "platform/files.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"

namespace korvex::app {
namespace {

// Empties the open file and leaves its position at the start.
platform::IoResult<void> empty_file(HANDLE file) {
  // SetEndOfFile cuts the file at its current position, so the move to the start must come first.
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    return unexpected(platform::IoError::last());
  }
  return {};
}

}  // namespace

RefusalOr<void> EarlierOutcome::take_off() {
  if (auto bytes = platform::read_whole_file(result_file_)) {
    result_ = std::move(*bytes);
  } else if (!bytes.error().is_not_found()) {
    return refuse("Cannot remove update-result.json of an earlier update: " + bytes.error().text());
  }
  if (result_) {
    if (auto deleted = platform::delete_file(result_file_); !deleted) {
      // The file could not be deleted, so a later put_back must have no result to write.
      result_.reset();
      return refuse("Cannot remove update-result.json of an earlier update: " +
                    deleted.error().text());
    }
  }
  output_bytes_ = platform::read_whole_file(output_path_).value_or("");
  if (auto emptied = empty_file(output_); !emptied) {
    // The result is already deleted at this point, so a refusal has to restore it first.
    put_back();
    return refuse("Cannot empty " + platform::narrow_lossy(kUpdaterOutputName) + ": " +
                  emptied.error().text());
  }
  return {};
}

void EarlierOutcome::put_back() {
  // A result file that has appeared meanwhile stays, as this write refuses to replace one.
  if (result_) {
    (void)platform::write_output_file(result_file_, *result_, platform::Existing::refuse);
    result_.reset();
  }
  if (!output_bytes_.empty() && empty_file(output_)) {
    (void)platform::write_all(output_, platform::bytes_of(output_bytes_));
    (void)SetFilePointerEx(output_, LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  }
}

}  // namespace korvex::app
