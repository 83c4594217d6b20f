// The eleven file types: for each its extraction rule, its open-time step (the layout
// read from the header of the first input file), its trailer and its finishing step,
// as four tables indexed by gv.file_type. Sets gv.rec_len (DB3), gv.len_width (RV,
// CVS), gv.bypass_bytes and gv.bypass_keep for the types whose files carry a header.
#include "io/file_types.h"

#include "job/result_codes.h"
#include "io/io.h"
#include "lang/lang.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {
using bytes = std::span<const std::uint8_t>;

std::uint32_t le16(const std::uint8_t* p) { return s_load_le<std::uint16_t>(p); }
std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]); }

found record_of(std::uint32_t n) { return {take::record, n}; }
found end_after(std::size_t n) { return {take::end, std::uint32_t(n)}; }
constexpr found nothing = {take::none, 0};

// --- extraction rules ---

// FIX, PRE: records of exactly gv.rec_len bytes. A length below 1 frames nothing.
found rule_fixed(const input_cursor&, bytes b) {
    if (gv.rec_len < 1 || b.size() < std::size_t(gv.rec_len)) return nothing;
    return record_of(std::uint32_t(gv.rec_len));
}

// FE, DB3: fixed length; a record that begins with the end-of-data byte ends the data.
found rule_fixed_eof(const input_cursor& c, bytes b) {
    if (b.empty()) return nothing;
    if (b[0] == gv.eof_byte) return end_after(0);
    return rule_fixed(c, b);
}

// TXT: up to and including the first CR directly followed by LF; a byte 26 met on the
// way ends the data, and the unfinished line in front of it is the file's last record.
found rule_txt(const input_cursor&, bytes b) {
    const std::uint8_t* p = b.data();
    const std::size_t n = b.size();
    if (n == 0) return nothing;
    std::size_t from = 0;
    for (;;) {
        const void* lf = std::memchr(p + from, 10, n - from);
        const std::size_t stop = lf ? std::size_t(static_cast<const std::uint8_t*>(lf) - p) : n;
        if (stop > from) {
            if (const void* e = std::memchr(p + from, end_of_data_byte, stop - from))
                return end_after(std::size_t(static_cast<const std::uint8_t*>(e) - p));
        }
        if (!lf) return nothing;
        if (stop > 0 && p[stop - 1] == 13) return record_of(std::uint32_t(stop + 1));
        from = stop + 1;   // a lone LF is ordinary data
    }
}

// VS: a 2-byte little-endian length n, then n bytes.
found rule_vs(const input_cursor&, bytes b) {
    if (b.size() < 2) return nothing;
    const std::uint32_t rec = le16(b.data()) + 2;
    return b.size() < rec ? nothing : record_of(rec);
}

// BT: never named by a FILE statement; frames nothing.
found rule_none(const input_cursor&, bytes) { return nothing; }

// RV: width 1: length byte n, the record is n + 2 bytes; width 2: 2-byte length n,
// the record is n + 4 bytes.
found rule_rv(const input_cursor&, bytes b) {
    const std::uint32_t w = gv.len_width == 2 ? 2 : 1;
    if (b.size() < w) return nothing;
    const std::uint32_t n = w == 1 ? b[0] : le16(b.data());
    const std::uint32_t rec = n + 2 * w;
    return b.size() < rec ? nothing : record_of(rec);
}

// CVS: a 2- or 4-byte record header holding the length, the data, padding to a
// multiple of 4. Four or fewer bytes never make a record.
found rule_cvs(const input_cursor&, bytes b) {
    if (b.size() <= 4) return nothing;
    const std::uint32_t w = gv.len_width == 4 ? 4 : 2;
    const std::uint32_t len = w == 2 ? be16(b.data()) & 0x0FFF : be16(b.data() + 2);
    const std::uint32_t rec = (len + w + 3) & ~3u;
    return b.size() < rec ? nothing : record_of(rec);
}

