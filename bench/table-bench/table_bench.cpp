// Reads an NTFS image's file table as a scan of the volume would, several
// times, and prints records a second and bytes read, and the time to file
// the listings into a scan tree. With --live, reads the image of a volume
// mounted and kept busy by a writer, each time against the space the mount
// says is in use then, and counts how often the table is refused and why.
//   hsc-table-bench IMAGE [RUNS]
//   hsc-table-bench --live IMAGE READS MOUNT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/file_table/file_table.h"
#include "scan/table_scan.h"

namespace {

// Adapts the platform's file to the ByteSource the table reader takes. The calls on `file` give
// something that tests true on failure, hence the negations: both `ok` and read_at are true on
// success.
class ImageSource : public hsc::file_table::ByteSource {
 public:
  explicit ImageSource(const std::string& path) { ok = !file.open(path); }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size) override {
    return !file.read_exact_at(offset, buffer, size);
  }
  hsc::platform::InputFile file;
  bool ok = false;
};

// Takes its values by copy, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: of 4 runs, the third fastest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::optional<hsc::file_table::VolumeLayout> layout_of(ImageSource& source) {
  std::vector<std::uint8_t> boot(512);
  if (!source.read_at(0, boot.data(), boot.size())) return std::nullopt;
  return hsc::file_table::layout_from_boot_sector(boot);
}

// Scans as a scan of the volume would make them, each reading the table
// up to `TABLE_READ_ATTEMPTS` times; every read counts, and so does every
// scan that walks in the end.
int live(const char* image, int scans, const char* mount) {
  std::map<std::string, int> refused, walked;
  int reads = 0, taken = 0;
  for (int i = 0; i < scans; ++i) {
    ImageSource source(image);
    auto layout = source.ok ? layout_of(source) : std::nullopt;
    auto space = hsc::platform::volume_space(mount);
    if (!layout || !space) {
      std::fprintf(stderr, "cannot read %s or the space of %s\n", image, mount);
      return 1;
    }
    hsc::file_table::TableRead read;
    for (int attempt = 0; attempt < hsc::TABLE_READ_ATTEMPTS && !read.table; ++attempt) {
      read = hsc::file_table::read_file_table(source, *layout, space->total - space->free_to_caller);
      ++reads;
      if (read.table) ++taken;
      if (!read.table) ++refused[std::string(hsc::file_table::refusal_text(read.refusal.reason))];
    }
    if (!read.table) ++walked[std::string(hsc::file_table::refusal_text(read.refusal.reason))];
  }
  int walks = 0;
  for (const auto& [why, count] : walked) walks += count;
  std::printf("live table, single reads: %d of %d taken, %d refused\n", taken, reads, reads - taken);
  for (const auto& [why, count] : refused) std::printf("  %5d  %s\n", count, why.c_str());
  std::printf("live table, scans reading it up to %d times: %d of %d read it, %d walked the folders\n",
              hsc::TABLE_READ_ATTEMPTS, scans - walks, scans, walks);
  for (const auto& [why, count] : walked) std::printf("  %5d  %s\n", count, why.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--live") return live(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: hsc-table-bench IMAGE [RUNS]\n       hsc-table-bench --live IMAGE READS MOUNT\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<double> read_times, file_times;
  hsc::file_table::TableStats stats;
  std::uint64_t files = 0;
  for (int run = 0; run < runs; ++run) {
    ImageSource source(argv[1]);
    if (!source.ok) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    auto layout = layout_of(source);
    if (!layout) {
      std::fprintf(stderr, "%s is no NTFS volume\n", argv[1]);
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto result = hsc::file_table::read_file_table(source, *layout);
    auto read = std::chrono::steady_clock::now();
    stats = result.stats;
    const auto& table = result.table;
    if (!table) {
      std::string why(hsc::file_table::refusal_text(result.refusal.reason));
      std::fprintf(stderr, "the table of %s does not hold together: %s, record %u\n", argv[1], why.c_str(),
                   result.refusal.record);
      return 1;
    }
    hsc::SharedTree shared("X:\\", "X:\\");
    hsc::ScanProgress progress;
    hsc::file_table_into_tree(*table, shared, progress, hsc::ScanParams{});
    auto filed = std::chrono::steady_clock::now();
    files = progress.files.load();
    read_times.push_back(std::chrono::duration<double>(read - start).count());
    file_times.push_back(std::chrono::duration<double>(filed - read).count());
  }
  double r = median(read_times), f = median(file_times);
  std::printf("table: %llu records, %.1f MiB read, %llu files listed, %.1f MiB held on disk by its attributes\n",
              static_cast<unsigned long long>(stats.records), stats.bytes_read / 1048576.0,
              static_cast<unsigned long long>(files), stats.held_bytes / 1048576.0);
  std::printf("read and check (median of %d): %.3f s, %.0f records/s, %.0f MiB/s\n", runs, r, stats.records / r,
              stats.bytes_read / 1048576.0 / r);
  std::printf("filed into the tree (median of %d): %.3f s; whole scan from the table: %.3f s, %.0f records/s\n", runs,
              f, r + f, stats.records / (r + f));
  return 0;
}
