/*
 * Turns each reason for refusing a table into a fixed phrase for the user. The phrases are string
 * literals, so the returned view stays valid for the life of the program and the caller frees
 * nothing.
 */
#include "scan/file_table/refusal.h"

namespace hsc::file_table {

std::string_view refusal_text(Refusal reason) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when a reason is added without its phrase.
  switch (reason) {
    case Refusal::None: return "nothing";
    case Refusal::Read: return "a read of the volume failed";
    case Refusal::Layout: return "a volume layout this reader does not trust";
    case Refusal::TableRecord: return "the file table's own record does not hold together";
    case Refusal::TableMap: return "the file table's map of itself does not hold together";
    // The builder also gives this reason when the gathered names outgrow their 32-bit offsets, not
    // just for a count of records.
    case Refusal::TooManyRecords: return "more records than this reader holds";
    case Refusal::Torn: return "a record torn by a write";
    case Refusal::Malformed: return "a record that does not hold together";
    case Refusal::Allocation: return "an allocation larger than its attribute or the volume";
    // Used for unnamed data and for the overlay stream alike, whenever a later part turns up and
    // no first part does.
    case Refusal::NoFirstPart: return "a data stream with no first part";
    case Refusal::NoOverlay: return "a file the system compressed without the stream that holds it";
    case Refusal::GivenTwice: return "an attribute given by two records of one file";
    // Covers both directions: an extension missing from its base's list, and a listed record that
    // is no extension of that base.
    case Refusal::StrayExtension: return "an extension record its base record does not list";
    case Refusal::ExtensionOfNothing: return "an extension record of a file not in use";
    case Refusal::AttributeList: return "an attribute list that cannot be read";
    case Refusal::NoRoot: return "no root folder";
    case Refusal::NoInformation: return "a file without standard information";
    case Refusal::NoName: return "a file in use with no name";
    case Refusal::NoData: return "a file with no data stream";
    case Refusal::NoIndex: return "a folder with no index";
    case Refusal::LoneShortName: return "a short name with no long name beside it";
    case Refusal::LinkCount: return "a file whose count of names disagrees with its names";
    case Refusal::ReparseMismatch: return "a file whose reparse attribute disagrees with its reparse data";
    case Refusal::MissingFolder: return "a name whose folder is missing or no folder";
    case Refusal::ReusedFolder: return "a name whose folder has been reused";
    case Refusal::FolderTwice: return "a folder in two places";
    case Refusal::LeadsNowhere: return "folders that lead nowhere";
    case Refusal::Bitmap: return "fewer records than the file table's bitmap has in use";
    case Refusal::Mirror: return "the file table's record disagrees with its copy";
    case Refusal::MoreThanVolume: return "the file table holds more than the volume";
    case Refusal::ExplainsTooLittle: return "the file table explains far less than the volume uses";
    case Refusal::UpperCase: return "the upper case table cannot be read";
  }
  // Reached only by a value that is none of the enumerators, such as a number cast to the type; it
  // keeps the function from running off its end without a result.
  return "a reason of its own";
}

}  // namespace hsc::file_table
