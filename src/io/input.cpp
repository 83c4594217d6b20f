// Input files: the name list, opening a file by name, the header save of the first
// input, and the fills of memory with the records of the input files in list order.
// Owns gv.in_fd, gv.in_open, gv.names_cur/names_end, gv.input_done, the job's reader
// gv.in (the open input, where the fill stands in it, its figures), the carry of the
// open input, and gv.hdr_fd while the header is saved.
#include "io/io.h"

#include "job/hooks.h"
#include "job/result_codes.h"
#include "io/file_types.h"
#include "lang/lang.h"
#include "platform/platform.h"
#include "store/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// A long read of a file that can be read at any offset is cut into parts the job's
// threads read side by side: the copy out of the system's cache is the larger part of
// a fill, and one thread alone copies at a fraction of what the memory can take. Below
// min_read_part bytes a part, the hand-over costs more than it saves.
constexpr std::uint32_t min_read_part = 512 * 1024;
// What read_in_parts gives back when it leaves the read to one thread: no byte count
// and no failure (-1).
constexpr std::int64_t parts_not_taken = -2;

// The read the threads share, which they only read.
struct read_parts {
    int fd;
    std::uint8_t* p;
    std::int64_t pos;            // the file's position when the read began
    std::uint32_t n, parts;
};

// The read and what each part gave, written by the thread that read it.
struct parts_read {
    read_parts r;
    std::int64_t got[max_threads];
    int err[max_threads];
};

std::uint32_t part_at(const read_parts& r, std::uint32_t k) { return std::uint32_t(std::uint64_t(r.n) * k / r.parts); }

// A part read short is read on, as one read is: only the end of the file ends it early.
void read_part(void* ctx, std::uint32_t k) {
    auto& x = *static_cast<parts_read*>(ctx);
    const read_parts& r = x.r;
    const std::uint32_t from = part_at(r, k), n = part_at(r, k + 1) - from;
    std::uint32_t got = 0;
    x.err[k] = 0;
    while (got < n) {
        const std::int64_t g = s_sys_pread(r.fd, r.p + from + got, n - got, r.pos + from + got);
        if (g < 0) {
            x.got[k] = -1;
            x.err[k] = s_sys_errno();
            return;
        }
        if (g == 0) break;
        got += std::uint32_t(g);
    }
    x.got[k] = got;
}

// The read of n bytes in parts, as one read gives them: the bytes up to the first part
// that ended short (the end of the file), the file positioned behind them. Any part
// that failed fails the read, one behind the end too, so no error is passed over.
// parts_not_taken where it is not taken (one thread, a short read, a batch behind that
// has the threads, a file whose position cannot be known), -1 on failure.
std::int64_t read_in_parts(int fd, std::uint8_t* p, std::uint32_t n) {
    const std::uint32_t width = s_split_width();
    if (width < 2 || n < 2 * min_read_part || gv.in.forward) return parts_not_taken;
    const std::uint32_t parts = std::min({width, n / min_read_part, std::uint32_t(max_threads)});
    parts_read x{{fd, p, s_sys_seek(fd, 0, SEEK_CUR), n, parts}, {}, {}};
    const read_parts& r = x.r;
    if (r.pos < 0) return parts_not_taken;
    s_split(read_part, &x, r.parts);
    for (std::uint32_t k = 0; k < r.parts; ++k) {
        if (x.got[k] < 0) {
            s_sys_set_errno(x.err[k]);
            return -1;
        }
    }
    std::int64_t got = 0;
    for (std::uint32_t k = 0; k < r.parts; ++k) {
        got += x.got[k];
        if (x.got[k] < std::int64_t(part_at(r, k + 1) - part_at(r, k))) break;
    }
    return s_sys_seek(fd, r.pos + got, SEEK_SET) < 0 ? -1 : got;
}

