// The in-memory sort of a batch and its output to the chosen destination (the output
// file or a new work file). Reads gv.ptr_area / gv.num_elems and the destination flags
// gv.dest_open, gv.dest_close, gv.header_pending; leaves gv.out_fd.
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "compare/compare.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/key_prefix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <utility>

namespace {
// The element of the prefix sort: the prefix of a record's first key, its located
// first-key field (field_word, for a delimited or zero-ended key) and the index of its
// record element. Sorting these by prefix and then ordering each run of equal prefixes
// by the full comparison gives the order the comparison gives.
struct sort_key {
    std::uint64_t hi;
    std::uint32_t lo;
    std::uint32_t idx;
};
static_assert(sizeof(sort_key) == sizeof(rec_elem), "a sort key takes one element's room");

bool elem_before(const rec_elem& a, const rec_elem& b) { return s_compare_records(&a, &b) < 0; }

// Moves the elements into key order: each key's slot receives its element (a gather,
// read ahead so the scattered reads overlap), then the run is copied back in one piece.
void gather(rec_elem* e, sort_key* keys, std::uint32_t n) {
    rec_elem* out = reinterpret_cast<rec_elem*>(keys);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i + 16 < n) __builtin_prefetch(&e[keys[i + 16].idx]);
        const rec_elem x = e[keys[i].idx];
        out[i] = x;
    }
    std::memcpy(static_cast<void*>(e), out, std::size_t(n) * sizeof(rec_elem));
}

bool key_less(const sort_key& a, const sort_key& b) { return a.hi != b.hi ? a.hi < b.hi : a.idx < b.idx; }

// A located first-key field kept in a key's lo word: its offset in the record and its
// length, 16 bits each; no_field when they do not fit, and the field is located again.
constexpr std::uint32_t no_field = 0xFFFFFFFFu;

std::uint32_t field_word(const rec_elem& e, field_ref f) {
    const std::uint64_t off = std::uint64_t(f.p - e.addr);
    return off < 0xFFFF && f.len <= 0xFFFF ? std::uint32_t(off << 16 | f.len) : no_field;
}

field_ref field_of(const rec_elem& e, std::uint32_t w) {
    if (w == no_field) return s_first_key_field(e);
    return {e.addr + (w >> 16), w & 0xFFFF};
}

// Byte d (0..7) of a key's prefix, most significant first.
inline unsigned key_byte(const sort_key& k, unsigned d) { return unsigned(k.hi >> (56 - 8 * d)) & 0xFF; }

// One pass of the in-place most-significant-byte radix sort (American flag sort) over
// k[0..n) by byte d: afterwards start[b] .. start[b + 1] holds the keys whose byte d is b.
void flag_pass(sort_key* k, std::uint32_t n, unsigned d, std::uint32_t* start) {
    std::uint32_t count[256] = {};
    for (std::uint32_t i = 0; i < n; ++i) ++count[key_byte(k[i], d)];
    std::uint32_t next[256];
    start[0] = 0;
    for (int b = 0; b < 256; ++b) start[b + 1] = start[b] + count[b];
    for (int b = 0; b < 256; ++b) next[b] = start[b];
    for (int b = 0; b < 256; ++b) {
        while (next[b] < start[b + 1]) {
            sort_key x = k[next[b]];
            unsigned xb = key_byte(x, d);
            while (xb != unsigned(b)) {
                std::swap(x, k[next[xb]++]);
                xb = key_byte(x, d);
            }
            k[next[b]++] = x;
        }
    }
}

// The radix sort of the prefixes from byte d on; small buckets go to the comparison sort.
void radix_sort(sort_key* k, std::uint32_t n, unsigned d) {
    if (n <= 64 || d >= 8) return std::sort(k, k + n, key_less);
    std::uint32_t start[257];
    flag_pass(k, n, d, start);
    for (int b = 0; b < 256; ++b)
        if (start[b + 1] - start[b] > 1) radix_sort(k + start[b], start[b + 1] - start[b], d + 1);
}

// The key of element i. A delimited or zero-ended first key is located once here, and
// its field kept for the ties.
template <bool located>
sort_key key_of(const rec_elem* e, std::uint32_t i) {
    if constexpr (located) {
        const field_ref f = s_first_key_field(e[i]);
        return {s_field_prefix(f), field_word(e[i], f), i};
    } else {
        return {s_key_prefix(e[i]), 0, i};
    }
}

