#include "records/json_value.hpp"

#include <algorithm>
#include <functional>

namespace korvex {

JsonObject::JsonObject(std::vector<Member> members) : members_(std::move(members)) {
  const auto by_key = [](const Member& a, const Member& b) { return a.first < b.first; };
  // Objects usually arrive with few members, often already in order.
  if (std::ranges::adjacent_find(members_, std::not_fn(by_key)) == members_.end()) return;

  // A stable sort keeps repeated keys in text order, so the last of each run is the
  // member that wins.
  std::ranges::stable_sort(members_, by_key);
  std::size_t kept = 0;
  for (auto& member : members_) {
    if (kept > 0 && members_[kept - 1].first == member.first) {
      members_[kept - 1].second = std::move(member.second);
    } else {
      if (&members_[kept] != &member) members_[kept] = std::move(member);
      ++kept;
    }
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
}

JsonObject::JsonObject(const JsonObject&) = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject&) = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

const JsonValue* JsonObject::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(members_, key, std::less<>{},
                                           [](const Member& m) -> std::string_view { return m.first; });
  if (it == members_.end() || it->first != key) return nullptr;
  return &it->second;
}

}  // namespace korvex
