// The job-state record gv: every setting and all run state of one job. Each calling
// thread runs its own job, which gv names through a thread-local pointer. A job state
// holds its start-of-job values when made; s_reset_job restores them at every job.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "job/plans.h"
#include "job/test_switches.h"
#include "job/vocab.h"

// One record in memory: where it lies, how long it is, its input sequence number and
// the selection mark. The mark rides in the top bit of the length word (a record is
// never longer than the job's memory budget, held under 2 GiB), so the element stays
// 16 bytes and the memory arithmetic (pointer-area bytes / 16) holds.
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
inline void elem_set_mark(rec_elem& e, bool mark) { e.len_mark = elem_len(e) | (mark ? elem_mark_bit : 0u); }

// The room of a record longer than a data area: its bytes, its size (the record may
// share it with records behind it) and the fill that took it.
struct long_room {
    std::uint8_t* p = nullptr;
    std::uint64_t size = 0;
    std::uint32_t fill = 0;
};

// A run record, as the work files and the merges hold a record: its length word and
// its sequence number (4 bytes each, least significant byte first), then its bytes.
inline constexpr std::uint32_t run_length_word = 4;
inline constexpr std::uint32_t run_header = 2 * run_length_word;   // the bytes in front of the record's own

// A report of the input reader kept back while the batch before it is still being
// written, with the figures it is to give (s_hold_reports).
struct held_report {
    std::int64_t bytes_read = 0;        // progress: input bytes read by then
    std::int64_t file_bytes = 0;        // input report: the file's bytes
    const std::uint8_t* name = nullptr; // input report: its name in the list
    std::uint32_t name_len = 0;         //   and the name's length
    std::uint32_t seq_no = 0;           // progress: records counted by then
    std::uint32_t file_records = 0;     // input report: the file's records
    std::int32_t index = 0;             // input report: its place in the list
    std::uint8_t input = 0;             // 1 an input report, 0 a progress report of a read
    std::uint8_t unterminated = 0;      // input report: its last record was given a line end
};

// A scan of a caller text (control statements, input names, output name): where it
// stands and the last token it found. The job scans its texts with gv.scan; a walk over
// a text beside the job's own scan (the input names measured for a progress callback)
// takes a cursor of its own.
struct scan_cursor {
    const std::uint8_t* cur = nullptr;          // next byte of the text being scanned
    const std::uint8_t* end = nullptr;          // end of that text
    const char* delims = nullptr;               // delimiters of the running token search
    const std::uint8_t* tok_start = nullptr;    // the last token found
    std::uint32_t tok_len = 0;                  // its length
    const std::uint8_t* comment_open = nullptr; // a "[" that no "]" closes, met by the scan (an end of text)
};

// Where a reader of input records lays the elements of the records it finds: room for
// cap elements at elems, count of them laid, and seq_no, the records counted so far (the
// number of the last, unsigned order). The job's reader lays into the batch (gv.ptr_area,
// gv.num_elems, gv.seq_no); the straight merge lays each file's into a slice of its own.
struct elem_room {
    rec_elem* elems = nullptr;
    std::uint32_t cap = 0;
    std::uint32_t count = 0;
    std::uint32_t seq_no = 0;
};

// A reader's place in the input file it reads, and that file's figures: what the
// extraction of the file type (s_extract_records) works on beside an elem_room. The
// job's reader is gv.in; the straight merge reads each of its files with one of its own.
struct input_cursor {
    // --- the input file being read (reset when it is opened) ---
    const std::uint8_t* name = nullptr;         // its name in the input name list (not zero-terminated)
    std::int64_t bytes = 0;                     // bytes read from it so far, its header included
    std::uint32_t name_len = 0;                 // the length of that name
    std::int32_t index = -1;                    // its place in the name list, from 0; -1 none yet
    std::uint32_t records = 0;                  // records found in it so far
    std::uint32_t scan = 0;                     // offset in its data area of the first byte not yet examined
    std::uint32_t reread = 0;                   // bytes a fill left for the next one, not to be counted twice
    std::uint8_t eof = 0;                       // no further bytes follow the ones read
    std::uint8_t forward = 0;                   // it cannot be repositioned (pipe, FIFO, device)
    std::uint8_t kept = 0;                      // forward-only first input kept open by the open-time
                                                //   step, its header (flag bypa) not yet passed
    std::uint8_t unterminated = 0;              // its last record had no line end and was given one
    // --- what the last extraction found ---
    std::uint32_t left = 0;                     // bytes it left unexamined at the end
    std::uint32_t grown = 0;                    // bytes of line end it wrote behind the bytes it was given
    std::uint8_t full = 0;                      // the room for elements is full: the batch is to be sorted
    std::uint8_t limit_hit = 0;                 // LIMI/LAST: the last record wanted has been read
    std::uint8_t end_mark = 0;                  // the last bytes examined ended with an end-of-data marker
                                                //   (the job's: the output gets one)
};

