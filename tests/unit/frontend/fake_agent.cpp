/*
 * Plays the agent's child processes in memory, with no real process or clock. start makes a child
 * whose id is its index in children_, send collects request bytes, and wait does the work: it
 * answers complete lines through reply and moves output from pending to taken. Nothing reaches the
 * caller between calls to wait, so tests run step by step.
 */
#include "fake_agent.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace hsc::app::test {
namespace {

// The agent's own reading of an escaped field.
std::string unescape(std::string_view field) {
  std::string out;
  // An unknown escape yields the character after the backslash; a lone backslash at the end is
  // dropped.
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out.push_back(field[i]);
    } else if (++i < field.size()) {
      out.push_back(field[i] == 'n' ? '\n' : field[i] == 't' ? '\t' : field[i]);
    }
  }
  return out;
}

std::string fake_digest(const std::string& bytes) {
  char hex[40];
  // Two 64-bit hashes give 32 hex digits. std::hash is only sure to repeat within one run, so
  // these digests must not be written into a test as constants.
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(std::hash<std::string>()(bytes)),
                static_cast<unsigned long long>(std::hash<std::string>()(bytes + "#")));
  return std::string(hex, 32);
}

}  // namespace

std::string file_record(std::uint64_t size, std::uint64_t device, std::uint64_t file_id, const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '\t') escaped += "\\t";
    else if (c == '\n') escaped += "\\n";
    else escaped.push_back(c);
  }
  return "F\t" + std::to_string(size) + "\t1700000000\t" + std::to_string(device) + "\t" + std::to_string(file_id) +
         "\t1\t" + escaped + "\n";
}

std::error_code FakeAgent::start(const std::vector<std::string>& args, bool input, ChildId& id) {
  started.push_back(args);
  Child child;
  child.hasher = input;
  if (!input) {
    child.pending = list_output;
    child.errors = list_errors;
    child.exit_status = list_status;
    child.exiting = true;
  }
  id = children_.size();
  children_.push_back(child);
  return {};
}

void FakeAgent::send(ChildId id, std::string_view bytes) {
  Child& c = children_[id];
  if (c.exiting) return;
  c.input.append(bytes);
  // Counts line ends, so a request sent in part does not count yet.
  most_in_flight = std::max<std::size_t>(most_in_flight, std::count(c.input.begin(), c.input.end(), '\n'));
}

void FakeAgent::close_input(ChildId id) { children_[id].input_closed = true; }

// As the agent: the line without its LF and then one CR; mode, size, path.
std::string FakeAgent::reply(const std::string& raw) {
  requests.push_back(raw);
  std::string line = raw.substr(0, raw.size() - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // With no tab at all, tab1 + 1 wraps to 0 and the second search fails too; the check below then
  // refuses the line.
  std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
  if (tab1 != 1 || tab2 == std::string::npos) return "X\tbad request\n";
  char mode = line[0];
  std::uint64_t size = std::stoull(line.substr(2, tab2 - 2));
  auto file = files.find(unescape(line.substr(tab2 + 1)));
  if (file == files.end()) return "X\tNo such file or directory (os error 2)\n";
  const std::string& content = file->second;
  if (content.size() != size) return "X\tchanged while comparing\n";
  // Above 131072 bytes, twice 65536, head and tail cannot overlap. Smaller files are hashed whole,
  // so both modes give them the same digest.
  if (mode == 'p' && size > 131072) {
    std::string head_tail = content.substr(0, 65536) + content.substr(size - 65536) + std::to_string(size);
    return "H\t" + fake_digest(head_tail) + "\n";
  }
  return "H\t" + fake_digest(content) + "\n";
}

bool FakeAgent::wait(int) {
  bool any = false;
  for (Child& c : children_) {
    if (c.ended) continue;
    any = true;
    for (std::size_t lf; c.hasher && !c.exiting && (lf = c.input.find('\n')) != std::string::npos;) {
      // replies_ counts over all children and stops growing here, so another hasher with a request
      // waiting dies too. Replies already in pending are still handed over before the child ends.
      if (replies_ == replies_before_death) {
        c.errors = "hoardscanner: internal error: a worker failed\n";
        c.exit_status = 101;
        c.exiting = true;
        break;
      }
      ++replies_;
      c.pending += reply(c.input.substr(0, lf + 1));
      c.input.erase(0, lf + 1);
    }
    if (c.hasher && c.input_closed && c.input.empty()) c.exiting = true;
    // A digest reply is 35 bytes, so at the default piece of 5 it takes seven calls to arrive, and
    // readers must cope with partial lines.
    std::size_t n = std::min(piece, c.pending.size());
    c.taken.append(c.pending, 0, n);
    c.pending.erase(0, n);
    if (c.exiting && c.pending.empty()) {
      c.ended = true;
      c.status = c.exit_status;
    }
  }
  return any;
}

}  // namespace hsc::app::test
