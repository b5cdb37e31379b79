// The words a scan of a volume's root uses for the way it went, and the
// number the progress carries them in.
#include "scan/scan_way.h"

#include <gtest/gtest.h>

namespace hsc {
namespace {

using file_table::Refusal;

TEST(ScanWay, SaysWhichWayTheScanWentAndWhy) {
  struct Case {
    ScanWay way;
    const char* text;
  };
  const Case cases[] = {
      {ScanWay{}, ""},
      {ScanWay::read_table(), "read the file table"},
      {ScanWay::walked(platform::WholeVolume::NotAllowed), "walked the folders: no right to read the volume whole"},
      {ScanWay::walked(platform::WholeVolume::NotNtfs), "walked the folders: not an NTFS volume"},
      {ScanWay::walked({Refusal::Torn, 1234}), "walked the folders: a record torn by a write, record 1234"},
      {ScanWay::walked({Refusal::Bitmap, 31}),
       "walked the folders: fewer records than the file table's bitmap has in use, record 31"},
      {ScanWay::walked({Refusal::ExplainsTooLittle, file_table::NO_RECORD}),
       "walked the folders: the file table explains far less than the volume uses"},
      {ScanWay::walked({Refusal::StrayExtension, 0xFFFFFFFE}),
       "walked the folders: an extension record its base record does not list, record 4294967294"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(scan_way_text(c.way), c.text);
    // The progress carries the same.
    EXPECT_EQ(scan_way_text(unpack_scan_way(pack_scan_way(c.way))), c.text);
  }
  EXPECT_EQ(pack_scan_way(ScanWay{}), 0u);
}

}  // namespace
}  // namespace hsc