// Whether seq (len bytes) stands at p with avail bytes there: 2 = whole match,
// 1 = the bytes there are a cut beginning of it, 0 = no.
int match_at(const std::uint8_t* p, std::size_t avail, const std::uint8_t* seq, std::size_t len) {
    if (avail >= len) return std::memcmp(p, seq, len) == 0 ? 2 : 0;
    return std::memcmp(p, seq, avail) == 0 ? 1 : 0;
}

// The position of byte v in p[from, to), or to.
std::size_t find_byte(const std::uint8_t* p, std::size_t from, std::size_t to, std::uint8_t v) {
    const void* q = from < to ? std::memchr(p + from, v, to - from) : nullptr;
    return q ? std::size_t(static_cast<const std::uint8_t*>(q) - p) : to;
}

// GP: at each position the terminator first (the record ends after it), then the
// end-of-data sequence. A comparison cut by the end of the bytes waits for more bytes,
// unless the file has no more. The bytes are searched for the first byte of each
// sequence; the end sequence only up to the next candidate terminator, so no byte is
// searched twice for it.
found rule_gp(const input_cursor& c, bytes b) {
    const std::size_t l1 = std::size_t(std::clamp(gv.gp_rec_end_len, 0, std::int32_t(sizeof gv.gp_rec_end)));
    const std::size_t l2 = std::size_t(std::clamp(gv.gp_data_end_len, 0, std::int32_t(sizeof gv.gp_data_end)));
    const std::uint8_t* p = b.data();
    const std::size_t n = b.size();
    for (std::size_t i = 0; i < n;) {
        const std::size_t j = l1 ? find_byte(p, i, n, gv.gp_rec_end[0]) : n;
        if (l2) {
            for (std::size_t k = find_byte(p, i, j, gv.gp_data_end[0]); k < j; k = find_byte(p, k + 1, j, gv.gp_data_end[0])) {
                const int m = match_at(p + k, n - k, gv.gp_data_end, l2);
                if (m == 2) return end_after(k);
                if (m == 1 && !c.eof) return nothing;
            }
        }
        if (j == n) return nothing;
        int m = match_at(p + j, n - j, gv.gp_rec_end, l1);
        if (m == 2) return record_of(std::uint32_t(j + l1));
        if (m == 1 && !c.eof) return nothing;
        if (l2 && p[j] == gv.gp_data_end[0]) {
            m = match_at(p + j, n - j, gv.gp_data_end, l2);
            if (m == 2) return end_after(j);
            if (m == 1 && !c.eof) return nothing;
        }
        i = j + 1;
    }
    return nothing;
}

// RFC: a line of delimited values (gv.field_delim) up to and including the first LF
// outside quotes. A quote (gv.field_quote) at the start of a field opens it, and in a
// quoted field a quote doubled is one quote of the data, a single one closes it; a
// quote elsewhere is data. Inside the quotes a LF (a CR LF too) and the delimiter are
// data: the record goes on. The length of the record at p, or 0 when none ends in the
// n bytes; open then tells whether they end inside quotes.
std::size_t rfc_record(const std::uint8_t* p, std::size_t n, bool& open) {
    const std::uint8_t delim = gv.field_delim, quote = gv.field_quote;
    bool field_start = true;
    open = false;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t c = p[i];
        if (field_start && c == quote) {
            // The quoted stretch: up to a quote that is not doubled.
            std::size_t k = i + 1;
            for (;;) {
                k = find_byte(p, k, n, quote);
                open = k == n;   // a quote as the last byte closes, unless more bytes double it
                if (k == n || k + 1 == n) return 0;
                if (p[k + 1] != quote) break;
                k += 2;
            }
            i = k + 1;
            field_start = false;
            continue;
        }
        if (c == 10) return i + 1;
        field_start = c == delim;
        ++i;
    }
    return 0;
}

found rule_rfc(const input_cursor&, bytes b) {
    bool open;
    const std::size_t n = rfc_record(b.data(), b.size(), open);
    return n ? record_of(std::uint32_t(n)) : nothing;
}

