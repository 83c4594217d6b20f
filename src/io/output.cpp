// Output writing: opening the destination (output or work file), copying the saved
// header to the head of the output, the record writer with its three record forms,
// the flush of the output buffer, and putting the new output in place (or the old one
// back) when the job ends. Owns gv.out_fd, gv.out_fill, gv.out_fill_size,
// gv.out_buf_cur_off, gv.out_count, the new output (gv.out_new, gv.out_final) and the
// APPE undo state; gv.hdr_fd while the header is copied.
#include "io/io.h"

#include "io/writer.h"

#include "job/hooks.h"
#include "job/result_codes.h"
#include "platform/platform.h"
#include "select/select.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A work file, the "X" file of a merge and every destination of a record-at-a-time
// run are this job's own files: they are created new, never emptied or replaced.
bool dest_is_own_work_file() { return gv.dest_is_work || raat_mode(); }

// One run record at at: the length, the sequence number, the record bytes.
void lay_run(std::uint8_t* at, const rec_elem& e) {
    const std::uint32_t n = elem_len(e);
    s_store_le(at, n);
    s_store_le(at + run_length_word, e.seq);
    if (n) std::memcpy(at + run_header, e.addr, n);
}

// APPE: position at the end of the existing output; a TXT file that ends in byte 26
// is positioned on that byte, so that the first record written replaces it.
bool position_for_append(int fd) {
    const std::int64_t end = s_sys_seek(fd, 0, SEEK_END);
    if (end < 0) return false;
    if (!gv.stmt_flags[flag::txt] || end == 0) return true;
    std::uint8_t last = 0;
    if (s_sys_seek(fd, end - 1, SEEK_SET) < 0 || s_sys_read(fd, &last, 1) != 1) return false;
    return last != end_of_data_byte || s_sys_seek(fd, end - 1, SEEK_SET) >= 0;
}

// The output name must be all of gv.path: one too long for it, or holding a zero byte
// that would cut it short, names no file this job may write.
bool output_name_fits() {
    const auto n = std::uint32_t(gv.out_name_len > 0 ? gv.out_name_len : 0);
    if (n >= std::uint32_t(path_max)) {
        s_sys_set_errno(ENAMETOOLONG);
        return false;
    }
    if (n && gv.out_name && std::memchr(gv.out_name, 0, n)) {
        s_sys_set_errno(EINVAL);
        return false;
    }
    return true;
}

void open_failed() {
    gv.out_fd = -1;
    s_fail(rc::dest_open_failed);
}

// A regular output (or one that does not exist yet) is written into a new file beside
// it, in the same directory under a name no one can guess, which replaces it only when
// the job has succeeded: until then the old output stays as it was. A symlinked output
// has its target replaced. False when no such file can be made, or the output is a
// pipe, a device or a dangling link: it is then written in place. Keeps errno.
bool open_beside(const file_info& fi) {
    if (!gv.path[0]) return false;   // no name: the open in place fails (210)
    if (fi.exists ? !fi.regular : fi.symlink) return false;
    if (!fi.exists) {
        std::memcpy(gv.out_final, gv.path, std::strlen(gv.path) + 1);
    } else if (!s_sys_real_path(gv.path, gv.out_final, sizeof gv.out_final)) {
        return false;
    }
    const char* slash = std::strrchr(gv.out_final, '/');
    const int dir_len = slash ? int(slash - gv.out_final + 1) : 0;
    const int e = s_sys_errno();
    for (int tries = 0; tries < 8; ++tries) {
        const auto tag = static_cast<unsigned long long>(s_sys_random() & 0xFFFF'FFFF'FFFFull);
        const int n =
            std::snprintf(gv.out_new, sizeof gv.out_new, "%.*s.%s.%012llx", dir_len, gv.out_final, gv.out_final + dir_len, tag);
        if (n < 0 || n >= int(sizeof gv.out_new)) break;
        const int fd = s_sys_create_new(gv.out_new);   // 0666: the umask applies
        if (fd >= 0) {
            if (fi.exists) s_sys_set_mode(fd, fi.mode);   // the old output's mode carries over
            gv.out_fd = fd;
            s_sys_set_errno(e);
            return true;
        }
        if (s_sys_errno() != EEXIST) break;
    }
    gv.out_new[0] = 0;
    s_sys_set_errno(e);
    return false;
}