// A located field: start and length inside a record (or a literal).
struct field_ref {
    const std::uint8_t* p;
    std::uint32_t len;
};

struct key_desc {
    std::int32_t pos;         // 1-based position, field number when len is 0, span index when len_span
    std::int32_t len;         // 0 = delimited field, len_to_zero_byte = up to the first zero byte,
                              //   len_span = a span of gv.spans
    std::uint8_t type;        // an ftype:: code
    std::uint8_t order;       // 0 ascending, 1 descending
};

// A key as the sort command has it (SPAN): from character c1 of field f1 to character c2
// of field f2 (c2 0: the end of field f2), or to the end of the record; b1, b2 skip the
// blanks at the start of the field before counting characters.
struct key_span {
    std::int32_t f1 = 1, c1 = 1;
    std::int32_t f2 = 0, c2 = 0;   // f2 0: to the end of the record's fields
    std::uint8_t b1 = 0, b2 = 0;
};

struct cond_entry {
    std::uint8_t kind;        // a cond_kind: a condition, AND or OR
    std::int32_t pos;
    std::int32_t len;         // 0 = pos is a delimited field number
    std::uint8_t type;
    std::uint8_t op;          // index in kw_operators
    std::uint8_t lit[54];     // at most 50 bytes used
    std::int32_t lit_len;
    std::int32_t cmp_pos;     // the comparand field's position; 0 = the comparand is the literal
    std::int32_t cmp_len;     // its length; 0 = cmp_pos is a delimited field number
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

// The record a bounded record-at-a-time return could not hand over, in a buffer that
// holds the longest record the run can give back.
struct staged_record {
    std::vector<std::uint8_t> bytes;
    std::uint32_t len = 0;
    bool held = false;
};

template <class T, std::size_t N>
struct cap_table {
    std::int32_t cap = std::int32_t(N);   // set at load, never changed
    std::uint32_t count = 0;
    T e[N] = {};
};

inline constexpr int max_slots = 30;       // work-file slots and data-area table
inline constexpr int max_run_files = 16;   // the most files one run is spread over (its slot's own first)
inline constexpr int max_run_extras = 240; // the most further files of runs one job holds open
inline constexpr int path_max = 4096;      // the platform's path limit
inline constexpr int max_threads = 64;     // the most threads one job uses
inline constexpr std::size_t max_outrec_items = 100;   // capacity of gv.outrec
inline constexpr std::size_t max_dup_fields = 100;     // capacity of gv.dup_fields
inline constexpr std::size_t max_sum_fields = 100;     // capacity of gv.sum_fields
inline constexpr std::int32_t op_stack_size = 100;     // bytes of gv.op_stack
// Writable bytes behind every data area: room for the line end given to the
// unterminated last record of a file, behind the bytes read.
inline constexpr std::uint32_t area_spare = 16;

// The run of a work-file slot as the merges read it: the current record in the block
// that the slot's data area holds, and the files the run lies in (the slot's own, then
// the further files with no name that its write made, in order). A merge on several
// threads gives each slot's run to one thread, which alone touches it. The fields the
// merges read for every record come first.
struct run_slot {
    std::uint8_t* cur = nullptr;                // its current record, nullptr = the run has ended
    field_ref field = {};                       // the first-key field of that record (merge_located)
    std::uint32_t bytes = 0;                    // bytes of the block in the data area
    std::uint8_t last_block = 0;                // the block is the run's last
    std::uint8_t extras = 0;                    // further files of the run
    std::uint8_t extra_at = 0;                  // the file being read: 0 the slot's own, k the k-th further one
    std::int32_t fd = 0;                        // the slot's own file, open during a merge
    std::int64_t given = 0;                     // bytes of the file being read given back to the system
    std::uint8_t* room = nullptr;               // the current record when it is longer than the block: a room of its own
    std::int32_t extra_fd[max_run_files - 1] = {};   // the further files, in order (0: closed)
};

// Every field's initializer is its value at the start of a job. A job state is two
// parts: what a job inherits from its caller (job_inherited), which the reset keeps,
// and the job's own part (job_own), which s_reset_job sets back to its start values in
// one assignment.
struct worker_pool;   // the threads of a job (store room)
struct out_writer;    // the thread that writes the output buffer behind the job (file room)
struct out_flusher;   // the thread that hands a replacing output to the disk as it grows (file room)

struct job_inherited {
    // --- caller texts (owned by the caller, never copied) ---
    const std::uint8_t* ctl_text = nullptr;     // the control statements
    std::int32_t ctl_len = 0;                   // their length in bytes
    const std::uint8_t* in_names = nullptr;     // the input file names, blank- or comma-separated
    std::int32_t in_names_len = 0;              // their length in bytes
    const std::uint8_t* out_name = nullptr;     // the output file name (its first token after the reset)
    std::int32_t out_name_len = 0;              // its length in bytes
    void* owner_window = nullptr;               // owner of the message boxes, from the last S_2MAINS
    std::int32_t err_flag = 0;                  // 1 = the last stage failed (the reset leaves it alone)
    test_switches tests;                        // set by the tests alone (s_test_set_switches)
    // The numbers the next batch job gives its input records (brel32_set_record_numbers;
    // owned by the caller): the k-th record read carries given_numbers[k - 1].
    const std::uint32_t* given_numbers = nullptr;
    std::uint32_t given_count = 0;
};

struct job_own {
    // --- scanner ---
    scan_cursor scan;                           // the job's scan of its texts
    std::uint8_t quote_char = '"';              // quote of literals, 39 after APOS (during the parse)
    char stmt_delims[11] = "[], )(+\t\r\n";     // token delimiters of the control statements
    char name_delims[7] = ", +\t\r\n";          // token delimiters of file-name lists