// Reads up to n bytes, until n or the end of the file; -1 on failure. A read that
// returns fewer bytes is tried again, so only the end of the file ends it early.
std::int64_t read_full(int fd, std::uint8_t* p, std::uint32_t n) {
    if (const std::int64_t got = read_in_parts(fd, p, n); got != parts_not_taken) return got;
    std::uint32_t got = 0;
    while (got < n) {
        const std::int64_t r = s_sys_read(fd, p + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += std::uint32_t(r);
    }
    return got;
}

// Reads up to n bytes of the open input: the carried bytes first, then the file.
std::int64_t input_read(std::uint8_t* p, std::uint32_t n) {
    std::uint32_t got = 0;
    if (gv.carry_len) {
        got = gv.carry_len < n ? gv.carry_len : n;
        std::memcpy(p, gv.carry, got);
        gv.carry_len -= got;
        if (gv.carry_len) std::memmove(gv.carry, gv.carry + got, gv.carry_len);
    }
    const std::int64_t r = got < n ? read_full(gv.in_fd, p + got, n - got) : 0;
    return r < 0 ? -1 : got + r;
}

// The carry of a forward-only input, taken when first needed: one data area's size, or
// more where a record longer than a data area is carried (need bytes in all).
bool carry_ready(std::uint64_t need = 0) {
    if (gv.carry && need <= gv.carry_cap) return true;
    const std::uint64_t cap = std::max<std::uint64_t>(need, gv.data_area_size);
    if (cap > 0xFFFFFFFFu) {
        s_fail(rc::reposition_failed);
        return false;
    }
    auto* p = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(cap)));
    if (!p) {
        s_fail(rc::memory_alloc_failed);
        return false;
    }
    if (gv.carry_len) std::memcpy(p, gv.carry, gv.carry_len);
    s_sys_free(gv.carry);
    gv.carry = p;
    gv.carry_cap = std::uint32_t(cap);
    return true;
}

// Bytes of the open input read but not used by this fill (a cut record, or records the
// pointer area had no room for) are read again by the next fill: a file moves back
// over them, a forward-only input keeps them in its carry.
void keep_unused(const std::uint8_t* p, std::uint32_t n) {
    if (n == 0) return s_ok();
    if (gv.in.forward) {
        if (!carry_ready(std::uint64_t(gv.carry_len) + n)) return;
        std::memmove(gv.carry + n, gv.carry, gv.carry_len);   // ahead of any bytes still carried
        std::memcpy(gv.carry, p, n);
        gv.carry_len += n;
    } else if (s_sys_seek(gv.in_fd, -std::int64_t(n), SEEK_CUR) < 0) {
        return s_fail(rc::reposition_failed);
    }
    gv.in.reread += n;
    gv.in.eof = 0;
    gv.input_done = 0;
    s_ok();
}

// Skips n bytes of a forward-only input by reading them.
bool skip_forward(std::int64_t n) {
    std::uint8_t buf[4096];
    while (n > 0) {
        const std::uint32_t want = n < std::int64_t(sizeof buf) ? std::uint32_t(n) : std::uint32_t(sizeof buf);
        const std::int64_t r = input_read(buf, want);
        if (r < 0) return false;
        if (r == 0) break;   // a header past the end of a short file skips what there is
        n -= r;
    }
    return true;
}

// Closes the input file; code on failure. The descriptor is gone either way.
void close_input(std::uint32_t code) {
    const int fd = gv.in_fd;
    gv.in_fd = 0;
    gv.in_open = 0;
    gv.carry_len = 0;
    if (fd > 0 && s_sys_close(fd) != 0) return s_fail(code);
    s_ok();
}

// The file of the current name token was opened: its counters start, and the name
// scan position is kept so that the next name can be read after it.
void note_opened() {
    gv.names_cur = gv.scan.cur;
    gv.names_end = gv.scan.end;
    gv.in.name = gv.scan.tok_start;
    gv.in.name_len = gv.scan.tok_len;
    ++gv.in.index;
    gv.in_open = 1;
    gv.in.eof = 0;
    gv.in.forward = s_sys_forward_only(gv.in_fd) ? 1 : 0;
    if (gv.in.forward) s_sys_widen_pipe(gv.in_fd);
    gv.carry_len = 0;
    gv.in.reread = 0;
    gv.in.records = 0;
    gv.in.bytes = 0;
    gv.in.unterminated = 0;
}

// Gives back n bytes read from the start of the open input: a file is sought back over
// them, a forward-only input carries them ahead of what it still carries.
bool give_back(const std::uint8_t* p, std::uint32_t n) {
    if (n == 0) return true;
    if (!gv.in.forward) return s_sys_seek(gv.in_fd, -std::int64_t(n), SEEK_CUR) >= 0 || (s_fail(rc::reposition_failed), false);
    if (!carry_ready(std::uint64_t(gv.carry_len) + n)) return false;
    std::memmove(gv.carry + n, gv.carry, gv.carry_len);
    std::memcpy(gv.carry, p, n);
    gv.carry_len += n;
    return true;
}

