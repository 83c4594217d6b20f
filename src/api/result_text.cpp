// The words of the library's result codes: one table, in numeric order, of every code
// but the pairs of statements that may not be combined (codes 10000 + 100 * a + b),
// whose words are made from the names of their two statement flags and the parser's
// own table of conflicts. Composed codes
// (code * 100 + system error number) get the system error's text after the code's words.
#include "api/api.h"
#include "brel32.h"
#include "lang/lang.h"
#include "parse/parse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Turns a result number into readable text. The exported function at the end first splits a
// composed value into code and system error, then asks code_words_of, which tries the job's own
// text for a too long record, then the sorted table by binary search, and last the decoding of a
// statement pair. The text returned is either a string literal, which stays valid, or a buffer
// inside the calling thread's job state. Pair texts and composed texts share gv.result_words, so a
// later call that builds such a text overwrites one handed out before. The job state must be
// attached before gv is touched.
struct code_words {
    // The uncomposed code, which is also the search key, so its order decides whether an entry can
    // be found.
    std::uint32_t code;
    // Points to a string literal, so the text can be returned as it is and needs neither job state
    // nor freeing.
    const char* meaning;
};

// A new entry must go at its numeric place, not at the end or beside a related one, because
// table_words searches by halving. The words should read well with ": " and a system error text
// after them, since composed codes append it.
constexpr code_words codes[] = {
    {rc::ok, "success"},
    {rc::raat_no_record_left, "record-at-a-time: no record left; the run has ended"},
    {rc::stmt_unknown, "a statement keyword is not known"},
    {rc::field_pos_bad, "a field position or field number is 0 or not a number"},
    {rc::field_len_missing, "a field length is missing or 0"},
    {rc::field_type_bad, "a field type is missing or unknown, or has no comparison (SP, DP)"},
    {rc::cond_operator_bad, "INCL/OMIT: the operator is missing or unknown, or CO or NC is used with a type other than CHA or ALP"},
    {rc::list_full_or_open, "a list is full, or the text ends before a list or expression is closed"},
    {rc::literal_bad, "a literal is missing, too long, a bad hexadecimal literal or not convertible to the field type"},
    {rc::cond_connector_bad, "INCL/OMIT: the connective is not AND or OR"},
    {rc::key_order_bad, "SORT/MERG: the order is missing or not A or D"},
    {rc::dest_open_failed, "the output file or a work file cannot be opened or created"},
    {rc::out_name_is_input, "the output file is one of the input files"},
    {rc::no_input_name, "no input file name is given"},
    {rc::input_open_failed, "an input file cannot be opened"},
    {rc::header_create_failed, "the header work file cannot be created"},
    {rc::input_read_failed, "reading an input file failed"},
    {rc::header_short_read, "the first input file is shorter than the bytes to be bypassed and kept"},
    {rc::header_write_failed, "writing the header work file failed"},
    {rc::header_short_write, "writing the header work file wrote fewer bytes than asked"},
    {rc::input_close_failed, "closing an input file failed"},
    {rc::prep_close_failed, "closing a file after the input preparation or the header save failed"},
    {rc::memory_alloc_failed, "the memory areas cannot be allocated"},
    {rc::input_seek_failed, "positioning in an input file failed"},
    {rc::merge_open_failed, "a work file cannot be opened for merging"},
    {rc::merge_close_dest_failed, "closing the output of a merge pass failed"},
    {rc::output_write_failed, "writing the output failed or wrote fewer bytes than asked"},
    {rc::alt_key_without_alts, "a SORT/MERG key of type ALT needs an ALTS statement"},
    {rc::record_too_long, "a record is longer than the whole memory of the job (give more memory with CORE)"},
    {rc::run_record_too_long, "a record in a work file is longer than a data area"},
    {rc::dup_record_too_long, "a record held for duplicate handling is longer than its buffer (see the B item of DUPO, DUPE, DUPI)"},
    {rc::sum_without_keys, "SUM needs a SORT or MERG statement"},
    {rc::raat_bad_call_type, "record-at-a-time: the call type is not 1 to 4"},
    {rc::raat_not_started, "record-at-a-time: release or return without a started run"},
    {rc::raat_release_after_return, "record-at-a-time: release after the return phase began"},
    {rc::raat_buffer_too_small, "record-at-a-time: the next record is longer than the buffer of a bounded return"},
    {rc::header_open_failed, "the header work file cannot be opened for copying to the output"},
    {rc::header_read_failed, "reading the header work file failed"},
    {rc::header_copy_write_failed, "writing the header to the output failed"},
    {rc::header_close_failed, "closing the header work file failed"},
    {rc::dest_close_failed, "closing the output file or a work file after a batch failed"},
    {rc::interm_rename_failed, "renaming the output of an intermediate merge pass failed"},
    {rc::work_close_failed, "closing a work file after merging failed"},
    {rc::work_remove_failed, "removing a work file failed"},
    {rc::work_read_failed, "reading a work file during merging failed"},
    {rc::work_short_read, "a work-file read during merging returned fewer bytes than expected"},
    {rc::record_exceeds_buffer, "a record does not fit in the output buffer"},
    {rc::finish_step_failed, "the record count could not be written into the DB3 output header"},
    {rc::header_remove_failed, "removing the header work file at the end of the job failed"},
    {rc::trailer_write_failed, "writing the end-of-data marker of the file type failed"},
    {rc::reposition_failed, "moving back to the start of a partial record failed"},
    {rc::outrec_item_bad, "OUTR: the item XXXX, or DUPC( without its count or closing parenthesis"},
    {rc::too_many_records, "more than 4,294,967,295 records in one job"},
    {rc::input_ends_inside_record,
     "the input ends inside a record: bytes after the last whole record of a fixed-length or length-prefixed file, or an RFC file that ends inside quotes"},
    {rc::job_cancelled, "the job was cancelled"},
    {rc::output_rename_failed, "the new output file could not be renamed over the output; the output is as it was"},
    {rc::no_data_area, "no data area is available when a fill of memory begins"},
    {rc::work_write_failed, "writing a work file failed or wrote fewer bytes than asked"},
    {rc::work_names_taken, "no work-file name is free in the work directory"},
    {rc::addr_operand_bad, "ADDR: the parenthesis is not followed by RRN"},
    {rc::bypass_operand_bad, "BYPA: the parenthesis is not followed by a count and D, R or HEAD"},
    {rc::incl_syntax, "INCL: the text ends where a condition is expected, or a \")\" closes nothing"},
    {rc::keyo_operand_bad, "KEYO: the parenthesis is not followed by RRN"},
    {rc::limit_count_missing, "LIMI/LAST: no parenthesis, no number, or the number is 0"},
    {rc::omit_syntax, "OMIT: the text ends where a condition is expected, or a \")\" closes nothing"},
    {rc::outrec_syntax, "OUTR: no \"(\" after the keyword, or a field length of 0 or not a number"},
    {rc::reco_length_missing, "RECO: no parenthesis or no length"},
    {rc::keys_not_closed, "SORT/MERG: no key, or the text ends before the key list is closed"},
    {rc::file_length_missing, "FILE FIX or FILE PRE: the record length is missing or 0"},
    {rc::file_fe_byte_bad, "FILE FE: the end byte is missing or 0"},
    {rc::file_bt_refused, "FILE BT: the file type BT is not accepted"},
    {rc::file_gp_list_bad, "FILE GP: a terminator list lacks its parentheses, or the text ends inside it"},
    {rc::file_type_bad, "FILE: the file type is missing or unknown"},
    {rc::core_operand_bad, "CORE: no parenthesis, no size, or a unit other than M or K"},
    {rc::deli_operand_bad, "DELI: the parenthesis is not followed by a value"},
    {rc::work_dir_bad,
     "WORK: no parenthesis or directory, a directory over 100 bytes, or one not ending in a colon, slash or backslash"},
    {rc::alts_failed, "ALTS: no parenthesis or file name, the file cannot be opened or read, or its first byte is not 0xAC"},
    {rc::dup_list_not_closed, "DUPO/DUPE/DUPI: the text ends inside the field list"},
    {rc::orig_operand_bad, "ORIG: no parenthesis, no number, or the number is 0"},
    {rc::open_operand_bad, "OPEN: no parenthesis or no value"},
    {rc::threads_operand_bad, "THREADS: no parenthesis, no number, or a number outside 1 to 64"},
    {rc::comment_not_closed, "a comment opened with [ is not closed by ]"},
    {rc::sum_list_not_closed, "SUM: the text ends where a field is expected"},
    {rc::type_modifier_bad, "a type modifier is not D, I or F, or follows a type other than LEX, DEC, GEN, HUM, MON and VER"},
    {rc::type_modifiers_incompatible,
     "the modifier D or I cannot go with DEC, GEN, HUM or MON (sort: options '-dn', '-in', '-dg', '-gi', '-dh', '-hi', "
     "'-dM', '-iM' are incompatible)"},
    {rc::span_operand_bad,
     "SORT/MERG: SPAN is not followed by (start) or (start,end), each a field F[.C] with an optional B, F from 1 and C "
     "from 1 in the start, from 0 in the end"},
    {rc::tieb_operand_bad, "TIEB: the parenthesis is not followed by A or D and a closing parenthesis"},
    {rc::dupk_refused, "DUPK needs a SORT or MERG statement, cannot be combined with DUPO, DUPE, DUPI or SUM, and takes only (Bn)"},
    {rc::comparand_not_quoted,
     "INCL/OMIT: the comparand is not in quotes: a literal is written in double quotes, a field as position,length or #n"},
    {rc::raat_outrec_with_keys, "OUTR cannot be combined with SORT or MERG in record-at-a-time mode"},
    {rc::fe_without_reco_or_sum_with_dup, "FILE FE needs a RECO statement, or SUM is combined with DUPO, DUPE or DUPI"},
};
// Stops the build when an entry is out of order; without this the binary search would miss codes
// at run time and answer as if they did not exist. Two equal neighbours pass the check, and the
// search then gives the first of them.
static_assert(std::is_sorted(std::begin(codes), std::end(codes),
                             [](const code_words& x, const code_words& y) { return x.code < y.code; }),
              "the table is in numeric order");

