#include "frontend/window/dupes_report.h"

#include <algorithm>
#include <map>
#include <unordered_map>


namespace hsc::app {
namespace {

// Index of the child folder `name` of `parent`, made when missing.
std::uint32_t child_folder(DupesReport& report, std::map<std::pair<std::uint32_t, std::string>, std::uint32_t>& index,
                           std::uint32_t parent, std::string_view name) {
  auto [at, added] = index.try_emplace({parent, std::string(name)}, 0);
  if (added) {
    // The new folder's index is the vector's size before the push. The parent is then looked up by
    // index again, because push_back may move every folder and a reference taken earlier would
    // dangle.
    at->second = static_cast<std::uint32_t>(report.folders.size());
    report.folders.push_back({std::string(name), 0, 0, {}});
    report.folders[parent].children.push_back(at->second);
  }
  return at->second;
}

// The reclaim tree as nested JSON objects, written with a stack of its own:
// a hostile tree can be as deep as the file system lets it be. A chain of
// folders whose copies all lie in their one subfolder is written as one
// folder named by the whole chain ("a/b/c"), as nothing tells them apart.
void write_folders(JsonWriter& json, const DupesReport& report, std::size_t max_children) {
  struct Open {
    std::uint32_t folder;  // the last of its chain: its children are listed
    std::size_t next = 0;  // the next child to write
  };
  auto begin = [&](std::uint32_t i, bool root) -> Open {
    std::string name = report.folders[i].name;
    while (!root && report.folders[i].children.size() == 1) {
      std::uint32_t only = report.folders[i].children[0];
      if (report.folders[only].copies != report.folders[i].copies) break;
      name.push_back(report.separator);
      name.append(report.folders[only].name);
      i = only;
    }
    const ReclaimFolder& f = report.folders[i];
    json.begin_object();
    json.text("name", name);
    json.number("reclaim", f.reclaim);
    json.number("copies", f.copies);
    json.begin_array("children");
    return {i};
  };
  std::vector<Open> stack{begin(0, true)};
  while (!stack.empty()) {
    Open& top = stack.back();
    const ReclaimFolder& f = report.folders[top.folder];
    if (top.next < f.children.size() && top.next < max_children) {
      std::uint32_t child = f.children[top.next++];
      stack.push_back(begin(child, false));
      continue;
    }
    json.end_array();
    json.number("more", f.children.size() > max_children ? f.children.size() - max_children : 0);
    json.end_object();
    stack.pop_back();
  }
}

// The facts of each listed file of a group, found in the plan by name: the
// report lists one name per file, the plan every name of it.
void write_copies(JsonWriter& json, const ReportGroup& group, const PlanGroup& plan) {
  auto copy_of = [&](const std::string& path) -> std::optional<std::size_t> {
    for (std::size_t c = 0; c < plan.copies.size(); ++c) {
      const std::vector<std::string>& names = plan.copies[c].paths;
      if (std::find(names.begin(), names.end(), path) != names.end()) return c;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> keep;
  std::vector<std::optional<std::size_t>> copies;
  for (std::size_t p = 0; p < group.paths.size(); ++p) {
    copies.push_back(copy_of(group.paths[p]));
    if (copies[p] && *copies[p] == plan.keep && !keep) keep = p;
  }
  if (keep) {
    json.number("keep", *keep);
  } else {
    json.null("keep");
  }
  json.begin_array("copies");
  for (std::size_t p = 0; p < group.paths.size(); ++p) {
    json.begin_object();
    if (copies[p]) {
      json.signed_number("modified", plan.copies[*copies[p]].modified);
    } else {
      json.null("modified");
    }
    json.number("disk", group.disks[p]);
    json.end_object();
  }
  json.end_array();
}

// Whether `path` or a folder it lies in is one of `gone`.
bool is_gone(const std::unordered_set<std::string>& gone, const std::string& path, char separator) {
  if (gone.empty()) return false;
  if (gone.contains(path)) return true;
  // Starts at 1 so that a leading separator doesn't yield an empty folder name. "/a/b/c" is tried
  // whole, then as "/a" and "/a/b"; cutting only at separators keeps a gone "/a/b" from matching
  // "/a/bc".
  for (std::size_t at = path.find(separator, 1); at != std::string::npos; at = path.find(separator, at + 1)) {
    if (gone.contains(path.substr(0, at))) return true;
  }
  return false;
}

// Counts by file size, not disk space: 3 copies of 10 bytes give 20. Needs at least one copy, or
// the subtraction wraps; plan_after calls it only for groups of two or more.
std::uint64_t apparent_reclaim(const PlanGroup& g) { return g.size * (g.copies.size() - 1); }

}  // namespace

void measure_copies(std::vector<PlanGroup>& plan, const DiskSize& disk_size) {
  for (PlanGroup& g : plan) {
    for (PlanCopy& c : g.copies) c.disk = copy_disk(disk_size, c.paths.front(), g.size);
  }
}

std::vector<PlanGroup> plan_after(const std::vector<PlanGroup>& searched, const CopyChanges& changes, char separator) {
  std::vector<PlanGroup> plan;
  for (const PlanGroup& found : searched) {
    PlanGroup g;
    g.size = found.size;
    for (const PlanCopy& copy : found.copies) {
      PlanCopy left = copy;
      // Gone names leave before the joins are applied, so a name that was joined and later removed
      // is not found below and doesn't come back.
      std::erase_if(left.paths, [&](const std::string& name) { return is_gone(changes.gone, name, separator); });
      g.copies.push_back(std::move(left));
    }
    // A name made a link now names the kept file: it moves to that copy.
    auto copy_named = [&](const std::string& name) -> PlanCopy* {
      for (PlanCopy& c : g.copies) {
        if (std::find(c.paths.begin(), c.paths.end(), name) != c.paths.end()) return &c;
      }
      return nullptr;
    };
    for (const CopyChanges::Joined& j : changes.joined) {
      PlanCopy* kept = copy_named(j.kept);
      // The joins of all groups are in one list; one whose kept name isn't in this group is passed
      // over.
      if (kept == nullptr) continue;
      for (const std::string& name : j.names) {
        PlanCopy* from = copy_named(name);
        if (from == nullptr || from == kept) continue;
        // A copy may lose its last name here but stays in the vector until the joins are done, so
        // the pointers into g.copies remain valid. Joining b to a in {a}, {b}, {c} leaves {a, b},
        // {}, {c}, and so two copies.
        std::erase(from->paths, name);
        kept->paths.push_back(name);
      }
      // The least name must be first again: the sorts below and the report take the front name to
      // stand for the copy.
      std::sort(kept->paths.begin(), kept->paths.end());
    }
    // Has to come before the sort, which reads the front name of each copy.
    std::erase_if(g.copies, [](const PlanCopy& c) { return c.paths.empty(); });
    if (g.copies.size() < 2) continue;
    std::sort(g.copies.begin(), g.copies.end(),
              [](const PlanCopy& a, const PlanCopy& b) { return a.paths.front() < b.paths.front(); });
    // Chosen after the sort, since the result is an index into the copies in their final order.
    g.keep = choose_kept(g.copies, {});
    plan.push_back(std::move(g));
  }
  // In the order of a new search: the most to reclaim first.
  std::stable_sort(plan.begin(), plan.end(), [](const PlanGroup& a, const PlanGroup& b) {
    if (apparent_reclaim(a) != apparent_reclaim(b)) return apparent_reclaim(a) > apparent_reclaim(b);
    if (a.size != b.size) return a.size > b.size;
    return a.copies.front().paths.front() < b.copies.front().paths.front();
  });
  return plan;
}

DupesReport make_dupes_report(const std::vector<PlanGroup>& plan, std::uint64_t skipped, std::uint64_t unreadable,
                              const std::string& folder, const std::string& prefix) {
  DupesReport report;
  for (const PlanGroup& p : plan) {
    ReportGroup& g = report.groups.emplace_back();
    g.size = p.size;
    for (const PlanCopy& copy : p.copies) {
      // Paths, disks and also are filled in step, so one index means the same copy in all three.
      g.paths.push_back(copy.paths.front());
      g.disks.push_back(copy.disk);
      g.also.emplace_back(copy.paths.begin() + 1, copy.paths.end());
    }
    g.reclaim = space_to_reclaim(g.disks);
  }
  report.skipped = skipped;
  report.unreadable = unreadable;
  // The root must exist before any path is walked, as child_folder adds to the children of a
  // folder already in the vector.
  report.folders.push_back({folder, 0, 0, {}});
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> index;
  std::unordered_map<std::uint32_t, std::uint64_t> inside;  // folder -> copies of this group
  char separator = prefix.empty() ? '/' : prefix.back();
  report.separator = separator;
  std::unordered_map<std::uint32_t, std::uint64_t> space;   // folder -> their space on disk
  for (const ReportGroup& g : report.groups) {
    std::uint64_t k = g.paths.size();
    report.files += k;
    report.reclaim += g.reclaim;
    // Both maps hold figures for one group only; left uncleared, the next group would count these
    // copies again.
    inside.clear();
    space.clear();
    for (std::size_t c = 0; c < g.paths.size(); ++c) {
      std::string_view rest = g.paths[c];
      if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
      std::uint32_t at = 0;
      ++inside[at];
      space[at] += g.disks[c];
      // Every folder on the way down; the last component is the file.
      for (std::size_t slash; (slash = rest.find(separator)) != std::string_view::npos;) {
        at = child_folder(report, index, at, rest.substr(0, slash));
        ++inside[at];
        space[at] += g.disks[c];
        rest.remove_prefix(slash + 1);
      }
    }
    for (auto [f, m] : inside) {
      // Every copy inside can go, unless the whole group is: one stays.
      report.folders[f].reclaim += m < k ? space[f] : g.reclaim;
      report.folders[f].copies += m;
    }
  }
  for (ReclaimFolder& f : report.folders) {
    // Only the index lists are reordered, after all groups are added; the folders themselves stay
    // put, so the indices remain valid.
    std::sort(f.children.begin(), f.children.end(), [&](std::uint32_t a, std::uint32_t b) {
      const ReclaimFolder &x = report.folders[a], &y = report.folders[b];
      return x.reclaim != y.reclaim ? x.reclaim > y.reclaim : x.name < y.name;
    });
  }
  return report;
}

void write_dupes_report(JsonWriter& json, const DupesReport& report, std::size_t max_groups,
                        std::size_t max_children, const std::vector<PlanGroup>* plan) {
  json.number("files", report.files);
  json.number("reclaim", report.reclaim);
  json.number("skipped", report.skipped);
  json.number("unreadable", report.unreadable);
  json.number("group_count", report.groups.size());
  json.begin_array("groups");
  for (std::size_t g = 0; g < report.groups.size() && g < max_groups; ++g) {
    json.begin_object();
    const ReportGroup& group = report.groups[g];
    json.number("size", group.size);
    json.number("reclaim", group.reclaim);
    json.begin_array("files");
    for (const std::string& path : group.paths) json.text(path);
    json.end_array();
    // Only the copies that have other names, by their index in "files".
    json.begin_object("also");
    for (std::size_t p = 0; p < group.also.size(); ++p) {
      if (group.also[p].empty()) continue;
      json.begin_array(std::to_string(p));
      for (const std::string& name : group.also[p]) json.text(name);
      json.end_array();
    }
    json.end_object();
    if (plan != nullptr && g < plan->size()) write_copies(json, report.groups[g], (*plan)[g]);
    json.end_object();
  }
  json.end_array();
  json.key("folders");
  write_folders(json, report, max_children);
}

}  // namespace hsc::app
