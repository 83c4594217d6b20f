// The shared words of a job, declared once for every room: statement flags, file
// types, field types, condition operators and list entries, OUTR item kinds, compare
// results, duplicate decisions, record-at-a-time calls, the length sentinels and the
// end-of-data byte. Code names them; only the keyword tables that define their order
// hold the numbers.
#pragma once
#include <cstdint>

// Statement flags: gv.stmt_flags[flag::x] is 1 once the job has the statement or
// setting (index 0 unused). The file-type flags follow the order of kw_file_types.
namespace flag {
enum : int {
    addr = 1,
    bypa = 2,
    incl = 3,
    keyo = 4,
    limit = 5,
    omit = 6,
    outr = 7,
    raat = 8,
    reco = 9,
    keys = 10,
    fix = 11,
    fe = 12,
    txt = 13,
    vs = 14,
    bt = 15,
    rv = 16,
    cvs = 17,
    pre = 18,
    gp = 19,
    db3 = 20,
    rfc = 21,
    count_ = 22
};
// The flag of file type t (an index in kw_file_types).
constexpr int of_file_type(std::int32_t t) { return fix + int(t); }
}  // namespace flag

// File types: gv.file_type, the index in kw_file_types.
namespace file_type {
enum : std::int32_t { fix = 0, fe = 1, txt = 2, vs = 3, bt = 4, rv = 5, cvs = 6, pre = 7, gp = 8, db3 = 9, rfc = 10 };
}
inline constexpr int num_file_types = 11;
// Added to a 1-based field position it gives the byte index in a stored record: VS
// records carry their 2-byte length in front of position 1.
constexpr std::int32_t pos_offset(std::int32_t t) { return t == file_type::vs ? 1 : -1; }
static_assert(flag::of_file_type(file_type::db3) == flag::db3 && flag::of_file_type(file_type::rfc) == flag::rfc);

// Field types: the index in kw_field_types for the first 21; the orders of the sort
// command after them are read from a type word and its modifiers (s_field_type).
namespace ftype {
enum : std::uint8_t {
    cha = 0,
    alp = 1,
    su = 2,
    sli = 3,
    num = 4,
    sti = 5,
    sts = 6,
    zd = 7,
    t = 8,
    int_ = 9,
    pd = 10,
    bin = 11,
    alt = 12,
    e = 13,
    w = 14,
    sp = 15,
    dp = 16,
    fi = 17,
    fl = 18,
    mvt = 19,
    ip = 20,
    // The orders of the sort command (C locale), from the type words LEX, DEC, GEN,
    // HUM, MON and VER with their modifiers (LEX alone is CHA, LEX-F is ALP).
    dec = 21,      // DEC: a decimal number as sort -n reads it
    gen = 22,      // GEN: a floating number as sort -g reads it
    hum = 23,      // HUM: a number with an SI suffix, as sort -h reads it
    mon = 24,      // MON: a month name, as sort -M reads it
    lex_d = 25,    // LEX-D: blanks, letters and digits only count
    lex_i = 26,    // LEX-I: printable bytes only count
    lex_df = 27,   // LEX-DF: as LEX-D, letters without case
    lex_if = 28,   // LEX-IF: as LEX-I, letters without case
    ver = 29,      // VER: version order, as sort -V
    ver_d = 30,    // VER-D, VER-I, VER-F, VER-DF, VER-IF: the version order of the bytes
    ver_i = 31,    //   that the modifiers keep, letters folded under F
    ver_f = 32,
    ver_df = 33,
    ver_if = 34,
    hum_f = 35,    // HUM-F: as HUM, a suffix letter in either case
    count_ = 36
};
}

// Condition operators: cond_entry::op, the index in kw_operators. CO and NC ask
// whether the field contains the comparand; the others order field and comparand.
namespace op {
enum : std::uint8_t { co = 0, eq = 1, ne = 2, gt = 3, ge = 4, lt = 5, le = 6, nc = 7 };
constexpr bool is_contains(std::uint8_t o) { return o == co || o == nc; }
}  // namespace op

// What an entry of the condition list is (cond_entry::kind): a condition, or a
// connective over the two entries before it in the postfix list. The connectives keep
// their index in kw_connectors.
namespace cond_kind {
enum : std::uint8_t { condition = 0, and_ = 1, or_ = 2 };
}

// Kinds of an OUTR item (outrec_item::kind), as the OUTR handler writes them and the
// build step reads them. The items named by a word keep their index in
// kw_outrec_items (XXXX names none, CRLF is kept as a literal); the others are a field
// (position and length), a field to the record's end, a delimited field ("#n"), a
// literal, and KEYO's key up to a zero byte.
namespace item {
enum : std::uint8_t { xxxx = 0, recl = 1, rrn = 2, rba = 3, crlf = 4, bt_r = 5, hl_r = 6, dupc = 7, arrn = 8 };
// span: KEYO's item for a SPAN key, its span found in each record (the span's index in
// field_no).
enum : std::uint8_t { field = 0, to_end = 'E', delimited = '#', literal = 'L', to_zero = 'Z', span = 'S' };
}  // namespace item

// Results of a compare routine (operand A against operand B).
namespace cmp {
enum : int { eq = 0, gt = 1, lt = 2 };   // equal, A greater, A smaller
}

// What the duplicate step decided about the record it was given (gv.dup_state).
namespace dup_state {
enum : std::uint8_t {
    write = 0,       // the writer writes the record
    taken = 1,       // the step holds or dropped it: nothing to write now
    delivered = 2,   // record-at-a-time: the step handed a record to the caller
    release = 3,     // the writer writes gv.held_elem, then hands the record to s_dup_take
};
}

// The call types of the record-at-a-time entry point S_1RAAT.
namespace raat_call {
enum : std::int32_t {
    start = 1,     // starts a run with the control text
    release = 2,   // hands one record to the run
    next = 3,      // returns the next record in order
    end = 4,       // ends the run and removes its work files
};
}

// Length sentinels of a field (key_desc::len, cond_entry::len, dup_field::len).
inline constexpr std::int32_t len_to_zero_byte = 65535;    // up to the first zero byte
inline constexpr std::int32_t len_to_record_end = 17733;   // to the end of the record
// A key of the sort command's form (SPAN): its pos is its index in gv.spans.
inline constexpr std::int32_t len_span = -1;

// The end-of-data byte (Ctrl-Z): the data of a TXT file ends at it, and the TXT output
// of such a file ends with it; FILE(FE) ends the data at it unless another byte is
// given; a control text ends at a token that begins with it.
inline constexpr std::uint8_t end_of_data_byte = 26;
