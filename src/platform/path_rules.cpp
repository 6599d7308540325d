#include "platform/path_rules.hpp"

#include <vector>

#include "platform/ascii.hpp"

namespace korvex::platform {
namespace {

enum class PrefixKind { none, disk, verbatim_disk, verbatim_unc, verbatim, device, unc };

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct ParsedPath {
  PrefixKind prefix = PrefixKind::none;
  Range prefix_range;
  bool has_root_separator = false;
  std::size_t body_begin = 0;     // just past the prefix and root separator
  std::vector<Range> components;  // "." removed, ".." kept
};

bool is_separator(wchar_t c, bool verbatim) { return c == L'\\' || (!verbatim && c == L'/'); }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The end of the next component starting at `i`.
std::size_t component_end(std::wstring_view p, std::size_t i, bool verbatim) {
  while (i < p.size() && !is_separator(p[i], verbatim)) ++i;
  return i;
}

ParsedPath parse(std::wstring_view p) {
  ParsedPath r;
  std::size_t i = 0;
  const auto starts = [&](std::wstring_view s) { return p.substr(0, s.size()) == s; };
  if (starts(L"\\\\?\\")) {
    i = 4;
    if (starts(L"\\\\?\\UNC\\")) {
      r.prefix = PrefixKind::verbatim_unc;
      i = component_end(p, 8, true);                        // server
      if (i < p.size()) i = component_end(p, i + 1, true);  // share
    } else if (p.size() >= 6 && is_drive_letter(p[4]) && p[5] == L':') {
      r.prefix = PrefixKind::verbatim_disk;
      i = 6;
    } else {
      r.prefix = PrefixKind::verbatim;
      i = component_end(p, 4, true);
    }
  } else if (starts(L"\\\\.\\") || starts(L"//./") || starts(L"\\\\./") || starts(L"//.\\")) {
    r.prefix = PrefixKind::device;
    i = component_end(p, 4, false);
  } else if (p.size() >= 2 && is_separator(p[0], false) && is_separator(p[1], false) &&
             p.size() > 2 && !is_separator(p[2], false)) {
    r.prefix = PrefixKind::unc;
    i = component_end(p, 2, false);                        // server
    if (i < p.size()) i = component_end(p, i + 1, false);  // share
  } else if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == L':') {
    r.prefix = PrefixKind::disk;
    i = 2;
  }
  r.prefix_range = {0, i};
  const bool verbatim = r.prefix == PrefixKind::verbatim_disk ||
                        r.prefix == PrefixKind::verbatim_unc || r.prefix == PrefixKind::verbatim;
  if (i < p.size() && is_separator(p[i], verbatim)) {
    r.has_root_separator = true;
    ++i;
  }
  r.body_begin = i;
  while (i < p.size()) {
    if (is_separator(p[i], verbatim)) {
      ++i;
      continue;
    }
    const std::size_t end = component_end(p, i, verbatim);
    if (p.substr(i, end - i) != L".") r.components.push_back({i, end});
    i = end;
  }
  return r;
}

bool has_root(const ParsedPath& r) {
  return r.has_root_separator || (r.prefix != PrefixKind::none && r.prefix != PrefixKind::disk);
}

std::wstring_view slice(std::wstring_view p, Range r) { return p.substr(r.begin, r.end - r.begin); }

bool prefixes_equal(std::wstring_view a, const ParsedPath& pa, std::wstring_view b,
                    const ParsedPath& pb) {
  if (pa.prefix != pb.prefix) return false;
  const std::wstring_view xa = slice(a, pa.prefix_range);
  const std::wstring_view xb = slice(b, pb.prefix_range);
  if (xa.size() != xb.size()) return false;
  if (pa.prefix == PrefixKind::disk || pa.prefix == PrefixKind::verbatim_disk) {
    const std::size_t letter = pa.prefix == PrefixKind::disk ? 0 : 4;
    for (std::size_t k = 0; k < xa.size(); ++k) {
      const bool same = k == letter ? ascii_lower(xa[k]) == ascii_lower(xb[k]) : xa[k] == xb[k];
      if (!same) return false;
    }
    return true;
  }
  // Separators inside a UNC or device prefix may be spelled either way.
  for (std::size_t k = 0; k < xa.size(); ++k) {
    const bool sa = xa[k] == L'\\' || xa[k] == L'/';
    const bool sb = xb[k] == L'\\' || xb[k] == L'/';
    if (sa != sb || (!sa && xa[k] != xb[k])) return false;
  }
  return true;
}

}  // namespace

bool is_absolute(std::wstring_view path) {
  const ParsedPath r = parse(path);
  return r.prefix != PrefixKind::none && has_root(r);
}

std::optional<std::wstring> parent_folder(std::wstring_view path) {
  const ParsedPath r = parse(path);
  if (r.components.empty()) return std::nullopt;
  if (r.components.size() == 1) return std::wstring(path.substr(0, r.body_begin));
  return std::wstring(path.substr(0, r.components[r.components.size() - 2].end));
}

std::optional<std::wstring> file_name(std::wstring_view path) {
  const ParsedPath r = parse(path);
  if (r.components.empty()) return std::nullopt;
  const std::wstring_view last = slice(path, r.components.back());
  if (last == L"..") return std::nullopt;
  return std::wstring(last);
}

bool paths_equal(std::wstring_view a, std::wstring_view b) {
  const ParsedPath pa = parse(a);
  const ParsedPath pb = parse(b);
  if (!prefixes_equal(a, pa, b, pb) || has_root(pa) != has_root(pb) ||
      pa.components.size() != pb.components.size()) {
    return false;
  }
  for (std::size_t k = 0; k < pa.components.size(); ++k) {
    if (slice(a, pa.components[k]) != slice(b, pb.components[k])) return false;
  }
  return true;
}

std::wstring join_path(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out.push_back(L'\\');
  out.append(name);
  return out;
}

std::wstring replace_extension(std::wstring_view path, std::wstring_view extension) {
  const ParsedPath r = parse(path);
  std::wstring out(path);
  if (r.components.empty()) return out;
  const Range last = r.components.back();
  const std::wstring_view name = slice(path, last);
  if (name == L"..") return out;
  std::size_t stem_end = last.end;
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring_view::npos && dot != 0) stem_end = last.begin + dot;
  out.erase(stem_end);
  if (!extension.empty()) {
    out.push_back(L'.');
    out.append(extension);
  }
  return out;
}

}  // namespace korvex::platform
