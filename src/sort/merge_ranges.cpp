// The merge of a pass split over the job's threads. It goes in rounds: the records
// whole in the slots' blocks are listed, those no record still on disk can precede are
// cut into key ranges by splitters sampled from them, and each range is merged on its
// own thread. Where the destination can be written at any offset and every record goes
// out as it stands (a plain output, the run records of an intermediate pass), the
// workers lay each range's records into buffers and the job's thread writes them at the
// range's place in the file; else the ranges are merged into lists of slot numbers and
// the job's thread hands the records to the writer range by range. Either way the file
// holds the order of the one-thread merge. The pass's plan (s_plan_pass) gives the
// threads and whether they write in place; the runs' blocks are those the pass's start
// read, and the lists live in the idle pointer area.
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "compare/compare.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/key_prefix.h"
#include "sort/loser_tree.h"
#include "sort/run_blocks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
constexpr std::uint32_t samples_per_range = 8;

// The writes of a pass whose ranges' threads lay their records into buffers: the job's
// thread is the one writer (a file written from several threads in turn moves its
// bookkeeping from processor to processor, and costs far more per byte), and writes
// each piece at its place while the workers merge. A piece either fills a buffer, which
// goes back to the free ones once written, or is a long record straight from its block,
// whose bytes stay until the round ends. With no worker to be had the job's thread
// merges the ranges itself and writes each piece at once (alone).
constexpr std::uint32_t max_buffers = 2 * max_threads;
constexpr std::uint32_t max_pieces = 2 * max_buffers;
struct write_piece {
    const std::uint8_t* p;
    std::uint32_t n;
    std::int64_t off;
    std::uint8_t* buf;   // nullptr for a record in its block
};
struct write_queue {
    std::mutex lock;
    std::condition_variable filled, freed;
    write_piece ring[max_pieces];   // pieces to write, from ring[head], count of them
    std::uint32_t head, count;
    std::uint8_t* free_bufs[max_buffers];
    std::uint32_t free_count, buf_size;
    std::uint32_t ranges_done;
    bool alone;
};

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
    std::uint32_t threads;              // the threads that merge, the job's own included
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
    // Where the workers lay the bytes: their form, the destination, the file offset of
    // each range's first byte, the first failure and the queue of writes.
    bool direct;
    bool run_form;                      // run records (length, number, bytes), else the bytes
    std::int32_t fd;
    std::int64_t at[max_threads + 1];
    std::atomic<int> failed_errno;
    std::atomic<bool> failed;
    write_queue q;
    // Per leaf, after its refill: a failure code, and whether a block was read.
    std::uint32_t leaf_rc[max_slots];
    int leaf_errno[max_slots];
    std::uint8_t leaf_read[max_slots];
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
    const run_slot& run = gv.runs[s];
    m.first[j] = 0;
    m.count[j] = 0;
    m.whole[j] = 1;
    const std::uint8_t* p = run.cur;
    if (!p) return;
    const std::uint8_t* end = gv.data_areas[s] + run.bytes;
    rec_elem* l = m.lists + std::uint64_t(j) * m.share;
    std::uint32_t n = 0;
    while (n < m.share && end - p >= run_header) {
        const std::uint32_t len = get32(p);
        if (std::uint64_t(len) + run_header > std::uint64_t(end - p)) break;
        elem_set(l[n++], const_cast<std::uint8_t*>(p) + run_header, len, get32(p + run_length_word), false);
        p += run_header + std::uint64_t(len);
    }
    m.count[j] = n;
    m.whole[j] = run.last_block && p == end;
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

// Merges range r: a loser tree over the leaves' shares of the range. Each record in
// turn goes to emit(leaf, index in the leaf's list), which answers false to stop.
template <class Emit>
void merge_range_with(const merge_round& m, std::uint32_t r, Emit&& emit) {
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
    std::uint8_t order[max_slots];
    tree_build(order, k, first);
    for (std::uint64_t left = m.out_at[r + 1] - m.out_at[r]; left > 0; --left) {
        const std::uint32_t w = order[0];
        if (!emit(w, cur[w])) return;
        live[w] = ++cur[w] < end[w];
        if (live[w]) head[w] = rec_at(m, w, cur[w]);
        tree_replay(order, k, w, first);
    }
}

// Range r into its list of leaf numbers.
void merge_range(void* ctx, std::uint32_t r) {
    auto& m = *static_cast<merge_round*>(ctx);
    std::uint8_t* out = m.out + m.out_at[r];
    merge_range_with(m, r, [&](std::uint32_t j, std::uint32_t) {
        *out++ = std::uint8_t(j);
        return true;
    });
}

// The failure of a write, for the job's thread; later pieces are not written. A write
// cut short without an error number is told as an I/O error.
void note_failure(merge_round& m, int e) {
    int none = 0;
    m.failed_errno.compare_exchange_strong(none, e ? e : EIO);
    m.failed.store(true, std::memory_order_relaxed);
}

