#include "frontend/cli/dupes_act.h"

#include <algorithm>

#include "frontend/act/descend.h"
#include "frontend/cli/dupes_output.h"
#include "frontend/platform/act.h"
#include "frontend/platform/system.h"
#include "frontend/model/json_writer.h"

namespace hsc::app {
namespace {

void shown_line(std::string& out, std::string_view word, const std::string& path) {
  out += word;
  out.push_back(' ');
  append_shown_path(out, path);
  out.push_back('\n');
}

// "hoardscanner-app: <word> <path>: <why>", for standard error.
void problem_line(std::string& out, std::string_view word, const std::string& path, const std::string& why) {
  out += "hoardscanner-app: ";
  out += word;
  out.push_back(' ');
  append_shown_path(out, path);
  out += ": " + why + "\n";
}

// The JSON report's head, up to the opening of its list of groups, which
// stand a line each.
void open_json_report(JsonWriter& json, DupeAction action, bool dry_run) {
  json.begin_object();
  json.text("action", dupe_action_verb(action));
  json.boolean("dry_run", dry_run);
  json.begin_array("groups");
}

// The list of groups closed, on a line of its own when it holds any.
void close_json_groups(JsonWriter& json, bool any) {
  if (any) json.space("\n");
  json.end_array();
}

// Before an element of a list whose elements stand apart by ", ".
void spaced(JsonWriter& json, bool& first) {
  if (!first) json.space(" ");
  first = false;
}

// A group of the JSON report opened, with its size and the names of the copy
// kept; the key of its other names follows.
void open_json_group(JsonWriter& json, const PlanGroup& plan) {
  json.space("\n  ");
  json.begin_object();
  json.number("size", plan.size);
  json.begin_array("keep");
  bool first = true;
  for (const std::string& p : plan.copies[plan.keep].paths) {
    spaced(json, first);
    json.text(p);
  }
  json.end_array();
}

}  // namespace

std::string resolve_keep_folders(DupesArgs& args) {
  std::string root = resolved_folder(args.folder);
  if (root.empty()) return {};  // the search says what is wrong with it
  const char sep = path_separator();
  for (KeepRule& rule : args.keep) {
    if (rule.kind != KeepKind::FirstIn) continue;
    std::string folder = resolved_folder(rule.folder);
    std::string inside = root;
    if (inside.back() != sep) inside.push_back(sep);
    if (folder.empty() || (folder != root && !folder.starts_with(inside))) {
      return "--keep first-in=" + rule.folder + ": not a folder inside " + args.folder;
    }
    std::string prefix = walk_prefix(args.folder);
    if (folder != root) prefix += folder.substr(inside.size()) + sep;
    rule.folder = prefix;
  }
  return {};
}

int act_on_dupes(const DupesArgs& args, const DupeResult& result, const ScanBinding& bound) {
  const DupeAction action = *args.action;
  // The folder searched must still be the one its path leads to.
  if (std::string why = check_scanned_folder(bound); !why.empty()) {
    write_stderr("hoardscanner-app: " + args.folder + ": " + why + "\n");
    return 1;
  }
  ActSetup setup;
  setup.action = action;
  setup.folder = args.folder;
  setup.root = &bound.root;
  setup.prefix = walk_prefix(args.folder);
  // Twice the processors: an action waits in the file system (a file
  // system that discards freed blocks makes each replaced file wait for the
  // device), and the comparisons go on meanwhile. At most six, each holding
  // a hundred or so files open, well within the usual limit of 1,024.
  setup.workers = std::min(2 * processor_count(), 6u);
  // The search digested parts of the larger files only: their bytes,
  // read once here, make the groups.
  setup.split = true;
  setup.rules = args.keep;
  setup.dry_run = args.dry_run;
  const ScanRoot& root = bound.root;
  std::uint64_t free_before = 0, free_after = 0;
  // The volume's own change is shown beside what this run freed (anyone may
  // write to it meanwhile; a trash keeps it all). Not settled first: that
  // would wait for whatever anyone has written to the volume.
  bool measured = !args.dry_run && action != DupeAction::Trash && !free_space(root.folder, free_before, false);
  Trash trash;
  std::string error;
  std::vector<GroupOutcome> outcomes = act_on_plan(plan_groups(result, args.keep), setup, trash, error);
  if (!error.empty()) {
    write_stderr("hoardscanner-app: " + error + "\n");
    return 1;
  }
  std::string out, errors;
  JsonWriter json(out);
  if (args.dry_run) {
    std::uint64_t groups = 0, copies = 0, names = 0, bytes = 0;
    if (args.json) open_json_report(json, action, true);
    for (const GroupOutcome& g : outcomes) {
      const PlanGroup& plan = g.group;
      std::uint64_t planned = 0;
      for (const NameOutcome& n : g.names) planned += n.done;
      if (planned > 0) {
        ++groups;
        names += planned;
      }
      // A copy goes when its names do, and its space with it unless a name
      // of its file stays elsewhere.
      std::size_t at = 0;
      for (std::size_t c = 0; c < plan.copies.size(); ++c) {
        if (c == plan.keep) continue;
        bool all = true, frees = true;
        for (std::size_t i = 0; i < plan.copies[c].paths.size(); ++i) {
          all = all && g.names[at + i].done;
          frees = frees && g.names[at + i].note.empty();
        }
        at += plan.copies[c].paths.size();
        if (all) {
          ++copies;
          if (frees) bytes += plan.size;
        }
      }
      for (const NameOutcome& n : g.names) {
        if (n.done && !n.note.empty()) problem_line(errors, dupe_action_verb(action), n.path, n.note);
        if (!n.done) problem_line(errors, "left out", n.path, n.error);
      }
      if (planned == 0) continue;
      if (args.json) {
        open_json_group(json, plan);
        json.begin_array(dupe_action_verb(action));
        bool first = true;
        for (const NameOutcome& n : g.names) {
          if (!n.done) continue;
          spaced(json, first);
          json.text(n.path);
        }
        json.end_array();
        json.end_object();
      } else {
        if (groups > 1) out.push_back('\n');
        for (const std::string& p : plan.copies[plan.keep].paths) shown_line(out, "keep", p);
        for (const NameOutcome& n : g.names) {
          if (n.done) shown_line(out, dupe_action_verb(action), n.path);
        }
      }
    }
    if (args.json) {
      close_json_groups(json, groups > 0);
      json.number("copies", copies);
      json.number("bytes", bytes);
      json.end_object();
      out.push_back('\n');
    }
    write_stdout(out);
    write_stderr(errors);
    write_stderr("plan: " + plural(groups, "group", "groups") + ", " + plural(copies, "copy", "copies") + " to " +
                 dupe_action_verb(action) + " (" + plural(names, "name", "names") + "), " + format_size(bytes) +
                 "; nothing was changed\n");
    return 0;
  }

  bool any_done = false;
  for (const GroupOutcome& g : outcomes) {
    for (const NameOutcome& n : g.names) any_done = any_done || n.done;
  }
  measured = measured && any_done && !free_space(root.folder, free_after, true);
  std::uint64_t done = 0, refused = 0, freed = 0;
  if (args.json) open_json_report(json, action, false);
  for (std::size_t g = 0; g < outcomes.size(); ++g) {
    const PlanGroup& plan = outcomes[g].group;
    bool first = true;
    if (args.json) {
      open_json_group(json, plan);
      json.begin_array("copies");
    } else {
      if (g > 0) out.push_back('\n');
      for (const std::string& p : plan.copies[plan.keep].paths) shown_line(out, "kept", p);
    }
    for (const NameOutcome& n : outcomes[g].names) {
      freed += n.freed;
      n.done ? ++done : ++refused;
      if (args.json) {
        spaced(json, first);
        json.begin_object();
        json.text("path", n.path);
        json.boolean("done", n.done);
        if (!n.done) json.text("error", n.error);
        if (!n.note.empty()) json.text("note", n.note);
        json.end_object();
      } else if (n.done) {
        shown_line(out, dupe_action_done(action), n.path);
      }
      if (!n.note.empty()) problem_line(errors, dupe_action_done(action), n.path, n.note);
      if (!n.done) problem_line(errors, "refused", n.path, n.error);
    }
    if (args.json) {
      json.end_array();
      json.end_object();
    }
  }
  // What this run freed: the files whose last name went. The volume's own
  // change is told apart: others may have written to it or freed space
  // meanwhile, and a file system may count what it freed later.
  const std::uint64_t given = action == DupeAction::Trash ? 0 : freed;
  if (args.json) {
    close_json_groups(json, !outcomes.empty());
    json.number("done", done);
    json.number("refused", refused);
    json.number("given_back", given);
    if (action == DupeAction::Trash) json.number("in_trash", freed);
    json.boolean("measured", measured);
    if (measured) {
      json.number("free_before", free_before);
      json.number("free_after", free_after);
    }
    json.end_object();
    out.push_back('\n');
  } else {
    if (!outcomes.empty()) out.push_back('\n');
    if (action == DupeAction::Trash) {
      out += "moved to the trash: " + format_size(freed) + ", given back when the trash is emptied\n";
    } else {
      out += "given back: " + format_size(given);
      if (measured) {
        out += free_after >= free_before ? " (the volume's free space grew by " + format_size(free_after - free_before)
                                         : " (the volume's free space fell by " + format_size(free_before - free_after);
        out += " meanwhile)";
      }
      out += "\n";
    }
  }
  write_stdout(out);
  write_stderr(errors);
  write_stderr(format_count(done) + " done, " + format_count(refused) + " refused\n");
  return refused == 0 ? 0 : 1;
}

}  // namespace hsc::app
