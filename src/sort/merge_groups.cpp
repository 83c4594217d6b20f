// An intermediate pass split over the job's threads: the pass's runs are cut into
// groups of neighbouring slots of about equal bytes, and each worker merges its group
// into a work file of its own ("X", "x", "y"), so that the threads read, merge and
// write side by side. The pass leaves one run per group, in the groups' order, where
// the runs it read were. Only run records go into these files, as they stand: the
// duplicate step, SUM and OUTR act on the final merge alone, which gives the order of
// one thread whatever runs it reads.
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/merge_heads.h"
#include "store/store.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {
constexpr char result_letters[] = {'X', 'x', 'y'};
constexpr std::uint32_t max_groups = sizeof result_letters;
static_assert(max_groups == max_pass_groups);

struct group_pass {
    std::uint32_t groups = 0, buf_size = 0;
    std::uint32_t first[max_groups] = {}, count[max_groups] = {};   // each group's slots
    int out_fd[max_groups] = {};
    std::uint8_t* buf[max_groups] = {};
    std::atomic<bool> abort{false};   // the job's thread stops the workers
    std::atomic<std::uint32_t> written{0};   // records written so far, for the progress calls
    // Under m: the blocks read and not yet reported, the groups done, their outcomes.
    std::mutex m;
    std::condition_variable cv;
    std::uint32_t blocks = 0, done = 0;
    std::uint32_t rc[max_groups] = {};
    int err[max_groups] = {};
    std::uint32_t records[max_groups] = {};
};

// Group g's outcome (code 0: all written), counted done.
void end_group(group_pass& p, std::uint32_t g, std::uint32_t code, int err, std::uint32_t records) {
    {
        std::lock_guard lock(p.m);
        p.rc[g] = code;
        p.err[g] = err;
        p.records[g] = records;
        ++p.done;
    }
    p.cv.notify_all();
}

void count_block(group_pass& p) {
    {
        std::lock_guard lock(p.m);
        ++p.blocks;
    }
    p.cv.notify_all();
}

// A worker's part: group g merged into its file through its buffer.
void merge_group_file(void* ctx, std::uint32_t g) {
    auto& p = *static_cast<group_pass*>(ctx);
    heads h{};
    runs_read rr{p.first[g], 0};
    std::uint32_t code = 0, records = 0, used = 0, in_buf = 0;
    int err = -1;
    auto failed = [&](std::uint32_t c) {   // a failed call leaves its error number; a bad run has none
        code = c;
        if (c == rc::work_read_failed || c == rc::reposition_failed || c == rc::output_write_failed) err = s_sys_errno();
    };
    for (std::uint32_t i = 0; i < p.count[g] && !code; ++i) {
        bool read = false;
        if (const std::uint32_t c = s_run_block_read(rr.block(h, i), read)) failed(c);
        if (read) count_block(p);
        if (!code) h.note(h.k++);   // a block refused is never looked into
    }
    if (!code) h.build();
    std::uint8_t* const buf = p.buf[g];
    while (!code) {
        const std::uint32_t w = h.order[0];
        if (!h.cur[w]) break;
        const std::uint32_t n = run_header + get32(h.cur[w]);
        if (used + n > p.buf_size) {
            if (p.abort.load(std::memory_order_relaxed)) return end_group(p, g, 0, -1, records);
            if (s_sys_write(p.out_fd[g], buf, used) != std::int64_t(used)) {
                failed(rc::output_write_failed);
                break;
            }
            p.written.fetch_add(in_buf, std::memory_order_relaxed);
            used = in_buf = 0;
        }
        std::memcpy(buf + used, h.cur[w], n);
        used += n;
        ++records;
        ++in_buf;
        bool read = false;
        if (const std::uint32_t c = rr.next(h, w, read)) failed(c);
        if (read) count_block(p);
        if (code) break;
        h.note(w);
        h.replay(w);
    }
    if (!code && used) {
        if (s_sys_write(p.out_fd[g], buf, used) != std::int64_t(used)) failed(rc::output_write_failed);
        else p.written.fetch_add(in_buf, std::memory_order_relaxed);
    }
    end_group(p, g, code, err, records);
}

// Closes what the pass opened; false (keeping the first failure's code) when a close
// fails and nothing failed before.
bool close_all(group_pass& p, std::uint32_t base, std::uint32_t k) {
    bool ok = true;
    const int e = s_sys_errno();
    for (std::uint32_t g = 0; g < p.groups; ++g) {
        if (p.out_fd[g] > 0 && s_sys_close(p.out_fd[g]) != 0 && ok && !gv.err_flag) {
            s_fail(rc::merge_close_dest_failed);
            ok = false;
        }
        p.out_fd[g] = 0;
    }
    for (std::uint32_t s = base; s < base + k; ++s) {
        run_slot& r = gv.runs[s];
        if (r.fd > 0 && s_sys_close(r.fd) != 0 && ok && !gv.err_flag) {
            s_fail(rc::work_close_failed);
            ok = false;
        }
        r.fd = 0;
    }
    if (ok) s_sys_set_errno(e);
    return ok;
}