void write_piece_at(merge_round& m, const write_piece& w) {
    if (m.failed.load(std::memory_order_relaxed)) return;
    if (s_sys_pwrite(m.fd, w.p, w.n, w.off) != std::int64_t(w.n)) note_failure(m, s_sys_errno());
}

// A buffer to fill, waited for while all are being written.
std::uint8_t* take_buffer(write_queue& q) {
    std::unique_lock lock(q.lock);
    q.freed.wait(lock, [&] { return q.free_count > 0; });
    return q.free_bufs[--q.free_count];
}

void post(merge_round& m, const write_piece& w) {
    write_queue& q = m.q;
    if (q.alone) {
        write_piece_at(m, w);
        if (w.buf) q.free_bufs[q.free_count++] = w.buf;
        return;
    }
    {
        std::unique_lock lock(q.lock);
        q.freed.wait(lock, [&] { return q.count < max_pieces; });
        q.ring[(q.head + q.count++) % max_pieces] = w;
    }
    q.filled.notify_one();
}

// The bytes of one range on their way to the file, laid into buffers that are posted
// to the writer as they fill. A record longer than half a buffer is posted from its
// block as a piece of its own.
struct range_writer {
    merge_round& m;
    std::int64_t off;
    std::uint8_t* buf = nullptr;
    std::uint32_t used = 0;
    range_writer(merge_round& round, std::int64_t at) : m(round), off(at) {}

    void send(const std::uint8_t* p, std::uint32_t n, std::uint8_t* owner) {
        post(m, {p, n, off, owner});
        off += n;
    }
    void flush() {
        if (!buf) return;
        if (used) send(buf, used, buf);
        else post(m, {buf, 0, off, buf});   // an empty buffer goes back
        buf = nullptr;
        used = 0;
    }
    bool put(const rec_elem& e) {
        if (m.failed.load(std::memory_order_relaxed)) return false;
        const std::uint8_t* p = m.run_form ? e.addr - run_header : e.addr;
        const std::uint32_t n = elem_len(e) + (m.run_form ? run_header : 0u);
        const std::uint32_t size = m.q.buf_size;
        if (n > size / 2) {
            flush();
            send(p, n, nullptr);
            return true;
        }
        if (buf && used + n > size) flush();
        if (!buf) buf = take_buffer(m.q);
        std::memcpy(buf + used, p, n);
        used += n;
        return true;
    }
};

// Range r merged into pieces at its place in the file.
void write_range(merge_round& m, std::uint32_t r) {
    range_writer out(m, m.at[r]);
    merge_range_with(m, r, [&](std::uint32_t j, std::uint32_t i) { return out.put(m.lists[std::uint64_t(j) * m.share + i]); });
    out.flush();
}

// A worker's part of a round: ranges until none is left, each counted done.
void write_ranges(void* ctx, std::uint32_t) {
    auto& m = *static_cast<merge_round*>(ctx);
    for (std::uint32_t r; (r = m.next_range.fetch_add(1, std::memory_order_relaxed)) < m.ranges;) {
        write_range(m, r);
        {
            std::lock_guard lock(m.q.lock);
            ++m.q.ranges_done;
        }
        m.q.filled.notify_one();
    }
}