// The keys of e[lo..hi); returns the bits in which their prefixes differ from the first.
template <bool located>
std::uint64_t make_keys_of(const rec_elem* e, sort_key* keys, std::uint32_t lo, std::uint32_t hi) {
    std::uint64_t diff = 0;
    if (lo >= hi) return 0;
    keys[lo] = key_of<located>(e, lo);
    const std::uint64_t ref = keys[lo].hi;
    for (std::uint32_t i = lo + 1; i < hi; ++i) {
        keys[i] = key_of<located>(e, i);
        diff |= keys[i].hi ^ ref;
    }
    return diff;
}
std::uint64_t make_keys(const rec_elem* e, sort_key* keys, std::uint32_t lo, std::uint32_t hi, bool located) {
    return located ? make_keys_of<true>(e, keys, lo, hi) : make_keys_of<false>(e, keys, lo, hi);
}

// A group of equal keys under TIEB: ordered by the records' bytes, first by the word of
// their first bytes (which the keys' prefix no longer needs; a large group by the radix
// sort), then in full where the words tie.
void order_by_bytes(const rec_elem* e, sort_key* keys, std::uint32_t n) {
    for (std::uint32_t k = 0; k < n; ++k) keys[k].hi = s_tie_prefix(e[keys[k].idx]);
    const auto by_bytes = [e](const sort_key& a, const sort_key& b) {
        return a.hi != b.hi ? a.hi < b.hi : s_compare_records(&e[a.idx], &e[b.idx]) < 0;
    };
    if (n <= 64) return std::sort(keys, keys + n, by_bytes);
    radix_sort(keys, n, 0);
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t j = i + 1;
        while (j < n && keys[j].hi == keys[i].hi) ++j;
        if (j - i > 1) std::sort(keys + i, keys + j, by_bytes);
        i = j;
    }
}

// Equal prefixes among keys[lo..hi): the full comparison orders each group, or the
// sequence numbers alone when the prefix holds the whole key (of every record, or of
// the group's, where the job's only key is ordered by input order where it ties), or
// the records' bytes where it holds the key and TIEB orders its ties.
void order_ties(const rec_elem* e, sort_key* keys, std::uint32_t lo, std::uint32_t n, bool located, bool seq_decides) {
    const bool one_key = gv.keys.count == 1, by_input = s_ties_by_input_order();
    const bool by_word = !seq_decides && one_key && by_input;
    const bool bytes_exact = one_key && !by_input && s_key_prefix_exact();
    for (std::uint32_t i = lo; i < n;) {
        std::uint32_t j = i + 1;
        while (j < n && keys[j].hi == keys[i].hi) ++j;
        if (j - i > 1 && (seq_decides || (by_word && s_prefix_holds_key(keys[i].hi))))
            std::sort(keys + i, keys + j, [e](const sort_key& a, const sort_key& b) { return e[a.idx].seq < e[b.idx].seq; });
        else if (j - i > 1 && one_key && !by_input && (bytes_exact || s_prefix_holds_key(keys[i].hi)))
            order_by_bytes(e, keys + i, j - i);
        else if (j - i > 1 && located)
            std::sort(keys + i, keys + j, [e](const sort_key& a, const sort_key& b) {
                const rec_elem &x = e[a.idx], &y = e[b.idx];
                return s_compare_located(&x, field_of(x, a.lo), &y, field_of(y, b.lo)) < 0;
            });
        else if (j - i > 1)
            std::sort(keys + i, keys + j,
                      [e](const sort_key& a, const sort_key& b) { return s_compare_records(&e[a.idx], &e[b.idx]) < 0; });
        i = j;
    }
}

// DUPK on sorted keys: only the first key of each group of equal keys stays, and the
// count kept is returned. Keys of different prefixes have different first keys; equal
// prefixes that hold the whole of the only key are equal keys; the rest are compared.
std::uint32_t drop_equal_keys(const rec_elem* e, sort_key* keys, std::uint32_t n) {
    if (n < 2) return n;
    const bool one_key = gv.keys.count == 1, exact = one_key && s_key_prefix_exact();
    std::uint32_t kept = 1;
    for (std::uint32_t i = 1; i < n; ++i) {
        const sort_key& last = keys[kept - 1];
        const bool same = keys[i].hi == last.hi &&
                          ((one_key && (exact || s_prefix_holds_key(last.hi))) || s_keys_equal(e[last.idx], e[keys[i].idx]));
        if (!same) keys[kept++] = keys[i];
    }
    return kept;
}

