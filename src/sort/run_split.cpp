// A sorted batch written to its work file, or as it stands to the output, on the job's
// threads. The elements are cut into one slice per thread; the bytes of each slice's
// records are counted first, so every slice knows where in the file its records go.
// Each thread then lays its records into its own share of the output buffer (and of
// the pointer area behind the batch's elements, which the sort's keys have left) and
// writes them at their place. The file holds the bytes the one-thread writer gives. A batch's run may be spread
// over several files, in order (its slot's own first, then files with no name): a file
// takes one writer at a time, and a run written into files side by side is written in
// a fraction of the time.
#include "job/hooks.h"
#include "sort/run_blocks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "io/io.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>

namespace {
// The file takes one write at a time (writers that queue on it in the system spin, and
// take the processors the others need), and a write of a few hundred kilobytes costs
// far more per byte than one of a megabyte: each thread takes a share of a megabyte
// or two where the buffers have room for them, and never less than min_share.
constexpr std::uint32_t min_share = 256 * 1024;
constexpr std::uint32_t good_share = 1024 * 1024;
static_assert(good_share / 2 >= min_share);

struct run_split {
    const rec_elem* e;
    std::uint32_t n, slices;
    std::uint32_t header = run_header;        // bytes ahead of each record: a run record's, or none
    std::uint8_t* buf[max_threads];           // each slice's share of the buffers
    std::uint32_t share;                      // bytes of each share
    std::int32_t fd[max_run_files];           // the run's files, slices cut into runs of neighbours
    std::uint32_t files = 1;
    std::uint64_t bytes[max_threads];         // run bytes of each slice, then its offset in its file
    std::uint32_t longest[max_threads];       // longest record of each slice
    std::atomic<int> failed_errno{0};         // the first failed write's error number, else 0
    std::atomic<bool> failed{false};
    std::mutex write_lock[max_run_files];
};

std::uint32_t slice_at(const run_split& s, std::uint32_t part) { return std::uint32_t(std::uint64_t(s.n) * part / s.slices); }
std::uint32_t file_of(const run_split& s, std::uint32_t part) { return part * s.files / s.slices; }

void count_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<run_split*>(ctx);
    std::uint64_t b = 0;
    std::uint32_t longest = 0;
    for (std::uint32_t i = slice_at(s, part), end = slice_at(s, part + 1); i < end; ++i) {
        const std::uint32_t len = elem_len(s.e[i]);
        b += s.header + std::uint64_t(len);
        if (len > longest) longest = len;
    }
    s.bytes[part] = b;
    s.longest[part] = longest;
}

// The bytes of e[0..n) back to back into buf, as they stand; returns their count.
std::uint64_t lay_records(const rec_elem* e, std::uint32_t n, std::uint8_t* buf) {
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Sorted records lie scattered: their lines are fetched well ahead of the copy.
        if (i + 24 < n) {
            __builtin_prefetch(e[i + 24].addr);
            __builtin_prefetch(e[i + 24].addr + 64);
        }
        const std::uint32_t len = elem_len(e[i]);
        std::memcpy(buf + at, e[i].addr, len);
        at += len;
    }
    return at;
}

void write_slice(void* ctx, std::uint32_t part) {
    auto& s = *static_cast<run_split*>(ctx);
    std::uint8_t* buf = s.buf[part];
    std::int64_t off = std::int64_t(s.bytes[part]);
    std::uint32_t i = slice_at(s, part);
    const std::uint32_t end = slice_at(s, part + 1);
    while (i < end && !s.failed.load(std::memory_order_relaxed)) {
        // As many records as fill the share.
        std::uint64_t fill = 0;
        std::uint32_t j = i;
        while (j < end && fill + s.header + elem_len(s.e[j]) <= s.share) fill += s.header + elem_len(s.e[j++]);
        std::uint64_t laid;
        std::int64_t put;
        const std::uint32_t f = file_of(s, part);
        if (j == i) {
            // A record longer than the share (one longer than a data area) is written
            // from where it lies, behind its header.
            const std::uint32_t len = elem_len(s.e[i]);
            std::uint8_t head[run_header];
            s_store_le(head, len);
            s_store_le(head + run_length_word, s.e[i].seq);
            laid = s.header + std::uint64_t(len);
            std::lock_guard lock(s.write_lock[f]);
            put = s.header ? s_sys_pwrite(s.fd[f], head, s.header, off) : 0;
            if (put == std::int64_t(s.header)) {
                const std::int64_t rest = s_sys_pwrite(s.fd[f], s.e[i].addr, len, off + std::int64_t(s.header));
                put = rest == std::int64_t(len) ? std::int64_t(laid) : -1;
            }
            ++j;
        } else {
            laid = s.header ? s_lay_run_records(s.e + i, j - i, buf) : lay_records(s.e + i, j - i, buf);
            std::lock_guard lock(s.write_lock[f]);
            put = s_sys_pwrite(s.fd[f], buf, laid, off);
        }
        if (put != std::int64_t(laid)) {
            int none = 0;   // a write cut short without an error number is an I/O error
            s.failed_errno.compare_exchange_strong(none, s_sys_errno() ? s_sys_errno() : EIO);
            s.failed.store(true, std::memory_order_relaxed);
            return;
        }
        off += std::int64_t(laid);
        i = j;
    }
}

