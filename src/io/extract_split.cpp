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

struct line_slices {
    const std::uint8_t* p;
    std::uint32_t n, slices;
    std::uint8_t term;   // the byte that ends a line: LF, or GP's terminator
    bool crlf;           // TXT: only an LF with a CR in front of it ends a line
    int marker;          // TXT's end-of-data byte, -1 for none
    std::uint32_t elems, seq, take;   // the counters before the stretch; records to take
    std::uint32_t count[max_slices];  // record ends in each slice
    std::uint32_t last[max_slices];   // where the last record ending in it ends (no_end: none)
    std::uint32_t first[max_slices];  // where its first record begins
    std::uint32_t index[max_slices];  // the record number of its first end in the stretch
    bool marker_in[max_slices];       // an end-of-data byte lies in it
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
    auto& s = *static_cast<line_slices*>(ctx);
    const std::uint32_t a = slice_at(s, k), b = slice_at(s, k + 1);
    s.marker_in[k] = s.marker >= 0 && std::memchr(s.p + a, s.marker, b - a) != nullptr;
    std::uint32_t c = 0, last = no_end;
    if (!s.marker_in[k])
        each_end(s, k, [&](std::uint32_t e) {
            ++c;
            last = e;
            return true;
        });
    s.count[k] = c;
    s.last[k] = last;
}

void lay_slice(void* ctx, std::uint32_t k) {
    auto& s = *static_cast<line_slices*>(ctx);
    std::uint32_t r = s.index[k], from = s.first[k];
    if (r >= s.take) return;
    rec_elem* e = gv.ptr_area + s.elems;
    std::uint8_t* p = const_cast<std::uint8_t*>(s.p);
    each_end(s, k, [&](std::uint32_t end) {
        elem_set(e[r], p + from, end - from, s.seq + r + 1, true);
        from = end;
        return ++r < s.take;
    });
}
}  // namespace

std::uint32_t s_extract_lines_split(const std::uint8_t* p, std::uint32_t n) {
    const bool txt = gv.file_type == file_type::txt;
    if (!txt && !(gv.file_type == file_type::gp && gv.gp_end1_len == 1 && gv.gp_end2_len == 0)) return 0;
    const std::uint32_t width = s_split_width();   // 1 while the batch behind splits its work
    if (width < 2 || n < min_split_bytes || gv.stmt_flags[flag::limit] || gv.first_rec_given) return 0;
    const std::uint32_t cap = batch_elems_max();
    if (gv.num_elems >= cap) return 0;
    line_slices s;
    s.p = p;
    s.n = n;
    s.term = txt ? 10 : gv.gp_end1[0];
    s.crlf = txt;
    s.marker = txt ? 26 : -1;
    s.slices = std::min(2 * width, max_slices);
    s_split(count_slice, &s, s.slices);
    std::uint64_t records = 0;
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < s.slices; ++k) {
        if (s.marker_in[k]) return 0;   // the end-of-data byte: the one-thread rule decides
        s.index[k] = std::uint32_t(records);
        s.first[k] = last;
        records += s.count[k];
        if (s.last[k] != no_end) last = s.last[k];
    }
    if (std::uint64_t(gv.seq_no) + records >= 0xFFFFFFFFu) return 0;   // the one-thread rule fails it
    s.elems = gv.num_elems;
    s.seq = gv.seq_no;
    s.take = std::uint32_t(std::min<std::uint64_t>(records, cap - gv.num_elems));
    if (s.take == 0) return 0;
    s_split(lay_slice, &s, s.slices);
    const rec_elem& end = gv.ptr_area[s.elems + s.take - 1];
    gv.num_elems += s.take;
    gv.seq_no += s.take;
    gv.file_records += s.take;
    return std::uint32_t(end.addr + elem_len(end) - p);
}