// Sorts through prefix keys laid in the unused tail of the pointer area: a batch that
// uses at most half of the pointer area (room elements from e) leaves room for one key
// per element, so the prefixes cost no memory beyond it. Returns the count of elements
// sorted (with unique, those kept), 0 when the prefixes cannot be used.
std::uint32_t sort_by_prefix(rec_elem* e, std::uint32_t n, std::uint32_t room, bool unique) {
    if (!s_prefix_usable() || std::uint64_t(n) * 2 > room) return 0;
    sort_key* keys = reinterpret_cast<sort_key*>(e + n);
    const bool located = s_first_key_located();
    // The radix passes begin at the first byte in which the prefixes differ (a key that
    // begins with a blank, as sort's fields do, has all of its first bytes equal).
    const std::uint64_t diff = make_keys(e, keys, 0, n, located);
    radix_sort(keys, n, diff ? unsigned(__builtin_clzll(diff)) / 8 : 8);
    order_ties(e, keys, 0, n, located, s_prefix_decides_key());
    const std::uint32_t kept = unique ? drop_equal_keys(e, keys, n) : n;
    gather(e, keys, kept);
    return kept;
}

// The same sort on the job's threads. The threads first count, slice by slice, the
// first byte in which the prefixes differ, then make the keys and lay each straight into
// its bucket of that byte and, for a large batch, of the byte after it (a first byte
// that few values share, as the sign and exponent of a number, leaves buckets fine
// enough). Buckets that still hold more than a share of the keys are cut by further
// radix passes, on the threads, as many buckets at once as there are (keys of equal
// prefix always share a bucket). The threads then sort whole buckets as they take them
// and gather the elements in slices. Every bucket ends in the order of prefix and
// element index, whatever order its keys came in, so the order is the one-thread sort's.
constexpr std::uint32_t max_cut_slices = 16;
constexpr std::uint32_t wide_cut_keys = 1u << 18;   // a batch this large is cut by two bytes
constexpr std::uint32_t max_recuts = 64;             // buckets cut at once in a round
struct bucket {
    std::uint32_t lo, n, d;
};
// A bucket cut again by one radix pass, and where its byte values begin.
struct recut {
    bucket k;
    std::uint32_t start[257];
};
struct split_sort {
    rec_elem* e;
    sort_key* keys;
    std::uint32_t n, slices, n_buckets;
    std::uint32_t cut_slices;
    unsigned d;          // the byte of the first cut
    unsigned bits;       // the width of the first cut: 8 or 16 bits from byte d
    std::uint64_t ref;   // the prefix of the first key
    bool located, seq_decides;
    bool sized = false;   // the bytes were counted (a first cut was made)
    std::uint64_t* bytes = nullptr;   // with a sort that writes: [cut_slices][1 << bits] record bytes
    // One block of the system's memory, taken for the sort: the counts of the first cut,
    // one row of 1 << bits per slice, then where each value begins, the buckets and the
    // buckets of a round of further cuts.
    void* block;
    std::uint32_t* counts;   // [cut_slices][1 << bits]
    std::uint32_t* start;   // [(1 << bits) + 1]
    std::uint64_t diff[max_cut_slices];   // the bits in which a slice's prefixes differ from ref
    bucket* b;
    std::uint32_t cap;      // room for buckets
    recut* cuts;            // [max_recuts]
};

std::uint32_t slice_at(const split_sort& s, std::uint32_t part) { return std::uint32_t(std::uint64_t(s.n) * part / s.slices); }
void keys_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    make_keys(s.e, s.keys, slice_at(s, part), slice_at(s, part + 1), s.located);
}
std::uint32_t cut_slice_at(const split_sort& s, std::uint32_t part) {
    return std::uint32_t(std::uint64_t(s.n) * part / s.cut_slices);
}
// The value of the first cut in a prefix: its bits from byte s.d on.
inline std::uint32_t cut_value(const split_sort& s, std::uint64_t hi) {
    return std::uint32_t((hi << (8 * s.d)) >> (64 - s.bits));
}

// A slice's count of the cut's values of its prefixes, and with `diff` the bits in
// which they differ from the first.
template <bool located, bool diff>
void count_keys(split_sort& s, std::uint32_t part) {
    std::uint32_t* count = s.counts + (std::size_t(part) << s.bits);
    std::fill(count, count + (std::size_t(1) << s.bits), 0u);
    std::uint64_t bits = 0;
    for (std::uint32_t i = cut_slice_at(s, part), end = cut_slice_at(s, part + 1); i < end; ++i) {
        const std::uint64_t hi = key_of<located>(s.e, i).hi;
        if constexpr (diff) bits |= hi ^ s.ref;
        ++count[cut_value(s, hi)];
    }
    if constexpr (diff) s.diff[part] = bits;
}
void count_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    s.located ? count_keys<true, true>(s, part) : count_keys<false, true>(s, part);
}
void recount_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    s.located ? count_keys<true, false>(s, part) : count_keys<false, false>(s, part);
}

