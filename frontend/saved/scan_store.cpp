#include "frontend/saved/scan_store.h"

#include <algorithm>
#include <ctime>

#include "frontend/platform/store_system.h"
#include "frontend/model/gzip.h"

namespace hsc::app {
namespace {

constexpr std::string_view SUFFIX = ".json.gz";
// The metadata and the root come first; this much of a file holds them.
constexpr std::size_t HEAD_BYTES = 64 * 1024;
// Larger than any export of a real scan; a file past it is not read.
constexpr std::size_t MAX_FILE_BYTES = std::size_t{1} << 32;
constexpr std::size_t SLUG_MAX = 40;

std::uint32_t folder_digest(std::string_view folder) {
  // FNV-1a, folded to 32 bits: stable across builds and systems.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : folder) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Civil date of a day count since 1970 (Howard Hinnant's algorithm): the
// name's time is UTC whatever the local zone, with no system call.
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(year + (m <= 2));
}

std::string two(unsigned v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); }

}  // namespace

std::string scan_file_name(std::string_view folder, std::int64_t time_ms) {
  // The last components, as far as they fit, with every byte that is not a
  // plain letter, digit, dot or dash made a dash.
  std::string slug;
  for (auto it = folder.rbegin(); it != folder.rend() && slug.size() < SLUG_MAX; ++it) {
    char c = *it;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    char put = plain ? c : '-';
    if (put == '-' && (slug.empty() || slug.back() == '-')) continue;
    slug.push_back(put);
  }
  std::reverse(slug.begin(), slug.end());
  while (!slug.empty() && (slug.front() == '-' || slug.front() == '.')) slug.erase(slug.begin());
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) slug = "root";
  static constexpr char HEX[] = "0123456789abcdef";
  std::uint32_t digest = folder_digest(folder);
  std::string name = slug + "_";
  for (int shift = 28; shift >= 0; shift -= 4) name.push_back(HEX[(digest >> shift) & 15]);
  if (time_ms < 0) time_ms = 0;
  std::int64_t seconds = time_ms / 1000, days = seconds / 86400, rest = seconds % 86400;
  int y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  auto ms = static_cast<unsigned>(time_ms % 1000);
  name += "_" + std::to_string(y) + two(m) + two(d) + "-" + two(static_cast<unsigned>(rest / 3600)) +
          two(static_cast<unsigned>(rest / 60 % 60)) + two(static_cast<unsigned>(rest % 60)) + "." +
          std::to_string(ms / 100) + std::to_string(ms / 10 % 10) + std::to_string(ms % 10);
  return name + std::string(SUFFIX);
}

std::vector<SavedScan> ScanStore::list(std::vector<std::string>& problems) const {
  std::vector<SavedScan> scans;
  std::vector<std::string> names = list_file_names(folder_);
  // In the order of their names, so that messages come in the same order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Partial files of a save under way, or one that was ended, begin with
    // a dot and are never a scan.
    if (name.starts_with(".") || !name.ends_with(SUFFIX)) continue;
    SavedScan scan{name, folder_ + name, {}};
    std::string head, error;
    if (std::error_code failed = read_file(scan.path, head, HEAD_BYTES)) {
      problems.push_back("skipped " + scan.path + ": " + failed.message());
      continue;
    }
    std::optional<ScanFacts> facts = read_export_facts(head, error);
    if (!facts) {
      problems.push_back("skipped " + scan.path + ": " + error);
      continue;
    }
    scan.facts = std::move(*facts);
    scans.push_back(std::move(scan));
  }
  std::sort(scans.begin(), scans.end(), [](const SavedScan& a, const SavedScan& b) {
    if (a.facts.time != b.facts.time) return a.facts.time > b.facts.time;
    return a.name > b.name;
  });
  return scans;
}

