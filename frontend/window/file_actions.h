// What the window does to files: trash or delete the nodes the page chose,
// put the last trash batch back, act on duplicates, and the list of what
// this run did. The page names nodes by id; the path is built from the held
// tree, below the scanned folder, and every item is checked to be still what
// the scan saw. A batch answers per item: one refusal never stops the rest.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/act/dupe_actions.h"
#include "frontend/act/scan_binding.h"
#include "frontend/platform/act.h"
#include "frontend/window/reveal.h"
#include "frontend/window/window_state.h"

namespace hsc::app {

// The answer when the page named its items in another scan than the one
// held now: nothing is done.
extern const char* const STALE_SCAN;

class FileActions {
 public:
  // `op` is "trash" or "delete"; `serial` the scan the page showed. JSON:
  // {"done":N,"refused":N,"total":N,"items":[{"id":N,"path":"…","done":true,
  // "action":"trashed","location":"…"} or {"id":N,"path":"…","done":false,
  // "error":"…"}]}; a folder deleted in part also says "removed_items" and
  // "removed_bytes". `error` set instead when the request cannot be carried
  // out at all.
  std::string act_on_nodes(WindowState& state, std::string_view op, const std::vector<std::uint64_t>& ids,
                           std::uint64_t serial, std::string& error);

  // Puts the last trash batch back, each item where it was; same answer,
  // "action":"restored".
  std::string undo(WindowState& state, std::string& error);

  // Acts on copies of one group of the last search: `keep` and `copies` are
  // indices of the group's paths as the report lists them. The kept copy is
  // never among those acted on, and the copies are checked byte for byte.
  // `op`: "trash", "delete", "link" or "clone".
  // `search` is the search the page showed.
  std::string act_on_dupes(WindowState& state, std::string_view op, std::uint64_t search, std::uint64_t group,
                           std::uint64_t keep, const std::vector<std::uint64_t>& copies, std::string& error);

  // Why the item `id` of the scan `serial` may not be shown in the file
  // manager now (empty when it may): the scan, the scanned folder and the
  // item must be what the page showed, and `target` gets a folder to open.
  std::string check_reveal(WindowState& state, std::uint64_t id, std::uint64_t serial, RevealTarget& target);

  // {"undo":N,"actions":[{"path":"…","size":N,"action":"trashed","when":SECONDS,"location":"…"}]}
  // the latest last; "undo" is how many items the undo would put back.
  std::string actions_json() const;

 private:
  // Why `now` is not what the scan saw of `node`: the very object where the
  // scan knew its identity (device, file id, status-change time), else its
  // times tell. Changes the window made itself do not count.
  std::string still_as_seen(const HeldTree& tree, std::uint32_t node, const EntryFacts& now,
                            const ScanBinding& binding) const;

  struct Record {
    std::string path;
    std::uint64_t size = 0;
    std::string action;
    std::int64_t when = 0;
    std::string location;
  };
  struct Trashed {
    std::uint32_t node = 0;
    std::uint64_t serial = 0;                    // the scan it belongs to
    std::shared_ptr<const ScanBinding> binding;  // and its scanned folder, held
    std::vector<std::string> names;  // below it
    std::string path;
    std::uint64_t size = 0;
    TrashedItem item;
  };
  void record(const std::string& path, std::uint64_t size, std::string action, std::string location);

  Trash trash_;
  OwnChanges own_;
  std::vector<Record> records_;
  // Every trash batch of this run, from either view, the latest last: undo
  // puts back the latest, then the one before.
  struct Batch {
    std::vector<Trashed> items;
    std::string from;  // "space" or "duplicates"
  };
  std::vector<Batch> batches_;
};


}  // namespace hsc::app