// A slice's keys made and laid into their buckets: its count row holds, on entry, where
// its first key of each value goes.
template <bool located, bool sizes>
void lay_keys(split_sort& s, std::uint32_t part) {
    std::uint32_t* at = s.counts + (std::size_t(part) << s.bits);
    std::uint64_t* bytes = sizes ? s.bytes + (std::size_t(part) << s.bits) : nullptr;
    if constexpr (sizes) std::fill(bytes, bytes + (std::size_t(1) << s.bits), std::uint64_t(0));
    for (std::uint32_t i = cut_slice_at(s, part), end = cut_slice_at(s, part + 1); i < end; ++i) {
        const sort_key k = key_of<located>(s.e, i);
        const std::uint32_t v = cut_value(s, k.hi);
        s.keys[at[v]++] = k;
        if constexpr (sizes) bytes[v] += elem_len(s.e[i]);
    }
}
void lay_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    if (s.bytes) return s.located ? lay_keys<true, true>(s, part) : lay_keys<false, true>(s, part);
    s.located ? lay_keys<true, false>(s, part) : lay_keys<false, false>(s, part);
}
void recut_part(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    recut& c = s.cuts[part];
    flag_pass(s.keys + c.k.lo, c.k.n, c.k.d, c.start);
}
void sort_bucket(void* ctx, std::uint32_t t) {
    auto& s = *static_cast<split_sort*>(ctx);
    const bucket& b = s.b[t];
    radix_sort(s.keys + b.lo, b.n, b.d);
    order_ties(s.e, s.keys, b.lo, b.lo + b.n, s.located, s.seq_decides);
}
void gather_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    rec_elem* out = reinterpret_cast<rec_elem*>(s.keys);
    const std::uint32_t end = slice_at(s, part + 1);
    for (std::uint32_t i = slice_at(s, part); i < end; ++i) {
        if (i + 16 < end) __builtin_prefetch(&s.e[s.keys[i + 16].idx]);
        const rec_elem x = s.e[s.keys[i].idx];
        out[i] = x;
    }
}
void copy_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<split_sort*>(ctx);
    const std::uint32_t lo = slice_at(s, part), hi = slice_at(s, part + 1);
    std::memcpy(static_cast<void*>(s.e + lo), reinterpret_cast<rec_elem*>(s.keys) + lo, std::size_t(hi - lo) * sizeof(rec_elem));
}

// The block of the counts and buckets; false when the system refuses it.
// With sizes, the block also holds a row of record bytes per slice.
bool take_block(split_sort& s, bool sizes = false) {
    const std::size_t values = std::size_t(1) << s.bits;
    s.cap = std::uint32_t(values) + 256 * max_recuts;
    const std::size_t counts = std::size_t(s.cut_slices) * values + values + 1;
    const std::size_t buckets_at = (counts * sizeof(std::uint32_t) + 15) / 16 * 16;
    const std::size_t cuts_at = buckets_at + (std::size_t(s.cap) * sizeof(bucket) + 15) / 16 * 16;
    const std::size_t bytes_at = cuts_at + (max_recuts * sizeof(recut) + 15) / 16 * 16;
    s.block = s_sys_alloc(bytes_at + (sizes ? std::size_t(s.cut_slices) * values * sizeof(std::uint64_t) : 0));
    if (!s.block) return false;
    auto* base = static_cast<std::uint8_t*>(s.block);
    if (sizes) s.bytes = reinterpret_cast<std::uint64_t*>(base + bytes_at);
    s.counts = reinterpret_cast<std::uint32_t*>(base);
    s.start = s.counts + std::size_t(s.cut_slices) * values;
    s.b = reinterpret_cast<bucket*>(base + buckets_at);
    s.cuts = reinterpret_cast<recut*>(base + cuts_at);
    return true;
}