    // --- statement flags, by flag:: name (index 0 unused); TXT is the default type ---
    std::uint8_t stmt_flags[flag::count_] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

    // --- option flags: 1 once the statement is given ---
    std::uint8_t core_given = 0;                // CORE
    std::uint8_t deli_given = 0;                // DELI
    std::uint8_t pause = 0;                     // PAUS: prompt before the output is written
    std::uint8_t work_dir_given = 0;            // WORK
    std::uint8_t alts_given = 0;                // ALTS: gv.alts_file holds a collating table
    std::uint8_t equa_given = 0;                // EQUA
    std::uint8_t dupo = 0;                      // DUPO: keep the first of equal records
    std::uint8_t dupi = 0;                      // DUPI: keep the records that have a duplicate
    std::uint8_t dupe = 0;                      // DUPE: keep the last of equal records
    std::uint8_t dup_by_keys = 0;               // DUPK: keep the first of records whose keys compare equal
    std::uint8_t first_rec_given = 0;           // ORIG
    std::uint8_t apos_given = 0;                // APOS
    std::uint8_t sum_given = 0;                 // SUM
    std::uint8_t append = 0;                    // APPE: the output is appended to
    std::uint8_t overwrite_input = 0;           // OVER: the output may replace an input file
    std::uint8_t open_given = 0;                // OPEN
    std::uint8_t noyi_given = 0;                // NOYI
    std::uint8_t verb_given = 0;                // VERB
    std::uint8_t debug = 0;                     // DEBU: debug texts go to the debug hook
    std::uint8_t tie_bytes = 0;                 // TIEB: equal keys order by the records' bytes, 1 ascending, 2 descending

