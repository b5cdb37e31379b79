/*
 * Feeds a line reader from a scripted in-memory stream and checks the lines, too-long marks and
 * end it reports. The reader pulls bytes through a lambda that calls FakeStream, and read_all
 * turns each status into a string so that a table can hold whole expected outcomes. The last test
 * counts the stream's reads instead, which holds the reader to buffering. The lambdas capture the
 * stream by reference, so it has to outlive the reader.
 */
#include "agent/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace hsc {
namespace {

// A stream given as pieces, each handed out by one read (cut to the size
// asked for), and an error after the last piece when `fails`.
struct FakeStream {
  std::vector<std::string> pieces;
  bool fails = false;
  // The piece being handed out, and how many of its bytes earlier reads have already given.
  std::size_t next = 0, offset = 0;
  int reads = 0;

  std::error_code read(char* buffer, std::size_t size, std::size_t& got) {
    ++reads;
    got = 0;
    // Zero bytes without an error mean the end of the stream. With `fails` set, the same point
    // gives an error on this and every later read.
    if (next == pieces.size()) return fails ? std::make_error_code(std::errc::io_error) : std::error_code();
    const std::string& piece = pieces[next];
    // A piece longer than the request is spread over several reads. An empty piece would give zero
    // bytes and look like the end, so the tables use none.
    got = std::min(size, piece.size() - offset);
    std::memcpy(buffer, piece.data() + offset, got);
    offset += got;
    if (offset == piece.size()) {
      ++next;
      offset = 0;
    }
    return {};
  }
};

// What a reader makes of a stream: each line, "<too long>", and "<end>".
std::vector<std::string> read_all(FakeStream& stream, std::size_t max_line) {
  LineReader reader([&](char* b, std::size_t n, std::size_t& got) { return stream.read(b, n, got); }, max_line);
  std::vector<std::string> seen;
  // The guard turns a reader that does not reach its end into a failed test instead of a hang.
  for (int guard = 0; guard < 100; ++guard) {
    std::string_view line;
    LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::End) {
      seen.push_back("<end>");
      // The end stays the end.
      EXPECT_EQ(reader.next(line), LineReader::Status::End);
      return seen;
    }
    seen.push_back(status == LineReader::Status::TooLong ? "<too long>" : std::string(line));
  }
  ADD_FAILURE() << "no end";
  return seen;
}

TEST(LineReader, SplitsBoundsAndEnds) {
  struct Case {
    std::string label;
    std::vector<std::string> pieces;
    bool fails;
    std::vector<std::string> expected;
  };
  const std::string at_bound(10, 'b'), over(11, 'o');
  // The bound passed below is 10 bytes without the LF, so ten bytes plus an LF are still a line.
  // An overlong line is reported once, when an LF or a clean end closes it; if the read fails
  // first, it is dropped like any partial line.
  const Case cases[] = {
      {"nothing", {}, false, {"<end>"}},
      {"lines across pieces", {"ab", "c\nd", "e\n\nf\n"}, false, {"abc", "de", "", "f", "<end>"}},
      {"last line without its LF", {"one\ntwo"}, false, {"one", "two", "<end>"}},
      {"CR is the caller's", {"x\r\n"}, false, {"x\r", "<end>"}},
      {"a line at the bound", {at_bound + "\n"}, false, {at_bound, "<end>"}},
      {"over the bound in one piece", {over + "\nnext\n"}, false, {"<too long>", "next", "<end>"}},
      {"over the bound across pieces", {"ooooo", "ooooo", "ooooo", "oo\nnext\n"}, false,
       {"<too long>", "next", "<end>"}},
      {"over the bound without an LF", {over}, false, {"<too long>", "<end>"}},
      {"failed read drops a partial line", {"whole\npart"}, true, {"whole", "<end>"}},
      {"failed read after whole lines", {"a\n", "b\n"}, true, {"a", "b", "<end>"}},
      {"failed read while skipping", {over}, true, {"<end>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeStream stream{c.pieces, c.fails};
    EXPECT_EQ(read_all(stream, 10), c.expected);
  }
}

TEST(LineReader, ManyShortLinesTakeFewReads) {
  std::string data;
  // At 7 bytes a line this is 2,100,000 bytes: 33 reads of up to 65,536 bytes and one more that
  // finds the end. That makes 34, exactly the limit checked below (32 + 2).
  for (int i = 0; i < 300000; ++i) data += "f\t1\t/x\n";
  FakeStream stream{{data}, false};
  LineReader reader([&](char* b, std::size_t n, std::size_t& got) { return stream.read(b, n, got); });
  std::string_view line;
  int lines = 0;
  while (reader.next(line) == LineReader::Status::Line) {
    ASSERT_EQ(line, "f\t1\t/x");
    ++lines;
  }
  EXPECT_EQ(lines, 300000);
  // A read hands over 64 KiB at a time.
  EXPECT_LE(stream.reads, static_cast<int>(data.size() / 65536 + 2));
}

}  // namespace
}  // namespace hsc