// The first cut, on the threads: the keys made and laid into the buckets of the first
// byte in which their prefixes differ, and of the byte after it for a wide cut (none
// when all are equal: false, and the keys made in place, one bucket of them all).
bool first_cut(split_sort& s) {
    s.ref = (s.located ? key_of<true>(s.e, 0) : key_of<false>(s.e, 0)).hi;
    s.d = 0;
    s_split(count_slice, &s, s.cut_slices);
    std::uint64_t diff = 0;
    for (std::uint32_t p = 0; p < s.cut_slices; ++p) diff |= s.diff[p];
    const unsigned d = diff ? unsigned(__builtin_clzll(diff)) / 8 : 8;
    if (d == 8) {
        s_split(keys_slice, &s, s.slices);
        return false;
    }
    if (d != 0) {
        s.d = d;
        s_split(recount_slice, &s, s.cut_slices);
    }
    const std::uint32_t values = 1u << s.bits;
    std::uint32_t* start = s.start;
    start[0] = 0;
    for (std::uint32_t v = 0; v < values; ++v) {
        std::uint32_t at = start[v];
        for (std::uint32_t p = 0; p < s.cut_slices; ++p) {
            std::uint32_t& c = s.counts[(std::size_t(p) << s.bits) + v];
            const std::uint32_t k = c;
            c = at;
            at += k;
        }
        start[v + 1] = at;
    }
    s_split(lay_slice, &s, s.cut_slices);
    s.sized = s.bytes != nullptr;
    return true;
}

// The buckets of the first cut, then each bucket of more than a share of the keys cut
// again, a round of such buckets at once, until none is left (or the room for buckets).
void cut_buckets(split_sort& s, std::uint32_t width) {
    const std::uint32_t share = std::max<std::uint32_t>(64, s.n / (4 * width));
    std::uint32_t count = 0;
    if (!first_cut(s)) {
        s.b[count++] = {0, s.n, 8};
    } else {
        const std::uint32_t values = 1u << s.bits, next_d = s.d + s.bits / 8;
        for (std::uint32_t v = 0; v < values; ++v)
            if (s.start[v + 1] - s.start[v] > 1) s.b[count++] = {s.start[v], s.start[v + 1] - s.start[v], next_d};
    }
    for (;;) {
        std::uint32_t kept = 0, cuts = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const bucket k = s.b[i];
            if (k.n > share && k.d < 8 && cuts < max_recuts && kept + 256 * (cuts + 1) + (count - i - 1) <= s.cap)
                s.cuts[cuts++].k = k;
            else
                s.b[kept++] = k;
        }
        count = kept;
        if (cuts == 0) break;
        s_split(recut_part, &s, cuts);
        for (std::uint32_t c = 0; c < cuts; ++c) {
            const recut& r = s.cuts[c];
            for (int v = 0; v < 256; ++v)
                if (r.start[v + 1] - r.start[v] > 1)
                    s.b[count++] = {r.k.lo + r.start[v], r.start[v + 1] - r.start[v], r.k.d + 1};
        }
    }
    s.n_buckets = count;
    std::sort(s.b, s.b + count, [](const bucket& x, const bucket& y) { return x.n > y.n; });   // largest first
}

// The split sort of e[0, n) on width threads up to its first cut into buckets: its
// block taken (sizes: with the record bytes of each bucket counted), the keys located.
bool start_split(split_sort& s, rec_elem* e, std::uint32_t n, std::uint32_t width, bool sizes) {
    s.e = e;
    s.keys = reinterpret_cast<sort_key*>(e + n);
    s.n = n;
    s.slices = 4 * width;
    s.cut_slices = std::min(width, max_cut_slices);
    s.bits = n >= wide_cut_keys || gv.tests.wide_cut ? 16 : 8;
    if (!take_block(s, sizes)) return false;
    s.located = s_first_key_located();
    s.seq_decides = s_prefix_decides_key();
    cut_buckets(s, width);
    return true;
}

bool sort_split(rec_elem* e, std::uint32_t n, std::uint32_t room) {
    const std::uint32_t width = s_split_width();
    if (width < 2 || n < 64 * width || !s_prefix_usable() || std::uint64_t(n) * 2 > room) return false;
    split_sort s;
    if (!start_split(s, e, n, width, false)) return false;
    s_split(sort_bucket, &s, s.n_buckets);
    s_split(gather_slice, &s, s.slices);
    s_split(copy_slice, &s, s.slices);
    s_sys_free(s.block);
    return true;
}

// Whether e[0..n) is already in the comparison's order: one pass over the prefixes (the
// full comparison only where two are equal) that stops at the first pair out of order,
// so a batch in no order costs a few comparisons.
bool in_order(const rec_elem* e, std::uint32_t n) {
    if (!s_prefix_usable()) {
        for (std::uint32_t i = 1; i < n; ++i)
            if (s_compare_records(&e[i - 1], &e[i]) > 0) return false;
        return true;
    }
    std::uint64_t prev = s_key_prefix(e[0]);
    for (std::uint32_t i = 1; i < n; ++i) {
        const std::uint64_t k = s_key_prefix(e[i]);
        if (k < prev || (k == prev && s_compare_records(&e[i - 1], &e[i]) > 0)) return false;
        prev = k;
    }
    return true;
}