// BYPA(n,HEAD): gv.bypass_bytes = the bytes of the first gv.bypass_records records of the
// open input, which is read from where it stands (its start) and given back, so that the
// header is then passed or saved as a header of bytes. The records are cut as the
// job cuts them, by a cursor of this walk's own; a file with fewer records is all header.
bool measure_header() {
    gv.header_end_len = 0;
    if (gv.bypass_records <= 0) return true;
    struct area {
        std::uint8_t* p = nullptr;
        ~area() { s_sys_free(p); }
    } buf;
    constexpr std::uint32_t batch = 256;
    std::uint32_t ends[batch];
    std::uint32_t cap = 64 * 1024, have = 0, at = 0;
    std::int64_t found = 0;
    input_cursor walk;
    buf.p = static_cast<std::uint8_t*>(s_sys_alloc(cap));
    if (!buf.p) return s_fail(rc::memory_alloc_failed), false;
    for (;;) {
        const std::int64_t want = gv.bypass_records - found;
        const record_walk w = s_walk_records(walk, buf.p + at, have - at, ends, want < batch ? std::uint32_t(want) : batch);
        found += w.records;
        if (w.records) at += ends[w.records - 1];
        if (found == gv.bypass_records) break;
        if (w.records == batch) continue;
        if (w.data_end >= 0 || walk.eof) {   // fewer records: the file is all header
            if (w.data_end < 0) at = have;
            break;
        }
        if (have == cap) {   // a header longer than the room: twice the room
            if (cap > 0x7FFFFFFFu) return s_fail(rc::record_too_long), false;
            auto* p = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(cap) * 2));
            if (!p) return s_fail(rc::memory_alloc_failed), false;
            std::memcpy(p, buf.p, have);
            s_sys_free(buf.p);
            buf.p = p;
            cap *= 2;
        }
        const std::int64_t r = input_read(buf.p + have, cap - have);
        if (r < 0) {
            s_input_name_to_path(gv.in);
            return s_fail(rc::input_read_failed), false;
        }
        if (std::uint32_t(r) < cap - have) walk.eof = 1;
        have += std::uint32_t(r);
    }
    // A header that is the whole input may end in a last line without its line end.
    if (walk.eof && at == have) gv.header_end_len = std::uint8_t(s_missing_line_end(buf.p, have, gv.header_end));
    gv.bypass_bytes = at;
    return give_back(buf.p, have);
}

// Passes the header of the open input (statement flag bypa): a file is positioned past
// it, a forward-only input reads it.
void skip_header() {
    gv.in.kept = 0;
    if (!gv.stmt_flags[flag::bypa]) return s_ok();
    if (!measure_header()) return;
    const bool skipped = gv.in.forward ? skip_forward(gv.bypass_bytes) : s_sys_seek(gv.in_fd, gv.bypass_bytes, SEEK_SET) >= 0;
    if (!skipped) {
        s_input_name_to_path(gv.in);
        return s_fail(rc::input_seek_failed);
    }
    gv.bytes_read += gv.bypass_bytes;
    gv.in.bytes += gv.bypass_bytes;
    s_ok();
}

// Opens the file of the current name token and skips its header (fill step 4).
void open_current() {
    s_open_input();
    if (gv.err_flag) return s_fail(rc::input_open_failed);
    note_opened();
    skip_header();
}

// The next name of the list after the file just finished; err_flag 1 = none left.
void next_name() {
    gv.scan.cur = gv.names_cur;
    gv.scan.end = gv.names_end;
    s_next_token(gv.name_delims);
}

// The file just read to its end (or to the record limit): its figures to the host.
void finish_file() {
    s_input_report(gv.in);
    close_input(rc::input_close_failed);
}

