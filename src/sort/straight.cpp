// The straight merge of a MERG job whose input files are already in order: each file is
// read once into its own data area, its records checked against the one before, and a
// loser tree over the files' current records writes them straight into the output. The
// first record out of order (or anything the sorted path handles differently) ends it:
// the new output is discarded and the job runs again on the sorted path.
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "compare/compare.h"
#include "io/io.h"
#include "lang/lang.h"
#include "platform/platform.h"
#include "sort/key_prefix.h"
#include "sort/loser_tree.h"

#include <cstring>

namespace {
// One input file: its data area holds the current record (the last one taken, kept for
// the order check against the next) and the bytes read behind it; its slice of the
// pointer area holds the elements of the records found there. It is read with a cursor
// of its own, as the job's reader reads with gv.in. What the loser tree reads comes first.
struct input {
    rec_elem cur{};              // the current record
    std::uint64_t key = 0;       // its prefix
    bool live = false;           // cur holds a record
    bool examined = false;       // some of its bytes were examined (the end mark counts)
    int fd = 0;
    std::uint8_t* area = nullptr;
    std::uint32_t used = 0;      // bytes in the area
    std::uint32_t pos = 0;       // the next of the slice's elements to take
    elem_room room;              // the slice: the elements of the records found
    input_cursor file;           // where the extraction stands in the area (file.scan), the file's figures
};

constexpr std::uint32_t max_inputs = max_slots;
constexpr std::uint32_t read_step = 512 * 1024;

struct straight {
    input in[max_inputs];
    std::uint32_t n = 0;
    std::uint32_t seq_no = 0;              // records counted over all inputs (past 0xFFFFFFFF the sorted path fails)
    std::uint8_t order[max_inputs] = {};   // loser tree: order[0] the winner
    bool prefixes = false;
};

// Whether input a's current record comes before input b's; an exhausted input comes
// last, equal records in input order (each input's records carry its number).
bool first(const straight& s, std::uint32_t a, std::uint32_t b) {
    const input &x = s.in[a], &y = s.in[b];
    if (!x.live) return false;
    if (!y.live) return true;
    if (x.key != y.key) return x.key < y.key;
    return s_compare_records(&x.cur, &y.cur) < 0;
}

void build(straight& s) {
    tree_build(s.order, s.n, [&](std::uint32_t a, std::uint32_t b) { return first(s, a, b); });
}

void replay(straight& s, std::uint32_t w) {
    tree_replay(s.order, s.n, w, [&](std::uint32_t a, std::uint32_t b) { return first(s, a, b); });
}

// Reads the next bytes of input i behind its current record and finds their records,
// with the extraction of the job's file type working on this input's cursor and slice.
// False when the straight merge cannot go on (a failure, a record longer than the area).
bool refill(straight& s, std::uint32_t i) {
    input& in = s.in[i];
    input_cursor& f = in.file;
    const std::uint8_t* keep = in.live ? in.cur.addr : in.area + f.scan;
    const std::uint32_t drop = std::uint32_t(keep - in.area);
    std::memmove(in.area, keep, in.used - drop);
    in.used -= drop;
    f.scan -= drop;
    if (in.live) in.cur.addr = in.area;
    in.room.count = in.pos = 0;
    while (in.room.count == 0 && !f.eof) {
        // Reads of at most read_step bytes keep the bytes in the caches on their way from
        // the file to the output, however large the areas are.
        const std::uint32_t room = gv.data_area_size - in.used;
        if (room == 0) return false;   // one record fills the area: the sorted path decides
        const std::uint32_t want = room < read_step ? room : read_step;
        std::uint32_t got = 0;
        while (got < want) {
            const std::int64_t r = s_sys_read(in.fd, in.area + in.used + got, want - got);
            if (r < 0) {
                s_input_name_to_path(f);   // the failure names the input that could not be read
                s_fail(rc::input_read_failed);
                return false;
            }
            if (r == 0) break;
            got += std::uint32_t(r);
        }
        if (got < want) f.eof = 1;
        in.used += got;
        f.bytes += got;
        gv.bytes_read += got;
        const std::uint32_t n = in.used - f.scan;
        f.full = 0;
        in.room.seq_no = s.seq_no;
        s_extract_records(f, in.room, in.area + f.scan, n);   // an end-of-data marker sets f.eof
        s.seq_no = in.room.seq_no;
        if (n) in.examined = true;
        if (gv.err_flag) {   // a cut record and the like: the sorted path gives its own result
            gv.ret_code = rc::ok;
            return false;
        }
        in.used += f.grown;
        f.scan = in.used - f.left;
    }
    for (std::uint32_t k = 0; k < in.room.count; ++k) in.room.elems[k].seq = i;
    return true;
}

// Input i's next record becomes its current one; false when it is out of order (or the
// input cannot be read on).
bool advance(straight& s, std::uint32_t i) {
    input& in = s.in[i];
    if (in.pos == in.room.count) {
        if (in.file.eof) {
            in.live = false;
            return true;
        }
        if (!refill(s, i)) return false;
        if (in.room.count == 0) {
            in.live = false;
            return true;
        }
    }
    const rec_elem next = in.room.elems[in.pos++];
    const std::uint64_t k = s.prefixes ? s_key_prefix(next) : 0;
    if (in.live) {
        if (k < in.key) return false;
        if (k == in.key) {
            rec_elem a = in.cur, b = next;   // within one input equal records are in order
            a.seq = 0;
            b.seq = 1;
            if (s_compare_records(&a, &b) > 0) return false;
        }
    }
    in.cur = next;
    in.key = k;
    in.live = true;
    return true;
}

bool open_inputs(straight& s) {
    s_first_input();
    while (!gv.err_flag) {
        input& in = s.in[s.n];
        s_open_input();
        if (gv.err_flag) {
            s_fail(rc::input_open_failed);
            return false;
        }
        in.fd = gv.in_fd;
        gv.in_fd = 0;
        in.file.name = gv.scan.tok_start;
        in.file.name_len = gv.scan.tok_len;
        in.file.index = std::int32_t(s.n);
        in.area = gv.data_areas[s.n];
        ++s.n;
        s_next_token(gv.name_delims);
    }
    gv.err_flag = 0;
    return true;
}

// Closes the inputs; false (with the code set, unless one is set already) when one fails.
bool close_inputs(straight& s) {
    bool ok = true;
    for (std::uint32_t i = 0; i < s.n; ++i) {
        if (s.in[i].fd > 0 && s_sys_close(s.in[i].fd) != 0) ok = false;
        s.in[i].fd = 0;
    }
    if (!ok && gv.ret_code == rc::ok) s_fail(rc::input_close_failed);
    return ok;
}

// The figures of each input to the host, in list order, as the sorted path gives them.
void report_inputs(const straight& s) {
    for (std::uint32_t i = 0; i < s.n; ++i) s_input_report(s.in[i].file);
}

bool merge_all(straight& s) {
    // Each input's slice takes as many elements at a time as a batch of its size holds.
    const std::uint32_t per = gv.num_ptrs / s.n;
    for (std::uint32_t i = 0; i < s.n; ++i) {
        s.in[i].room.elems = gv.ptr_area + std::size_t(i) * per;
        s.in[i].room.cap = gv.prefix_room ? per / 2 : per;
    }
    for (std::uint32_t i = 0; i < s.n; ++i)
        if (!advance(s, i)) return false;
    build(s);
    gv.dest_is_work = 0;
    s_output_name_to_path();
    s_open_dest();
    if (gv.err_flag) {
        gv.out_fd = 0;
        return false;
    }
    for (;;) {
        const std::uint32_t w = s.order[0];
        if (!s.in[w].live) break;
        gv.err_flag = 0;
        if (s_put_record(s.in[w].cur) != 0) return false;
        if (!advance(s, w)) return false;
        replay(s, w);
    }
    // The trailer gives the output the end mark the job's reader would have left: that of
    // the last input whose bytes were examined.
    gv.in.end_mark = 0;
    for (std::uint32_t i = 0; i < s.n; ++i)
        if (s.in[i].examined) gv.in.end_mark = s.in[i].file.end_mark;
    gv.err_flag = 0;
    s_flush_output();
    if (gv.err_flag) return false;
    s_write_trailer();
    if (gv.err_flag) return false;
    s_finish_output();
    if (gv.err_flag) return false;
    const int fd = gv.out_fd;
    gv.out_fd = 0;
    if (s_sys_close(fd) == 0) return true;
    s_fail(rc::merge_close_dest_failed);
    return false;
}
}  // namespace

