// The size of each write(2) to the files the merge writes.
#pragma once

#include <cstddef>

namespace talvorin {

// A write of `size` bytes or a little less: 64 bytes short, so that every
// write after the first starts and ends inside a page. Page-aligned writes
// of whole pages are cached by ext4 in large folios (Linux 6.16 and later);
// on a VM that hands freed memory back to its host, such folios come from
// memory the host has to fault in again, and 2 GB written in 256 KiB writes
// took 2.0–2.6 s of system time against 0.33–0.36 s in writes 64 bytes
// shorter (bench/history.md). Elsewhere a few bytes less per write cost
// nothing measurable.
constexpr auto unaligned_write_size(std::size_t size) -> std::size_t { return size - 64; }

}  // namespace talvorin