// APPE: keeps what a failed job must give back: the old length, the bytes 4..7 that the
// DB3 finishing step rewrites and the last byte (a 26 the first record replaces).
bool keep_for_undo(int fd) {
    const std::int64_t end = s_sys_seek(fd, 0, SEEK_END);
    if (end < 0) return false;
    gv.append_len = end;
    gv.append_kept_len = std::uint8_t(end > 8 ? 4 : end > 4 ? end - 4 : 0);
    const std::int64_t n = gv.append_kept_len;
    if (n && (s_sys_seek(fd, 4, SEEK_SET) < 0 || s_sys_read(fd, gv.append_kept, std::size_t(n)) != n)) return false;
    if (end > 0 && (s_sys_seek(fd, end - 1, SEEK_SET) < 0 || s_sys_read(fd, gv.append_kept + 4, 1) != 1)) return false;
    std::memcpy(gv.out_final, gv.path, std::strlen(gv.path) + 1);
    gv.append_undo = 1;
    return true;
}

// APPE after a failure: the output is cut back to its old length and the bytes the job
// overwrote are written back.
void undo_append() {
    const int fd = s_sys_open_rw(gv.out_final);
    if (fd < 0) return;
    const std::int64_t n = gv.append_kept_len;
    if (s_sys_truncate(fd, gv.append_len) == 0 && (!n || s_sys_seek(fd, 4, SEEK_SET) == 4)) {
        if (n) s_sys_write(fd, gv.append_kept, std::size_t(n));
        if (gv.append_len > 0 && s_sys_seek(fd, gv.append_len - 1, SEEK_SET) >= 0) s_sys_write(fd, gv.append_kept + 4, 1);
    }
    s_sys_close(fd);
}

// A job on several threads whose new output replaces a file, or empties it, has its
// bytes handed to the disk as they are written: the file system writes the new file
// out before the replacement (or, emptied, at its close) anyway, and the job would wait
// for all of it at its end.
void flush_behind_if_replacing(const file_info& fi) {
    if (gv.threads > 1 && !raat_mode() && fi.exists && fi.regular) s_flush_behind_start(gv.out_fd);
}

enum class form : std::uint8_t { plain, run, outrec, outrec_run };
}  // namespace

void s_output_name_to_path() {
    gv.path[0] = 0;
    if (gv.out_name_len > 0 && gv.out_name_len < path_max) {
        std::memcpy(gv.path, gv.out_name, std::size_t(gv.out_name_len));
        gv.path[gv.out_name_len] = 0;
    }
}

void s_open_dest() {
    gv.dest_stream = 0;
    if (dest_is_own_work_file()) {
        gv.out_fd = s_work_create(gv.work_name[11]);   // the letter s_work_path put there
        if (gv.out_fd < 0) return open_failed();
        return s_ok();
    }
    if (!output_name_fits()) return open_failed();
    const int err_before = s_sys_errno();
    const file_info fi = s_sys_file_info(gv.path);
    const bool stream = fi.exists && !fi.regular;   // a pipe, a device: written as a stream
    gv.dest_stream = stream;
    if (gv.append && !stream) {
        const int fd = s_sys_open_rw(gv.path);
        if (fd >= 0) {
            gv.out_fd = fd;
            if (keep_for_undo(fd) && position_for_append(fd)) return s_ok();
            // The file opened but cannot be positioned: it is closed before the failure.
            const int e = s_sys_errno();
            gv.out_fd = 0;
            gv.append_undo = 0;
            s_sys_close(fd);
            s_sys_set_errno(e);
            return open_failed();
        }
    }
    if (!stream && open_beside(fi)) {
        flush_behind_if_replacing(fi);
        s_sys_set_errno(err_before);
        return s_ok();
    }
    if (stream && s_cancel_pending()) {   // the open of a FIFO would wait past the cancel
        s_sys_set_errno(EINTR);
        return open_failed();
    }
    gv.out_fd = stream ? s_sys_open_write(gv.path) : s_sys_create(gv.path);
    if (gv.out_fd < 0) return open_failed();
    flush_behind_if_replacing(fi);
    s_sys_set_errno(err_before);   // an APPE output that did not exist yet is no failure
    s_ok();
}