// The elements of e[0..n) in order: the prefix sort on the job's threads or on one,
// else the comparison sort. Returns the count kept: with unique, the prefix sort on
// one thread keeps only the first of each group of equal keys (and unique stays true);
// the other ways keep them all (and clear it).
std::uint32_t sort_elems(rec_elem* e, std::uint32_t n, std::uint32_t room, bool& unique) {
    const bool asked = unique;
    unique = false;
    if (n < 2 || !e) return n;
    if (in_order(e, n)) return n;   // a presorted input, a merge of ordered files
    if (sort_split(e, n, room)) return n;
    if (const std::uint32_t kept = sort_by_prefix(e, n, room, asked)) {
        unique = asked;
        return kept;
    }
    std::sort(e, e + n, elem_before);
    return n;
}

// DUPK writes the first record of each group of equal keys: a batch needs no more of a
// group than its first, which is the first of the group among the run's records in
// the merge's order as well, and the one the output keeps. Not with OUTR, whose DUPC
// counts whole groups. e[0..n) is in order; returns the count kept.
std::uint32_t drop_key_duplicates(rec_elem* e, std::uint32_t n) {
    if (n < 2) return n;
    std::uint32_t kept = 1;
    for (std::uint32_t i = 1; i < n; ++i)
        if (!s_keys_equal(e[kept - 1], e[i])) e[kept++] = e[i];
    return kept;
}

// A batch that goes straight to the output is sorted as it is written: after the first
// cut its buckets lie in key order and their bytes are known, so each piece of
// neighbouring buckets has its place in the file before it is sorted. The threads take
// the pieces in key order, sort each one's buckets, lay its records into a share of the
// buffers and write them at their place (the file takes one write at a time), so the
// writes of the first pieces run while the later ones are still sorted. The bytes are
// the ones the sort and then the write give.
enum class sort_write : std::uint8_t { none, sorted, written };

struct piece {
    std::uint32_t lo, hi;       // its keys
    std::uint32_t b_lo, b_hi;   // its buckets
    std::uint64_t off;          // where its records go in the file
};
struct piece_write {
    split_sort* s;
    piece* p;
    std::uint32_t pieces, parts, share;
    std::uint8_t* buf[max_threads];
    int fd;
    std::atomic<std::uint32_t> next{0};
    std::atomic<int> failed_errno{0};
    std::atomic<bool> failed{false};
    std::mutex write_lock;
};

bool put_at(piece_write& w, const std::uint8_t* b, std::uint64_t len, std::uint64_t off) {
    std::int64_t put;
    {
        std::lock_guard lock(w.write_lock);
        put = s_sys_pwrite(w.fd, b, len, std::int64_t(off));
    }
    if (put == std::int64_t(len)) return true;
    int none = 0;   // a write cut short without an error number is an I/O error
    w.failed_errno.compare_exchange_strong(none, s_sys_errno() ? s_sys_errno() : EIO);
    w.failed.store(true, std::memory_order_relaxed);
    return false;
}

void piece_part(void* ctx, std::uint32_t part) {
    auto& w = *static_cast<piece_write*>(ctx);
    split_sort& s = *w.s;
    std::uint8_t* buf = w.buf[part];
    for (;;) {
        const std::uint32_t t = w.next.fetch_add(1, std::memory_order_relaxed);
        if (t >= w.pieces || w.failed.load(std::memory_order_relaxed)) return;
        const piece& p = w.p[t];
        for (std::uint32_t k = p.b_lo; k < p.b_hi; ++k) {
            const bucket& b = s.b[k];
            radix_sort(s.keys + b.lo, b.n, b.d);
            order_ties(s.e, s.keys, b.lo, b.lo + b.n, s.located, s.seq_decides);
        }
        std::uint64_t off = p.off, fill = 0;
        for (std::uint32_t i = p.lo; i < p.hi; ++i) {
            // Sorted records lie scattered: their elements and lines are fetched ahead.
            if (i + 32 < p.hi) __builtin_prefetch(&s.e[s.keys[i + 32].idx]);
            if (i + 16 < p.hi) __builtin_prefetch(s.e[s.keys[i + 16].idx].addr);
            const rec_elem& x = s.e[s.keys[i].idx];
            const std::uint32_t len = elem_len(x);
            if (fill + len > w.share) {
                if (fill && !put_at(w, buf, fill, off)) return;
                off += fill;
                fill = 0;
                if (len > w.share) {   // a record longer than the share is written from where it lies
                    if (!put_at(w, x.addr, len, off)) return;
                    off += len;
                    continue;
                }
            }
            std::memcpy(buf + fill, x.addr, len);
            fill += len;
        }
        if (fill && !put_at(w, buf, fill, off)) return;
    }
}