// Whether the n bytes at p, the rest of a file, end inside quotes: an RFC record cut.
// Given a line end it would run on into the next file, or into the next record of the
// output, so the job fails instead.
bool rfc_quote_open(const std::uint8_t* p, std::size_t n) {
    bool open = false;
    return gv.file_type == file_type::rfc && rfc_record(p, n, open) == 0 && open;
}

// --- open-time steps ---

void open_nothing() { s_ok(); }

// FIX, FE: a record length below 1 can never frame a record.
void open_fixed() {
    if (gv.rec_len < 1) return s_fail(rc::record_too_long);
    s_ok();
}

bool open_first_input() {
    s_first_input();
    if (gv.err_flag) {
        s_fail(rc::no_input_name);
        return false;
    }
    s_open_input();
    if (gv.err_flag) {
        s_fail(rc::input_open_failed);
        return false;
    }
    return true;
}

// Closes the input of an open-time step; code on failure.
void close_first_input(std::uint32_t code) {
    const int fd = gv.in_fd;
    gv.in_fd = 0;
    if (s_sys_close(fd) != 0) return s_fail(code);
    s_ok();
}

// Reads the first n bytes of the open first input; a file too short for its own
// header fails like a failed read (216).
bool read_layout(std::uint8_t* buf, std::uint32_t n) {
    std::uint32_t got = 0;
    while (got < n) {
        const std::int64_t r = s_sys_read(gv.in_fd, buf + got, n - got);
        if (r < 0) {
            s_fail(rc::input_read_failed);
            return false;
        }
        if (r == 0) break;
        got += std::uint32_t(r);
    }
    if (got < n) {
        s_fail(rc::input_read_failed);
        return false;
    }
    return true;
}

// DB3, CVS, RV: the header found in the first file is skipped in every input file and
// saved for the head of the output.
void open_with_header(std::uint32_t need, void (*layout)(const std::uint8_t*)) {
    if (!open_first_input()) return;
    std::uint8_t head[64];
    if (!read_layout(head, need)) return;
    layout(head);
    gv.bypass_records = 0;   // the header is the one the file's own header says
    gv.bypass_keep = 1;
    gv.stmt_flags[flag::bypa] = 1;
    if (s_keep_forward_input(head, need)) return;   // a pipe is read once
    close_first_input(rc::prep_close_failed);
}

void layout_db3(const std::uint8_t* h) {
    gv.rec_len = std::int32_t(le16(h + 10));   // the whole field: the header decides the length
    gv.bypass_bytes = std::int64_t(le16(h + 8));
}
void layout_cvs(const std::uint8_t* h) {
    gv.len_width = be16(h + 56) >= 4096 ? 4 : 2;
    gv.bypass_bytes = 128;
}
void layout_rv(const std::uint8_t* h) {
    gv.len_width = le16(h + 2) > 255 ? 2 : 1;
    gv.bypass_bytes = 4;
}

void open_db3() {
    open_with_header(12, layout_db3);
    if (!gv.err_flag && gv.rec_len < 1) s_fail(rc::record_too_long);   // a header of length-0 records
}
void open_cvs() { open_with_header(58, layout_cvs); }
void open_rv() { open_with_header(4, layout_rv); }

// PRE: the first input is positioned to its end and back to its start.
void open_pre() {
    if (gv.rec_len < 1) return s_fail(rc::record_too_long);
    if (!open_first_input()) return;
    if (s_keep_forward_input(nullptr, 0)) return;   // nothing to position, and it is read once
    if (s_sys_seek(gv.in_fd, 0, SEEK_END) < 0 || s_sys_seek(gv.in_fd, 0, SEEK_SET) < 0) return s_fail(rc::input_seek_failed);
    close_first_input(rc::input_close_failed);
}

// --- trailers and finishing ---

bool write_out(const void* p, std::size_t n) { return gv.out_fd > 0 && s_sys_write(gv.out_fd, p, n) == std::int64_t(n); }

