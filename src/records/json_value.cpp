#include "records/json_value.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>

namespace korvex {

JsonObject::JsonObject(std::vector<Member> members) {
  const auto key_less = [&](std::uint32_t a, std::uint32_t b) {
    return members[a].first < members[b].first;
  };
  const auto strictly_ascending = [](const Member& a, const Member& b) {
    return a.first < b.first;
  };
  // Objects usually arrive with few members, often already in order.
  if (std::ranges::adjacent_find(members, std::not_fn(strictly_ascending)) == members.end()) {
    members_ = std::move(members);
    return;
  }

  // Sort positions rather than members, so that each member moves once. The sort is
  // stable, so repeated keys stay in text order and the last of each run wins.
  std::vector<std::uint32_t> order(members.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  if (order.size() <= 16) {
    for (std::size_t next = 1; next < order.size(); ++next) {
      const std::uint32_t moving = order[next];
      std::size_t at = next;
      for (; at > 0 && key_less(moving, order[at - 1]); --at) order[at] = order[at - 1];
      order[at] = moving;
    }
  } else {
    std::ranges::stable_sort(order, key_less);
  }

  members_.reserve(members.size());
  for (const std::uint32_t index : order) {
    Member& member = members[index];
    if (!members_.empty() && members_.back().first == member.first) {
      members_.back().second = std::move(member.second);
    } else {
      members_.push_back(std::move(member));
    }
  }
}

const JsonValue* JsonObject::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(
      members_, key, std::less<>{}, [](const Member& m) -> std::string_view { return m.first; });
  if (it == members_.end() || it->first != key) return nullptr;
  return &it->second;
}

}  // namespace korvex
