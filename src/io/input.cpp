// Input files: the name list, opening a file by name, the header save of the first
// input, and the fills of memory with the records of the input files in list order.
// Owns gv.in_fd, gv.in_open, gv.in_eof, gv.names_cur/names_end, gv.limit_hit,
// gv.input_done and gv.hdr_fd while the header is saved.
#include "io/io.h"

#include "api/result_codes.h"
#include "io/file_types.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "store/store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
std::uint32_t test_seq_start = 0;   // tests only: the record counter of the next job starts here

// Reads up to n bytes, until n or the end of the file; -1 on failure. A read that
// returns fewer bytes is tried again, so only the end of the file ends it early.
std::int64_t read_full(int fd, std::uint8_t* p, std::uint32_t n) {
    std::uint32_t got = 0;
    while (got < n) {
        const std::int64_t r = s_sys_read(fd, p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += std::uint32_t(r);
    }
    return got;
}

// Closes the input file; code on failure. The descriptor is gone either way.
void close_input(std::uint32_t code) {
    const int fd = gv.in_fd;
    gv.in_fd = 0;
    gv.in_open = 0;
    if (fd > 0 && s_sys_close(fd) != 0) return s_fail(code);
    s_ok();
}

// Opens the file of the current name token and skips its header (fill step 4).
void open_current() {
    gv.names_cur = gv.scan_cur;
    gv.names_end = gv.scan_end;
    s_open_input();
    if (gv.err_flag) return s_fail(rc::input_open_failed);
    gv.in_open = 1;
    gv.in_eof = 0;
    if (gv.stmt_flags[flag::bypa] && s_sys_seek(gv.in_fd, gv.bypass_bytes, SEEK_SET) < 0)
        return s_fail(rc::input_seek_failed);
    if (gv.stmt_flags[flag::bypa]) gv.bytes_read += gv.bypass_bytes;
    s_ok();
}

// The next name of the list after the file just finished; err_flag 1 = none left.
void next_name() {
    gv.scan_cur = gv.names_cur;
    gv.scan_end = gv.names_end;
    s_next_token(gv.name_delims);
}

// One read into the current area behind the bytes already there, then the extraction.
void read_and_extract() {
    std::uint8_t* at = gv.cur_area + gv.cur_area_used;
    const std::uint32_t want = gv.data_area_size - gv.cur_area_used;
    const std::int64_t got = want ? read_full(gv.in_fd, at, want) : 0;
    if (got < 0) return s_fail(rc::input_read_failed);
    if (std::uint32_t(got) < want) gv.in_eof = 1;
    gv.cur_area_used += std::uint32_t(got);
    gv.bytes_read += got;
    s_extract_records(at, std::uint32_t(got));
    if (!gv.err_flag) s_progress(progress_read);
}
}  // namespace

void s_test_seq_start(std::uint32_t first) { test_seq_start = first; }

void s_first_input() {
    gv.scan_cur = gv.in_names;
    gv.scan_end = gv.in_names && gv.in_names_len > 0 ? gv.in_names + gv.in_names_len : gv.in_names;
    s_next_token(gv.name_delims);
}

// A name that does not fit the path buffer, or holds a zero byte (which would cut it
// short and open another file), fails like any name that cannot be opened.
void s_open_input() {
    const std::uint32_t n = gv.tok_len;
    if (n >= std::uint32_t(path_max) || (n && std::memchr(gv.tok_start, 0, n))) {
        s_sys_set_errno(n >= std::uint32_t(path_max) ? ENAMETOOLONG : EINVAL);
        gv.in_fd = -1;
        gv.err_flag = 1;
        return;
    }
    if (n) std::memcpy(gv.path, gv.tok_start, n);
    gv.path[n] = 0;
    gv.in_fd = s_sys_open_read(gv.path, gv.share_mode);
    if (gv.in_fd < 0) gv.in_fd = -1;
    gv.err_flag = gv.in_fd < 0 ? 1 : 0;
}

// Saves the first gv.bypass_bytes bytes of the first input in the header file, all of
// them: every input file is read from that offset on, so a head cut to the low 32 bits
// of the count would lose the rest. The file is created new: a name that exists is
// never emptied or replaced, the job fails with 215 instead.
void s_save_header() {
    std::uint8_t* buf = gv.data_areas[0];
    if (!buf || gv.data_area_size == 0) return s_fail(rc::no_data_area);
    s_first_input();
    if (gv.err_flag) return s_fail(rc::no_input_name);
    s_open_input();
    if (gv.err_flag) return s_fail(rc::input_open_failed);
    gv.hdr_fd = s_work_create('z');
    if (gv.hdr_fd < 0) { gv.hdr_fd = -1; return s_fail(rc::header_create_failed); }
    std::uint64_t left = gv.bypass_bytes > 0 ? std::uint64_t(gv.bypass_bytes) : 0;
    while (left) {
        const std::uint32_t n = left < gv.data_area_size ? std::uint32_t(left) : gv.data_area_size;
        const std::int64_t r = read_full(gv.in_fd, buf, n);
        if (r < 0) return s_fail(rc::input_read_failed);
        if (r < n) return s_fail(rc::header_short_read);
        const std::int64_t w = s_sys_write(gv.hdr_fd, buf, n);
        if (w < 0) return s_fail(rc::header_write_failed);
        if (w < n) return s_fail(rc::header_short_write);
        left -= n;
    }
    close_input(rc::input_close_failed);
    if (gv.err_flag) return;
    const int fd = gv.hdr_fd;
    gv.hdr_fd = 0;
    if (s_sys_close(fd) != 0) return s_fail(rc::prep_close_failed);
    s_ok();
}

// One fill: records of the input files, in list order, into the data areas until the
// memory is full or the input ends. A record never spans two areas: one cut by the end
// of an area is read again, whole, at the start of the next.
void s_fill_memory() {
    gv.next_data_area = 0;
    gv.num_elems = 0;
    gv.ptrs_full = 0;
    if (gv.input_done) return s_ok();   // nothing is left to read
    if (!gv.in_open && gv.seq_no == 0 && test_seq_start) {
        gv.seq_no = test_seq_start;
        test_seq_start = 0;
    }
    const std::uint32_t start = gv.seq_no;
    s_next_data_area();
    if (gv.err_flag || !gv.ptr_area || gv.num_ptrs == 0) return s_fail(rc::no_data_area);
    if (!gv.in_open) {
        s_first_input();
        if (gv.err_flag) return s_fail(rc::no_input_name);
        open_current();
        if (gv.err_flag) return;
    }
    for (;;) {
        read_and_extract();
        if (gv.err_flag) return;
        if (gv.limit_hit) {
            close_input(rc::input_close_failed);
            if (gv.err_flag) return;
            gv.input_done = 1;
            return s_ok();
        }
        if (gv.ptrs_full) return s_ok();
        if (gv.in_eof) {
            close_input(rc::input_close_failed);
            if (gv.err_flag) return;
            next_name();
            if (gv.err_flag) {
                gv.input_done = 1;
                return s_ok();
            }
            open_current();   // its bytes go into the same area behind those already there
            if (gv.err_flag) return;
            continue;
        }
        s_next_data_area();
        if (gv.err_flag) {
            if (gv.seq_no == start) return s_fail(rc::record_too_long);
            return s_ok();   // memory is full, more input remains
        }
    }
}
