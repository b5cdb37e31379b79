/*
 * Saves the space of a copy, either by putting a hard link to the kept file in its place or by
 * having the file system share the blocks of two files that stay separate. Both ways first compare
 * the copy with the facts the caller expects and give resource_unavailable_try_again if it has
 * changed. The link is built under a temporary name beside the copy and renamed over it; sharing
 * works on open files and changes no name.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/platform/act.h"
#include "frontend/platform/posix/act_posix.h"

namespace hsc::app {

using posix_act::error_of;
using posix_act::fd_of;
using posix_act::last_error;
using posix_act::plain_name;
using posix_act::random_tail;

namespace {

// Kind, device and file id tell whether it is the same object; size and modification time tell
// whether it was written to since.
bool same_file(const EntryFacts& a, const EntryFacts& b) {
  return a.kind == b.kind && a.device == b.device && a.file_id == b.file_id && a.size == b.size &&
         a.modified == b.modified && a.modified_ns == b.modified_ns;
}

}  // namespace

std::error_code replace_with_link(const Handle& kept, const Handle& kept_parent, std::string_view kept_name,
                                  const Handle& parent, std::string_view name, const EntryFacts& expected) {
  EntryFacts kept_facts, now;
  if (std::error_code e = handle_facts(kept, kept_facts)) return e;
  if (std::error_code e = entry_facts(parent, name, now)) return e;
  if (!same_file(now, expected)) return error_of(std::errc::resource_unavailable_try_again);
  if (now.device != kept_facts.device) return error_of(std::errc::cross_device_link);
  std::string target(name), temporary;
  // The link is made to the open file itself where /proc allows, so no name
  // can be swapped in between; else by name, and checked after.
  std::string self = "/proc/self/fd/" + std::to_string(fd_of(kept));
  // A name already taken is tried again with a new tail, nine attempts in all (0 to 8).
  for (int attempt = 0;; ++attempt) {
    temporary = ".hsc-link-" + random_tail();
    // AT_SYMLINK_FOLLOW is needed because the /proc entry is itself a link: without it linkat
    // would act on that entry, not on the kept file.
    int r = ::linkat(AT_FDCWD, self.c_str(), fd_of(parent), temporary.c_str(), AT_SYMLINK_FOLLOW);
    if (r != 0 && (errno == ENOENT || errno == EPERM || errno == EACCES)) {
      std::string k(kept_name);
      r = ::linkat(fd_of(kept_parent), k.c_str(), fd_of(parent), temporary.c_str(), 0);
    }
    if (r == 0) break;
    if (errno != EEXIST || attempt == 8) return last_error();
  }
  EntryFacts made;
  std::error_code e = entry_facts(parent, temporary, made);
  if (!e && (made.device != kept_facts.device || made.file_id != kept_facts.file_id)) {
    e = error_of(std::errc::resource_unavailable_try_again);
  }
  // Looked at again just before the rename, as the copy may have been edited or swapped while the
  // link was made.
  if (!e) {
    EntryFacts again;
    e = entry_facts(parent, name, again);
    if (!e && !same_file(again, expected)) e = error_of(std::errc::resource_unavailable_try_again);
  }
  if (!e && ::renameat(fd_of(parent), temporary.c_str(), fd_of(parent), target.c_str()) != 0) e = last_error();
  if (e) ::unlinkat(fd_of(parent), temporary.c_str(), 0);
  return e;
}

std::error_code replace_with_clone(const Handle& kept, const Handle& parent, std::string_view name,
                                   const EntryFacts& expected) {
  if (!plain_name(name)) return error_of(std::errc::invalid_argument);
  std::string n(name);
  int fd = ::openat(fd_of(parent), n.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  Handle copy(fd);
  EntryFacts now;
  if (std::error_code e = handle_facts(copy, now)) return e;
  if (!same_file(now, expected)) return error_of(std::errc::resource_unavailable_try_again);
  // The kernel compares the bytes under its own lock and shares the blocks
  // only where they are equal, so a change made meanwhile is never lost.
  constexpr std::uint64_t STEP = 16 << 20;
  // The struct ends in an array without a size, so room for its one info entry is added by hand.
  std::vector<char> storage(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
  auto* range = reinterpret_cast<file_dedupe_range*>(storage.data());
  // Goes in steps of at most 16 MiB: 40 MiB takes 16, 16 and 8 if each is shared whole. An empty
  // file makes no call and succeeds. An error midway leaves the earlier ranges shared, which
  // alters no content.
  for (std::uint64_t offset = 0; offset < expected.size;) {
    std::fill(storage.begin(), storage.end(), 0);
    range->src_offset = offset;
    range->src_length = std::min(STEP, expected.size - offset);
    range->dest_count = 1;
    range->info[0].dest_fd = fd;
    range->info[0].dest_offset = offset;
    if (::ioctl(fd_of(kept), FIDEDUPERANGE, range) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL || errno == EXDEV) {
        return error_of(std::errc::operation_not_supported);
      }
      return last_error();
    }
    const file_dedupe_range_info& info = range->info[0];
    if (info.status == FILE_DEDUPE_RANGE_DIFFERS) return error_of(std::errc::illegal_byte_sequence);
    // The call can succeed while this one target fails; the reason is then a negative errno.
    if (info.status < 0) {
      int err = -info.status;
      if (err == EOPNOTSUPP || err == EINVAL) return error_of(std::errc::operation_not_supported);
      return {err, std::generic_category()};
    }
    // No progress and no error would otherwise repeat the same offset for ever.
    if (info.bytes_deduped == 0) return error_of(std::errc::operation_not_supported);
    offset += info.bytes_deduped;
  }
  return {};
}

}  // namespace hsc::app