    // --- statement values ---
    std::uint32_t core_k = 20000;               // CORE: memory for the sort in kilobytes
    std::uint32_t threads = 1;                  // THREADS: threads the job may use, 1..max_threads
    worker_pool* pool = nullptr;                // its threads (workers, the task behind, the output's), joined at its end
    std::int32_t file_type = file_type::txt;    // FILE: a file_type:: index in kw_file_types
    std::uint8_t default_file_flag = 0;         // flag of the host's default record type while it holds, else 0
    std::int32_t rec_len = 0;                   // FILE FIX/PRE, RECO: record length (DB3: from the header)
    std::uint8_t field_delim = ',';             // DELI: delimiter of delimited fields
    std::uint8_t field_blanks = 0;              // DELI(BLANK): fields are separated by runs of blanks, not by field_delim
    std::uint8_t field_skip_blanks = 0;         // DELI(..., SKIP): a delimited field's leading blanks are not part of it
    std::uint8_t field_quote = '"';             // quote of delimited fields, never changed
    std::uint8_t field_no_quote = 0;            // DELI(..., NOQUOTE): the quote has no meaning in fields
    std::uint8_t eof_byte = end_of_data_byte;   // FILE FE: the end-of-data byte
    std::int32_t share_mode = 64;               // kept, restricts nothing on POSIX
    char work_dir[101] = {};                    // WORK: directory of the work files, "" = current
    std::int64_t bypass_bytes = 0;              // BYPA: header bytes skipped at the start of each input
    std::uint8_t bypass_keep = 0;               // BYPA R: the header of the first input goes to the output
    std::uint8_t bypass_default = 0;            // BYPA without a count: one record length
    std::int64_t bypass_records = 0;            // BYPA(n,HEAD): the header is the first n records of
                                                //   each input (bypass_bytes then measured per input)
    std::uint8_t header_end[16] = {};           // the line end that a header which is the whole first
    std::uint8_t header_end_len = 0;            //   input lacks, written behind it at the head of the output
    std::int32_t last_rec = 0;                  // LIMI/LAST: number of the last record read
    std::int32_t first_rec = 0;                 // ORIG: number of the first record read
    std::uint8_t dup_on = 0;                    // a duplicate rule (DUPO/DUPE/DUPI/DUPK/SUM) is in force
    std::uint32_t dup_buf_size = 0;             // bytes of the held-record buffer (the B item)
    std::uint8_t dup_buf_given = 0;             // a B item set it: a longer record fails (256);
                                                //   else the held copy grows to any record
    std::uint32_t dupc_min = 1;                 // DUPC: fewest equal records a group needs to be written
    std::uint8_t gp_rec_end[16] = {};           // FILE GP: bytes that end a record
    std::int32_t gp_rec_end_len = 0;            // their count
    std::uint8_t gp_data_end[15] = {};          // FILE GP: bytes that end the data
    std::int32_t gp_data_end_len = 0;           // their count
    std::uint8_t alt_key_used = 0;              // a key or condition of type ALT was given
    std::uint8_t keys_prepared = 0;             // s_prepare_keys has derived gv.cmp_plan

    // --- tables with a capacity word ---
    cap_table<key_desc, max_keys> keys;         // SORT/MERG keys in their order
    cap_table<key_span, max_keys> spans;        // the spans of the SPAN keys, by the keys' pos
    cap_table<cond_entry, max_conds> conds;     // INCL/OMIT conditions in postfix order
    cap_table<outrec_item, max_outrec_items> outrec;   // OUTR/ADDR/KEYO output items
    std::uint32_t outrec_fixed = 0;             // OUTR length of every record when no item depends on it, else 0
    cap_table<dup_field, max_dup_fields> dup_fields;   // fields that make two records duplicates
    cap_table<sum_field, max_sum_fields> sum_fields;   // SUM fields added up over a group
    std::uint8_t op_stack[op_stack_size] = {};  // connective stack of the condition parse
    std::int32_t op_sp = op_stack_size;         // its top, op_stack_size = empty

    // --- collating table image (ALTS); the weights are bytes 9..264 ---
    std::uint8_t alts_file[265] = {};

    // --- plans derived from the statements ---
    compare_plan cmp_plan = {};                 // the comparison plan of gv.keys
    cond_program cond_prog = {};                // the INCL/OMIT program of the running batch

    // --- record layout of the input ---
    std::int32_t len_width = 0;                 // bytes of the record header: RV 1/2, CVS 2/4, else 0