void trailer_nothing() { s_ok(); }
void trailer_eof_byte() {
    if (!write_out(&gv.eof_byte, 1)) return s_fail(rc::trailer_write_failed);
    s_ok();
}
void trailer_txt() {
    if (gv.in.end_mark && !write_out(&end_of_data_byte, 1)) return s_fail(rc::trailer_write_failed);
    s_ok();
}
void trailer_gp() {
    const auto n = std::size_t(std::clamp(gv.gp_data_end_len, 0, std::int32_t(sizeof gv.gp_data_end)));
    if (gv.in.end_mark && n && !write_out(gv.gp_data_end, n)) return s_fail(rc::trailer_write_failed);
    s_ok();
}

void finish_nothing() { s_ok(); }
// DB3: the output record count into bytes 4-7 of the header copied from the first input.
void finish_db3() {
    std::uint8_t le[4];
    s_store_le(le, std::uint32_t(gv.out_count));
    if (gv.out_fd <= 0 || s_sys_seek(gv.out_fd, 4, SEEK_SET) < 0 || !write_out(le, 4)) return s_fail(rc::finish_step_failed);
    s_ok();
}
}  // namespace

// --- the extraction loop, one instance per rule ---
namespace {
// What becomes of bytes at the end of a file that make no whole record.
enum class file_rest : std::uint8_t {
    last_line,   // TXT, GP, RFC: the file's last record, given its line end
    padding,     // CVS: up to four bytes are padding; more are a cut record
    cut,         // every other type: a cut record fails the job
};
//                               FIX              FE               TXT                   VS
//                               BT               RV               CVS                   PRE
//                               GP                    DB3             RFC
constexpr file_rest file_rests[] = {file_rest::cut,       file_rest::cut, file_rest::last_line, file_rest::cut,
                                    file_rest::cut,       file_rest::cut, file_rest::padding,   file_rest::cut,
                                    file_rest::last_line, file_rest::cut, file_rest::last_line};
static_assert(std::size(file_rests) == num_file_types);

// The bytes (at term) that the line end of the record type lacks behind the t bytes at
// rec: all of it, or the rest of a terminator whose first bytes end them (a lone CR
// before CR LF); 0 when they end in it, or for a type without line ends.
std::uint32_t line_end_missing(const std::uint8_t* rec, std::uint32_t t, const std::uint8_t*& term) {
    static constexpr std::uint8_t crlf[2] = {13, 10};
    const bool txt = gv.file_type == file_type::txt, rfc = gv.file_type == file_type::rfc;
    if (file_rests[file_type_index()] != file_rest::last_line) return 0;
    term = txt ? crlf : rfc ? crlf + 1 : gv.gp_rec_end;
    const std::uint32_t l = txt ? 2u : rfc ? 1u : std::uint32_t(std::clamp(gv.gp_rec_end_len, 0, std::int32_t(sizeof gv.gp_rec_end)));
    if (l == 0 || (t >= l && std::memcmp(rec + t - l, term, l) == 0)) return 0;
    std::uint32_t k = l - 1;   // the longest beginning of the terminator first
    while (k > 0 && (t < k || std::memcmp(rec + t - k, term, k) != 0)) --k;
    term += k;
    return l - k;
}

// Gives the unterminated last record of a line file (t bytes at rec) its line end, so
// that every later step sees a whole line: a record that ends in the first bytes of the
// terminator (a lone CR before CR LF) is completed, not doubled. The line end goes over
// the end marker behind the record, or into the room behind the bytes read (at most
// area_spare bytes past end_given); a record that then exceeds a data area fails (245).
// Answers the record's length with its line end, 0 when it fails.
std::uint32_t complete_last_line(input_cursor& c, std::uint8_t* rec, std::uint32_t t, const std::uint8_t* end_given) {
    const std::uint8_t* term = nullptr;
    const std::uint32_t add = line_end_missing(rec, t, term);
    static_assert(area_spare >= sizeof gv.gp_rec_end, "room for the longest line end");
    // The line end goes behind the bytes given, into the spare behind their area or room.
    if (std::uint64_t(t) + add > 0x7FFFFFFFu) return 0;
    std::memcpy(rec + t, term, add);
    if (rec + t + add > end_given) c.grown = std::uint32_t(rec + t + add - end_given);
    c.unterminated = 1;
    return t + add;
}

// Applies the rule over the bytes not yet examined and stores one element per record.
// Works on local copies of the room's counters and writes them back before every return.
template <extract_rule rule>
void extract_with(input_cursor& c, elem_room& room, const std::uint8_t* p, std::uint32_t n) {
    std::uint32_t elems = room.count;
    std::uint32_t seq = room.seq_no;
    const std::uint32_t cap = room.cap;
    const bool limit = gv.stmt_flags[flag::limit] != 0;
    const std::int64_t last = gv.last_rec;
    const std::int64_t first = gv.first_rec_given ? std::int64_t(gv.first_rec) : 0;
    const file_rest rest = file_rests[file_type_index()];
    const std::uint8_t* const end_given = p + n;
    auto done = [&] {
        c.records += seq - room.seq_no;
        room.count = elems;
        room.seq_no = seq;
    };
    c.left = 0;
    c.grown = 0;
    for (;;) {
        if (elems >= cap) {
            c.full = 1;
            break;
        }
        const found f = rule(c, {p, n});
        std::uint32_t len = f.len;
        bool last_line = false, marker = false;
        if (f.what == take::end) {
            if (len == 0 || rest != file_rest::last_line) {
                done();
                c.end_mark = 1;
                c.eof = 1;
                return s_ok();
            }
            last_line = marker = true;   // the unfinished line in front of the marker
            n = len;
        } else if (f.what == take::none) {
            if (!c.eof) break;
            done();
            if (n == 0 || (rest == file_rest::padding && n <= 4)) return s_ok();
            if (rest != file_rest::last_line || rfc_quote_open(p, n)) {
                s_input_name_to_path(c);
                return s_fail(rc::input_ends_inside_record);
            }
            last_line = true;
        }
        if (seq == 0xFFFFFFFFu) {
            done();
            return s_fail(rc::too_many_records);
        }
        const std::uint32_t q = ++seq;
        if (limit && std::int64_t(q) > last) {
            done();
            c.limit_hit = 1;
            return s_ok();
        }
        if (last_line) {
            len = complete_last_line(c, const_cast<std::uint8_t*>(p), n, end_given);
            if (len == 0) {
                done();
                return s_fail(rc::record_too_long);
            }
        }
        if (std::int64_t(q) >= first) elem_set(room.elems[elems++], const_cast<std::uint8_t*>(p), len, q, true);
        if (last_line) {
            done();
            if (marker) {
                c.end_mark = 1;
                c.eof = 1;
            }
            return s_ok();
        }
        p += len;
        n -= len;
    }
    done();
    c.left = n;   // a cut record, or the records the room has no place for
    s_ok();
}

}  // namespace

