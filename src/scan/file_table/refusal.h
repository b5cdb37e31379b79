// Why a file table is not taken for the truth, and the record that showed
// it. A scan that walks the folders instead says so in these words.
#pragma once

#include <cstdint>
#include <string_view>

namespace hsc::file_table {

enum class Refusal : std::uint8_t {
  None,
  Read,               // a read of the volume failed
  Layout,             // a layout this reader does not trust
  TableRecord,        // the table's own record does not hold together
  TableMap,           // the table's map of itself has gaps, holes or too little
  TooManyRecords,     // more records than this reader holds
  Torn,               // a record whose sectors were not written together
  Malformed,          // a record that does not hold together
  Allocation,         // an attribute holding more than it has room for, or than the volume
  NoFirstPart,        // a data stream whose first part is nowhere
  NoOverlay,          // a file the system compressed without the stream that holds it
  GivenTwice,         // two records of one file give the same attribute
  StrayExtension,     // an extension record its base record does not list, or the other way
  ExtensionOfNothing, // an extension record of a record not in use, or reused
  AttributeList,      // an attribute list that cannot be read
  NoRoot,             // no root folder
  NoInformation,      // a named file without standard information
  NoName,             // a file in use with no name
  NoData,             // a file listed with no data stream
  NoIndex,            // a folder listed with no index of its names
  LoneShortName,      // a short name with no long name beside it
  LinkCount,          // a file whose count of names is not its names
  ReparseMismatch,    // reparse attributes without reparse data, or the other way
  MissingFolder,      // a name whose folder is missing or is no folder
  ReusedFolder,       // a name whose folder has been reused since
  FolderTwice,        // a folder in two places
  LeadsNowhere,       // folders that lead neither to the root nor to the system's folder
  Bitmap,             // fewer records than the table's bitmap marks in use
  Mirror,             // the table's record and its copy disagree
  MoreThanVolume,     // the table holds more than the volume has
  ExplainsTooLittle,  // the table explains far less than the volume uses
  UpperCase,          // the upper case table cannot be read
};

inline constexpr std::uint32_t NO_RECORD = 0xFFFFFFFF;

struct TableRefusal {
  Refusal reason = Refusal::None;
  std::uint32_t record = NO_RECORD;  // the record that showed it, when one did
};

// A few words, to follow "walked the folders: ".
std::string_view refusal_text(Refusal reason);

}  // namespace hsc::file_table