// The shares of the buffers for the writes: the largest size that gives every thread
// one, else the smallest, as many as fit; false below two.
bool take_shares(piece_write& w, std::uint32_t width, std::span<std::uint8_t* const> buf, std::span<const std::uint64_t> size) {
    constexpr std::uint32_t sizes[] = {2u << 20, 1u << 20, 512u << 10, 256u << 10};
    for (const std::uint32_t z : sizes) {
        w.share = z;
        std::uint64_t fit = 0;
        for (const std::uint64_t b : size) fit += b / z;
        if (fit >= width) break;
    }
    if (gv.tests.run_share) w.share = gv.tests.run_share;
    w.parts = 0;
    for (std::size_t i = 0; i < buf.size(); ++i)
        for (std::uint64_t at = 0; at + w.share <= size[i] && w.parts < width; at += w.share) w.buf[w.parts++] = buf[i] + at;
    return w.parts >= 2;
}

// The pieces of the first cut's buckets, each of about a share's bytes; false when one
// value of the cut holds so many keys that its piece would sort on one thread too long.
bool make_pieces(split_sort& s, piece_write& w, std::uint64_t base, std::uint64_t& end) {
    const std::uint32_t values = 1u << s.bits, most = std::max<std::uint32_t>(64, s.n / (2 * w.parts));
    std::sort(s.b, s.b + s.n_buckets, [](const bucket& x, const bucket& y) { return x.lo < y.lo; });
    std::uint32_t pieces = 0, bk = 0;
    std::uint64_t off = base, acc = 0;
    std::uint32_t v0 = 0;
    for (std::uint32_t v = 0; v < values; ++v) {
        if (s.start[v + 1] - s.start[v] > most) return false;
        for (std::uint32_t p = 0; p < s.cut_slices; ++p) acc += s.bytes[(std::size_t(p) << s.bits) + v];
        if (acc < w.share && v + 1 < values) continue;
        piece& pc = w.p[pieces++];
        pc.lo = s.start[v0];
        pc.hi = s.start[v + 1];
        pc.off = off;
        pc.b_lo = bk;
        while (bk < s.n_buckets && s.b[bk].lo < pc.hi) ++bk;
        pc.b_hi = bk;
        off += acc;
        acc = 0;
        v0 = v + 1;
    }
    w.pieces = pieces;
    end = off;
    return true;
}

// The rest of the split sort, as sort_split ends, for a batch the pieces do not take.
void finish_split(split_sort& s) {
    std::sort(s.b, s.b + s.n_buckets, [](const bucket& x, const bucket& y) { return x.n > y.n; });
    s_split(sort_bucket, &s, s.n_buckets);
    s_split(gather_slice, &s, s.slices);
    s_split(copy_slice, &s, s.slices);
}

sort_write sort_and_write() {
    rec_elem* e = gv.ptr_area;
    const std::uint32_t n = gv.num_elems, room = gv.num_ptrs, width = s_split_width();
    if (width < 2 || n < 64 * width || !s_prefix_usable() || std::uint64_t(n) * 2 > room) return sort_write::none;
    if (!s_output_idle() || gv.out_fd <= 0) return sort_write::none;
    const int err = s_sys_errno();
    const std::int64_t base = s_sys_seek(gv.out_fd, 0, SEEK_CUR);
    s_sys_set_errno(err);
    if (base < 0) return sort_write::none;   // an output written in order (a pipe, a terminal)
    // The buffers: the output buffer and the pointer area behind the keys.
    piece_write w;
    std::uint8_t* const bufs[] = {gv.out_buf, reinterpret_cast<std::uint8_t*>(e + 2 * std::size_t(n))};
    const std::uint64_t sizes[] = {gv.out_buf ? gv.out_buf_size : 0u, std::uint64_t(room - 2 * std::size_t(n)) * sizeof(rec_elem)};
    if (!take_shares(w, width, bufs, sizes)) return sort_write::none;
    if (in_order(e, n)) return sort_write::none;
    split_sort s;
    if (!start_split(s, e, n, width, true)) return sort_write::none;
    std::uint64_t end = 0;
    w.p = s.sized ? static_cast<piece*>(s_sys_alloc((std::size_t(1) << s.bits) * sizeof(piece))) : nullptr;
    if (!w.p || !make_pieces(s, w, std::uint64_t(base), end)) {
        if (w.p) s_sys_free(w.p);
        finish_split(s);
        s_sys_free(s.block);
        return sort_write::sorted;
    }
    w.s = &s;
    w.fd = gv.out_fd;
    s_split(piece_part, &w, w.parts);
    s_sys_free(w.p);
    s_sys_free(s.block);
    if (w.failed.load()) {
        s_sys_set_errno(w.failed_errno.load());
        s_output_write_failed();
        return sort_write::written;
    }
    if (s_sys_seek(gv.out_fd, std::int64_t(end), SEEK_SET) != std::int64_t(end)) {
        s_fail(rc::output_write_failed);
        return sort_write::written;
    }
    gv.out_count += n;
    s_ok();
    return sort_write::written;
}