// Waits for the groups, making a progress call for each block read as it comes (all
// of them, however soon the groups end); a call that stops the job stops the workers.
void await_groups(group_pass& p) {
    std::unique_lock lock(p.m);
    for (;;) {
        p.cv.wait(lock, [&] { return p.blocks > 0 || p.done == p.groups; });
        std::uint32_t n = p.blocks;
        p.blocks = 0;
        const bool ended = p.done == p.groups;   // and no block is read after
        lock.unlock();
        for (; n > 0 && !p.abort.load(); --n) {
            gv.out_count = p.written.load(std::memory_order_relaxed);
            s_progress(progress_merging);
            if (gv.err_flag) p.abort.store(true);
        }
        if (ended) return;
        lock.lock();
    }
}
}  // namespace

void s_cut_groups(std::uint32_t base, std::uint32_t k, std::uint32_t groups, std::uint32_t least, std::uint32_t* first,
                  std::uint32_t* count) {
    std::int64_t size[max_slots], total = 0;
    char path[sizeof gv.path];   // the destination's, which a failure names
    std::memcpy(path, gv.path, sizeof path);
    for (std::uint32_t i = 0; i < k; ++i) {
        s_work_path(s_slot_letter(base + i));
        size[i] = std::max<std::int64_t>(s_sys_file_size(gv.path), 1);
        total += size[i];
    }
    std::memcpy(gv.path, path, sizeof path);
    std::uint32_t i = 0;
    std::int64_t sum = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t start = i;
        const bool last = g + 1 == groups;
        const std::int64_t goal = total * std::int64_t(g + 1) / std::int64_t(groups);
        const std::uint32_t room = k - least * (groups - 1 - g);   // enough runs for the groups after
        while (i < room && (i < start + least || last || sum + size[i] / 2 <= goal)) sum += size[i++];
        first[g] = base + start;
        count[g] = i - start;
    }
}

bool s_interm_split(const pass_plan& plan) {
    const std::uint32_t base = gv.first_mergefile > 0 ? std::uint32_t(gv.first_mergefile - 1) : 0;
    const std::uint32_t k = gv.num_workfiles > base ? gv.num_workfiles - base : 0;
    const std::uint32_t groups = plan.groups;
    group_pass p;
    p.groups = groups;
    p.buf_size = gv.data_area_size;
    for (std::uint32_t g = 0; g < groups; ++g)
        p.buf[g] = reinterpret_cast<std::uint8_t*>(gv.ptr_area) + std::uint64_t(g) * p.buf_size;
    s_cut_groups(base, k, groups, 2, p.first, p.count);
    gv.pass_base = base;
    gv.pass_leaves = k;
    gv.pass_prefixes = s_prefix_usable() ? 1 : 0;
    gv.merge_seq_decides = gv.pass_prefixes && s_prefix_decides_key();
    gv.merge_located = gv.pass_prefixes && s_first_key_located();
    gv.merge_word_ties = s_pass_word_ties();
    for (std::uint32_t s = base; s < base + k; ++s) {
        run_slot& r = gv.runs[s];   // each run from its start, on the worker of its group
        s_work_path(s_slot_letter(s));
        r.fd = s_sys_open_rw(gv.path);
        r.given = 0;
        r.bytes = 0;
        r.last_block = 0;
        if (r.fd < 0) {
            r.fd = 0;
            s_fail(rc::merge_open_failed);
            close_all(p, base, k);
            return true;
        }
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
        p.out_fd[g] = s_work_create(result_letters[g]);
        if (p.out_fd[g] < 0) {
            p.out_fd[g] = 0;
            s_fail(rc::dest_open_failed);
            close_all(p, base, k);
            return true;
        }
    }
    if (!s_split_begin(merge_group_file, &p, groups)) {   // no worker after all: nothing was read
        close_all(p, base, k);
        for (std::uint32_t g = 0; g < groups; ++g) s_work_remove(result_letters[g]);
        return false;
    }
    gv.out_count = 0;
    await_groups(p);
    s_split_end();
    const bool stopped = gv.err_flag != 0;   // a progress call stopped the job: its code stands
    for (std::uint32_t g = 0; g < groups && !stopped; ++g)
        if (p.rc[g]) {
            if (p.err[g] >= 0) s_sys_set_errno(p.err[g]);
            if (p.rc[g] == rc::output_write_failed) s_output_write_failed();
            else s_fail(p.rc[g]);
            break;
        }
    if (!close_all(p, base, k) || gv.err_flag) return true;
    gv.out_count = 0;
    for (std::uint32_t g = 0; g < groups; ++g) gv.out_count += p.records[g];
    for (std::uint32_t s = base; s < base + k; ++s) {
        s_run_extras_close(s);
        if (s_work_remove(s_slot_letter(s)) != 0) {
            s_fail(rc::work_remove_failed);
            return true;
        }
    }
    for (std::uint32_t g = 0; g < groups; ++g)
        if (s_work_rename(result_letters[g], s_slot_letter(base + g)) != 0) {
            s_fail(rc::interm_rename_failed);
            return true;
        }
    s_ok();
    return true;
}
