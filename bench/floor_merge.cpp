// floor_merge: the least a merge of plain candle files can do, as a yardstick
// for talvorin-merge on the same files. Not installed; bench/run.sh times it
// beside `cat` and the real merge, and checks that its output is the same.
//
//   floor_merge OUTPUT FILE...
//
// It takes only sorted files of plain fixed-form rows ("YYYY.MM.DD,HH:MM,"
// first, CR LF after each), and fails on anything else rather than read it
// loosely. The method, and nothing more:
// - each input is read by 256 KB read() calls into a buffer of its own, and
//   its line ends are found 64 bytes at a time by one SIMD compare;
// - the 12 digits of a row's timestamp are packed into 48 bits, shifted up and
//   joined with the input's rank, so one 64-bit compare orders by time and
//   then by queue position;
// - the two inputs that come next are merged by a plain two-way loop, and the
//   others wait in a winner tree, asked only when its winner comes before
//   both (with overlapping files, at a file's boundary);
// - a row whose timestamp is that of the last kept one is dropped;
// - kept rows that lie one after the other in one input's buffer are copied
//   as one span into a 256 KB output buffer, written by write() when full;
// - one thread.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kBuffer = std::size_t{256} << 10;
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
constexpr unsigned kRankBits = 16;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "floor_merge: %s\n", what.c_str());
  std::exit(1);
}

// Bit i set where byte i of the 64 at `p` is an LF.
auto line_end_mask(const char* p) -> std::uint64_t {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t(p[i] == '\n') << i;
  return mask;
#endif
}

auto digit(const char* p, std::size_t at) -> std::uint64_t {
  const auto d = static_cast<unsigned char>(p[at] - '0');
  return d < 10 ? d : 16;  // 16 marks a non-digit
}

// "YYYY.MM.DD,HH:MM," as 12 four-bit digits, or kNone.
auto time_digits(const char* p, std::size_t size) -> std::uint64_t {
  if (size < 17 || p[4] != '.' || p[7] != '.' || p[10] != ',' || p[13] != ':' || p[16] != ',')
    return kNone;
  std::uint64_t packed = 0;
  std::uint64_t faults = 0;
  for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15}) {
    const std::uint64_t d = digit(p, at);
    faults |= d;
    packed = packed << 4 | (d & 15);
  }
  return (faults & 16) != 0 ? kNone : packed;
}

struct Input {
  const char* path = nullptr;
  int fd = -1;
  std::uint64_t rank = 0;
  std::unique_ptr<char[]> buffer;  // kBuffer bytes and 64 of slack for the last compare
  std::size_t size = 0;  // bytes read into it
  std::size_t row = 0;  // start of the current row
  std::size_t end = 0;  // end of the current row, its LF included
  std::size_t scanned = 0;  // line ends before this offset are in `mask`
  std::uint64_t mask = 0;  // the unused line ends of the 64 bytes before `scanned`
  bool eof = false;
  std::uint64_t key = kNone;  // of the current row; kNone when done
};

class Output {
 public:
  explicit Output(const char* path)
      : path_(path),
        fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
        buffer_(std::make_unique_for_overwrite<char[]>(kBuffer)) {
    if (fd_ < 0) die(std::string(path) + ": " + std::strerror(errno));
  }
  void put(const char* bytes, std::size_t size) {
    if (size > kBuffer - used_) {
      flush();
      if (size >= kBuffer) return write_all(bytes, size);
    }
    std::memcpy(buffer_.get() + used_, bytes, size);
    used_ += size;
  }
  void flush() {
    write_all(buffer_.get(), used_);
    used_ = 0;
  }
  void close() {
    flush();
    if (::close(fd_) != 0) die(std::string(path_) + ": " + std::strerror(errno));
  }

 private:
  void write_all(const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) die(std::string(path_) + ": " + std::strerror(errno));
      bytes += n;
      size -= std::size_t(n);
    }
  }

  const char* path_;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// The kept rows not yet copied: one span of one input's buffer.
struct Span {
  Input* input = nullptr;
  std::size_t begin = 0;
  std::size_t end = 0;
};

void flush_span(Span& span, Output& out) {
  if (span.input != nullptr && span.end > span.begin)
    out.put(span.input->buffer.get() + span.begin, span.end - span.begin);
  span = Span{};
}