    // --- memory areas ---
    rec_elem* ptr_area = nullptr;               // the record elements of the batch in memory
    std::uint32_t num_ptrs = 0;                 // room for elements in the pointer area
    // 1 when the batch sort lays a prefix key beside each element in the pointer area:
    // a batch then holds at most half of num_ptrs elements (batch_elems_max).
    std::uint8_t prefix_room = 0;               // the batch sort lays prefix keys beside the elements
    std::uint8_t* data_areas[max_slots] = {};   // the data areas holding record bytes
    std::uint32_t data_area_size = 0;           // bytes of each data area
    std::uint32_t last_data_area = 0;           // index of the last data area allocated
    std::uint32_t next_data_area = 0;           // index of the next data area handed out
    std::uint32_t first_data_area = 0;          // index of the first data area a fill uses
    std::uint8_t* cur_area = nullptr;           // the data area being filled
    std::uint32_t cur_area_used = 0;            // bytes used in it
    std::uint8_t* out_buf = nullptr;            // the output buffer
    std::uint32_t out_buf_size = 0;             // its size
    std::uint8_t* out_fill = nullptr;           // the part of it records are put into, nullptr = none yet
    std::uint32_t out_fill_size = 0;            // its size: the whole buffer, or a half while the other is written behind
    std::uint32_t out_buf_cur_off = 0;          // bytes in that part not yet written
    out_writer* writer = nullptr;               // THREADS(n): its write-behind thread once started, joined at the job's end
    out_flusher* flusher = nullptr;             // THREADS(n): the flush behind an output that replaces a file
    std::uint8_t* dup_buf = nullptr;            // copy of the held record of a duplicate group
    std::uint32_t dup_buf_cap = 0;              // its bytes: dup_buf_size, or a record's longer than a data area
    // A record longer than a data area lies in a room of its own (with the records the
    // fill puts behind it), taken by the fill and kept while its batch may be written:
    // the rooms of the fill before stay, older ones go when a fill begins.
    std::vector<long_room> rooms;
    std::uint32_t fill_no = 0;                  // fills begun, which numbers the rooms
    std::uint64_t fill_room_bytes = 0;          // bytes of this fill's rooms, which take the place of data areas
    std::uint64_t cur_area_size = 0;            // bytes of gv.cur_area: a data area's, or its room's
    std::uint8_t cur_in_room = 0;               // gv.cur_area is a room, not a data area
    std::uint8_t long_records = 0;              // a record longer than a data area was read: the merges read runs
                                                //   with the reader that gives such records rooms of their own
    char record_words[320] = {};                // the words of a record longer than the whole budget (245)

