// The export format the window saves scans in, and other disk-usage tools
// write and read: one JSON document, `[1, 2, {metadata}, [root, ...]]`, where
// a folder is an array whose first element describes the folder itself and
// the rest are its entries, and anything else is an object. Sizes are the
// entry's own bytes: a folder's total is its own size plus its entries',
// where a file of several names (the same "dev" and "ino", "hlnkc") counts
// once, at its first name in the document's order.
// Our own facts travel in keys that begin with "hsc_", which other readers
// pass over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/model/held_tree.h"

namespace hsc::app {

constexpr unsigned EXPORT_MAJOR = 1;
constexpr unsigned EXPORT_MINOR = 2;

// What an export says about its scan. `size`, `files` and `nodes` are known
// without reading the tree only in files this program wrote (`ours`).
struct ScanFacts {
  std::string folder;           // the root's name: the scanned folder
  std::int64_t time = 0;        // seconds since 1970, UTC; 0 when not given
  std::uint64_t size = 0;       // bytes on disk of the whole scan
  std::uint64_t files = 0;
  std::uint64_t nodes = 0;
  std::string made_by;          // "progname progver"
  bool ours = false;
  // Saved by an earlier version, which grouped the smaller files of each
  // folder: the tree has no entry for them one by one.
  bool grouped = false;
};

struct LoadedScan {
  ScanFacts facts;
  HeldTree tree;
};

// The whole export of `tree` as JSON text. `time` is the scan's, in seconds
// since 1970; `root_name`, when given, names the root instead of the tree's
// own name. Nodes taken out of the tree are left out.
std::string export_json(const HeldTree& tree, std::int64_t time, std::string_view root_name = {});

// Reads an export, gzip-compressed or plain. Nothing, with `error` set to
// why, when the bytes are not a whole, sound export: truncated, not JSON,
// another major version, sizes or depths past what a disk can hold, text
// past the bounds below. Names
// come back as valid UTF-8 text with NUL shown as U+FFFD; they are shown,
// never used as paths.
std::optional<LoadedScan> read_export(std::string_view bytes, std::string& error);

// Only the metadata and the root's name, which come first: enough for a
// list of saved scans. `bytes` may be just the file's beginning.
std::optional<ScanFacts> read_export_facts(std::string_view bytes, std::string& error);

// Limits past which an export is taken for damaged. The text ones are
// checked as the decompressed bytes come, so that a file is refused as soon
// as it passes one, however far it would expand: a real name is a few KiB
// at most, and a real entry takes some hundred bytes.
constexpr std::uint64_t EXPORT_MAX_SIZE = std::uint64_t{1} << 60;  // bytes of one entry or a whole tree
constexpr std::size_t EXPORT_MAX_DEPTH = 100000;
constexpr std::uint64_t EXPORT_MAX_NODES = 200'000'000;
// Bytes of a name as read, and of one string (a name, a key, a value) as
// written, escapes and all: room for the longest name written with every
// byte escaped ("\u007f"), so that what is read can be written and read
// again.
constexpr std::size_t EXPORT_MAX_NAME = 65536;
constexpr std::size_t EXPORT_MAX_TEXT = 6 * EXPORT_MAX_NAME;
// Bytes with no entry in them: before the first, between two, after the last.
constexpr std::size_t EXPORT_MAX_GAP = std::size_t{1} << 20;
// Bytes an entry may take on average, past the first EXPORT_MAX_GAP.
constexpr std::size_t EXPORT_TEXT_PER_ENTRY = 4096;

}  // namespace hsc::app
