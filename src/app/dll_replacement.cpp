#include "app/internal/dll_replacement.hpp"

#include "app/internal/refresh_names.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace korvex::app {

RefusalOr<void> put_dll_in_place(const std::wstring& staged, const std::wstring& installed,
                                 const std::function<void()>& between_renames) {
  if (platform::rename_replace(staged, installed)) return {};
  const std::wstring aside = installed + std::wstring(kAsideInfix) + platform::unique_name_stamp();
  if (auto moved = platform::rename_new(installed, aside); !moved) {
    (void)platform::delete_file(staged);
    return refuse("cannot move the installed korvex-app.dll aside: " + moved.error().text());
  }
  if (between_renames) between_renames();
  if (auto placed = platform::rename_new(staged, installed); !placed) {
    (void)platform::rename_new(aside, installed);
    (void)platform::delete_file(staged);
    return refuse("cannot put the new korvex-app.dll in place: " + placed.error().text());
  }
  // Deleted now when no process has it loaded, else at a later start.
  (void)platform::delete_file(aside);
  return {};
}

}  // namespace korvex::app
