// The merge of a pass in two levels over the job's threads: each worker merges a group
// of the pass's runs (neighbouring slots) into a stream of run records in memory, and
// the job's thread merges the streams, with one worker the runs of the last group too,
// and hands every record to the writer as the one-thread merge does. Duplicates, SUM,
// OUTR and pipes go out on the job's thread, in the order of the one-thread merge.
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/merge_heads.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
constexpr std::uint32_t max_streams = max_pass_streams;
constexpr std::uint32_t stream_bufs = stream_buffers;   // one is filled while the other is merged

// A stream: the buffers its worker fills in turn, each holding whole run records (a run
// record fits one, as it fits a block), and the failure that ended it.
struct stream {
    std::mutex m;
    std::condition_variable cv;
    std::uint8_t* buf[stream_bufs];
    std::uint32_t len[stream_bufs];
    std::uint32_t produced = 0, released = 0;   // buffers filled, and given back by the job's thread
    std::uint32_t blocks = 0;                   // blocks its worker read, for the progress calls
    bool ended = false;                         // no buffer follows those produced
    bool abort = false;                         // the job's thread stops the stream
    std::uint32_t rc = 0;                       // the failure that ended it, 0 for none
    int err = -1;                               // its system error number, -1: none
    std::uint32_t first_slot = 0, slots = 0;
};

struct streamed_pass {
    stream s[max_streams];
    std::uint32_t streams = 0, buf_size = 0;
};

// The worker's side of a stream: whole records laid into its buffers, each buffer
// handed over when the next record does not fit, waiting while both are handed over.
struct stream_writer {
    stream& st;
    std::uint32_t size;
    std::uint8_t* buf = nullptr;
    std::uint32_t used = 0;

    bool take() {
        std::unique_lock lock(st.m);
        st.cv.wait(lock, [&] { return st.abort || st.produced - st.released < stream_bufs; });
        if (st.abort) return false;
        buf = st.buf[st.produced % stream_bufs];
        used = 0;
        return true;
    }
    void hand_over(std::uint32_t blocks, bool end, std::uint32_t code, int err) {
        {
            std::lock_guard lock(st.m);
            if (buf && used) {
                st.len[st.produced % stream_bufs] = used;
                ++st.produced;
            }
            st.blocks += blocks;
            if (end) {
                st.ended = true;
                st.rc = code;
                st.err = err;
            }
        }
        st.cv.notify_all();
        buf = nullptr;
    }
    bool put(const std::uint8_t* rec, std::uint32_t& blocks) {
        const std::uint32_t n = run_header + get32(rec);
        if (buf && used + n > size) {
            hand_over(blocks, false, 0, -1);
            blocks = 0;
        }
        if (!buf && !take()) return false;
        std::memcpy(buf + used, rec, n);
        used += n;
        return true;
    }
};

// A worker's part: group g merged into its stream.
void merge_group(void* ctx, std::uint32_t g) {
    auto& p = *static_cast<streamed_pass*>(ctx);
    stream& st = p.s[g];
    heads h;
    runs_read rr;
    take_runs(h, rr, st.first_slot, st.slots);
    h.build();
    stream_writer out{st, p.buf_size};
    std::uint32_t blocks = 0, code = 0;
    int err = -1;
    for (;;) {
        const std::uint32_t w = h.order[0];
        if (!h.cur[w]) break;
        if (!out.put(h.cur[w], blocks)) return;   // stopped by the job's thread
        bool read = false;
        code = rr.next(h, w, read);
        blocks += read;
        if (code) {   // a failed call leaves its error number; a bad run has none
            if (code == rc::work_read_failed || code == rc::reposition_failed) err = s_sys_errno();
            break;
        }
        h.note(w);
        h.replay(w);
    }
    out.hand_over(blocks, true, code, err);
}

// The job's side of a stream: the buffer it merges from, waited for.
struct stream_reader {
    stream* st;
    const std::uint8_t* end = nullptr;
    bool holding = false;
};

// Stops every stream and waits for the workers to leave them.
void stop_streams(streamed_pass& p) {
    for (std::uint32_t g = 0; g < p.streams; ++g) {
        {
            std::lock_guard lock(p.s[g].m);
            p.s[g].abort = true;
        }
        p.s[g].cv.notify_all();
    }
    s_split_end();
}

