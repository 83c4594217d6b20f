// The merge of a pass split over the job's threads. It goes in rounds: the records
// whole in the slots' blocks are listed, those no record still on disk can precede are
// cut into key ranges by splitters sampled from them, each range is merged on its own
// thread into its own list of slot numbers, and the job's thread hands the records to
// the writer range by range: the writer sees the order of the one-thread merge. Reads
// gv's merge fields as the pass left them; the lists live in the idle pointer area.
#include "sort/sort.h"

#include "api/result_codes.h"
#include "compare/compare.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/key_prefix.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {
constexpr std::uint32_t samples_per_range = 8;

std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// One listed record: its element, its key word (as the one-thread merge takes it) and
// its slot; the index in the slot's list orders records of one slot.
struct merge_rec {
    rec_elem e;
    std::uint64_t key;
    std::uint32_t slot, index;
};

std::uint64_t key_word(const rec_elem& e) {
    if (!gv.pass_prefixes) return 0;
    if (gv.merge_located) return s_field_prefix(s_first_key_field(e));
    return s_prefix_of(e.addr, elem_len(e));
}

// The order of the one-thread merge: key word, then the full comparison (or the
// sequence number where the word holds the whole key), then the lower slot, then the
// place in the slot.
bool before(const merge_rec& a, const merge_rec& b) {
    if (a.key != b.key) return a.key < b.key;
    if (gv.merge_seq_decides) {
        if (a.e.seq != b.e.seq) return a.e.seq < b.e.seq;
    } else {
        const int c = s_compare_records(&a.e, &b.e);
        if (c != 0) return c < 0;
    }
    if (a.slot != b.slot) return a.slot < b.slot;
    return a.index < b.index;
}

// The rounds of a pass: per leaf j its list (records first[j] .. count[j] - 1 of it
// not yet merged, those before take[j] merged in this round; a stale list is made again
// from the block) and per range r the start of each leaf's share (pos[r][j]) and the
// start of its merged slot numbers in out.
struct merge_round {
    std::uint32_t leaves, ranges, share;
    rec_elem* lists;                    // leaf j's records at lists + j * share
    std::uint8_t* out;                  // the merged order as leaf numbers
    std::uint32_t first[max_slots], count[max_slots], take[max_slots];
    std::uint8_t stale[max_slots];
    std::uint8_t whole[max_slots];      // the leaf's list holds the rest of its run
    std::uint32_t pos[max_threads + 1][max_slots];
    std::uint64_t out_at[max_threads + 1];
    std::atomic<std::uint32_t> next_range;        // the next range no thread has taken
    std::atomic<std::uint8_t> merged[max_threads];  // range r's order is complete
};

merge_rec rec_at(const merge_round& m, std::uint32_t j, std::uint32_t i) {
    const rec_elem& e = m.lists[std::uint64_t(j) * m.share + i];
    return merge_rec{e, key_word(e), gv.pass_base + j, i};
}

// Lists the records of leaf j's block that lie whole in it, up to the list's room.
void list_leaf(void* ctx, std::uint32_t j) {
    auto& m = *static_cast<merge_round*>(ctx);
    if (!m.stale[j]) return;
    m.stale[j] = 0;
    const std::uint32_t s = gv.pass_base + j;
    m.first[j] = 0;
    m.count[j] = 0;
    m.whole[j] = 1;
    const std::uint8_t* p = gv.run_cur[s];
    if (!p) return;
    const std::uint8_t* end = gv.data_areas[s] + gv.run_bytes[s];
    rec_elem* l = m.lists + std::uint64_t(j) * m.share;
    std::uint32_t n = 0;
    while (n < m.share && end - p >= 8) {
        const std::uint32_t len = get32(p);
        if (std::uint64_t(len) + 8 > std::uint64_t(end - p)) break;
        elem_set(l[n++], const_cast<std::uint8_t*>(p) + 8, len, get32(p + 4), false);
        p += 8 + std::uint64_t(len);
    }
    m.count[j] = n;
    m.whole[j] = gv.run_last_block[s] && p == end;
}