// What sets each statement flag, numbered 1 to 20.
constexpr const char* flag_names[21] = {
    "",         "ADDR",      "BYPA",     "INCL",    "KEYO",     "LIMI/LAST", "OMIT",    "OUTR",    "record-at-a-time mode",
    "RECO",     "SORT/MERG", "FILE FIX", "FILE FE", "FILE TXT", "FILE VS",   "FILE BT", "FILE RV", "FILE CVS",
    "FILE PRE", "FILE GP",   "FILE DB3",
};

// A pair code 10000 + 100 * a + b of two flags that may not be combined; false for
// any other code.
bool pair_flags(std::uint32_t code, int& a, int& b) {
    // Both limits are excluded, so the quotient below stays within 0 to 20. On this early return a
    // and b keep the caller's values.
    if (code <= 10000 || code >= 12100) return false;
    // For example 10306 leaves 306, which gives a = 3 and b = 6, the flags INCL and OMIT.
    a = int((code - 10000) / 100);
    b = int((code - 10000) % 100);
    // The range tests come first, so s_flags_conflict and the name table see only flags from 1 to
    // 20. Because a must be below b, each pair has a single code: 10603 is refused even though it
    // holds the same two flags as 10306. A code such as 10055 gives a = 0 and is refused here too.
    return a >= 1 && a < b && b <= 20 && s_flags_conflict(a, b);
}