// One read into the current area behind the bytes already there, then the extraction
// over every byte not yet examined (a record carried over from the area before, then
// the bytes just read).
void read_and_extract() {
    std::uint8_t* at = gv.cur_area + gv.cur_area_used;
    const std::uint32_t want = gv.cur_area_used < gv.cur_area_size ? std::uint32_t(gv.cur_area_size - gv.cur_area_used) : 0;
    const std::int64_t got = want ? input_read(at, want) : 0;
    if (got < 0) {
        s_input_name_to_path(gv.in);   // the failure names the input that could not be read
        return s_fail(rc::input_read_failed);
    }
    if (std::uint32_t(got) < want) gv.in.eof = 1;
    gv.cur_area_used += std::uint32_t(got);
    const std::uint32_t again = gv.in.reread < got ? gv.in.reread : std::uint32_t(got);
    gv.in.reread -= again;   // bytes of an earlier fill read once more are counted once
    gv.bytes_read += got - again;
    gv.in.bytes += got - again;
    const std::uint32_t from = gv.in.scan < gv.cur_area_used ? gv.in.scan : gv.cur_area_used;
    s_extract_records(gv.cur_area + from, gv.cur_area_used - from);
    if (gv.err_flag) return;
    gv.cur_area_used += gv.in.grown;   // the line end given to a last record
    gv.in.scan = gv.cur_area_used - gv.in.left;
    s_progress(progress_read);
}

// A record longer than the whole budget (read bytes of it held): the job fails with
// 245, its words naming the input, the record, its length and the CORE that would
// hold it. A file that can be read at any offset tells the most the record may be
// (the rest of the file); where it ends is not sought.
void fail_too_long(std::uint64_t read) {
    s_input_name_to_path(gv.in);
    std::uint64_t most = 0;
    if (!gv.in.forward) {
        const std::int64_t at = s_sys_seek(gv.in_fd, 0, SEEK_CUR), end = s_sys_seek(gv.in_fd, 0, SEEK_END);
        if (at >= 0 && end >= at) most = read + std::uint64_t(end - at);
        if (at >= 0) s_sys_seek(gv.in_fd, at, SEEK_SET);
    }
    char len[64];
    if (most > read)
        std::snprintf(len, sizeof len, "%llu to %llu", static_cast<unsigned long long>(read),
                      static_cast<unsigned long long>(most));
    else
        std::snprintf(len, sizeof len, "at least %llu", static_cast<unsigned long long>(read));
    const unsigned long long k = s_record_core(most > read ? most : 2 * read);
    std::snprintf(gv.record_words, sizeof gv.record_words,
                  "record %u of %.100s, of %s bytes, is longer than the memory of the job: CORE(%llu) would hold it (-S %lluK)",
                  gv.in.records + 1, gv.path, len, k, k);
    s_fail(rc::record_too_long);
}

// The current area (or room) is full and its last n bytes at piece are a cut record:
// they move to the start of the next area, or of a room of their own twice as large
// when they fill an area, and the rest of the record is read behind them. False when
// this fill has no room left for them (the bytes stay where they are), unless they are
// its first record (first), which always gets a room; a failure sets the flag.
bool carry_to_next_area(const std::uint8_t* piece, std::uint32_t n, bool first) {
    s_ok();
    bool area = n < gv.data_area_size && s_areas_left_for(gv.fill_room_bytes + gv.data_area_size);
    if (area) {
        s_next_data_area();
        area = !gv.err_flag;
        s_ok();
    }
    if (area) {
        std::memmove(gv.cur_area, piece, n);
    } else {
        const std::uint64_t size = std::min<std::uint64_t>(2 * std::max<std::uint64_t>(n, gv.data_area_size), s_record_budget());
        if (!first && !s_areas_left_for(gv.fill_room_bytes + size)) return false;
        if (n >= size) {
            fail_too_long(n);
            return false;
        }
        std::uint8_t* room = s_take_room(size);
        if (!room) return false;
        std::memcpy(room, piece, n);
        gv.cur_area = room;
        gv.cur_area_size = size;
        gv.cur_in_room = 1;
    }
    gv.cur_area_used = n;
    gv.in.scan = 0;
    return true;
}

