// Handlers of the job-option statements: ADDR, BYPA, CORE, DELI, KEYO, LIMI/LAST,
// PAUS, RECO, WORK, EQUA, ORIG, APOS, APPE, OVER, OPEN, NOYI, VERB, DEBU and TIEB. Each reads
// its operands from the running scan and stores them in gv; a bad operand fails with
// the statement's code. A negative count, length or value is refused like a missing
// one, so nothing negative reaches the run.
#include "parse/parse.h"

#include <cstring>

#include "job/job_state.h"
#include "job/result_codes.h"
#include "lang/lang.h"

namespace {
// ADDR and KEYO: the keyword alone, or followed by "(RRN)".
void rrn_operand(std::uint32_t code) {
    s_expect_open();
    if (gv.err_flag) return s_ok();
    if (!s_operand()) return s_fail(code);
    s_find_keyword(kw_rrn.data());
    if (gv.err_flag) return s_fail(code);
    s_ok();
}

// The optional words SKIP and NOQUOTE after the delimiter, in either order; anything
// else is left to the next reader.
void deli_words() {
    for (int k = 0; k < 2; ++k) {
        const auto cur = gv.scan.cur;
        s_next_token(gv.stmt_delims);
        if (gv.err_flag) {
            gv.scan.cur = cur;
            return;
        }
        const std::uint32_t len = gv.scan.tok_len;
        s_find_keyword(kw_deli_skip.data());
        if (!gv.err_flag && !gv.field_skip_blanks) {
            gv.field_skip_blanks = 1;
            continue;
        }
        gv.scan.tok_len = len;
        s_find_keyword(kw_deli_noquote.data());
        if (!gv.err_flag && !gv.field_no_quote) {
            gv.field_no_quote = 1;
            continue;
        }
        gv.scan.cur = cur;
        return;
    }
}

bool token_has_m() {
    for (std::uint32_t i = 0; i < gv.scan.tok_len; ++i)
        if (gv.scan.tok_start[i] == 'M' || gv.scan.tok_start[i] == 'm') return true;
    return false;
}

// Kilobytes of CORE; megabytes beyond the count's range are refused, not cut.
bool core_megabytes() {
    const std::uint64_t k = std::uint64_t(gv.core_k) * 1024u;
    if (k > 0xFFFFFFFFu) return false;
    gv.core_k = std::uint32_t(k);
    return true;
}
}  // namespace

void s_stmt_addr() {
    gv.stmt_flags[flag::addr] = 1;
    rrn_operand(rc::addr_operand_bad);
}

void s_stmt_keyo() {
    gv.stmt_flags[flag::keyo] = 1;
    rrn_operand(rc::keyo_operand_bad);
}

// BYPA alone bypasses one record length (set by the statement checks); BYPA(count,D)
// drops count bytes, BYPA(count,R) keeps them for the head of the output, and
// BYPA(count,HEAD) takes the first count records of each input as its header, those of
// the first input kept for the head of the output.
void s_stmt_bypass() {
    gv.stmt_flags[flag::bypa] = 1;
    gv.bypass_bytes = 0;
    gv.bypass_records = 0;
    gv.bypass_keep = 1;
    gv.bypass_default = 0;   // the last BYPA statement decides
    s_expect_open();
    if (gv.err_flag) {
        gv.bypass_default = 1;
        return s_ok();
    }
    if (!s_operand()) return s_fail(rc::bypass_operand_bad);
    const std::int64_t count = s_token_i64();
    if (count < 0) return s_fail(rc::bypass_operand_bad);
    gv.bypass_bytes = count;
    if (!s_operand()) return s_fail(rc::bypass_operand_bad);
    if (s_find_keyword(kw_bypass_head.data()) == 0) {
        gv.bypass_bytes = 0;   // measured in each input when it is opened
        gv.bypass_records = count;
        return s_ok();
    }
    const int unit = s_find_keyword(kw_bypass_units.data());
    if (gv.err_flag) return s_fail(rc::bypass_operand_bad);
    gv.bypass_keep = unit == 0 ? 0 : 1;   // 0 "D", 1 "R"
    s_ok();
}

// CORE(size) in kilobytes, CORE(20M) or CORE(size,unit) with unit M (megabytes) or K.
void s_stmt_core() {
    gv.core_given = 1;
    if (!s_paren_operand()) return s_fail(rc::core_operand_bad);
    const std::int32_t size = s_token_i32();
    if (size < 0) return s_fail(rc::core_operand_bad);
    gv.core_k = std::uint32_t(size);
    s_expect_close();
    if (!gv.err_flag) {
        if (token_has_m() && !core_megabytes()) return s_fail(rc::core_operand_bad);
        return s_ok();
    }
    if (!s_operand()) return s_fail(rc::core_operand_bad);
    const int unit = s_find_keyword(kw_core_units.data());
    if (gv.err_flag) return s_fail(rc::core_operand_bad);
    if (unit == 0 && !core_megabytes()) return s_fail(rc::core_operand_bad);   // 0 "M", 1 "K"
    s_ok();
}