// Copies the whole header file to the current position of the output, through the
// output buffer, which holds no records at this moment.
void s_copy_header() {
    s_flush_output();
    if (gv.err_flag) return;
    s_work_path('z');
    gv.hdr_fd = s_sys_open_read(gv.path, gv.share_mode);
    if (gv.hdr_fd < 0) {
        gv.hdr_fd = -1;
        return s_fail(rc::header_open_failed);
    }
    for (;;) {
        const std::int64_t r = s_sys_read(gv.hdr_fd, gv.out_buf, gv.out_buf_size);
        if (r < 0) return s_fail(rc::header_read_failed);
        if (r == 0) break;   // read on to the end: a short read does not cut the header
        if (gv.out_fd <= 0 || s_sys_write(gv.out_fd, gv.out_buf, std::size_t(r)) != r)
            return s_fail(rc::header_copy_write_failed);
    }
    const int fd = gv.hdr_fd;
    gv.hdr_fd = 0;
    if (s_sys_close(fd) != 0) return s_fail(rc::header_close_failed);
    s_ok();
}

void s_output_write_failed() {
    if (!s_cancel_pending()) return s_fail(rc::output_write_failed);
    s_sys_set_errno(0);
    s_fail(rc::job_cancelled);
}

namespace {

// Whether a writer thread writes the buffer behind the job: a batch job on several
// threads whose destination is a file. A pipe or a device is written on the job's
// thread: a write that waits for a reader must stay one that a signal's cancel cuts
// short, and the thread a process's signal reaches is the job's.
bool behind_wanted() { return gv.threads > 1 && !raat_mode() && !gv.dest_stream && gv.out_buf_size >= 2; }

// The part the records of a destination go into from its first record on: half of the
// buffer where a writer writes the other half, else the whole buffer.
void take_fill() {
    gv.out_fill = gv.out_buf;
    gv.out_fill_size = gv.out_buf_size;
    if (behind_wanted() && s_writer_start()) gv.out_fill_size = gv.out_buf_size / 2;
}

// Room in the part being filled for a record of n bytes that does not fit; false (the
// code set) when the job fails. A full half goes to the writer and the other half takes
// the records; a record longer than a half has the whole buffer, which is written on the
// job's thread once full, as a buffer without a writer is. The limit of a record stays
// the whole buffer.
bool make_room(std::uint32_t n) {
    if (!gv.out_fill && gv.out_buf) {
        take_fill();
        return true;
    }
    const bool half = gv.out_fill_size < gv.out_buf_size;
    if (gv.out_buf_cur_off == 0) {
        if (half) {
            if (!s_output_wait()) return false;
            gv.out_fill = gv.out_buf;
            gv.out_fill_size = gv.out_buf_size;
            return true;
        }
        if (gv.debug) {
            std::snprintf(gv.debug_text, sizeof gv.debug_text,
                          "r.x.cx=%u\n,r.x.cx  gv.out_buf_size=%lu\n,gv.out_buf_size gv.out_buf_cur_off=%lu\n,"
                          "gv.out_buf_cur_off",
                          n, static_cast<unsigned long>(gv.out_buf_size), static_cast<unsigned long>(gv.out_buf_cur_off));
            s_debug_box();
        }
        s_fail(rc::record_exceeds_buffer);
        return false;
    }
    if (!half) {
        s_flush_output();
        return !gv.err_flag;
    }
    if (!s_output_wait()) return false;
    if (gv.out_fd <= 0) {
        s_sys_set_errno(EBADF);
        s_fail(rc::output_write_failed);
        return false;
    }
    s_writer_post(gv.out_fd, gv.out_fill, gv.out_buf_cur_off);
    gv.out_fill = gv.out_fill == gv.out_buf ? gv.out_buf + gv.out_fill_size : gv.out_buf;
    gv.out_buf_cur_off = 0;
    return true;
}

// The held record the duplicate step releases goes out (a failure of the writer is the
// step's own), then the record takes its place unless the end request brought none.
void write_held(bool end_request, const rec_elem& e) {
    if (s_put_record(gv.held_elem) != 0) {
        if (gv.ret_code == 0) gv.ret_code = rc::output_write_failed;
        gv.err_flag = 1;
        return;
    }
    if (end_request) return s_ok();
    s_dup_take(e);
}
}  // namespace

// The duplicate step, then the writer. Records bound for a work file (and every record
// of a record-at-a-time run, whose destinations are work files) skip the duplicate
// step: duplicates are handled only on the way to the final output. The end request
// (gv.dup_flush) never writes its element itself.
void s_output_record(const rec_elem& e) {
    const bool end_request = gv.dup_flush != 0;
    if (!gv.dup_on || dest_is_own_work_file()) {
        gv.dup_flush = 0;
        if (end_request) return s_ok();
        if (s_put_record(e) != 0) {
            gv.err_flag = 1;
            return;
        }
        return s_ok();
    }
    s_dup_record(e);
    gv.dup_flush = 0;
    if (gv.err_flag || gv.ret_code) {
        gv.err_flag = 1;
        return;
    }
    if (gv.dup_state == dup_state::release) return write_held(end_request, e);
    if (end_request || gv.dup_state != dup_state::write) return s_ok();
    if (s_put_record(e) != 0) {
        gv.err_flag = 1;
        return;
    }
    s_ok();
}