bool s_straight_usable() {
    if (!gv.merge_given || !sort_mode() || raat_mode() || s_progress_wanted()) return false;
    for (const int f : {flag::addr, flag::keyo, flag::incl, flag::omit, flag::outr, flag::limit, flag::bypa, flag::reco})
        if (gv.stmt_flags[f]) return false;
    if (gv.bypass_keep || gv.first_rec_given || gv.dup_on || gv.pause || gv.tests.seq_start || gv.given_numbers) return false;
    const std::int32_t t = gv.file_type;
    if (t != file_type::txt && t != file_type::fix && t != file_type::vs && t != file_type::gp) return false;
    // Every input a file that can be read again from its start, none of them the
    // output, and an output that is no stream and is not written in place (what reached
    // them cannot be undone).
    char out[path_max];
    if (gv.out_name_len <= 0 || gv.out_name_len >= path_max) return false;
    std::memcpy(out, gv.out_name, std::size_t(gv.out_name_len));
    out[gv.out_name_len] = 0;
    const file_info fo = s_sys_file_info(out);
    if (s_output_in_place(out)) return false;
    std::uint32_t inputs = 0;
    bool fit = true;
    scan_cursor names = s_input_names();   // a walk of its own: the job's scan stays where it is
    while (fit && s_next_token(names, gv.name_delims)) {
        char in[path_max];
        const std::uint32_t n = names.tok_len;
        if (n >= std::uint32_t(path_max) || (n && std::memchr(names.tok_start, 0, n))) {
            fit = false;
            break;
        }
        std::memcpy(in, names.tok_start, n);
        in[n] = 0;
        if (s_sys_file_size(in) < 0 || (fo.exists && s_sys_same_file(in, out))) fit = false;
        if (++inputs > max_inputs || inputs > gv.last_data_area + 1) fit = false;
    }
    return fit && inputs >= 1 && gv.num_ptrs / inputs >= 2;
}

straight_end s_straight_merge() {
    straight s;
    s.prefixes = s_prefix_usable();
    const bool done = open_inputs(s) && merge_all(s);
    if (!done && gv.ret_code == rc::ok) s_output_wait();   // a write already made that failed fails the job
    const bool closed = close_inputs(s);
    if (gv.ret_code != rc::ok) {   // a failure the sorted path would meet as well
        gv.err_flag = 1;
        return straight_end::failed;
    }
    if (!done || !closed) {
        s_output_abandon();
        if (gv.out_fd > 0) s_sys_close(gv.out_fd);
        gv.out_fd = 0;
        s_output_discard();
        return straight_end::out_of_order;
    }
    report_inputs(s);
    gv.input_done = 1;
    s_ok();
    return straight_end::merged;
}