enum class laid : std::uint8_t { written, too_long, failed };

// Writes the run of s.e[0..n), cut into s.slices slices laid out in shares of s.share
// bytes. Its part in its first file starts at offset base, and its parts in the other
// files at their start; at is set to the offset where its part in the first file ends.
// too_long (and nothing written) when a record does not fit a share but fits a data
// area: the whole buffer holds it (one longer than a data area is written from where
// it lies).
laid write_slices(run_split& s, std::uint64_t base, std::uint64_t& at) {
    s_split(count_slice, &s, s.slices);
    std::uint64_t end = base;
    for (std::uint32_t p = 0; p < s.slices; ++p) {
        if (s.header + std::uint64_t(s.longest[p]) > s.share && s.longest[p] <= gv.data_area_size) return laid::too_long;
        if (p && file_of(s, p) != file_of(s, p - 1)) end = 0;
        const std::uint64_t b = s.bytes[p];
        s.bytes[p] = end;
        end += b;
        if (file_of(s, p) == 0) at = end;
    }
    s_split(write_slice, &s, s.slices);
    return s.failed.load() ? laid::failed : laid::written;
}

// The slices of a run of n elements and their shares, cut from the buffers (bytes at
// buf[i], size[i] of them): the largest share of those below that gives every thread
// one, else shares of min_share, as many as the buffers hold. Below two slices, and for
// a run too short to cut, the one-thread writer is the better (s.slices 0).
constexpr std::uint32_t share_sizes[] = {2 * good_share, good_share, good_share / 2, min_share};

void setup(run_split& s, const rec_elem* e, std::uint32_t n, int fd, std::span<std::uint8_t* const> buf,
           std::span<const std::uint32_t> size) {
    s.e = e;
    s.n = n;
    s.fd[0] = fd;
    const std::uint32_t width = s_split_width();
    for (const std::uint32_t z : share_sizes) {
        s.share = z;
        std::uint64_t fit = 0;
        for (const std::uint32_t b : size) fit += b / z;
        if (fit >= width) break;
    }
    if (gv.tests.run_share) s.share = gv.tests.run_share;
    s.slices = 0;
    for (std::size_t i = 0; i < buf.size(); ++i)
        for (std::uint32_t at = 0; std::uint64_t(at) + s.share <= size[i] && s.slices < width; at += s.share)
            s.buf[s.slices++] = buf[i] + at;
    if (s.slices < 2 || n < 64 * s.slices) s.slices = 0;
}

// One slice, the whole of buf.
void setup_one(run_split& s, const rec_elem* e, std::uint32_t n, int fd, std::uint8_t* buf, std::uint32_t size) {
    s.e = e;
    s.n = n;
    s.fd[0] = fd;
    s.share = size;
    s.slices = 1;
    s.buf[0] = buf;
}
// The further files of the run, one for each neighbouring run of slices after the
// first, as many as the system makes with no name (none where it cannot), the job may
// hold open, and leave the lower half of the process's descriptors to the files of its
// host and its other jobs.
void spread(run_split& s) {
    const std::uint32_t open = s_run_extras_open();
    const std::uint32_t want =
        std::min<std::uint32_t>({s.slices, max_run_files, open < max_run_extras ? max_run_extras - open + 1 : 1});
    const std::uint32_t fd_bound = s_sys_fd_limit() / 2;
    const int e = s_sys_errno();
    for (s.files = 1; s.files < want; ++s.files) {
        const int fd = s_sys_create_unnamed(gv.work_dir);
        if (fd < 0) break;
        if (std::uint32_t(fd) >= fd_bound) {
            s_sys_close(fd);
            break;
        }
        s.fd[s.files] = fd;
    }
    s_sys_set_errno(e);
}
void drop_extras(run_split& s) {
    for (std::uint32_t f = 1; f < s.files; ++f) s_sys_close(s.fd[f]);
    s.files = 1;
}
}  // namespace

