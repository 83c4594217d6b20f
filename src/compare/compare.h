// Interface of the comparison room: field type codes, the typed compare and literal
// conversion tables, EBCDIC translation, field location and the record ordering.
#pragma once
#include <cstdint>
#include <memory>
#include "job/job_state.h"

// 0 = equal, 1 = A greater, 2 = A smaller. CHA, SU, ALP, ALT, NUM and IP use each
// operand at its own length and ignore n. The fixed-width types compare both operands
// at the width n: an operand longer than n is read for n bytes only, one shorter than n
// is extended by its type's rule (types_number.cpp: zero bytes in front of BIN and PD,
// sign copies for INT and FI, "0" digits for the zoned and separate-sign types, zero
// bytes after W and MVT); nothing past either operand is ever read. Those extensions
// keep an order unchanged at any larger width, so fields of different lengths compared
// at the larger length (as s_compare_records does) are in one total order.
// (compare_fn is declared with the plans of the job state.)
// Converts a literal (in place, buffer of at least 54 bytes) to a field of length L;
// err_flag 1 = the type takes no literal or L is not a width it can take.
using convert_fn = void (*)(std::uint8_t* lit, std::int32_t L);

extern const compare_fn type_compare[ftype::count_];   // nullptr for SP and DP
extern const convert_fn type_convert[ftype::count_];
extern const std::uint8_t to_ebcdic[256];
extern const std::uint8_t from_ebcdic[256];
void s_to_ebcdic(std::uint8_t* text);     // in place, up to the first zero byte
void s_from_ebcdic(std::uint8_t* text);

// Locates a key, condition, duplicate or sum field (pos, len as in key_desc) in a
// record. The field lies wholly inside the record's field bytes (after any length
// header, up to s_field_end): a positional field is cut where they end (len_to_zero_byte: up to the
// first zero byte), a missing delimited field is empty.
field_ref s_locate_field(const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len);
// The same with the layout (file type, length header, delimiter, terminator) of the
// job state j instead of gv: a compiled key list locates its fields in its own copy.
field_ref s_locate_field_in(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len);
// The field of a key as its comparison sees it: for an RFC job's delimited and span keys
// the value, its quotes removed and doubled quotes single (a span: the values of its
// fields joined by the delimiter, character positions counting value bytes), made in
// room; any other key is s_locate_field_in's field. A value that cannot be given room
// is compared as its bytes stand.
struct key_value_room {
    std::uint8_t small[240];
    std::unique_ptr<std::uint8_t[]> big;
};
field_ref s_key_value(const job_state& j, const std::uint8_t* rec, std::uint32_t rec_len, std::int32_t pos, std::int32_t len,
                      key_value_room& room);
// The ALT order of two fields by the 256 weights w (cmp:: result, as type_compare).
int s_alt_order(const std::uint8_t* w, const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen);
// Offset of the byte where the fields of a record end: where its line end begins for
// TXT (CR LF) and GP (the terminator; with a terminator of one LF a CR in front of it
// belongs to the line end too), before the trailing length bytes of RV and the padding
// of CVS. A record without a line end, and a record of any other type, runs to its end.
std::uint32_t s_field_end(const std::uint8_t* rec, std::uint32_t rec_len);
// All the field bytes of a record: after its length header, up to s_field_end.
field_ref s_record_fields(const std::uint8_t* rec, std::uint32_t rec_len);
// Bytes at the end of a record that s_field_end may leave out, at most, for records
// framed as the input reader frames them (0xFFFFFFFF: no bound, ask s_field_end).
std::uint32_t s_field_end_slack();

// Derives, once after the parse, everything the comparison needs per key, and sets
// gv.keys_prepared. Call it again after changing gv.keys, gv.file_type or
// gv.field_delim within one job (the job reset clears the flag, and s_compare_records
// prepares by itself while it is 0). gv.len_width is read at every comparison.
void s_prepare_keys();
// -1 when a comes first, +1 when b comes first; never 0. Equal keys order by the
// sequence numbers, compared unsigned; with TIEB first by the records' field bytes.
int s_compare_records(const rec_elem* a, const rec_elem* b);
// Whether records of equal keys order by their sequence numbers alone (no TIEB).
bool s_ties_by_input_order();
// Under TIEB: the first eight field bytes of a record as one word in the order TIEB
// gives records of equal keys (where two words differ, those records order so).
std::uint64_t s_tie_prefix(const rec_elem& e);
// Whether every key of the two records compares equal, each by its type (DUPK).
bool s_keys_equal(const rec_elem& a, const rec_elem& b);

// Loads the collating table of the ALT type from the file named path into
// gv.alts_file; err_flag 1 with alts_failed when it cannot be read or is no table.
void s_load_alts(const char* path);

// Normalized key prefix: the first key of a record reduced to one unsigned word. When
// s_key_prefix_valid() is true for the job, two records whose prefixes differ order as
// their prefixes do (s_compare_records agrees, descending keys included); equal prefixes
// say nothing, and the full comparison must decide. Every type with an order has one,
// wherever its field lies, except the fixed-width integer, decimal and sign types, which
// have one for positional keys only. When s_key_prefix_exact() is true as well, equal
// prefixes mean equal first keys. Call them after s_prepare_keys.
bool s_key_prefix_valid();
bool s_key_prefix_exact();
// Whether the prefix w of a record holds that record's whole first key, so that records
// of that prefix have equal first keys: true for some words of the text orders with D
// or I (a field of at most 7 kept bytes is held whole) and of DEC and HUM (a number of
// few digits), false where it cannot tell.
bool s_prefix_holds_key(std::uint64_t w);
std::uint64_t s_key_prefix(const rec_elem& e);

// A delimited or zero-ended first key is found by a scan of the record: the sort and
// the merge locate it once per record and keep the field. s_first_key_field locates it
// as the comparison does; s_field_prefix is s_key_prefix of a record whose field that
// is; s_compare_located is s_compare_records for records whose first-key fields are fa
// and fb (call it only when s_first_key_located() is true). An RFC job's key value is
// no field of its record, so it is never kept: s_first_key_located() is false for it.
bool s_first_key_located();
field_ref s_first_key_field(const rec_elem& e);
std::uint64_t s_field_prefix(field_ref f);
int s_compare_located(const rec_elem* a, field_ref fa, const rec_elem* b, field_ref fb);