// Uses no job state, so it also serves a thread that could not get one.
const char* table_words(std::uint32_t code) {
    // Finds the first entry whose code is not below the one sought, which for an unlisted code is
    // the next higher entry or the end of the table.
    const auto it = std::lower_bound(std::begin(codes), std::end(codes), code,
                                     [](const code_words& t, std::uint32_t c) { return t.code < c; });
    // The end test must come before the entry is read, and the equality test keeps an unlisted
    // code from getting its neighbour's words.
    return it != std::end(codes) && it->code == code ? it->meaning : nullptr;
}

// The words of an uncomposed code, nullptr when it is no code. Those of a pair code are
// made in gv.result_words.
const char* code_words_of(std::uint32_t code) {
    // Must stand before the table search, as the table has a general text for this code and would
    // answer first. An empty record_words falls through to that text.
    if (code == rc::record_too_long && gv.record_words[0]) return gv.record_words;   // the job's own record named
    // The table goes before the pair decoding, so codes above 10000 that it lists, such as 10055,
    // get their own words.
    if (const char* w = table_words(code)) return w;
    int a = 0, b = 0;
    if (!pair_flags(code, a, b)) return nullptr;
    // Overwrites the text of any earlier pair or composed code of this job state; a text longer
    // than the buffer is cut, still zero-terminated.
    std::snprintf(gv.result_words, sizeof gv.result_words, "%s and %s cannot be combined", flag_names[a], flag_names[b]);
    return gv.result_words;
}
}  // namespace

// Codes of 10000 and up pass the entry points unchanged and composed codes start at
// 201 * 100, so a value below 20000 is uncomposed and one above is code * 100 + error.
BREL32_EXPORT const char* brel32_result_text(std::uint32_t value) noexcept {
    // Without a job state gv cannot be used, so only plain table codes get words; pair codes and
    // composed codes give an empty text. As on the other paths, the result is never nullptr.
    if (!s_job_attach()) return value < 20000 && table_words(value) ? table_words(value) : "";
    if (value < 20000) {
        const char* w = code_words_of(value);
        return w ? w : "";
    }
    // For example 20102 splits into code 201 and system error 2. Two digits are kept for the
    // error, so it lies between 0 and 99.
    const std::uint32_t code = value / 100, err = value % 100;
    // Codes from 10000 up are not composed, so a value of 1000000 or more has no words. The limit
    // also keeps pair texts out of w: they live in gv.result_words, and the formatting below would
    // then read from the buffer it writes.
    const char* w = code < 10000 ? code_words_of(code) : nullptr;
    // An unknown code gives an empty text even when the error part is set; the system's words are
    // not given alone.
    if (!w) return "";
    // With no system error, as in 20100, the code's words are returned directly and
    // gv.result_words stays untouched.
    if (err == 0) return w;
    // Copies the system's text at once, since a later strerror call may change the storage it
    // points to.
    std::snprintf(gv.result_words, sizeof gv.result_words, "%s: %s", w, std::strerror(int(err)));
    return gv.result_words;
}