// The same cut without a job: each record in turn, ended as the loop above ends it
// (the unfinished last line, padding, a cut record), nothing stored but the ends.
record_walk s_walk_records(const std::uint8_t* p, std::uint32_t n, std::uint32_t* ends, std::uint32_t max) {
    return s_walk_records(gv.in, p, n, ends, max);
}

std::uint32_t s_missing_line_end(const std::uint8_t* rec, std::uint32_t t, std::uint8_t* out) {
    const std::uint8_t* term = nullptr;
    const std::uint32_t add = t ? line_end_missing(rec, t, term) : 0;
    if (add) std::memcpy(out, term, add);
    return add;
}

record_walk s_walk_records(input_cursor& c, const std::uint8_t* p, std::uint32_t n, std::uint32_t* ends, std::uint32_t max) {
    const extract_rule rule = extract_rules[file_type_index()];
    const file_rest rest = file_rests[file_type_index()];
    record_walk w;
    std::uint32_t at = 0;
    auto put = [&](std::uint32_t end) {
        if (ends) ends[w.records] = end;
        ++w.records;
        at = end;
    };
    while (!ends || w.records < max) {
        const found f = rule(c, {p + at, n - at});
        if (f.what == take::record) {
            if (f.len == 0 || f.len > n - at) {   // never so: a rule frames only its bytes
                w.cut = true;
                break;
            }
            put(at + f.len);
            continue;
        }
        if (f.what == take::end) {
            const std::uint32_t mark = at + f.len;
            if (f.len != 0 && rest == file_rest::last_line) put(mark);   // the line in front of the marker
            w.data_end = mark;
            break;
        }
        // No whole record: more bytes may finish it; at the end of the file the rest is
        // the last line, padding or a cut record.
        if (!c.eof || at == n || (rest == file_rest::padding && n - at <= 4)) break;
        if (rest != file_rest::last_line || rfc_quote_open(p + at, n - at)) {
            w.cut = true;
            break;
        }
        put(n);
    }
    return w;
}