    // --- run state ---
    std::uint8_t input_done = 0;                // the last input file has been read
    std::uint32_t num_elems = 0;                // elements in the pointer area
    std::uint32_t seq_no = 0;                   // records counted so far (unsigned order)
    std::int64_t bytes_read = 0;                // input bytes read or bypassed, each counted once (progress)
    std::int64_t bytes_total = 0;               // sizes of the input files, -1 unknown (progress, set at its start)
    std::uint32_t runs_written = 0;             // sorted runs written to work files (progress)
    std::uint32_t merge_pass = 0;               // merge passes begun (progress)
    std::uint32_t num_workfiles = 0;            // work files holding runs
    std::int32_t num_handles = 0;               // work-file slots the job may use
    std::int32_t first_mergefile = 0;           // slot (from 1) of the first run of the next merge pass
    std::uint8_t merge_given = 0;               // the keys came with MERG: the inputs are meant to be in order
    std::uint32_t interm_runs = 0;              // runs the next intermediate pass merges at most (0 = all)
    char work_name[13] = {};                    // "sw" + 6 digits + ".00" + letter
    std::uint8_t work_claimed = 0;              // this job holds the lock file of its base
    std::int32_t work_lock_fd = 0;              // that lock file, open and locked while the job runs (0 = none)
    std::uint8_t work_names_full = 0;           // a claim found no free base in the work directory
    std::uint64_t work_made = 0;                // files of the base this job made: bits 0..29 slots, 30 X, 31 z, 32 x, 33 y
    char path[path_max] = {};                   // the file path being opened, created or removed
    char out_new[path_max] = {};                // the new file beside the output that takes the records; "" = in place
    char out_final[path_max] = {};              // the output file it replaces once the job has succeeded
    std::int32_t out_keep_fd = 0;               // a descriptor of the new output held until it is put in place
    std::uint8_t out_unnamed = 0;               // the new output has no name yet: it is named at success
    std::uint8_t out_replaces = 0;              // it replaces a file: on the disk before the rename, the directory after
    std::uint32_t out_unflushed = 0;            // its bytes written since their writing to the disk was last started
    std::uint8_t out_way = 0;                   // how the output is written: BREL32_OUTPUT_..., 0 not yet
    std::uint8_t out_why = 0;                   // why it is written in place: BREL32_IN_PLACE_..., 0 not
    std::uint8_t out_incomplete = 0;            // the job failed while it wrote the old file in place
    std::uint32_t out_reclaimed = 0;            // new outputs of ended jobs removed beside the output
    std::int64_t out_reclaimed_bytes = 0;       // their bytes
    std::uint8_t append_undo = 0;               // APPE: a failed job gives the output its old length and bytes back
    std::int64_t append_len = 0;                // APPE: the output's length before the job
    std::uint8_t append_kept[5] = {};           // APPE: its bytes 4..7 (DB3 count) and its last byte (Ctrl-Z)
    std::uint8_t append_kept_len = 0;           // APPE: how many of bytes 4..7 it had
    std::int32_t out_fd = 0;                    // 0 = not open, -1 after a failed open
    std::uint8_t dest_open = 0;                 // the writer opens its destination before the next batch
    std::uint8_t dest_close = 0;                // the writer closes its destination after the batch
    std::uint8_t dest_is_work = 0;              // the destination is a work file, not the output
    std::uint8_t dest_stream = 0;               // the destination is a pipe or a device, written in place
    std::uint8_t header_pending = 0;            // the saved BYPA header is still to be written
    std::uint8_t sort_pending = 0;              // the batch is sorted as it is written to the output
    std::int32_t in_fd = 0;                     // the open input file
    std::int32_t hdr_fd = 0;                    // the work file of the saved BYPA header
    std::uint8_t in_open = 0;                   // in_fd is open
    const std::uint8_t* names_cur = nullptr;    // next input name to open
    const std::uint8_t* names_end = nullptr;    // end of the input names
    input_cursor in;                            // the job's reader: the open input, its scan in gv.cur_area
    std::uint8_t* carry = nullptr;              // forward-only input: bytes read but not yet used, which
    std::uint32_t carry_len = 0;                //   its next read delivers first
    std::uint32_t carry_cap = 0;                //   in room for so many bytes (a data area's, or a long record's)
    std::uint8_t interm_pass = 0;               // the running merge pass writes a work file
    pass_plan plan = {};                        // merge pass: how the running pass merges, and why
    std::uint32_t passes_planned = 0;           // merge passes planned so far
    std::vector<char> pass_lines;               // a line for each of them (its runs, its merge and why), zero-ended
    run_slot runs[max_slots] = {};              // the run of each work-file slot, as the merges read it
    std::uint32_t runs_spread = 0;              // runs written over more than one file
    std::uint8_t order[max_slots] = {};         // merge order list: slot numbers
    std::int32_t order_count = 0;               // runs not yet ended in the merge
    rec_elem last_elem = {};                    // last element passed to the writer in a merge
    std::uint8_t merge_started = 0;             // record-at-a-time merge opened
    std::int32_t merge_head = 0;                // record-at-a-time: slot of the last record given
    rec_elem merged_elem = {};                  // record-at-a-time: the record the merge gives next
    std::uint32_t cancel_seen = 0;              // the cancel generation when the job started
    std::uint8_t hold_reports = 0;              // the reader's reports wait in held_reports
    std::vector<held_report> held_reports;      //   until the batch before is written
    std::uint8_t merge_seq_decides = 0;         // merge pass: equal key prefixes mean equal keys
    std::uint32_t pass_base = 0;                // merge pass: slot of the loser tree's leaf 0
    std::uint32_t pass_leaves = 0;              // merge pass: leaves of the tree (runs merged)
    // merge pass: key word of each leaf's current record, beside the tree (by leaf, not
    // by slot: the matches read two of them at a time)
    std::uint64_t leaf_key[max_slots] = {};
    std::uint8_t pass_prefixes = 0;             // merge pass: the leaves carry key prefixes
    std::uint8_t merge_located = 0;             // merge pass: the first key's field is kept per slot (run_slot::field)
    std::uint8_t merge_word_ties = 0;           // merge pass: how equal key words that hold the key order (merge_heads.h)
    // merge pass: the tie word (s_tie_prefix) of each leaf's current record under TIEB
    std::uint64_t leaf_tie[max_slots] = {};