// Closes the destination after a failure, keeping the failing step's error number.
void abandon_destination() {
    const int e = s_sys_errno();
    s_output_abandon();
    if (gv.out_fd > 0) s_sys_close(gv.out_fd);
    gv.out_fd = 0;
    s_sys_set_errno(e);
}
}  // namespace

void s_sort_batch() {
    if (gv.debug) {
        std::snprintf(gv.debug_text, sizeof gv.debug_text, "sorting %u elements\n", gv.num_elems);
        s_debug_box();
    }
    // The one batch of a job goes straight to the output: where no step comes between
    // the records and the file, it is sorted as it is written.
    gv.sort_pending = gv.input_done && gv.num_workfiles == 0 && !gv.dup_on && !gv.dup_by_keys &&
                      !gv.stmt_flags[flag::outr] && !raat_mode() && s_split_width() >= 2;
    if (gv.sort_pending) return;
    // DUPK: the duplicates go with the sort, where the sorted keys tell most of them
    // apart without locating the fields again.
    const bool unique = gv.dup_by_keys && !gv.stmt_flags[flag::outr];
    bool done = unique;
    const std::uint32_t n = sort_elems(gv.ptr_area, gv.num_elems, gv.num_ptrs, done);
    gv.num_elems = unique && !done ? drop_key_duplicates(gv.ptr_area, n) : n;
}

void s_sort_elems(rec_elem* e, std::uint32_t n, std::uint32_t room) {
    bool unique = false;
    sort_elems(e, n, room, unique);
}

void s_write_batch() {
    const bool pending = gv.sort_pending;
    gv.sort_pending = 0;
    if (gv.debug) {
        std::snprintf(gv.debug_text, sizeof gv.debug_text, "writing %u elements\n", gv.num_elems);
        s_debug_box();
    }
    if (gv.dest_open) {
        gv.dest_open = 0;
        s_open_dest();
        if (gv.err_flag) return;
        if (gv.header_pending) {
            gv.err_flag = 0;
            s_copy_header();
            if (gv.err_flag) return abandon_destination();
            gv.header_pending = 0;
        }
    }
    gv.err_flag = 0;
    const sort_write w = pending ? sort_and_write() : sort_write::sorted;
    if (w == sort_write::none) {
        bool unique = false;
        sort_elems(gv.ptr_area, gv.num_elems, gv.num_ptrs, unique);
    }
    const rec_elem* e = gv.ptr_area;
    const bool split = w == sort_write::written || s_write_run_split();
    if (split && gv.err_flag) return;
    const std::uint32_t n = split ? 0 : gv.num_elems;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Sorted records lie scattered: their lines are fetched well ahead of the copy.
        if (i + 24 < n) {
            const std::uint8_t* a = e[i + 24].addr;
            __builtin_prefetch(a);
            __builtin_prefetch(a + 64);
        }
        s_output_record(e[i]);
        if (gv.err_flag) return;
    }
    if (gv.input_done) {
        // The end request: a record held back by the duplicate step is written now.
        gv.dup_flush = 1;
        const rec_elem last = gv.num_elems ? e[gv.num_elems - 1] : rec_elem{};
        s_output_record(last);
        if (gv.err_flag) return;
    }
    s_flush_output();
    if (gv.err_flag) return;
    if (gv.dest_close) {
        if (gv.num_workfiles == 0) {
            s_write_trailer();
            if (gv.err_flag) return;
            s_finish_output();
            if (gv.err_flag) return;
        }
        const int r = s_sys_close(gv.out_fd);
        gv.out_fd = 0;
        if (r != 0) return s_fail(rc::dest_close_failed);
    }
    s_ok();
}