namespace {
using extract_loop = void (*)(input_cursor&, elem_room&, const std::uint8_t*, std::uint32_t);
constexpr extract_loop extract_loops[] = {extract_with<rule_fixed>,    extract_with<rule_fixed_eof>, extract_with<rule_txt>,
                                          extract_with<rule_vs>,       extract_with<rule_none>,      extract_with<rule_rv>,
                                          extract_with<rule_cvs>,      extract_with<rule_fixed>,     extract_with<rule_gp>,
                                          extract_with<rule_fixed_eof>, extract_with<rule_rfc>};
static_assert(std::size(extract_loops) == num_file_types);
}  // namespace

static_assert(kw_count(kw_file_types) == num_file_types, "one routine per file type");

//                                               FIX          FE              TXT       VS
//                                               BT           RV              CVS       PRE
//                                               GP           DB3             RFC
const extract_rule extract_rules[] = {rule_fixed, rule_fixed_eof, rule_txt,   rule_vs, rule_none,     rule_rv,
                                      rule_cvs,   rule_fixed,     rule_gp,    rule_fixed_eof, rule_rfc};
const type_step type_open_steps[] = {open_fixed, open_fixed, open_nothing, open_nothing, open_nothing, open_rv,
                                     open_cvs,   open_pre,   open_nothing, open_db3,     open_nothing};
const type_step trailer_steps[] = {trailer_nothing, trailer_eof_byte, trailer_txt,     trailer_nothing,
                                   trailer_nothing, trailer_nothing,  trailer_nothing, trailer_nothing,
                                   trailer_gp,      trailer_eof_byte, trailer_nothing};
const type_step finish_steps[] = {finish_nothing, finish_nothing, finish_nothing, finish_nothing,
                                  finish_nothing, finish_nothing, finish_nothing, finish_nothing,
                                  finish_nothing, finish_db3,     finish_nothing};
static_assert(std::size(extract_rules) == num_file_types && std::size(type_open_steps) == num_file_types &&
              std::size(trailer_steps) == num_file_types && std::size(finish_steps) == num_file_types);

void s_type_open() { type_open_steps[file_type_index()](); }
void s_write_trailer() { trailer_steps[file_type_index()](); }
void s_finish_output() { finish_steps[file_type_index()](); }

// The end mark tells whether the last input bytes examined ended with the marker: a
// call given no bytes (an empty file, a file no longer than its header, the end of a
// file) examines nothing and leaves it as it stands.
void s_extract_records(input_cursor& c, elem_room& room, const std::uint8_t* p, std::uint32_t n) {
    if (n) c.end_mark = 0;
    const std::uint32_t used = s_extract_lines_split(c, room, p, n);
    p += used;
    n -= used;
    extract_loops[file_type_index()](c, room, p, n);
}

void s_extract_records(const std::uint8_t* p, std::uint32_t n) {
    elem_room batch{gv.ptr_area, batch_elems_max(), gv.num_elems, gv.seq_no};
    s_extract_records(gv.in, batch, p, n);
    gv.num_elems = batch.count;
    gv.seq_no = batch.seq_no;
}