// The record at the start of the current area fills it: it moves to a room of its own
// twice as large (a data area it leaves is given back; a room it outgrows grows where
// it lies, which for a large room the system does without copying its bytes), up to
// the job's whole budget. The first record of a fill always gets its room; a
// later one that the fill has no room left for ends the fill, to be read by the next.
// True when the fill reads on.
bool grow_room(std::uint32_t start) {
    const std::uint64_t have = gv.cur_area_used, budget = s_record_budget();
    if (have >= budget) {
        fail_too_long(have);
        return false;
    }
    const std::uint64_t size = std::min<std::uint64_t>(2 * std::max<std::uint64_t>(have, gv.data_area_size), budget);
    std::uint8_t* old = gv.cur_area;
    const bool from_room = gv.cur_in_room != 0;
    if (!from_room) --gv.next_data_area;   // it holds no record: the area is given back
    const std::uint64_t others = from_room ? gv.fill_room_bytes - gv.cur_area_size : gv.fill_room_bytes;
    if (gv.seq_no != start && !s_areas_left_for(others + size)) {
        keep_unused(old, std::uint32_t(have));
        return false;
    }
    std::uint8_t* room = from_room ? s_grow_room(old, size) : s_take_room(size);
    if (!room) return false;
    if (!from_room) std::memcpy(room, old, have);
    gv.cur_area = room;
    gv.cur_area_size = size;
    gv.cur_in_room = 1;
    gv.long_records = 1;
    return true;
}
}  // namespace

scan_cursor s_input_names() {
    scan_cursor c;
    c.cur = gv.in_names;
    c.end = gv.in_names && gv.in_names_len > 0 ? gv.in_names + gv.in_names_len : gv.in_names;
    return c;
}

void s_first_input() {
    const scan_cursor names = s_input_names();
    gv.scan.cur = names.cur;
    gv.scan.end = names.end;
    s_next_token(gv.name_delims);
}

// A name that does not fit the path buffer, or holds a zero byte (which would cut it
// short and open another file), fails like any name that cannot be opened.
void s_open_input() {
    const std::uint32_t n = gv.scan.tok_len;
    if (n >= std::uint32_t(path_max) || (n && std::memchr(gv.scan.tok_start, 0, n))) {
        s_sys_set_errno(n >= std::uint32_t(path_max) ? ENAMETOOLONG : EINVAL);
        gv.in_fd = -1;
        gv.err_flag = 1;
        return;
    }
    if (n) std::memcpy(gv.path, gv.scan.tok_start, n);
    gv.path[n] = 0;
    // A cancel that came before the open would not cut short the wait of a FIFO's open.
    if (s_cancel_pending()) {
        s_sys_set_errno(EINTR);
        gv.in_fd = -1;
    } else {
        gv.in_fd = s_sys_open_read(gv.path, gv.share_mode);
    }
    if (gv.in_fd < 0) gv.in_fd = -1;
    gv.err_flag = gv.in_fd < 0 ? 1 : 0;
}

// Saves the first gv.bypass_bytes bytes of the first input in the header file, all of
// them: every input file is read from that offset on, so a head cut to the low 32 bits
// of the count would lose the rest. The file is created new: a name that exists is
// never emptied or replaced, the job fails with 215 instead. A forward-only first input
// (kept open by the open-time step, or opened here) stays open past its header for the
// first fill, since it cannot be opened and read again.
void s_save_header() {
    std::uint8_t* buf = gv.data_areas[0];
    if (!buf || gv.data_area_size == 0) return s_fail(rc::no_data_area);
    if (!gv.in_open) {
        s_first_input();
        if (gv.err_flag) return s_fail(rc::no_input_name);
        s_open_input();
        if (gv.err_flag) return s_fail(rc::input_open_failed);
        note_opened();
    }
    if (!measure_header()) return;
    gv.hdr_fd = s_work_create('z');
    if (gv.hdr_fd < 0) {
        gv.hdr_fd = -1;
        return s_fail(rc::header_create_failed);
    }
    std::uint64_t left = gv.bypass_bytes > 0 ? std::uint64_t(gv.bypass_bytes) : 0;
    while (left) {
        const std::uint32_t n = left < gv.data_area_size ? std::uint32_t(left) : gv.data_area_size;
        const std::int64_t r = input_read(buf, n);
        if (r < 0) return s_fail(rc::input_read_failed);
        if (r < n) return s_fail(rc::header_short_read);
        const std::int64_t w = s_sys_write(gv.hdr_fd, buf, n);
        if (w < 0) return s_fail(rc::header_write_failed);
        if (w < n) return s_fail(rc::header_short_write);
        left -= n;
    }
    if (gv.header_end_len) {   // the first input was all header, its last line without an end
        const std::int64_t w = s_sys_write(gv.hdr_fd, gv.header_end, gv.header_end_len);
        if (w < 0) return s_fail(rc::header_write_failed);
        if (w < gv.header_end_len) return s_fail(rc::header_short_write);
    }
    if (gv.in.forward) {   // read on by the first fill, its header already passed
        gv.in.kept = 0;
        gv.bytes_read += gv.bypass_bytes;
        gv.in.bytes += gv.bypass_bytes;
    } else {
        close_input(rc::input_close_failed);
        if (gv.err_flag) return;
        gv.in.index = -1;
    }
    const int fd = gv.hdr_fd;
    gv.hdr_fd = 0;
    if (s_sys_close(fd) != 0) return s_fail(rc::prep_close_failed);
    s_ok();
}

