#include "jobstate/update_in_progress.hpp"

#include "jobstate/inputs.hpp"
#include "jobstate/marked_update.hpp"
#include "platform/expected.hpp"

namespace korvex::app {

RefusalOr<bool> update_in_progress(std::string_view job_folder) {
  KORVEX_TRY_ASSIGN(const JobFolder folder, absolute_job_folder(job_folder));
  return running_marked_updater(folder).has_value();
}

}  // namespace korvex::app