// DELI(code): the field delimiter as a decimal character code (DELI(59), TAB is
// DELI(9)), or as one character in quotes (DELI(";")); DELI(BLANK): fields separated
// by blanks. Any may be followed by SKIP, which drops the leading blanks of each field,
// and by NOQUOTE, which gives the quote no meaning (every delimiter separates, as with
// the sort command's -t). DELI alone keeps the comma. Anything else (a code past 255,
// two characters, a character without quotes) is refused rather than read as some
// other delimiter.
void s_stmt_deli() {
    gv.deli_given = 1;
    s_expect_open();
    if (gv.err_flag) return s_ok();
    if (!s_operand()) return s_fail(rc::deli_operand_bad);
    gv.field_blanks = 0;
    gv.field_skip_blanks = 0;
    gv.field_no_quote = 0;
    const std::uint8_t first = gv.scan.tok_len ? gv.scan.tok_start[0] : 0;
    if (s_token_quoted()) {
        if (gv.scan.tok_len != 1) return s_fail(rc::deli_operand_bad);
        gv.field_delim = first;
    } else if ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') {
        s_find_keyword(kw_deli_blank.data());
        if (gv.err_flag) return s_fail(rc::deli_operand_bad);
        gv.field_blanks = 1;
    } else {
        const int code = s_token_byte_code();
        if (code < 0) return s_fail(rc::deli_operand_bad);
        gv.field_delim = std::uint8_t(code);
    }
    deli_words();
    s_ok();
}

void s_stmt_limit() {
    gv.stmt_flags[flag::limit] = 1;
    if (!s_paren_operand()) return s_fail(rc::limit_count_missing);
    gv.last_rec = s_token_i32();
    if (gv.last_rec <= 0) return s_fail(rc::limit_count_missing);
    s_ok();
}

void s_stmt_pause() {
    gv.pause = 1;
    s_ok();
}

// THREADS(n): the job may use up to n threads (1 to 64); its output is the same at any n.
void s_stmt_threads() {
    if (!s_paren_operand()) return s_fail(rc::threads_operand_bad);
    const std::int32_t n = s_token_i32();
    if (n < 1 || n > max_threads) return s_fail(rc::threads_operand_bad);
    gv.threads = std::uint32_t(n);
    s_ok();
}

// RECO(n): fixed records of n bytes. A length of 0 is refused: records of no bytes
// would never move the reading on.
void s_stmt_reco() {
    gv.stmt_flags[flag::reco] = 1;
    gv.stmt_flags[flag::txt] = 0;
    s_drop_default_file();
    if (!s_paren_operand()) return s_fail(rc::reco_length_missing);
    const std::int32_t n = s_token_i32();
    if (n <= 0) return s_fail(rc::reco_length_missing);
    gv.rec_len = n;
    s_ok();
}

// WORK(directory): the prefix of the work-file names, ending in ":", "/" or "\". An
// empty directory (two quotes) means the current directory: the names get no prefix.
void s_stmt_work() {
    gv.work_dir_given = 1;
    if (!s_paren_operand()) return s_fail(rc::work_dir_bad);
    const std::uint32_t n = gv.scan.tok_len;
    if (n >= sizeof(gv.work_dir)) return s_fail(rc::work_dir_bad);
    // A zero byte inside a quoted directory would cut the prefix short of its separator.
    if (n != 0 && std::memchr(gv.scan.tok_start, 0, n) != nullptr) return s_fail(rc::work_dir_bad);
    if (n != 0) std::memcpy(gv.work_dir, gv.scan.tok_start, n);
    gv.work_dir[n] = 0;
    if (n == 0) return s_ok();
    if (std::strchr(":/\\", gv.work_dir[n - 1]) == nullptr) return s_fail(rc::work_dir_bad);
    s_ok();
}

// EQUA: records with equal keys keep their input order anyway.
void s_stmt_equa() {
    gv.equa_given = 1;
    s_ok();
}

void s_stmt_orig() {
    gv.first_rec_given = 1;
    if (!s_paren_operand()) return s_fail(rc::orig_operand_bad);
    gv.first_rec = s_token_i32();
    if (gv.first_rec <= 0) return s_fail(rc::orig_operand_bad);
    s_ok();
}

// APOS: apostrophes quote the rest of the control text (file names keep double quotes).
void s_stmt_apos() {
    gv.apos_given = 1;
    gv.quote_char = '\'';
    s_ok();
}
void s_stmt_appe() {
    gv.append = 1;
    s_ok();
}
void s_stmt_over() {
    gv.overwrite_input = 1;
    s_ok();
}

// OPEN(n): the sharing value of input opens, kept as given (a negative one is refused).
void s_stmt_open() {
    gv.open_given = 1;
    if (!s_paren_operand()) return s_fail(rc::open_operand_bad);
    const std::int32_t n = s_token_i32();
    if (n < 0) return s_fail(rc::open_operand_bad);
    gv.share_mode = n;
    s_ok();
}

// TIEB: records whose keys are all equal order by their bytes (the record's field bytes,
// a shorter one that agrees first), as the sort command's last resort; TIEB(D) in
// reverse. Records of equal bytes keep their input order.
void s_stmt_tieb() {
    gv.tie_bytes = 1;
    s_expect_open();
    if (gv.err_flag) return s_ok();
    if (!s_operand()) return s_fail(rc::tieb_operand_bad);
    const int order = s_find_keyword(kw_orders.data());
    if (gv.err_flag) return s_fail(rc::tieb_operand_bad);
    gv.tie_bytes = order == 0 ? 1 : 2;
    s_expect_close();
    if (gv.err_flag) return s_fail(rc::tieb_operand_bad);
    s_ok();
}

void s_stmt_noyi() {
    gv.noyi_given = 1;
    s_ok();
}
void s_stmt_verb() {
    gv.verb_given = 1;
    s_ok();
}
void s_stmt_debug() {
    gv.debug = 1;
    s_ok();
}
