// The job-state record gv: every setting and all run state of the one job that runs
// at a time. Static and zero at load apart from the capacity words of its tables;
// s_reset_job restores the defaults at the start of every job.
#pragma once
#include <cstddef>
#include <cstdint>

#include "api/vocab.h"

// One record in memory: where it lies, how long it is, its input sequence number and
// the selection mark. The mark rides in the top bit of the length word (a record is
// never longer than a data area of at most 7,000,000 bytes), so the element stays 16
// bytes and the memory arithmetic (pointer-area bytes / 16) holds.
struct rec_elem {
    std::uint8_t* addr;
    std::uint32_t len_mark;   // bits 0..30 length, bit 31 mark
    std::uint32_t seq;        // sequence number from 1, compared unsigned
};
static_assert(sizeof(rec_elem) == 16, "the record element is 16 bytes");

inline constexpr std::uint32_t elem_mark_bit = 0x80000000u;
inline std::uint32_t elem_len(const rec_elem& e) { return e.len_mark & ~elem_mark_bit; }
inline bool elem_marked(const rec_elem& e) { return (e.len_mark & elem_mark_bit) != 0; }
inline void elem_set(rec_elem& e, std::uint8_t* addr, std::uint32_t len, std::uint32_t seq, bool mark) {
    e.addr = addr;
    e.len_mark = len | (mark ? elem_mark_bit : 0u);
    e.seq = seq;
}
inline void elem_set_mark(rec_elem& e, bool mark) {
    e.len_mark = elem_len(e) | (mark ? elem_mark_bit : 0u);
}

// A located field: start and length inside a record (or a literal).
struct field_ref {
    const std::uint8_t* p;
    std::uint32_t len;
};

struct key_desc {
    std::int32_t pos;         // 1-based position, or field number when len is 0
    std::int32_t len;         // 0 = delimited field, len_to_zero_byte = up to the first zero byte
    std::uint8_t type;        // index in kw_field_types
    std::uint8_t order;       // 0 ascending, 1 descending
};

struct cond_entry {
    std::uint8_t kind;        // 0 condition, 1 AND, 2 OR
    std::int32_t pos;
    std::int32_t len;         // 0 = pos is a delimited field number
    std::uint8_t type;
    std::uint8_t op;          // index in kw_operators
    std::uint8_t lit[54];     // at most 50 bytes used
    std::int32_t lit_len;
    std::int32_t pos2;        // 0 = comparand is the literal
    std::int32_t len2;        // 0 = pos2 is a delimited field number
};

struct outrec_item {
    std::uint8_t kind;        // 0 field, 'E', '#', 'L', 'Z' (KEYO key to a zero byte), or 1..8 (kw_outrec_items index)
    std::int32_t pos;
    std::int32_t len;
    std::int32_t field_no;
    std::uint8_t text[24];
};

struct dup_field {
    std::int32_t pos;
    std::int32_t len;         // len_to_record_end = to the end of the record, 0 = delimited field number
};

struct sum_field {
    std::int32_t pos;
    std::int32_t len;
    std::uint8_t type;        // index in kw_sum_types
};

template <class T, std::size_t N>
struct cap_table {
    std::int32_t cap = std::int32_t(N);   // set at load, never changed
    std::uint32_t count = 0;
    T e[N] = {};
};

inline constexpr int max_slots = 30;       // work-file slots and data-area table
inline constexpr int path_max = 4096;      // the platform's path limit

struct job_state {
    // --- caller texts (owned by the caller, never copied) ---
    const std::uint8_t* ctl_text = nullptr;
    std::int32_t ctl_len = 0;
    const std::uint8_t* in_names = nullptr;
    std::int32_t in_names_len = 0;
    const std::uint8_t* out_name = nullptr;
    std::int32_t out_name_len = 0;
    void* owner_window = nullptr;          // the one field a later job inherits

    // --- scanner ---
    const std::uint8_t* scan_cur = nullptr;
    const std::uint8_t* scan_end = nullptr;
    const char* scan_delims = nullptr;
    const std::uint8_t* tok_start = nullptr;
    std::uint32_t tok_len = 0;
    std::uint8_t quote_char = 0;           // 34, or 39 after APOS (during the parse)
    char stmt_delims[11] = {};
    char name_delims[7] = {};

    // --- statement flags, by flag:: name (index 0 unused) ---
    std::uint8_t stmt_flags[flag::count_] = {};

    // --- option flags ("given") ---
    std::uint8_t core_given = 0, deli_given = 0, pause = 0, work_dir_given = 0,
                 alts_given = 0, equa_given = 0, dupo = 0, dupi = 0, dupe = 0,
                 first_rec_given = 0, apos_given = 0, sum_given = 0, append = 0,
                 overwrite_input = 0, open_given = 0, noyi_given = 0, verb_given = 0,
                 debug = 0;

    // --- statement values ---
    std::uint32_t core_k = 0;              // kilobytes, 20000 at reset
    std::int32_t file_type = 0;            // index in kw_file_types, 2 (TXT) at reset
    std::int32_t rec_len = 0;
    std::uint8_t field_delim = 0;          // 44 at reset
    std::uint8_t field_quote = 0;          // 34 at reset, never changed
    std::uint8_t eof_byte = 0;             // 26 at reset
    std::int32_t share_mode = 0;           // 64 at reset; kept, restricts nothing on POSIX
    char work_dir[101] = {};
    std::int64_t bypass_bytes = 0;
    std::uint8_t bypass_keep = 0;
    std::uint8_t bypass_default = 0;
    std::int32_t last_rec = 0;             // LIMI/LAST
    std::int32_t first_rec = 0;            // ORIG
    std::uint8_t dup_on = 0;
    std::uint32_t dup_buf_size = 0;
    std::uint32_t dupc_min = 0;            // 1 at reset
    std::uint8_t gp_end1[16] = {};
    std::int32_t gp_end1_len = 0;
    std::uint8_t gp_end2[15] = {};
    std::int32_t gp_end2_len = 0;
    std::uint8_t alt_key_used = 0;
    std::uint8_t keys_prepared = 0;        // s_prepare_keys has derived the comparison plan