    // --- record-at-a-time ---
    std::uint8_t* raat_rec = nullptr;           // the caller's record buffer of the running call
    std::int32_t* raat_len = nullptr;           // the caller's record length of the running call
    std::uint8_t raat_returning = 0;            // the run gives records back (all records are in)
    std::uint8_t raat_in_memory = 0;            // the records are given from the pointer area, not a merge
    std::uint32_t raat_next = 0;                // index of the next element given from memory
    std::uint8_t raat_exhausted = 0;            // no record left to give
    staged_record raat_stage;                   // a record a bounded return left for the next call
    std::uint8_t raat_flushed = 0;              // the duplicate step's held record has been given
    std::uint32_t raat_longest = 0;             // longest record released in this run (bounded return)

    // --- duplicate handling ---
    std::uint8_t dup_held = 0;                  // a record is held as the first of its group
    rec_elem held_elem = {};                    // the held record
    std::uint32_t dup_count = 0;                // records in the held record's group
    std::uint32_t dup_next_count = 0;           // group size of the record s_dup_take makes the held one
    std::uint8_t dup_state = 0;                 // a dup_state:: decision of the duplicate step
    std::uint8_t dup_flush = 0;                 // end request: the held record leaves the step

    // --- status ---
    std::uint32_t ret_code = 0;                 // result code of the job
    std::uint32_t out_count = 0;                // records written to the output
    char debug_text[512] = {};                  // text handed to the debug hook
    // Where the parse of the control text stopped when a statement failed: the byte
    // offset of the token it stopped at and the token's length (0 at the end of the
    // text). parse_stopped 0 = no statement failed (also when the checks after the
    // last statement refused the job: they concern no one place).
    std::uint8_t parse_stopped = 0;             // a statement failed: the place below is set
    std::int32_t parse_stop_off = 0;            // byte offset of the token the parse stopped at
    std::int32_t parse_stop_len = 0;            // that token's length, 0 at the end of the text
    char result_words[256] = {};                // words brel32_result_text composes (a pair, a system error)
};

// The job state: gv.x names a field whichever part holds it.
struct job_state : job_inherited, job_own {};
static_assert(flag::txt == 13, "the stmt_flags initializer sets the TXT flag");

// The job of the calling thread. The thread that loads the library owns a static job
// from the start; any other thread gets its own job from the first entry call
// (s_job_attach) and gives it back when it ends. The pointer uses the initial-exec
// model: one load from the thread block, no call on the paths that read gv.
extern __thread job_state* gv_job __attribute__((tls_model("initial-exec")));
#define gv (*gv_job)

// Gives the calling thread a job of its own if it has none; every exported entry point
// calls it first, and answers 225 when it returns false (no memory for the job: gv
// must not be touched then). A worker thread of a job instead points gv_job at that job.
[[nodiscard]] bool s_job_attach();

// The elements one batch may hold.
inline std::uint32_t batch_elems_max() { return gv.prefix_room ? gv.num_ptrs / 2 : gv.num_ptrs; }

// The weights of the ALT type: byte 9 + v of the ALTS image is the weight of v.
inline const std::uint8_t* alt_weights() { return gv.alts_file + 9; }

// A stage that fails sets the code and the flag; callers test only the flag.
inline void s_fail(std::uint32_t code) {
    gv.ret_code = code;
    gv.err_flag = 1;
}
inline void s_ok() { gv.err_flag = 0; }

// The two modes most rooms ask about: keys given (a sort, not a copy or a merge of
// ready files) and a record-at-a-time run.
inline bool sort_mode() { return gv.stmt_flags[flag::keys] != 0; }
inline bool raat_mode() { return gv.stmt_flags[flag::raat] != 0; }