// Moves the unread rest to the front and reads more after it.
void refill(Input& in, Span& span, Output& out) {
  if (span.input == &in) flush_span(span, out);
  const std::size_t rest = in.size - in.end;
  std::memmove(in.buffer.get(), in.buffer.get() + in.end, rest);
  in.size = rest;
  in.row = in.end = in.scanned = 0;
  in.mask = 0;
  while (in.size < kBuffer) {
    const ssize_t n = ::read(in.fd, in.buffer.get() + in.size, kBuffer - in.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die(std::string(in.path) + ": " + std::strerror(errno));
    if (n == 0) {
      in.eof = true;
      break;
    }
    in.size += std::size_t(n);
    if (in.size == kBuffer || in.size - rest >= kBuffer / 2) break;
  }
}

// The next line end at or after in.end, or in.size when the buffer holds none.
auto next_line_end(Input& in) -> std::size_t {
  while (true) {
    if (in.mask != 0) return in.scanned - 64 + std::size_t(std::countr_zero(in.mask));
    if (in.scanned >= in.size) return in.size;
    in.mask = line_end_mask(in.buffer.get() + in.scanned);
    const std::size_t valid = in.size - in.scanned;
    if (valid < 64) in.mask &= (std::uint64_t{1} << valid) - 1;
    in.scanned += 64;
  }
}

// Moves to the next row and takes its key; kNone at the end.
void advance(Input& in, Span& span, Output& out) {
  const std::uint64_t last = in.key;
  in.row = in.end;
  std::size_t lf = next_line_end(in);
  if (lf == in.size) {
    if (in.eof) {
      if (in.row != in.size) die(std::string(in.path) + ": the last line has no line end");
      in.key = kNone;
      return;
    }
    refill(in, span, out);
    lf = next_line_end(in);
    if (lf == in.size) {
      if (in.size == 0 && in.eof) {
        in.key = kNone;
        return;
      }
      die(std::string(in.path) + ": a line longer than the buffer, or no line end at the end");
    }
  }
  in.mask &= in.mask - 1;
  in.end = lf + 1;
  const char* p = in.buffer.get() + in.row;
  const std::size_t size = lf - in.row;
  const std::uint64_t digits = time_digits(p, size);
  if (digits == kNone || p[size - 1] != '\r')
    die(std::string(in.path) + ": not a plain fixed-form row with CR LF");
  in.key = digits << kRankBits | in.rank;
  if (last != kNone && in.key < last) die(std::string(in.path) + ": rows out of order");
}

// A winner tree over the inputs that wait: leaf i holds input i's key, or
// kNone while the input is in the two-way loop or done.
class WinnerTree {
 public:
  explicit WinnerTree(std::size_t leaves)
      : leaves_(std::bit_ceil(std::max<std::size_t>(leaves, 1))), keys_(2 * leaves_, kNone) {}
  void set(std::size_t leaf, std::uint64_t key) {
    std::size_t at = leaves_ + leaf;
    keys_[at] = key;
    for (at /= 2; at >= 1; at /= 2) keys_[at] = std::min(keys_[2 * at], keys_[2 * at + 1]);
  }
  [[nodiscard]] auto winner() const -> std::uint64_t { return keys_[1]; }

 private:
  std::size_t leaves_;
  std::vector<std::uint64_t> keys_;  // a heap-ordered tree; 1 is the root
};

}  // namespace

auto main(int argc, char** argv) -> int {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor_merge OUTPUT FILE...\n");
    return 2;
  }
  const std::size_t count = std::size_t(argc - 2);
  if (count >= (std::size_t{1} << kRankBits)) die("too many inputs");
  std::vector<Input> inputs(count);
  Output out(argv[1]);
  Span span;
  WinnerTree tree(count);
  for (std::size_t i = 0; i < count; ++i) {
    Input& in = inputs[i];
    in.path = argv[2 + i];
    in.rank = i;
    in.fd = ::open(in.path, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) die(std::string(in.path) + ": " + std::strerror(errno));
    in.buffer = std::make_unique<char[]>(kBuffer + 64);
    advance(in, span, out);
  }
  // The pair: the two inputs whose rows come first; the rest in the tree.
  std::size_t a = 0;
  std::size_t b = count > 1 ? 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (inputs[i].key < inputs[a].key) a = i;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i != a && (b == a || inputs[i].key < inputs[b].key)) b = i;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i != a && i != b) tree.set(i, inputs[i].key);
  }
  std::uint64_t waiting = tree.winner();
  std::uint64_t last_time = kNone;
  while (true) {
    Input* first = &inputs[a];
    Input* second = &inputs[b];
    if (a == b || second->key < first->key) std::swap(first, second);
    if (waiting < first->key) {
      // The tree's winner comes next: it takes the place of the later of the pair.
      const std::size_t later = second == &inputs[a] ? a : b;
      const std::size_t coming = std::size_t(waiting & ((std::uint64_t{1} << kRankBits) - 1));
      tree.set(coming, kNone);
      tree.set(later, inputs[later].key);
      (later == a ? a : b) = coming;
      waiting = tree.winner();
      continue;
    }
    if (first->key == kNone) break;
    const std::uint64_t time = first->key >> kRankBits;
    if (time != last_time) {
      last_time = time;
      if (span.input == first && span.end == first->row) {
        span.end = first->end;
      } else {
        flush_span(span, out);
        span = Span{first, first->row, first->end};
      }
    }
    advance(*first, span, out);
  }
  flush_span(span, out);
  out.close();
  for (Input& in : inputs) ::close(in.fd);
  return 0;
}