    // --- tables with a capacity word ---
    cap_table<key_desc, 100> keys;
    cap_table<cond_entry, 200> conds;
    cap_table<outrec_item, 100> outrec;
    std::uint32_t outrec_fixed = 0;        // OUTR length of every record when no item depends on it, else 0
    cap_table<dup_field, 100> dup_fields;
    cap_table<sum_field, 100> sum_fields;
    std::uint8_t op_stack[100] = {};
    std::int32_t op_sp = 0;                // 100 = empty

    // --- collating table image (ALTS); the weights are bytes 9..264 ---
    std::uint8_t alts_file[265] = {};

    // --- record layout of the input ---
    std::int32_t len_width = 0;            // RV 1/2, CVS 2/4, else 0

    // --- memory areas ---
    rec_elem* ptr_area = nullptr;
    std::uint32_t num_ptrs = 0;
    std::uint8_t* data_areas[max_slots] = {};
    std::uint32_t data_area_size = 0;
    std::uint32_t last_data_area = 0;
    std::uint32_t next_data_area = 0;
    std::uint8_t* cur_area = nullptr;
    std::uint32_t cur_area_used = 0;
    std::uint8_t* out_buf = nullptr;
    std::uint32_t out_buf_size = 0;
    std::uint32_t out_buf_cur_off = 0;
    std::uint8_t* dup_buf = nullptr;

    // --- run state ---
    std::uint8_t input_done = 0;
    std::uint32_t num_elems = 0;
    std::uint32_t seq_no = 0;              // records counted so far (unsigned order)
    std::int64_t bytes_read = 0;           // input bytes read or bypassed, less bytes moved back (progress)
    std::int64_t bytes_total = 0;          // sizes of the input files, -1 unknown (progress, set at its start)
    std::uint32_t runs_written = 0;        // sorted runs written to work files (progress)
    std::uint32_t merge_pass = 0;          // merge passes begun (progress)
    std::uint32_t num_workfiles = 0;
    std::int32_t num_handles = 0;
    std::int32_t first_mergefile = 0;
    char work_name[13] = {};               // "sw" + 6 digits + ".00" + letter
    char path[path_max] = {};
    std::int32_t out_fd = 0;               // 0 = not open, -1 after a failed open
    std::uint8_t dest_open = 0, dest_close = 0, dest_is_work = 0, header_pending = 0;
    std::int32_t in_fd = 0;
    std::int32_t hdr_fd = 0;
    std::uint8_t in_open = 0;
    const std::uint8_t* names_cur = nullptr;
    const std::uint8_t* names_end = nullptr;
    std::uint8_t in_eof = 0;
    std::uint8_t ptrs_full = 0;
    std::uint8_t limit_hit = 0;
    std::uint8_t end_mark = 0;
    std::uint32_t found_len = 0;
    std::uint8_t interm_pass = 0;
    std::int32_t run_fd[max_slots] = {};
    std::uint8_t* run_cur[max_slots] = {};
    std::uint32_t run_bytes[max_slots] = {};
    std::uint8_t run_last_block[max_slots] = {};
    std::uint8_t order[max_slots] = {};    // merge order list: slot numbers
    std::int32_t order_count = 0;
    rec_elem last_elem = {};               // last element passed to the writer in a merge
    std::uint8_t merge_started = 0;        // record-at-a-time merge opened
    std::int32_t merge_head = 0;           // record-at-a-time: slot of the last record given
    std::uint32_t cancel_seen = 0;         // the cancel generation when the job started
    std::uint8_t merge_seq_decides = 0;    // merge pass: equal key prefixes mean equal keys

    // --- record-at-a-time ---
    std::uint8_t* raat_rec = nullptr;
    std::int32_t* raat_len = nullptr;
    std::uint8_t raat_returning = 0;
    std::uint8_t raat_in_memory = 0;
    std::uint32_t raat_next = 0;
    std::uint8_t raat_exhausted = 0;
    std::uint8_t raat_flushed = 0;

    // --- duplicate handling ---
    std::uint8_t dup_held = 0;
    rec_elem held_elem = {};
    std::uint32_t dup_count = 0;
    std::uint8_t dup_state = 0;            // a dup_state:: decision of the duplicate step
    std::uint8_t dup_flush = 0;

    // --- status ---
    std::int32_t err_flag = 0;
    std::uint32_t ret_code = 0;
    std::uint32_t out_count = 0;
    char debug_text[512] = {};
};

extern constinit job_state gv;

// The weights of the ALT type: byte 9 + v of the ALTS image is the weight of v.
inline const std::uint8_t* alt_weights() { return gv.alts_file + 9; }

// A stage that fails sets the code and the flag; callers test only the flag.
inline void s_fail(std::uint32_t code) { gv.ret_code = code; gv.err_flag = 1; }
inline void s_ok() { gv.err_flag = 0; }

// The two modes most rooms ask about: keys given (a sort, not a copy or a merge of
// ready files) and a record-at-a-time run.
inline bool sort_mode() { return gv.stmt_flags[flag::keys] != 0; }
inline bool raat_mode() { return gv.stmt_flags[flag::raat] != 0; }