// Keeps a forward-only first input open after the open-time step read its first n
// bytes (at buf): they are carried for the header save and the first fill. A file that
// can be read again is closed by the caller as before.
bool s_keep_forward_input(const std::uint8_t* buf, std::uint32_t n) {
    if (!s_sys_forward_only(gv.in_fd)) return false;
    note_opened();
    gv.in.kept = 1;
    s_ok();
    if (n == 0) return true;
    if (!carry_ready()) return true;
    std::memcpy(gv.carry, buf, n);
    gv.carry_len = n;
    return true;
}

namespace {
// A job given the numbers of its records: each record of this fill carries the number
// of its place in the input instead of the count itself (records of equal keys then
// keep the order of these numbers). More records than numbers fail the job.
void give_numbers() {
    for (std::uint32_t k = 0; k < gv.num_elems; ++k) {
        rec_elem& e = gv.ptr_area[k];
        if (e.seq == 0 || e.seq > gv.given_count) return s_fail(rc::too_many_records);
        e.seq = gv.given_numbers[e.seq - 1];
    }
}

// One fill: records of the input files, in list order, into the data areas until the
// memory is full or the input ends. A record never spans two areas: one cut by the end
// of an area moves, whole, to the start of the next.
void fill_memory() {
    gv.next_data_area = gv.first_data_area;
    s_rooms_begin();
    gv.num_elems = 0;
    gv.in.full = 0;
    if (gv.input_done) return s_ok();   // nothing is left to read
    if (!gv.in_open && gv.seq_no == 0 && gv.tests.seq_start) {
        gv.seq_no = gv.tests.seq_start;
        gv.tests.seq_start = 0;
    }
    const std::uint32_t start = gv.seq_no;
    s_next_data_area();
    if (gv.err_flag || !gv.ptr_area || gv.num_ptrs == 0) return s_fail(rc::no_data_area);
    gv.in.scan = 0;
    if (!gv.in_open) {
        s_first_input();
        if (gv.err_flag) return s_fail(rc::no_input_name);
        open_current();
        if (gv.err_flag) return;
    } else if (gv.in.kept) {   // kept open by the open-time step, its header still ahead
        skip_header();
        if (gv.err_flag) return;
    }
    for (;;) {
        read_and_extract();
        if (gv.err_flag) return;
        if (gv.in.limit_hit) {
            finish_file();
            if (gv.err_flag) return;
            gv.input_done = 1;
            return s_ok();
        }
        if (gv.in.full) return keep_unused(gv.cur_area + gv.in.scan, gv.cur_area_used - gv.in.scan);
        if (gv.in.eof) {
            finish_file();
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
        // The area is full; its last bytes, if any, are a cut record.
        if (gv.in.scan == 0 && gv.cur_area_used >= gv.cur_area_size) {
            if (!grow_room(start)) return;
            continue;
        }
        const std::uint8_t* piece = gv.cur_area + gv.in.scan;
        const std::uint32_t n = gv.cur_area_used - gv.in.scan;
        if (!carry_to_next_area(piece, n, gv.seq_no == start)) {
            if (gv.err_flag) return;
            return keep_unused(piece, n);   // memory is full, more input remains
        }
    }
}

}  // namespace

void s_fill_memory() {
    fill_memory();
    if (gv.given_numbers && !gv.err_flag) give_numbers();
}

void s_input_name_to_path(const input_cursor& c) {
    const std::uint32_t n = c.name_len < std::uint32_t(path_max) ? c.name_len : 0;
    if (n) std::memcpy(gv.path, c.name, n);
    gv.path[n] = 0;
}
