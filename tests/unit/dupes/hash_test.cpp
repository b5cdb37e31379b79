// Digests of files, checked against published vectors and against the same
// bytes digested in one piece here.
#include "dupes/hash.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/hex.h"
#include "support/fixture.h"

namespace hsc {
namespace {

using test::TempDir;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

// XXH3-128 of a byte string in one call of the library, in canonical order.
std::string xxh128(const std::string& bytes) {
  // The canonical form has a fixed byte order, so the hex text is the same on any machine, unlike
  // the bytes of the hash struct in memory.
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.data(), bytes.size()));
  return hex(std::vector<std::uint8_t>(canonical.digest, canonical.digest + 16));
}

// MD5 or SHA-1 of a byte string in one call of libcrypto.
std::string crypto_digest(const std::string& bytes, HashMode mode) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Any mode but Md5 is digested as SHA-1 here, so pass one of these two. `length` comes back as
  // 16 or 20 and cuts the buffer to the digest.
  EVP_Digest(bytes.data(), bytes.size(), out, &length, mode == HashMode::Md5 ? EVP_md5() : EVP_sha1(), nullptr);
  return hex(std::vector<std::uint8_t>(out, out + length));
}

// For files that should hash: an error is recorded as a test failure, and the digest is returned
// all the same. `size` is the length the caller believes the file to have, which hash_file checks
// against what it reads.
std::string digest_of(const std::string& path, std::uint64_t size, HashMode mode) {
  HashResult result = hash_file(path, size, mode);
  EXPECT_EQ(result.error, "");
  return hex(result.digest);
}

// The eight bytes that end the input of a shortened digest, lowest first: 131073 is 0x20001 and
// gives 01 00 02 00 00 00 00 00.
std::string little_endian(std::uint64_t size) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
  return out;
}