// The progress calls for the blocks the workers read since the last call: one call per
// block, as the one-thread merge makes them.
void report_blocks(stream& st) {
    std::uint32_t n;
    {
        std::lock_guard lock(st.m);
        n = st.blocks;
        st.blocks = 0;
    }
    while (n-- > 0 && !gv.err_flag) s_progress(progress_merging);
}

// The stream's next buffer into cur (nullptr when the stream has ended); false with the
// code set when the worker failed or a progress call stopped the job.
bool next_buffer(stream_reader& sr, std::uint8_t*& cur) {
    stream& st = *sr.st;
    std::uint32_t code = 0;
    int err = -1;
    {
        std::unique_lock lock(st.m);
        if (sr.holding) ++st.released;
        sr.holding = false;
        st.cv.notify_all();
        st.cv.wait(lock, [&] { return st.produced > st.released || st.ended; });
        if (st.produced > st.released) {   // never an empty one
            const std::uint32_t b = st.released % stream_bufs;
            cur = st.buf[b];
            sr.end = st.buf[b] + st.len[b];
            sr.holding = true;
        } else {
            cur = nullptr;
            code = st.rc;
            err = st.err;
        }
    }
    report_blocks(st);
    if (gv.err_flag) return false;
    if (code) {
        if (err >= 0) s_sys_set_errno(err);
        s_fail(code);
        return false;
    }
    return true;
}

}  // namespace

bool s_merge_streamed(const pass_plan& plan) {
    const std::uint32_t k = gv.pass_leaves;
    static_assert(sizeof(streamed_pass) < 8 * 1024, "the pass's bookkeeping fits a thread's stack");
    streamed_pass p;
    // Groups of about equal bytes, one per stream, a worker each; with a single worker the
    // job's thread merges the runs of the second group itself.
    const std::uint32_t groups = plan.groups;
    std::uint32_t first[max_streams], count[max_streams];
    s_cut_groups(gv.pass_base, k, groups, 1, first, count);
    p.streams = plan.threads - 1;
    for (std::uint32_t g = 0; g < p.streams; ++g) p.s[g].first_slot = first[g], p.s[g].slots = count[g];
    const std::uint32_t direct_first = p.streams == groups ? k : first[p.streams] - gv.pass_base;
    // The stream buffers lie in the pointer area, which no pass uses (the plan found
    // room for them).
    p.buf_size = gv.data_area_size;
    auto* base = reinterpret_cast<std::uint8_t*>(gv.ptr_area);
    for (std::uint32_t g = 0; g < p.streams; ++g)
        for (std::uint32_t b = 0; b < stream_bufs; ++b) p.s[g].buf[b] = base + (std::uint64_t(g) * stream_bufs + b) * p.buf_size;
    if (!s_split_begin(merge_group, &p, p.streams)) return false;

    // The job's merge: stream leaves first, then the runs it reads itself.
    heads h;
    stream_reader sr[max_streams];
    runs_read rr;
    for (std::uint32_t g = 0; g < p.streams; ++g) {
        sr[g].st = &p.s[g];
        if (!next_buffer(sr[g], h.cur[g])) return stop_streams(p), true;
        h.note(g);
        ++h.k;
    }
    const std::uint32_t s0 = p.streams;
    take_runs(h, rr, gv.pass_base + direct_first, k - direct_first);
    h.build();
    for (;;) {
        const std::uint32_t w = h.order[0];
        if (!h.cur[w]) break;
        gv.last_elem = h.elem(w);
        gv.err_flag = 0;
        s_output_record(gv.last_elem);
        if (gv.err_flag) return stop_streams(p), true;
        if (w < s0) {
            std::uint8_t* next = h.cur[w] + run_header + get32(h.cur[w]);
            if (next < sr[w].end) h.cur[w] = next;
            else if (!next_buffer(sr[w], h.cur[w])) return stop_streams(p), true;
        } else {
            bool read = false;
            const std::uint32_t c = rr.next(h, w, read);
            if (read) s_progress(progress_merging);   // one call per block read, as on one thread
            if (!gv.err_flag && c) s_fail(c);
            if (gv.err_flag) return stop_streams(p), true;
        }
        h.note(w);
        h.replay(w);
    }
    s_split_end();
    gv.order_count = 0;
    s_ok();
    return true;
}