// Puts one record into the output buffer: a run record (length, sequence number,
// bytes) for a work file, the reformatted record with OUTR, else the record bytes.
int s_put_record(const rec_elem& e) {
    const std::uint32_t n = elem_len(e);
    form f = form::plain;
    std::uint64_t size = n;
    std::uint32_t t = 0;
    if (gv.dest_is_work) {
        f = form::run;
    } else if (gv.stmt_flags[flag::outr]) {
        t = s_outrec_length(e);
        // Back to a record-at-a-time caller without keys, behind a run-record header.
        f = raat_mode() && !sort_mode() ? form::outrec_run : form::outrec;
        size = t;
    } else if (raat_mode()) {
        f = form::run;   // a record-at-a-time run writes only work files
    }
    if (f == form::run || f == form::outrec_run) size += run_header;

    while (size > std::uint64_t(gv.out_fill_size) - gv.out_buf_cur_off)
        if (!make_room(n)) return 1;

    std::uint8_t* at = gv.out_fill + gv.out_buf_cur_off;
    switch (f) {
        case form::run: lay_run(at, e); break;
        case form::outrec_run:
            s_store_le(at, t);
            s_store_le(at + run_length_word, e.seq);
            s_outrec_build(e, at + run_header, t);
            break;
        case form::outrec: s_outrec_build(e, at, t); break;
        case form::plain:
            if (n) std::memcpy(at, e.addr, n);
            break;
    }
    gv.out_buf_cur_off += std::uint32_t(size);
    ++gv.out_count;
    return 0;
}

std::uint64_t s_lay_run_records(const rec_elem* e, std::uint32_t n, std::uint8_t* buf) {
    std::uint8_t* at = buf;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i + 24 < n) __builtin_prefetch(e[i + 24].addr);
        lay_run(at, e[i]);
        at += run_header + std::uint64_t(elem_len(e[i]));
    }
    return std::uint64_t(at - buf);
}

void s_flush_output() {
    if (!s_output_wait()) return;
    const std::uint32_t n = gv.out_buf_cur_off;
    if (n) {
        if (gv.out_fd <= 0) {
            s_sys_set_errno(EBADF);
            return s_fail(rc::output_write_failed);
        }
        if (s_sys_write(gv.out_fd, gv.out_fill, n) != std::int64_t(n)) return s_output_write_failed();
    }
    gv.out_buf_cur_off = 0;
    gv.out_fill = nullptr;   // the next record takes its part afresh
    gv.out_fill_size = 0;
    s_ok();
}

bool s_output_wait() {
    if (s_writer_wait()) return true;
    s_output_write_failed();
    return false;
}

bool s_output_idle() { return gv.out_buf_cur_off == 0 && !s_writer_busy(); }

void s_output_abandon() {
    const int e = s_sys_errno();
    s_writer_wait();
    gv.out_buf_cur_off = 0;
    gv.out_fill = nullptr;
    gv.out_fill_size = 0;
    s_sys_set_errno(e);
}

void s_output_settle() {
    s_flush_behind_stop();
    if (gv.ret_code == rc::ok) {
        gv.append_undo = 0;
        if (!gv.out_new[0]) return;
        if (s_sys_rename_replace(gv.out_new, gv.out_final) != 0) {
            const int e = s_sys_errno();
            s_sys_remove(gv.out_new);
            gv.out_new[0] = 0;
            std::memcpy(gv.path, gv.out_final, sizeof gv.path);
            s_sys_set_errno(e);
            return s_fail(rc::output_rename_failed);
        }
        gv.out_new[0] = 0;
        return;
    }
    s_output_discard();
}

void s_output_discard() {
    s_flush_behind_stop();
    const int e = s_sys_errno();   // the failing step's error number travels with its code
    if (gv.out_new[0]) s_sys_remove(gv.out_new);
    gv.out_new[0] = 0;
    if (gv.append_undo) undo_append();
    gv.append_undo = 0;
    s_sys_set_errno(e);
}
