// The extraction of a long stretch of line bytes on the job's threads. A record of TXT
// ends at every CR LF, and one of GP with a one-byte terminator and no end-of-data
// sequence at every terminator, wherever the search for it starts; so each thread
// counts the record ends of its own slice, and the elements are then laid slice by
// slice, each slice knowing from the counts before it where its records go and where
// its first begins. The records and sequence numbers are those of one thread.
#include "io/file_types.h"

#include "store/store.h"

#include <algorithm>
#include <cstring>

namespace {
// Below this many bytes the threads' hand-over costs more than they save: the reads of
// half a megabyte of the default CORE measured slower found on the threads than on one.
constexpr std::uint32_t min_split_bytes = 1024 * 1024;
constexpr std::uint32_t max_slices = 32;
constexpr std::uint32_t no_end = 0xFFFFFFFFu;

// What the threads read, set on the job's thread before each split (first and index
// between the two): a thread only reads it, and writes the counts of its own slice and
// the elements of its own records.
struct line_slices {
    const std::uint8_t* p;
    std::uint32_t n, slices;
    std::uint8_t term;   // the byte that ends a line: LF, or GP's terminator
    bool crlf;           // TXT: only an LF with a CR in front of it ends a line
    int marker;          // TXT's end-of-data byte, -1 for none
    rec_elem* out;       // where the stretch's elements go: behind those of the room
    std::uint32_t seq, take;          // the record counter before the stretch; records to take
    std::uint32_t first[max_slices];  // where the first record of each slice begins
    std::uint32_t index[max_slices];  // the record number of its first end in the stretch
};

// What the count of each slice finds, written by the thread that counts it.
struct slice_counts {
    std::uint32_t count[max_slices];  // record ends in the slice
    std::uint32_t last[max_slices];   // where the last record ending in it ends (no_end: none)
    bool marker_in[max_slices];       // an end-of-data byte lies in it
};

struct split_extract {
    line_slices s;
    slice_counts counts;
};

std::uint32_t slice_at(const line_slices& s, std::uint32_t k) { return std::uint32_t(std::uint64_t(s.n) * k / s.slices); }

// Calls f(end) for each record end in slice k, in order, while f returns true: the
// position behind a terminator (for TXT an LF with a CR in front of it: an LF at the
// very start follows the LF that ended the record before, and is data).
template <class F>
void each_end(const line_slices& s, std::uint32_t k, F f) {
    const std::uint8_t* p = s.p;
    std::uint32_t i = slice_at(s, k);
    const std::uint32_t end = slice_at(s, k + 1);
    while (i < end) {
        const void* t = std::memchr(p + i, s.term, end - i);
        if (!t) return;
        const std::uint32_t at = std::uint32_t(static_cast<const std::uint8_t*>(t) - p);
        if ((!s.crlf || (at > 0 && p[at - 1] == 13)) && !f(at + 1)) return;
        i = at + 1;
    }
}

void count_slice(void* ctx, std::uint32_t k) {
    auto& x = *static_cast<split_extract*>(ctx);
    const line_slices& s = x.s;
    const std::uint32_t a = slice_at(s, k), b = slice_at(s, k + 1);
    const bool marker_in = s.marker >= 0 && std::memchr(s.p + a, s.marker, b - a) != nullptr;
    std::uint32_t c = 0, last = no_end;
    if (!marker_in)
        each_end(s, k, [&](std::uint32_t e) {
            ++c;
            last = e;
            return true;
        });
    x.counts.marker_in[k] = marker_in;
    x.counts.count[k] = c;
    x.counts.last[k] = last;
}

void lay_slice(void* ctx, std::uint32_t k) {
    const line_slices& s = static_cast<const split_extract*>(ctx)->s;
    std::uint32_t r = s.index[k], from = s.first[k];
    if (r >= s.take) return;
    rec_elem* const e = s.out;
    std::uint8_t* p = const_cast<std::uint8_t*>(s.p);
    each_end(s, k, [&](std::uint32_t end) {
        elem_set(e[r], p + from, end - from, s.seq + r + 1, true);
        from = end;
        return ++r < s.take;
    });
}
}  // namespace

std::uint32_t s_extract_lines_split(input_cursor& c, elem_room& room, const std::uint8_t* p, std::uint32_t n) {
    const bool txt = gv.file_type == file_type::txt;
    if (!txt && !(gv.file_type == file_type::gp && gv.gp_rec_end_len == 1 && gv.gp_data_end_len == 0)) return 0;
    const std::uint32_t width = s_split_width();   // 1 while the batch behind splits its work
    if (width < 2 || n < min_split_bytes || gv.stmt_flags[flag::limit] || gv.first_rec_given) return 0;
    if (room.count >= room.cap) return 0;
    split_extract x;
    line_slices& s = x.s;
    s.p = p;
    s.n = n;
    s.term = txt ? 10 : gv.gp_rec_end[0];
    s.crlf = txt;
    s.marker = txt ? end_of_data_byte : -1;
    s.slices = std::min(2 * width, max_slices);
    s_split(count_slice, &x, s.slices);
    std::uint64_t records = 0;
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < s.slices; ++k) {
        if (x.counts.marker_in[k]) return 0;   // the end-of-data byte: the one-thread rule decides
        s.index[k] = std::uint32_t(records);
        s.first[k] = last;
        records += x.counts.count[k];
        if (x.counts.last[k] != no_end) last = x.counts.last[k];
    }
    if (std::uint64_t(room.seq_no) + records >= 0xFFFFFFFFu) return 0;   // the one-thread rule fails it
    s.out = room.elems + room.count;
    s.seq = room.seq_no;
    s.take = std::uint32_t(std::min<std::uint64_t>(records, room.cap - room.count));
    if (s.take == 0) return 0;
    s_split(lay_slice, &x, s.slices);
    const rec_elem& end = s.out[s.take - 1];
    room.count += s.take;
    room.seq_no += s.take;
    c.records += s.take;
    return std::uint32_t(end.addr + elem_len(end) - p);
}