std::optional<std::string> ScanStore::save(const HeldTree& tree, const std::string& folder, std::int64_t time_ms,
                                           unsigned keep, std::string& error, std::vector<std::string>& problems) {
  std::string bytes = gzip_bytes(export_json(tree, time_ms / 1000, folder), SAVE_LEVEL);
  std::string name = scan_file_name(folder, time_ms);
  std::vector<std::string> existing = list_file_names(folder_);
  // Two saves of one folder within a millisecond: the later gets a number.
  for (int n = 2; std::find(existing.begin(), existing.end(), name) != existing.end(); ++n) {
    name = scan_file_name(folder, time_ms);
    name.insert(name.size() - SUFFIX.size(), "-" + std::to_string(n));
  }
  if (std::error_code failed = write_file_whole(folder_, name, bytes, true)) {
    error = "cannot save the scan in " + folder_ + ": " + failed.message();
    return std::nullopt;
  }
  std::vector<SavedScan> mine = scans_of(list(problems), folder);
  // The new one is among them, however the clock stands.
  std::erase_if(mine, [&](const SavedScan& s) { return s.name == name; });
  for (std::size_t i = keep > 0 ? keep - 1 : 0; i < mine.size(); ++i) {
    if (std::error_code failed = delete_file(mine[i].path)) {
      problems.push_back("cannot remove the old scan " + mine[i].path + ": " + failed.message());
    }
  }
  return name;
}

std::optional<std::string> ScanStore::save_if_changed(const HeldTree& tree, const std::string& folder,
                                                      std::int64_t time_ms, unsigned keep, std::string& error,
                                                      std::vector<std::string>& problems) {
  std::vector<SavedScan> mine = scans_of(list(problems), folder);
  if (!mine.empty()) {
    // The export is made the same way every time: the tree written with the
    // latest's time is that file's text exactly when nothing changed.
    const SavedScan& latest = mine.front();
    std::string stored;
    if (!read_file(latest.path, stored, MAX_FILE_BYTES)) {
      const std::string expected = export_json(tree, latest.facts.time, folder);
      std::string_view rest = expected;
      bool same = true;
      ChunkReader reader(stored);
      for (std::string_view piece = reader.next(); same && !piece.empty(); piece = reader.next()) {
        same = rest.starts_with(piece);
        if (same) rest.remove_prefix(piece.size());
      }
      if (same && rest.empty() && reader.error().empty()) return latest.name;
    }
  }
  return save(tree, folder, time_ms, keep, error, problems);
}

std::vector<SavedScan> scans_of(const std::vector<SavedScan>& all, std::string_view folder) {
  std::vector<SavedScan> out;
  for (const SavedScan& s : all) {
    if (s.facts.folder == folder) out.push_back(s);
  }
  return out;
}

bool looks_like_selector(std::string_view s) {
  if (s.empty()) return false;
  if (std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  // A time: four digits and a dash, then digits, dashes, colons and one
  // separator between date and time.
  if (s.size() < 5 || s[4] != '-') return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == ':' || c == ' ' || c == 'T'; });
}

std::optional<SavedScan> select_saved(const std::vector<SavedScan>& all, std::string_view selector) {
  if (!looks_like_selector(selector)) return std::nullopt;
  if (std::all_of(selector.begin(), selector.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (selector.size() > 9) return std::nullopt;
    std::size_t n = std::stoul(std::string(selector));
    if (n == 0 || n > all.size()) return std::nullopt;
    return all[n - 1];
  }
  std::string wanted(selector);
  std::replace(wanted.begin(), wanted.end(), 'T', ' ');
  for (const SavedScan& s : all) {
    if (local_time_text(s.facts.time).starts_with(wanted)) return s;
  }
  return std::nullopt;
}

std::optional<LoadedScan> load_scan_file(const std::string& path, std::string& error) {
  std::string bytes;
  if (std::error_code failed = read_file(path, bytes, MAX_FILE_BYTES)) {
    error = "cannot read " + path + ": " + failed.message();
    return std::nullopt;
  }
  std::string why;
  std::optional<LoadedScan> scan = read_export(bytes, why);
  if (!scan) error = path + " is not a readable scan: " + why;
  return scan;
}

}  // namespace hsc::app