// The first record of leaf j's list (from lo) that comes after b.
std::uint32_t first_after(const merge_round& m, std::uint32_t j, std::uint32_t lo, std::uint32_t hi, const merge_rec& b) {
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (before(b, rec_at(m, j, mid))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Merges range r: a loser tree over the leaves' shares of the range.
void merge_range(void* ctx, std::uint32_t r) {
    auto& m = *static_cast<merge_round*>(ctx);
    const std::uint32_t k = m.leaves;
    std::uint32_t cur[max_slots], end[max_slots];
    merge_rec head[max_slots];
    bool live[max_slots];
    for (std::uint32_t j = 0; j < k; ++j) {
        cur[j] = m.pos[r][j];
        end[j] = m.pos[r + 1][j];
        live[j] = cur[j] < end[j];
        if (live[j]) head[j] = rec_at(m, j, cur[j]);
    }
    auto first = [&](std::uint32_t a, std::uint32_t b) {
        if (!live[a]) return false;
        if (!live[b]) return true;
        return before(head[a], head[b]);
    };
    std::uint8_t order[max_slots], winner[2 * max_slots];
    for (std::uint32_t j = 0; j < k; ++j) winner[k + j] = std::uint8_t(j);
    for (std::uint32_t n = k - 1; n >= 1; --n) {
        const std::uint8_t l = winner[2 * n], rr = winner[2 * n + 1];
        const bool lf = first(l, rr);
        winner[n] = lf ? l : rr;
        order[n] = lf ? rr : l;
    }
    std::uint32_t w = k == 1 ? 0 : winner[1];
    std::uint8_t* out = m.out + m.out_at[r];
    for (std::uint64_t left = m.out_at[r + 1] - m.out_at[r]; left > 0; --left) {
        *out++ = std::uint8_t(w);
        live[w] = ++cur[w] < end[w];
        if (live[w]) head[w] = rec_at(m, w, cur[w]);
        for (std::uint32_t n = (k + w) / 2; n >= 1; n /= 2) {
            const std::uint32_t o = order[n];
            const bool o_first = first(o, w);
            order[n] = std::uint8_t(o_first ? w : o);
            w = o_first ? o : w;
        }
    }
}

// Merges range after range until every range is taken: a worker's part.
void merge_ranges(void* ctx, std::uint32_t) {
    auto& m = *static_cast<merge_round*>(ctx);
    for (std::uint32_t r; (r = m.next_range.fetch_add(1, std::memory_order_relaxed)) < m.ranges;) {
        merge_range(ctx, r);
        m.merged[r].store(1, std::memory_order_release);
    }
}

// How many of each leaf's listed records this round takes: those that come before the
// first record not listed, which is no earlier than the last listed record of any leaf
// whose list does not hold the rest of its run.
void cut_round(merge_round& m) {
    bool bounded = false;
    merge_rec bound{};
    for (std::uint32_t j = 0; j < m.leaves; ++j) {
        m.take[j] = m.count[j];
        if (m.whole[j]) continue;
        const merge_rec last = rec_at(m, j, m.count[j] - 1);
        if (!bounded || before(last, bound)) bound = last;
        bounded = true;
    }
    if (!bounded) return;
    for (std::uint32_t j = 0; j < m.leaves; ++j)
        if (gv.pass_base + j != bound.slot) m.take[j] = first_after(m, j, m.first[j], m.count[j], bound);
}

// Splitters sampled from the records the round takes cut it into ranges of about equal
// size; a record equal to a splitter goes with the range it closes.
void cut_ranges(merge_round& m) {
    std::uint64_t total = 0;
    for (std::uint32_t j = 0; j < m.leaves; ++j) total += m.take[j] - m.first[j];
    const std::uint32_t width = s_split_width();
    m.ranges = std::uint32_t(std::min<std::uint64_t>({std::uint64_t(width) * 2, max_threads, total / 16}));
    if (m.ranges < 2) m.ranges = 1;
    merge_rec sample[max_threads * samples_per_range];
    std::uint32_t n = 0;
    const std::uint32_t want = m.ranges * samples_per_range;
    for (std::uint32_t j = 0; j < m.leaves && m.ranges > 1; ++j) {
        const std::uint32_t have = m.take[j] - m.first[j];
        const std::uint32_t here = std::uint32_t(std::uint64_t(want) * have / total);
        for (std::uint32_t i = 0; i < here && n < std::size(sample); ++i)
            sample[n++] = rec_at(m, j, m.first[j] + std::uint32_t(std::uint64_t(have) * i / here));
    }
    if (n < m.ranges) m.ranges = 1;
    std::sort(sample, sample + n, before);
    for (std::uint32_t j = 0; j < m.leaves; ++j) {
        m.pos[0][j] = m.first[j];
        m.pos[m.ranges][j] = m.take[j];
    }
    for (std::uint32_t r = 1; r < m.ranges; ++r) {
        const merge_rec& b = sample[std::uint64_t(n) * r / m.ranges];
        for (std::uint32_t j = 0; j < m.leaves; ++j) m.pos[r][j] = first_after(m, j, m.pos[r - 1][j], m.take[j], b);
    }
    m.out_at[0] = 0;
    for (std::uint32_t r = 0; r < m.ranges; ++r) {
        std::uint64_t size = 0;
        for (std::uint32_t j = 0; j < m.leaves; ++j) size += m.pos[r + 1][j] - m.pos[r][j];
        m.out_at[r + 1] = m.out_at[r] + size;
    }
}

// The writer gets the round's records in the merged order, range after range, each as
// soon as it is merged: while the workers merge the later ranges, the job's thread
// writes, and where a range is not yet taken it merges that range itself.
void write_round(merge_round& m) {
    std::uint32_t next[max_slots];
    for (std::uint32_t j = 0; j < m.leaves; ++j) next[j] = m.first[j];
    for (std::uint32_t r = 0; r < m.ranges; ++r) {
        while (!m.merged[r].load(std::memory_order_acquire)) {
            const std::uint32_t t = m.next_range.fetch_add(1, std::memory_order_relaxed);
            if (t < m.ranges) {
                merge_range(&m, t);
                m.merged[t].store(1, std::memory_order_release);
            } else {
                std::this_thread::yield();
            }
        }
        const std::uint8_t* o = m.out;
        for (std::uint64_t i = m.out_at[r], n = m.out_at[r + 1]; i < n; ++i) {
            const std::uint32_t j = o[i];
            gv.last_elem = m.lists[std::uint64_t(j) * m.share + next[j]++];
            gv.err_flag = 0;
            s_output_record(gv.last_elem);
            if (gv.err_flag) return;
        }
    }
    s_ok();
}

// Leaf j moves past the records it gave. Once no more than half its block is left,
// the rest goes to the front of its area and the area is filled from the run behind it:
// each byte is moved at most once for every time it is read.
void refill_leaf(merge_round& m, std::uint32_t j) {
    const std::uint32_t s = gv.pass_base + j;
    if (!gv.run_cur[s] || m.take[j] == m.first[j]) return s_ok();
    std::uint8_t* area = gv.data_areas[s];
    std::uint8_t* end = area + gv.run_bytes[s];
    const rec_elem& last = m.lists[std::uint64_t(j) * m.share + m.take[j] - 1];
    std::uint8_t* p = last.addr + elem_len(last);
    m.first[j] = m.take[j];
    const bool listed = m.first[j] < m.count[j];   // the list still holds records of the block
    if (gv.run_last_block[s]) {
        if (p < end) {
            gv.run_cur[s] = p;
            m.stale[j] = !listed;
            return s_ok();
        }
        gv.run_cur[s] = nullptr;
        --gv.order_count;
        return s_ok();
    }
    const std::uint32_t rest = std::uint32_t(end - p);
    if (rest > gv.data_area_size / 2 && listed) {
        gv.run_cur[s] = p;   // most of the block is still to come: it is moved only later
        return s_ok();
    }
    m.stale[j] = 1;
    if (rest) std::memmove(area, p, rest);
    std::uint32_t have = rest;
    while (have < gv.data_area_size) {
        const std::int64_t got = s_sys_read(gv.run_fd[s], area + have, gv.data_area_size - have);
        if (got < 0) return s_fail(rc::work_read_failed);
        if (got == 0) {
            gv.run_last_block[s] = 1;
            break;
        }
        have += std::uint32_t(got);
    }
    s_progress(progress_merging);   // one call per block read: a long pass shows it moves
    if (gv.err_flag) return;
    gv.run_bytes[s] = have;
    gv.run_cur[s] = area;
    if (have == 0) {
        gv.run_cur[s] = nullptr;
        --gv.order_count;
        return s_ok();
    }
    // The first record must lie whole in the block; a run holding a longer one (or a
    // run cut short) is refused rather than read beyond the area.
    if (have < 8 || std::uint64_t(get32(area)) + 8 > have) return s_fail(rc::run_record_too_long);
    s_ok();
}
}  // namespace

bool s_merge_ranged() {
    const std::uint32_t k = gv.pass_leaves;
    if (!gv.test_ranged_merge || s_split_width() < 2 || raat_mode() || k < 2 || k > max_slots) return false;
    const std::uint64_t room = std::uint64_t(gv.num_ptrs) * sizeof(rec_elem) / (sizeof(rec_elem) + 1);
    const std::uint32_t share = std::uint32_t(room / k);
    if (share == 0) return false;
    static_assert(sizeof(merge_round) < 32 * 1024, "the round's bookkeeping fits a thread's stack");
    merge_round m;
    m.leaves = k;
    m.share = share;
    m.lists = gv.ptr_area;
    m.out = reinterpret_cast<std::uint8_t*>(gv.ptr_area + std::uint64_t(share) * k);
    for (std::uint32_t j = 0; j < k; ++j) m.stale[j] = 1;
    gv.last_elem = rec_elem{};
    while (gv.order_count > 0) {
        s_split(list_leaf, &m, k);
        for (std::uint32_t j = 0; j < k; ++j)
            if (gv.run_cur[gv.pass_base + j] && m.first[j] == m.count[j]) {
                s_fail(rc::run_record_too_long);
                return true;
            }
        cut_round(m);
        cut_ranges(m);
        m.next_range.store(0, std::memory_order_relaxed);
        for (std::uint32_t r = 0; r < m.ranges; ++r) m.merged[r].store(0, std::memory_order_relaxed);
        const bool handed = m.ranges > 1 && s_split_begin(merge_ranges, &m, s_split_width() - 1);
        write_round(m);
        if (handed) s_split_end();   // no worker holds the round when it ends, failed or not
        if (gv.err_flag) return true;
        for (std::uint32_t j = 0; j < k; ++j) {
            refill_leaf(m, j);
            if (gv.err_flag) return true;
        }
    }
    s_ok();
    return true;
}

void s_test_ranged_merge(bool on) { gv.test_ranged_merge = on; }