// The writer on the job's thread: pieces as they come, until every range is done.
void write_pieces(merge_round& m) {
    write_queue& q = m.q;
    for (;;) {
        write_piece w;
        {
            std::unique_lock lock(q.lock);
            q.filled.wait(lock, [&] { return q.count > 0 || q.ranges_done == m.ranges; });
            if (q.count == 0) return;
            w = q.ring[q.head];
            q.head = (q.head + 1) % max_pieces;
            --q.count;
        }
        if (w.n) write_piece_at(m, w);
        {
            std::lock_guard lock(q.lock);
            if (w.buf) q.free_bufs[q.free_count++] = w.buf;
        }
        q.freed.notify_all();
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

// The bytes range r writes: each leaf's share of it lies back to back in the leaf's
// block, as run records.
std::uint64_t range_bytes(const merge_round& m, std::uint32_t r) {
    std::uint64_t bytes = 0;
    for (std::uint32_t j = 0; j < m.leaves; ++j) {
        const std::uint32_t a = m.pos[r][j], b = m.pos[r + 1][j];
        if (a == b) continue;
        const rec_elem* l = m.lists + std::uint64_t(j) * m.share;
        const std::uint64_t run = std::uint64_t(l[b - 1].addr + elem_len(l[b - 1]) - (l[a].addr - run_header));
        bytes += m.run_form ? run : run - run_header * std::uint64_t(b - a);
    }
    return bytes;
}

// Splitters sampled from the records the round takes cut it into ranges of about equal
// size; a record equal to a splitter goes with the range it closes.
void cut_ranges(merge_round& m) {
    std::uint64_t total = 0;
    for (std::uint32_t j = 0; j < m.leaves; ++j) total += m.take[j] - m.first[j];
    const std::uint32_t width = m.threads;
    // Where the threads write, a round has at least 16 ranges: the writes of one range
    // then overlap the merge of the others.
    const std::uint64_t want_ranges = m.direct ? std::max<std::uint64_t>(2 * width, 16) : 2 * width;
    m.ranges = std::uint32_t(std::min<std::uint64_t>({want_ranges, max_threads, total / 16}));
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
        if (m.direct) m.at[r + 1] = m.at[r] + std::int64_t(range_bytes(m, r));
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
// each byte is moved at most once for every time it is read. A part of the round's
// refill: the leaves read their own runs side by side, each noting its failure (code
// and error number) and whether it read a block; an exhausted run's slot is cleared.
void refill_leaf(void* ctx, std::uint32_t j) {
    auto& m = *static_cast<merge_round*>(ctx);
    m.leaf_rc[j] = 0;
    m.leaf_read[j] = 0;
    const std::uint32_t s = gv.pass_base + j;
    run_slot& run = gv.runs[s];
    if (!run.cur || m.take[j] == m.first[j]) return;
    std::uint8_t* area = gv.data_areas[s];
    std::uint8_t* end = area + run.bytes;
    const rec_elem& last = m.lists[std::uint64_t(j) * m.share + m.take[j] - 1];
    std::uint8_t* p = last.addr + elem_len(last);
    m.first[j] = m.take[j];
    const bool listed = m.first[j] < m.count[j];   // the list still holds records of the block
    if (run.last_block) {
        if (p < end) {
            run.cur = p;
            m.stale[j] = !listed;
        } else {
            run.cur = nullptr;
        }
        return;
    }
    const std::uint32_t rest = std::uint32_t(end - p);
    if (rest > gv.data_area_size / 2 && listed) {
        run.cur = p;   // most of the block is still to come: it is moved only later
        return;
    }
    m.stale[j] = 1;
    s_run_give_back(run, gv.data_area_size);
    if (rest) std::memmove(area, p, rest);
    std::uint32_t have = rest;
    while (have < gv.data_area_size) {
        const std::int64_t got = s_run_read(run, area + have, gv.data_area_size - have);
        if (got < 0) {
            m.leaf_rc[j] = rc::work_read_failed;
            m.leaf_errno[j] = s_sys_errno();
            return;
        }
        if (got == 0) {
            run.last_block = 1;
            break;
        }
        have += std::uint32_t(got);
    }
    m.leaf_read[j] = 1;
    run.bytes = have;
    run.cur = have ? area : nullptr;
    // The first record must lie whole in the block; a run holding a longer one (or a
    // run cut short) is refused rather than read beyond the area.
    if (have && (have < run_header || std::uint64_t(get32(area)) + run_header > have)) {
        m.leaf_rc[j] = rc::run_record_too_long;
        m.leaf_errno[j] = -1;   // no call failed: the error number stays as it is
    }
}

// The refill of every leaf, then on the job's thread the first failure, a progress
// call for each block read (a long pass shows it moves) and the count of live runs.
void refill_leaves(merge_round& m) {
    s_split(refill_leaf, &m, m.leaves);
    for (std::uint32_t j = 0; j < m.leaves; ++j)
        if (m.leaf_rc[j]) {
            if (m.leaf_errno[j] >= 0) s_sys_set_errno(m.leaf_errno[j]);
            return s_fail(m.leaf_rc[j]);
        }
    std::int32_t live = 0;
    for (std::uint32_t j = 0; j < m.leaves; ++j) {
        if (m.leaf_read[j]) {
            s_progress(progress_merging);
            if (gv.err_flag) return;
        }
        if (gv.runs[gv.pass_base + j].cur) ++live;
    }
    gv.order_count = live;
    s_ok();
}

// The buffers of the ranges: the output buffer and the data areas of the slots the
// pass does not read are pieces of one size, cut into about two buffers for each
// thread, none smaller than ranged_min_buffer unless the pieces are.
struct buffer_cut {
    std::uint8_t* piece[max_slots + 1];
    std::uint32_t pieces = 0, per_piece = 1, size = 0;
};

buffer_cut cut_buffers(std::uint32_t threads, std::uint32_t base, std::uint32_t k) {
    buffer_cut c;
    const std::uint32_t want = std::min(2 * threads, max_buffers);
    std::uint32_t size = gv.data_area_size;
    if (gv.out_buf && gv.out_buf_size == size) c.piece[c.pieces++] = gv.out_buf;
    for (std::uint32_t i = 0; i <= gv.last_data_area && i < max_slots && c.pieces < want; ++i)
        if (gv.data_areas[i] && (i < base || i >= base + k)) c.piece[c.pieces++] = gv.data_areas[i];
    if (c.pieces == 0) {   // an output buffer of another size: its shares alone
        c.piece[c.pieces++] = gv.out_buf;
        size = gv.out_buf_size;
    }
    c.per_piece = (want + c.pieces - 1) / c.pieces;
    if (size / c.per_piece < ranged_min_buffer) c.per_piece = std::max<std::uint32_t>(1, size / ranged_min_buffer);
    c.size = size / c.per_piece;
    return c;
}

// The buffers the plan found large enough, free for the writes.
void share_buffers(merge_round& m) {
    const buffer_cut c = cut_buffers(m.threads, gv.pass_base, gv.pass_leaves);
    m.q.buf_size = c.size;
    m.q.free_count = 0;
    for (std::uint32_t p = 0; p < c.pieces; ++p)
        for (std::uint32_t i = 0; i < c.per_piece && m.q.free_count < max_buffers; ++i)
            m.q.free_bufs[m.q.free_count++] = c.piece[p] + std::uint64_t(i) * c.size;
}

// One round's records, merged by the workers and written by the job's thread; false
// (the code set) on failure.
bool write_direct(merge_round& m) {
    m.failed.store(false, std::memory_order_relaxed);
    m.failed_errno.store(0, std::memory_order_relaxed);
    m.next_range.store(0, std::memory_order_relaxed);
    m.q.head = m.q.count = m.q.ranges_done = 0;
    m.q.alone = false;   // set before the workers take the round, and only if none will
    if (!s_split_begin(write_ranges, &m, m.threads - 1)) {
        m.q.alone = true;
        for (std::uint32_t r = 0; r < m.ranges; ++r) write_range(m, r);
    } else {
        write_pieces(m);
        s_split_end();
    }
    if (m.failed.load()) {
        s_sys_set_errno(m.failed_errno.load());
        s_output_write_failed();
        return false;
    }
    gv.out_count += std::uint32_t(m.out_at[m.ranges]);
    m.at[0] = m.at[m.ranges];
    return true;
}
}  // namespace

std::uint32_t s_ranged_buffer_size(std::uint32_t threads, std::uint32_t base, std::uint32_t k) {
    return cut_buffers(threads, base, k).size;
}

std::uint32_t s_ranged_share(bool in_place, std::uint32_t k) {
    // Lists of slot numbers are needed only where the job's thread writes.
    const std::uint64_t room = in_place ? gv.num_ptrs : std::uint64_t(gv.num_ptrs) * sizeof(rec_elem) / (sizeof(rec_elem) + 1);
    return k ? std::uint32_t(room / k) : 0;
}

void s_merge_ranged(const pass_plan& plan) {
    const std::uint32_t k = gv.pass_leaves;
    static_assert(sizeof(merge_round) < 32 * 1024, "the round's bookkeeping fits a thread's stack");
    merge_round m;
    m.threads = plan.threads;
    m.direct = plan.in_place;
    m.run_form = gv.dest_is_work != 0;
    if (m.direct) {
        share_buffers(m);
        m.fd = gv.out_fd;
        m.at[0] = plan.dest_at;
    }
    const std::uint32_t share = s_ranged_share(m.direct, k);
    m.leaves = k;
    m.share = share;
    m.lists = gv.ptr_area;
    m.out = reinterpret_cast<std::uint8_t*>(gv.ptr_area + std::uint64_t(share) * k);
    for (std::uint32_t j = 0; j < k; ++j) m.stale[j] = 1;
    gv.last_elem = rec_elem{};
    while (gv.order_count > 0) {
        s_split(list_leaf, &m, k);
        for (std::uint32_t j = 0; j < k; ++j)
            if (gv.runs[gv.pass_base + j].cur && m.first[j] == m.count[j]) return s_fail(rc::run_record_too_long);
        cut_round(m);
        cut_ranges(m);
        if (m.direct) {
            if (!write_direct(m)) return;
        } else {
            m.next_range.store(0, std::memory_order_relaxed);
            for (std::uint32_t r = 0; r < m.ranges; ++r) m.merged[r].store(0, std::memory_order_relaxed);
            const bool handed = m.ranges > 1 && s_split_begin(merge_ranges, &m, m.threads - 1);
            write_round(m);
            if (handed) s_split_end();   // no worker holds the round when it ends, failed or not
            if (gv.err_flag) return;
        }
        refill_leaves(m);
        if (gv.err_flag) return;
    }
    // The writer goes on (a trailer, a DB3 count) behind the last byte written.
    if (m.direct && s_sys_seek(m.fd, m.at[0], SEEK_SET) != m.at[0]) return s_fail(rc::output_write_failed);
    s_ok();
}