// Repeatable bytes from a xorshift generator: the same size and seed give the same data. A state
// of zero would stay zero for good, and the + 1 prevents that for seed 0.
std::string patterned(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

TEST(Digests, PublishedVectors) {
  TempDir dir;
  struct Case {
    std::string data;
    HashMode mode;
    std::string digest;
  };
  const std::string million_a(1000000, 'a');
  // "abc" has one digest under Full and Partial, because a file too short to be shortened is
  // hashed whole and without its size appended.
  const Case cases[] = {
      {"", HashMode::Full, "99aa06d3014798d86001c324468d497f"},
      {"abc", HashMode::Full, "06b05ab6733a618578af5f94892f3950"},
      {"abc", HashMode::Partial, "06b05ab6733a618578af5f94892f3950"},
      {"", HashMode::Md5, "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", HashMode::Md5, "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", HashMode::Md5, "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", HashMode::Md5, "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", HashMode::Md5, "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", HashMode::Md5,
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"", HashMode::Sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", HashMode::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", HashMode::Sha1,
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million_a, HashMode::Sha1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digest);
    std::string path = dir / std::to_string(n++);
    test::write_text(path, c.data);
    EXPECT_EQ(digest_of(path, c.data.size(), c.mode), c.digest);
  }
}

TEST(Digests, ShortenedFormsAtTheirThresholds) {
  TempDir dir;
  // Two thresholds, each at its last whole size and one byte beyond: 128 KiB for the partial form
  // and 4 MiB for the sampled one.
  for (std::size_t size : {std::size_t{131072}, std::size_t{131073}, std::size_t{4194304}, std::size_t{4194305}}) {
    SCOPED_TRACE(size);
    std::string data = patterned(size, static_cast<unsigned>(size));
    std::string path = dir / std::to_string(size);
    test::write_text(path, data);
    std::string whole = xxh128(data);
    EXPECT_EQ(digest_of(path, size, HashMode::Full), whole);

    // Head, tail and size, in that order. At 131073 bytes this leaves out a single byte, the one
    // at offset 65536.
    std::string head_tail = data.substr(0, 65536) + data.substr(size - 65536) + little_endian(size);
    EXPECT_EQ(digest_of(path, size, HashMode::Partial), size <= 131072 ? whole : xxh128(head_tail));

    std::string sampled = data.substr(0, 65536);
    // Sixteen samples of 32 KiB, spread evenly. The product is taken before the division, which
    // rounds down: for 4194305 bytes the first starts at 4161537 / 17 = 244796 and the last at 16
    // * 4161537 / 17 = 3916740. Offsets stay below size - 32768, so substr returns full samples
    // for the smaller sizes too, where the result goes unused.
    for (std::uint64_t i = 1; i <= 16; ++i) sampled += data.substr(i * (size - 32768) / 17, 32768);
    sampled += data.substr(size - 65536) + little_endian(size);
    EXPECT_EQ(digest_of(path, size, HashMode::Sampled), size <= 4194304 ? whole : xxh128(sampled));
  }
}

// Whole reads of large files come in pieces, and for MD5 and SHA-1 on a
// second thread: every piece must arrive once and in order, whether the
// length is a whole number of pieces or not. (Files that change while they
// are read are the hostile tests' business.)
TEST(Digests, WholeReadsOfLargeFiles) {
  TempDir dir;
  for (std::size_t size : {std::size_t{4 << 20}, std::size_t{(4 << 20) + 1}, std::size_t{9 << 20},
                           std::size_t{(9 << 20) - 7}}) {
    SCOPED_TRACE(size);
    std::string data = patterned(size, static_cast<unsigned>(size) + 1);
    std::string path = dir / std::to_string(size);
    test::write_text(path, data);
    EXPECT_EQ(digest_of(path, size, HashMode::Full), xxh128(data));
    for (HashMode mode : {HashMode::Md5, HashMode::Sha1}) {
      EXPECT_EQ(digest_of(path, size, mode), crypto_digest(data, mode));
    }
    // With a stated size one byte too large, the data ends early. That has to be an error and not
    // the digest of the shorter data.
    for (HashMode mode : {HashMode::Full, HashMode::Md5, HashMode::Sha1}) {
      EXPECT_EQ(hash_file(path, size + 1, mode).error, "changed while comparing");
    }
  }
}

TEST(Digests, SampledFormOfALargeSparseFile) {
  TempDir dir;
  const std::uint64_t size = (std::uint64_t{3} << 30) + 12345;  // 3 GiB: 64 samples
  ASSERT_EQ(sample_count(size), 64u);
  std::string path = dir / "sparse";
  // The parts not written below are holes, which read as zeros, so a 3 GiB file needs little disk
  // space.
  test::write_sparse(path, size);
  int fd = ::open(path.c_str(), O_RDWR);
  std::string mark = patterned(100000, 7);
  // Data at a few places, some inside samples, so the digest depends on them.
  for (std::uint64_t offset : {std::uint64_t{0}, sample_offset(size, 10, 64) - 1000, size / 2, size - 100000}) {
    // A mark is 100,000 bytes long. The first and last cover the 64 KiB head and tail, and the
    // second starts 1,000 bytes before sample 10 and covers all 32 KiB of it. The one at size / 2
    // falls between samples 32 and 33, so it must leave the digest alone.
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(mark.size()));
  }
  std::string expected;
  // Appends one range of the file to `expected`, so the calls below have to follow the order of
  // the digest's input: head, samples, tail. Reading just these ranges avoids holding 3 GiB in
  // memory.
  auto read_at = [&](std::uint64_t offset, std::size_t n) {
    std::string part(n, '\0');
    EXPECT_EQ(::pread(fd, part.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
    expected += part;
  };
  read_at(0, 65536);
  // 64 samples divide the file by 65, one more than their number, just as 16 samples divide it by
  // 17.
  for (std::uint64_t i = 1; i <= 64; ++i) read_at(i * (size - 32768) / 65, 32768);
  read_at(size - 65536, 65536);
  expected += little_endian(size);
  ::close(fd);
  EXPECT_EQ(digest_of(path, size, HashMode::Sampled), xxh128(expected));
}

TEST(Digests, SampleCountAndOffsets) {
  // The counts fit one sample per 32 MiB, held between 16 and 64: 570425344 is 17 * 32 MiB and
  // gives 17, one byte less gives 16, and from 64 * 32 MiB = 2147483648 on it stays at 64.
  const std::pair<std::uint64_t, std::uint64_t> counts[] = {
      {4194305, 16}, {570425343, 16}, {570425344, 17}, {2147483647, 63}, {2147483648, 64}, {UINT64_MAX, 64}};
  for (const auto& [size, n] : counts) EXPECT_EQ(sample_count(size), n) << size;
  // 4161537 is 4194305 - 32768, the last offset at which a whole sample still fits.
  for (std::uint64_t i = 1; i <= 16; ++i) EXPECT_EQ(sample_offset(4194305, i, 16), i * 4161537 / 17);
  // 64 * (UINT64_MAX - 32768) needs more than 64 bits, so the plain product used in the loop above
  // would wrap for this size.
  EXPECT_EQ(sample_offset(UINT64_MAX, 64, 64), 18162948011037064710u);  // no overflow
}

TEST(Digests, MiddleBytesMatterOnlyToTheFullForms) {
  TempDir dir;
  std::string a = patterned(1 << 20, 3), b = a;
  b[300000] ^= 1;  // outside the head and tail; a 1 MiB file's sampled form reads it whole
  test::write_text(dir / "a", a);
  test::write_text(dir / "b", b);
  // Byte 300000 lies between the head, which ends at 65536, and the tail, which starts at 983040,
  // so the partial form cannot tell a from b.
  EXPECT_EQ(digest_of(dir / "a", a.size(), HashMode::Partial), digest_of(dir / "b", b.size(), HashMode::Partial));
  for (HashMode mode : {HashMode::Sampled, HashMode::Full, HashMode::Md5, HashMode::Sha1}) {
    EXPECT_NE(digest_of(dir / "a", a.size(), mode), digest_of(dir / "b", b.size(), mode));
  }
  // Same head and tail but another size: the size is part of the digest.
  std::string longer = a.substr(0, 200000) + a.substr(a.size() - 200000);
  // This file has 400,000 bytes against 1,048,576. Both are long enough to be shortened, and the
  // 200,000 bytes kept at either end more than cover head and tail, so the appended size alone
  // makes the partial digests differ.
  test::write_text(dir / "c", longer);
  EXPECT_NE(digest_of(dir / "c", longer.size(), HashMode::Partial), digest_of(dir / "a", a.size(), HashMode::Partial));
}

TEST(Digests, FailuresAreMessages) {
  TempDir dir;
  test::write_text(dir / "empty", "");
  test::make_dirs(dir / "folder");
  ::mkfifo((dir / "fifo").c_str(), 0644);
  test::make_symlink(dir / "fifo", dir / "link-to-fifo");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = dir / "socket";
  // sun_path is a short fixed array. The check keeps the copy below, which includes the closing
  // NUL, within it when the temporary folder has a long path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding creates the socket's entry in the folder. Nothing has to listen on it, as the file is
  // to be refused by its type.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    std::uint64_t size;
    HashMode mode;
    std::string error;
  };
  // `size` is the length the caller expects, so 1 for an empty file counts as a change. An empty
  // error means success. System errors carry their text and number, while the other failures have
  // fixed messages. The name with a NUL is built with its length of 8, since the string would
  // otherwise end after "nul".
  const Case cases[] = {
      {dir / "empty", 1, HashMode::Full, "changed while comparing"},
      {dir / "empty", 0, HashMode::Md5, ""},
      {dir / "missing", 0, HashMode::Full, "No such file or directory (os error 2)"},
      {"", 0, HashMode::Full, "No such file or directory (os error 2)"},
      {dir / "folder", 0, HashMode::Full, "Is a directory (os error 21)"},
      // Special files are refused by their type, unopened: opening /dev/tty
      // without a controlling terminal would fail with its own message.
      {dir / "fifo", 0, HashMode::Full, "not a regular file"},
      {dir / "link-to-fifo", 0, HashMode::Partial, "not a regular file"},
      {socket_path, 0, HashMode::Full, "not a regular file"},
      {"/dev/null", 0, HashMode::Md5, "not a regular file"},
      {"/dev/tty", 0, HashMode::Partial, "not a regular file"},
      {std::string("nul\0byte", 8), 0, HashMode::Full, "file name contained an unexpected NUL byte"},
      // A file that reads longer than its length said: /proc reports 0.
      {"/proc/self/status", 0, HashMode::Full, "changed while comparing"},
      {"/proc/self/status", 0, HashMode::Sha1, "changed while comparing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(hash_file(c.path, c.size, c.mode).error, c.error);
  }
  ::close(sock);
}

TEST(Digests, FileDeeperThanPathMax) {
  TempDir dir;
  const std::string data = patterned(200000, 7);
  // Forty folders with 200-byte names. The system refuses a path of PATH_MAX bytes or more in one
  // call, so the file cannot be reached by passing the whole path to open. The check below makes
  // sure the path really is that long.
  std::string path = test::make_deep_file(dir.path(), 40, std::string(200, 'd'), data);  // 8,000 bytes of path
  ASSERT_GT(path.size(), std::size_t{PATH_MAX});
  EXPECT_EQ(digest_of(path, data.size(), HashMode::Full), xxh128(data));
  EXPECT_EQ(digest_of(path, data.size(), HashMode::Sha1), crypto_digest(data, HashMode::Sha1));
}

TEST(HashMode, Letters) {
  EXPECT_EQ(hash_mode_from_letter("p"), HashMode::Partial);
  EXPECT_EQ(hash_mode_from_letter("q"), HashMode::Sampled);
  EXPECT_EQ(hash_mode_from_letter("f"), HashMode::Full);
  EXPECT_EQ(hash_mode_from_letter("m"), HashMode::Md5);
  EXPECT_EQ(hash_mode_from_letter("s"), HashMode::Sha1);
  // The whole string has to be one known lower-case letter, so a doubled letter or a leading space
  // gives no mode.
  for (const char* bad : {"", "F", "ff", "x", " f"}) EXPECT_EQ(hash_mode_from_letter(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace hsc
