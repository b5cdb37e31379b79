// The reader half of the export format: RapidJSON's SAX reader, iterative so
// that no depth of the document can exhaust the call stack, over the
// decompressed bytes a piece at a time. The tree is built as the events
// come, with a folder's total made when its array closes. A file is hostile
// until proven sound: every size, count, depth and name is checked before
// it is held.
#include "frontend/model/export_format.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <new>
#include <string>
#include <utility>

#include "frontend/model/export_stream.h"
#include "frontend/model/gzip.h"
#include "frontend/model/saved_tree_builder.h"

namespace hsc::app {
namespace {

// Why the stream stopped before the end, or nothing when it did not.
std::string bound_passed(const ChunkStream& stream, const SavedTreeBuilder& builder) {
  std::string text_limit = std::to_string(EXPORT_MAX_TEXT / 1024) + " KiB as written";
  std::string from = std::to_string(stream.text_start());
  switch (stream.stop()) {
    case ChunkStream::Stop::None:
      if (!stream.at_nul()) return {};
      return "it holds a NUL byte, which no JSON text does (at byte " + std::to_string(stream.Tell()) + ")";
    case ChunkStream::Stop::LongText:
      if (stream.text_is_value() && builder.name_expected()) {
        return "an entry's name is longer than any file system allows (over " + text_limit + ", from byte " + from +
               ")";
      }
      return std::string(stream.text_is_value() ? "a value" : "a key") + " is longer than " + text_limit +
             " (from byte " + from + ")";
    case ChunkStream::Stop::NoEntry:
      return "it runs on for over " + std::to_string(EXPORT_MAX_GAP >> 20) + " MiB without an entry (from byte " +
             std::to_string(stream.last_entry()) + ")";
    case ChunkStream::Stop::TooMuchText:
      return "it holds far more text than its " + std::to_string(builder.entries()) + " entries need (past byte " +
             std::to_string(stream.Tell()) + ")";
  }
  return {};
}

bool parse(SavedTreeBuilder& builder, ChunkReader& chunks, ChunkStream& stream, std::string& error) {
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
  if (builder.facts_done()) return true;
  // A bound passed, or a NUL byte, ends the input early, which the parser
  // then takes for a document cut short.
  std::string passed = result.IsError() ? bound_passed(stream, builder) : std::string();
  if (!passed.empty()) {
    error = std::move(passed);
  } else if (!chunks.error().empty()) {
    error = chunks.error();
  } else if (!builder.error().empty()) {
    error = builder.error();
  } else if (result.IsError()) {
    error = result.Code() == rapidjson::kParseErrorDocumentEmpty ? "it is empty"
            : std::string("it is not JSON of the format: ") + rapidjson::GetParseError_En(result.Code()) +
                  " (at byte " + std::to_string(result.Offset()) + ")";
  } else if (!builder.complete()) {
    error = "the document is cut short";
  }
  return error.empty();
}

}  // namespace

std::optional<LoadedScan> read_export(std::string_view bytes, std::string& error) {
  try {
    ChunkReader chunks(bytes);
    ChunkStream stream(chunks);
    SavedTreeBuilder builder(false, stream, bytes.size());
    if (!parse(builder, chunks, stream, error)) return std::nullopt;
    std::optional<HeldTree> tree = builder.take_tree();
    if (!tree) {
      error = builder.error();
      return std::nullopt;
    }
    LoadedScan scan;
    scan.tree = std::move(*tree);
    scan.facts = std::move(builder.facts());
    scan.facts.grouped = scan.tree.grouped();
    scan.facts.size = scan.tree.node(0).size;
    scan.facts.files = scan.tree.node(0).files;
    scan.facts.nodes = scan.tree.count();
    return scan;
  } catch (const std::bad_alloc&) {
    error = "it is too large to hold in memory";
    return std::nullopt;
  }
}

std::optional<ScanFacts> read_export_facts(std::string_view bytes, std::string& error) {
  try {
    ChunkReader chunks(bytes);
    ChunkStream stream(chunks);
    SavedTreeBuilder builder(true, stream, bytes.size());
    rapidjson::Reader reader;
    reader.Parse<rapidjson::kParseIterativeFlag>(stream, builder);
    if (builder.facts_done()) {
      ScanFacts facts = std::move(builder.facts());
      facts.grouped = builder.grouped_by_metadata();
      return facts;
    }
    // A beginning cut short is expected here: the facts come first.
    error = bound_passed(stream, builder);
    if (error.empty()) error = builder.error();
    if (error.empty() && chunks.error() != "its compressed data ends early") error = chunks.error();
    if (error.empty()) error = "it is not an export of a scan";
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    error = "it is too large to hold in memory";
    return std::nullopt;
  }
}

}  // namespace hsc::app