bool s_write_run_split() {
    const std::uint32_t n = gv.num_elems;
    // The output takes the records as they stand where no step comes between them and
    // the file: no duplicate step, no OUTR, no record-at-a-time caller.
    const bool plain = !gv.dest_is_work && !gv.dup_on && !gv.stmt_flags[flag::outr] && !raat_mode();
    if (s_split_width() < 2 || !(gv.dest_is_work || plain) || !s_output_idle() || gv.out_fd <= 0) return false;
    // The pointer area behind the batch's elements holds nothing the write needs.
    const std::uint64_t tail = n < gv.num_ptrs ? std::uint64_t(gv.num_ptrs - n) * sizeof(rec_elem) : 0;
    std::uint8_t* const bufs[] = {gv.out_buf, reinterpret_cast<std::uint8_t*>(gv.ptr_area + n)};
    const std::uint32_t sizes[] = {gv.out_buf_size, std::uint32_t(std::min<std::uint64_t>(tail, 0xFFFF0000u))};
    run_split s;
    if (!gv.dest_is_work) s.header = 0;
    setup(s, gv.ptr_area, n, gv.out_fd, bufs, sizes);
    if (s.slices == 0) return false;
    const int e = s_sys_errno();
    const std::int64_t base = s_sys_seek(gv.out_fd, 0, SEEK_CUR);
    s_sys_set_errno(e);
    if (base < 0) return false;   // an output written in order (a pipe, a terminal): the one-thread writer
    if (gv.dest_close && gv.dest_is_work) spread(s);   // nothing more goes into the slot's file behind this run
    std::uint64_t at = 0;
    const laid r = write_slices(s, std::uint64_t(base), at);
    if (r != laid::written) drop_extras(s);   // with no name, they are gone
    if (r == laid::too_long) return false;
    if (r == laid::failed) {
        s_sys_set_errno(s.failed_errno.load());
        s_output_write_failed();
        return true;
    }
    if (gv.dest_is_work) s_run_extras_take(gv.num_workfiles - 1, s.fd + 1, s.files - 1);
    if (s.files > 1) ++gv.runs_spread;
    if (s_sys_seek(gv.out_fd, std::int64_t(at), SEEK_SET) != std::int64_t(at)) {
        s_fail(rc::output_write_failed);
        return true;
    }
    gv.out_count += n;
    s_ok();
    return true;
}

// A record that fits no share is written with the whole buffer on this thread alone,
// as the one-thread writer would; one that does not fit the buffer either fails as there.
std::uint32_t s_write_run(const rec_elem* e, std::uint32_t n, int fd, std::uint8_t* buf, std::uint32_t size, int& err) {
    err = -1;
    std::uint8_t* const bufs[] = {buf};
    const std::uint32_t sizes[] = {size};
    run_split s;
    setup(s, e, n, fd, bufs, sizes);
    if (s.slices == 0) setup_one(s, e, n, fd, buf, size);
    std::uint64_t at = 0;
    laid r = write_slices(s, 0, at);
    if (r == laid::too_long && s.slices > 1) {
        run_split one;
        setup_one(one, e, n, fd, buf, size);
        r = write_slices(one, 0, at);
        if (r == laid::failed) err = one.failed_errno.load();
    } else if (r == laid::failed) {
        err = s.failed_errno.load();
    }
    if (r == laid::too_long) return rc::record_exceeds_buffer;
    if (r == laid::written) return 0;
    if (!s_cancel_pending()) return rc::output_write_failed;
    err = 0;   // a write that a cancel cut short
    return rc::job_cancelled;
}
