/* Brel32: sort and merge engine, C interface.
 * A host hands over input file names, an output file name and control statements;
 * the library sorts, merges or copies the records and returns a record count and a
 * numeric result code (0 = success). Each calling thread runs its own jobs, one at a
 * time; any number of threads may run jobs at once. */
#ifndef BREL32_H
#define BREL32_H

#include <stdint.h>

/* The layout of this header is kept by hand, for its readers. */
/* clang-format off */

/* No function of the library throws: C++ callers see them as noexcept. */
#ifdef __cplusplus
#define BREL32_NOEXCEPT noexcept
#else
#define BREL32_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes, as the library returns them uncomposed. The batch entry points return a
 * code c from 1 to 9999 as c * 100 + the system error number; codes of 10000 and up,
 * among them the pairs of statements that may not be combined (BREL32_CONFLICT), pass
 * unchanged. brel32_result_text gives the words of any code. */
enum brel32_result {
    BREL32_OK                              = 0,
    BREL32_RAAT_NO_RECORD_LEFT             = 1,       /* record-at-a-time: the run has ended */
    BREL32_STMT_UNKNOWN                    = 201,     /* a statement keyword is not known */
    BREL32_FIELD_POS_BAD                   = 202,     /* position or field number 0 or not a number */
    BREL32_FIELD_LEN_MISSING               = 203,     /* field length missing or 0 */
    BREL32_FIELD_TYPE_BAD                  = 204,     /* field type missing, unknown or without a comparison */
    BREL32_COND_OPERATOR_BAD               = 205,     /* INCL/OMIT operator missing, unknown, CO/NC on a wrong type */
    BREL32_LIST_FULL_OR_OPEN               = 206,     /* a list is full, or the text ends before it is closed */
    BREL32_LITERAL_BAD                     = 207,     /* literal missing, too long, bad hex or not convertible */
    BREL32_COND_CONNECTOR_BAD              = 208,     /* connective not AND or OR */
    BREL32_KEY_ORDER_BAD                   = 209,     /* SORT/MERG order missing or not A or D */
    BREL32_DEST_OPEN_FAILED                = 210,     /* output or work file cannot be opened or created */
    BREL32_OUT_NAME_IS_INPUT               = 211,     /* output file is one of the input files */
    BREL32_NO_INPUT_NAME                   = 213,     /* the input list holds no (next) name */
    BREL32_INPUT_OPEN_FAILED               = 214,
    BREL32_HEADER_CREATE_FAILED            = 215,
    BREL32_INPUT_READ_FAILED               = 216,
    BREL32_HEADER_SHORT_READ               = 217,     /* first input shorter than the bytes bypassed and kept */
    BREL32_HEADER_WRITE_FAILED             = 218,
    BREL32_HEADER_SHORT_WRITE              = 219,
    BREL32_INPUT_CLOSE_FAILED              = 220,
    BREL32_PREP_CLOSE_FAILED               = 221,     /* close after the open-time step or the header save */
    BREL32_MEMORY_ALLOC_FAILED             = 225,
    BREL32_INPUT_SEEK_FAILED               = 227,
    BREL32_MERGE_OPEN_FAILED               = 229,     /* a work file cannot be opened for merging */
    BREL32_MERGE_CLOSE_DEST_FAILED         = 231,
    BREL32_OUTPUT_WRITE_FAILED             = 240,     /* writing the output buffer failed or was short */
    BREL32_ALT_KEY_WITHOUT_ALTS            = 242,
    BREL32_RECORD_TOO_LONG                 = 245,     /* a record is longer than a whole data area */
    BREL32_RUN_RECORD_TOO_LONG             = 246,     /* a run record in a work file exceeds a data area */
    BREL32_DUP_RECORD_TOO_LONG             = 256,     /* record longer than the held-record buffer */
    BREL32_SUM_WITHOUT_KEYS                = 257,
    BREL32_RAAT_BAD_CALL_TYPE              = 260,
    BREL32_RAAT_NOT_STARTED                = 261,
    BREL32_RAAT_RELEASE_AFTER_RETURN       = 262,
    BREL32_RAAT_BUFFER_TOO_SMALL           = 263,     /* bounded return: the next record does not fit */
    BREL32_HEADER_OPEN_FAILED              = 301,
    BREL32_HEADER_READ_FAILED              = 302,
    BREL32_HEADER_COPY_WRITE_FAILED        = 303,
    BREL32_HEADER_CLOSE_FAILED             = 304,
    BREL32_DEST_CLOSE_FAILED               = 307,
    BREL32_INTERM_RENAME_FAILED            = 310,
    BREL32_WORK_CLOSE_FAILED               = 311,
    BREL32_WORK_REMOVE_FAILED              = 312,
    BREL32_WORK_READ_FAILED                = 313,
    BREL32_WORK_SHORT_READ                 = 314,
    BREL32_RECORD_EXCEEDS_BUFFER           = 315,     /* a record does not fit in the output buffer */
    BREL32_FINISH_STEP_FAILED              = 319,     /* DB3 record count could not be written */
    BREL32_HEADER_REMOVE_FAILED            = 320,
    BREL32_TRAILER_WRITE_FAILED            = 321,
    BREL32_REPOSITION_FAILED               = 322,     /* moving back to a partial record failed */
    BREL32_OUTREC_ITEM_BAD                 = 323,     /* OUTR item XXXX, DUPC( not closed */
    BREL32_TOO_MANY_RECORDS                = 330,     /* more than 4,294,967,295 records in one job */
    BREL32_INPUT_ENDS_INSIDE_RECORD        = 331,     /* bytes after the last whole record of a file (FIX, VS, ...) */
    BREL32_JOB_CANCELLED                   = 332,     /* brel32_cancel, or the progress callback said stop */
    BREL32_OUTPUT_RENAME_FAILED            = 334,     /* the new output could not replace the old one */
    BREL32_NO_DATA_AREA                    = 342,
    BREL32_WORK_WRITE_FAILED               = 343,     /* writing a work file failed; brel32_last_path: its directory */
    BREL32_WORK_NAMES_TAKEN                = 344,     /* no free work-file name in the work directory (named) */
    BREL32_ADDR_OPERAND_BAD                = 10001,
    BREL32_BYPASS_OPERAND_BAD              = 10002,
    BREL32_INCL_SYNTAX                     = 10003,
    BREL32_KEYO_OPERAND_BAD                = 10004,
    BREL32_LIMIT_COUNT_MISSING             = 10005,
    BREL32_OMIT_SYNTAX                     = 10006,
    BREL32_OUTREC_SYNTAX                   = 10007,
    BREL32_RECO_LENGTH_MISSING             = 10009,
    BREL32_KEYS_NOT_CLOSED                 = 10010,
    BREL32_FILE_LENGTH_MISSING             = 10011,   /* FILE FIX or PRE without a record length */
    BREL32_FILE_FE_BYTE_BAD                = 10012,
    BREL32_FILE_BT_REFUSED                 = 10015,
    BREL32_FILE_GP_LIST_BAD                = 10019,
    BREL32_FILE_TYPE_BAD                   = 10033,
    BREL32_CORE_OPERAND_BAD                = 10051,
    BREL32_DELI_OPERAND_BAD                = 10052,
    BREL32_WORK_DIR_BAD                    = 10054,
    BREL32_ALTS_FAILED                     = 10055,
    BREL32_DUP_LIST_NOT_CLOSED             = 10056,
    BREL32_ORIG_OPERAND_BAD                = 10057,
    BREL32_OPEN_OPERAND_BAD                = 10058,
    BREL32_THREADS_OPERAND_BAD             = 10059,   /* THRE: no parenthesis, or n not 1..64 */
    BREL32_COMMENT_NOT_CLOSED              = 10060,   /* a "[" that no "]" closes */
    BREL32_SUM_LIST_NOT_CLOSED             = 10062,
    BREL32_TYPE_MODIFIER_BAD               = 10063,   /* a type modifier other than D, I, F, or on a type without them */
    BREL32_TYPE_MODIFIERS_INCOMPATIBLE     = 10064,   /* D or I with DEC, GEN, HUM or MON, as sort refuses them */
    BREL32_SPAN_OPERAND_BAD                = 10065,   /* SPAN( start [, end] ) malformed, a field or character 0 */
    BREL32_TIEB_OPERAND_BAD                = 10066,   /* TIEB: the parenthesis is not followed by A or D */
    BREL32_DUPK_REFUSED                    = 10067,   /* DUPK without SORT/MERG, with DUPO, DUPE, DUPI or SUM, or not (Bn) */
    BREL32_COMPARAND_NOT_QUOTED            = 10068,   /* INCL/OMIT: a comparand neither a quoted literal nor a field */
    BREL32_RAAT_OUTREC_WITH_KEYS           = 10708,
    BREL32_FE_WITHOUT_RECO_OR_SUM_WITH_DUP = 15762,
};
/* Statement flags a < b (1..20) that may not be combined: 10000 + 100 * a + b. */
#define BREL32_CONFLICT(a, b) (10000u + 100u * (unsigned)(a) + (unsigned)(b))

/* Batch job, texts zero-terminated. Returns the result code, also stored in *result;
 * codes 1..9999 come back as code * 100 + the system error number. */
uint32_t S_1MAINS(const char *in_names, const char *out_name, const char *control,
                  int32_t *rec_count, int32_t *result) BREL32_NOEXCEPT;
uint32_t s_1mains(const char *in_names, const char *out_name, const char *control,
                  int32_t *rec_count, int32_t *result) BREL32_NOEXCEPT;

/* Batch job, texts as pointer and length (no terminator needed); window owns the
 * message boxes of this and later jobs. */
uint32_t S_2MAINS(void *window, const char *in_names, int32_t in_len,
                  const char *out_name, int32_t out_len,
                  const char *control, int32_t ctl_len,
                  int32_t *rec_count, int32_t *result) BREL32_NOEXCEPT;
uint32_t s_2mains(void *window, const char *in_names, int32_t in_len,
                  const char *out_name, int32_t out_len,
                  const char *control, int32_t ctl_len,
                  int32_t *rec_count, int32_t *result) BREL32_NOEXCEPT;

/* The record numbers of the next batch job of the calling thread (S_1MAINS, S_2MAINS):
 * the k-th input record it reads carries numbers[k - 1] instead of k, wherever a job
 * uses the number of a record: the ADDR and KEYO numbers, the OUTR items RRN, RBA and
 * ARRN, and the order of records of equal keys, which keep the order of their numbers
 * (so the numbers should differ). ORIG, LIMI and LAST still count the records read, from
 * 1. A job that reads more than count records fails with 330. The numbers belong to
 * the caller and must stay as they are until that job has returned; the job uses them
 * up, and the jobs after it count again (numbers NULL takes them back before a job).
 * A record-at-a-time run does not use them. Returns 0, or 225 when no job state can be
 * had. Lets a host that cuts one input into pieces sort each piece, or merge sorted
 * pieces, with the numbers the records have in the whole input. */
int32_t brel32_set_record_numbers(const uint32_t *numbers, uint32_t count) BREL32_NOEXCEPT;

/* Record-at-a-time run. call_type 1 starts a run: data = control text, *length = its
 * length. 2 releases one record: data = the record, *length = its length. 3 returns the
 * next record in order: the record is copied into data, which must hold the longest
 * record released (the copy has no bound, the interface carries no buffer size), and
 * its length is stored in *length (with data NULL only the length is given and the
 * record is passed over); *result 1 = no record left, the run has ended.
 * 4 ends the run and removes its work files. *result receives the code uncomposed. */
void S_1RAAT(int32_t call_type, void *data, int32_t *length, int32_t *result) BREL32_NOEXCEPT;
void s_1raat(int32_t call_type, void *data, int32_t *length, int32_t *result) BREL32_NOEXCEPT;

/* Record-at-a-time return with a bound: as S_1RAAT type 3, but the record is copied into
 * data only when it fits in size bytes. One that does not fit stays the next record:
 * *length receives its length, *result 263, and a later call with a buffer that large
 * gets it. *result 1 = no record left, the run has ended. */
void brel32_raat_return(void *data, int32_t size, int32_t *length, int32_t *result) BREL32_NOEXCEPT;

/* Message boxes: type 0 = OK only, 4 = Yes/No; the handler answers 1 (OK), 6 (Yes) or 7 (No). */
typedef int (*brel32_message_box_fn)(void *owner, const char *text,
                                     const char *caption, unsigned type);
void brel32_set_message_box(brel32_message_box_fn fn) BREL32_NOEXCEPT; /* NULL restores the default */

/* Checks control statements without running a job: parses them, applies the checks
 * that follow the parse and returns the result code uncomposed (0 = correct, else a
 * statement code: 201..257 or 10000 and up). Reads no input file and writes no file;
 * an ALTS statement still reads its collating table. It resets the job state, so it
 * must not be called during a record-at-a-time run. control may be NULL when len is 0. */
int32_t brel32_check_statements(const char *control, int32_t len) BREL32_NOEXCEPT;

/* Progress of a batch job. The callback runs on the job's own thread (no thread is
 * started) when a job starts, after reads of input, when a sorted run is written to a
 * work file, when a merge pass begins and when the job has succeeded: a few calls per
 * data area of memory, never one per record. It must not call into the library, apart
 * from brel32_cancel. It returns 0 to let the job go on; any other value cancels the job
 * it reports on (the value returned from the END call is ignored). */
enum {
    BREL32_PROGRESS_START = 0, /* names checked, input about to be read; bytes_total known */
    BREL32_PROGRESS_READ = 1,  /* input was read into memory */
    BREL32_PROGRESS_RUN = 2,   /* a sorted run was written to a work file */
    BREL32_PROGRESS_MERGE = 3, /* a merge pass begins (intermediate or final) */
    BREL32_PROGRESS_END = 4,   /* the job succeeded; last call of the job */
    BREL32_PROGRESS_MERGING = 5 /* a merge pass read on in its runs; records_written
                                   counts the records of this pass so far */
};
typedef struct brel32_progress {
    int64_t bytes_read;       /* bytes of input read so far (header bytes bypassed count) */
    int64_t bytes_total;      /* total size of the input files; -1 when one cannot be sized */
    uint32_t records_read;    /* input records counted so far */
    uint32_t records_written; /* records written to the output file so far */
    uint32_t runs_written;    /* sorted runs written to work files so far */
    uint32_t merge_pass;      /* merge passes begun so far, the final merge included */
    int32_t event;            /* one of BREL32_PROGRESS_... */
} brel32_progress;
typedef int (*brel32_progress_fn)(void *user, const brel32_progress *progress);
/* Installs the callback for this and later jobs; NULL removes it. user is passed back. */
void brel32_set_progress(brel32_progress_fn fn, void *user) BREL32_NOEXCEPT;

/* Cancels every job running when it is called, never a later one: each stops at its
 * next block boundary, removes the files it made, leaves its output as it was and
 * returns code 332 (batch calls: 33200 + the system error number in force, normally 0).
 * Safe to call from a signal handler, from another thread and from the progress
 * callback; it only advances a lock-free counter. */
void brel32_cancel(void) BREL32_NOEXCEPT;

/* A compiled key list: the SORT or MERG keys of a control text, with the FILE, DELI and
 * ALTS statements they depend on (or the default record type), to order records
 * exactly as a job orders them. The whole text is parsed and checked as a job would
 * (*result 0, else the statement's code and NULL comes back); the job state of the
 * calling thread is left as it was, apart from the place the parse stopped at
 * (brel32_error_offset), so a record-at-a-time run may go on. brel32_keys_compare gives
 * -1 when record a comes first, +1 when b comes first and 0 when their keys are equal
 * (input order, which a job uses to break ties, is the caller's to keep); without keys
 * all records are equal.
 * A compare reads only the object and the two records: any number of threads may
 * compare with one object at once, also while jobs run. */
typedef struct brel32_keys brel32_keys;
brel32_keys *brel32_keys_new(const char *control, int32_t len, uint32_t *result) BREL32_NOEXCEPT;
int brel32_keys_compare(const brel32_keys *keys, const void *a, int32_t alen,
                        const void *b, int32_t blen) BREL32_NOEXCEPT;
void brel32_keys_free(brel32_keys *keys) BREL32_NOEXCEPT; /* NULL is fine */

/* Input files of a batch job: the callback runs on the job's own thread once for each
 * input file, when the job has read it to its end or to its end marker (or stopped in it
 * at the record limit). It must not call into the library. */
typedef struct brel32_input_info {
    const char *name;     /* the name as given in the input list; not zero-terminated */
    int32_t name_len;
    int32_t index;        /* its place in the input list, from 0 */
    int64_t bytes;        /* bytes read from it, a header included, up to an end marker */
    uint32_t records;     /* records found in it (those skipped by ORIG included) */
    int32_t unterminated; /* 1: its last record had no line end and was given one */
    int32_t file_type;    /* the type it was read as (BREL32_TYPE_...): 0 FIX, 1 FE, 2 TXT,
                             3 VS, 4 BT, 5 RV, 6 CVS, 7 PRE, 8 GP, 9 DB3,
                             10 RFC */
} brel32_input_info;
typedef void (*brel32_input_fn)(void *user, const brel32_input_info *info);
/* Installs the callback for this and later jobs; NULL removes it. user is passed back. */
void brel32_set_input_report(brel32_input_fn fn, void *user) BREL32_NOEXCEPT;

/* The name of the file that the calling thread's last job opened, created, renamed or
 * removed last: after a failed open or create (codes 210, 214, 215, 229, 301, 10055)
 * the file concerned, after 331 the input file that ends inside a record, after
 * 216 and 227 the input that could not be read or positioned, and after 343 and 344
 * the work directory. Zero-terminated, "" before the first job; valid until the next call of the library. */
const char *brel32_last_path(void) BREL32_NOEXCEPT;

/* The directory of the work files that the statements last checked or run on the
 * calling thread name (WORK; "" for the current directory), as written there. A host
 * can check the statements (brel32_check_statements) and make a directory of its own
 * inside that one. Zero-terminated; valid until the next call of the library. */
const char *brel32_work_dir(void) BREL32_NOEXCEPT;
/* How the calling thread's last job merged its runs: a line for each merge pass, in
 * order, such as "merge pass 1: 28 runs into a work file in 3 groups on 3 threads: ..."
 * (the runs it merged, its destination, the merge and its threads, and why that merge).
 * Zero-terminated, "" when the job merged no runs; valid until the next call of the
 * library. */
const char *brel32_merge_passes(void) BREL32_NOEXCEPT;

/* The words of a result code, composed or not: "an input file cannot be opened: No such
 * file or directory" for 21402, "a statement keyword is not known" for 201; "" for a
 * value that is no code of the library. Zero-terminated; valid until the next call of
 * the library. */
const char *brel32_result_text(uint32_t code) BREL32_NOEXCEPT;

/* Where the parse of the control statements stopped in the last job, check, key list,
 * record type or record-at-a-time start of the calling thread that failed on a
 * statement: the byte offset in the control text of the word it stopped at (the text's
 * length when a wanted word was missing at its end), with the word's length in *length
 * (may be NULL). -1 when no statement failed, also when the statements were refused as
 * a combination. */
int32_t brel32_error_offset(int32_t *length) BREL32_NOEXCEPT;

/* The record type of jobs without a FILE or RECO statement: TXT, lines ending in CR LF,
 * unless a host sets another by one FILE statement of its own, such as
 * "FILE(GP,(10),())" for lines ending in LF (a CR before the LF is line end too, so the
 * fields of CR LF lines are the same). Any FILE or RECO statement of a job replaces it;
 * a record-at-a-time run never uses it. Returns 0, or the code that refuses the text
 * (10033 when it is not exactly one FILE statement; FILE FE, which needs a RECO, gives
 * 15762), and TXT stays the default. NULL or len 0 restores TXT. Process-wide: the
 * setting holds for every later job of the process, on every thread; change it only
 * while no job runs on another thread. Like brel32_check_statements it
 * resets the job state, so it must not be called during a record-at-a-time run. */
int32_t brel32_set_default_file(const char *statement, int32_t len) BREL32_NOEXCEPT;

/* The statement keywords of the control language, in the order the parse tries them: a
 * word (letters in either case, only its first four counting) names the first keyword
 * whose letters begin with it and whose fewest letters it has. index counts from 0; the
 * keyword's letters come back zero-terminated (at most four), the fewest letters that
 * name it in *min_length (may be NULL); NULL for an index past the last keyword. */
const char *brel32_statement_keyword(int32_t index, int32_t *min_length) BREL32_NOEXCEPT;

/* The record types that FILE names (brel32_record_type.file_type, and
 * brel32_input_info.file_type). */
enum brel32_file_type {
    BREL32_TYPE_FIX = 0, BREL32_TYPE_FE = 1, BREL32_TYPE_TXT = 2, BREL32_TYPE_VS = 3,
    BREL32_TYPE_BT = 4, BREL32_TYPE_RV = 5, BREL32_TYPE_CVS = 6, BREL32_TYPE_PRE = 7,
    BREL32_TYPE_GP = 8, BREL32_TYPE_DB3 = 9, BREL32_TYPE_RFC = 10
};
/* How the records of a file are cut, as a job reads its input files. A field that the
 * type does not use is 0. */
typedef struct brel32_record_type {
    int32_t file_type;          /* one of BREL32_TYPE_... */
    int32_t record_length;      /* FIX, FE, PRE, DB3: the bytes of every record */
    int32_t end_byte;           /* FE, DB3: a record that begins with this byte ends the data;
                                   RFC: the delimiter of its fields, 0 for a comma (a quote
                                   opens a quoted field only at a field's start) */
    int32_t length_width;       /* RV: 1 or 2, CVS: 2 or 4 bytes of length in a record's header */
    int32_t terminator_length;  /* GP: the bytes that end a record, 0..16 */
    uint8_t terminator[16];
    int32_t end_length;         /* GP: the bytes that end the data, 0..15 */
    uint8_t end_data[16];
} brel32_record_type;

/* The record type a job of these statements reads its input as: that of FILE and RECO,
 * or the default record type (brel32_set_default_file). The whole text is parsed and
 * checked as a job would: returns 0 and fills *type, else the statement's code (type
 * untouched). A DB3 record length and the RV and CVS widths come from each file's
 * header, which is not read here: DB3 gets 0, RV 1 and CVS 2 (the narrow widths). The
 * job state of the calling thread is left as it was, apart from the place the parse
 * stopped at (brel32_error_offset), so a record-at-a-time run of that thread goes on. */
int32_t brel32_record_type_of(const char *control, int32_t len, brel32_record_type *type) BREL32_NOEXCEPT;

/* The records of size bytes at data, which begin with a record, as a job cuts those
 * bytes of an input file (after any header it skips): the end of each record, as an
 * offset from data, goes into ends, at most max of them (ends NULL: the records are only
 * counted), their number into *count. last 1 says that no bytes follow these in the
 * file: a last line without its line end is a record (ending at size), and bytes that
 * end inside a record give 331. With last 0 such bytes are left for a later call, from
 * the last end on, with more bytes. The walk stops there, at the end of the bytes, when
 * ends is full, or at an end-of-data marker (TXT byte 26, the GP end list, a record that
 * begins with the FE end byte): *data_end gets the marker's offset, else -1; a TXT or
 * GP line unfinished in front of it is a record ending there. Returns 0; 331; or for a
 * bad type 10033 (an unknown type or width), 10015 (BT), 10011 (a length below 1),
 * 10012 (an end byte that is no byte), 10019 (a GP list too long), or 225 (no memory),
 * with *count 0. data NULL or size below 1 is no bytes. Nothing outside the size bytes
 * is read; count and data_end may be NULL. The job state of the calling thread is not
 * touched: any thread may call it at any time. */
int32_t brel32_record_ends(const brel32_record_type *type, const void *data, int32_t size,
                           int32_t last, int32_t *ends, int32_t max, int32_t *count,
                           int32_t *data_end) BREL32_NOEXCEPT;
/* How the calling thread's last batch job wrote its output. A new output goes into a new
 * file in the output's directory, which takes the output's name only when the job has
 * succeeded (until then an old file of that name stays as it was); it takes the old
 * file's mode only with its owner and group, and drops setuid, setgid and sticky (and
 * the group's rights, under another group) otherwise. An output that cannot be replaced
 * so is written in place, and only when the sort is complete: the final merge or the
 * last batch empties the old file and writes into it. A job that fails or is cancelled
 * while it does so leaves that file incomplete (incomplete 1). Before it writes, a job
 * removes the new outputs that ended jobs of its user left beside the output (a job
 * killed before it could remove its own). Zeroes before the first job. */
enum {
    BREL32_OUTPUT_NONE = 0,      /* no output was opened */
    BREL32_OUTPUT_NEW = 1,       /* a new file, named as the output at success */
    BREL32_OUTPUT_REPLACED = 2,  /* a new file, which replaced the old one at success */
    BREL32_OUTPUT_IN_PLACE = 3,  /* the old file itself (reason says why) */
    BREL32_OUTPUT_STREAM = 4,    /* a pipe, FIFO or device */
    BREL32_OUTPUT_APPENDED = 5   /* APPE: the records were added to the end of the file */
};
enum {
    BREL32_IN_PLACE_LINKS = 1,      /* the file has more than one hard link */
    BREL32_IN_PLACE_DIRECTORY = 2,  /* its directory cannot take a new file */
    BREL32_IN_PLACE_OWNER = 3,      /* a sticky directory lets only its owner replace it */
    BREL32_IN_PLACE_LINK_TARGET = 4 /* a symbolic link whose target does not exist yet */
};
typedef struct brel32_output_info {
    int32_t way;              /* one of BREL32_OUTPUT_... */
    int32_t reason;           /* written in place: one of BREL32_IN_PLACE_..., else 0 */
    int32_t incomplete;       /* 1: the job failed while it wrote the old file in place */
    uint32_t reclaimed;       /* files left by ended jobs that the job removed */
    int64_t reclaimed_bytes;  /* their bytes */
} brel32_output_info;
void brel32_last_output(brel32_output_info *info) BREL32_NOEXCEPT;

/* How a host finds a record start from any place of a file of this type, without the
 * bytes before it, as the job would find it walking from the data's start (the bytes
 * after any header). FIX, PRE, FE, DB3: *step gets the record length, and the records
 * start at its multiples. TXT, and GP whose terminator does not overlap itself and whose
 * end-of-data list neither begins inside a terminator nor holds one with bytes after it:
 * *lead gets the terminator's length, and brel32_record_ends over bytes that begin lead
 * bytes before a place (or at the data's start) finds as its first record end the first
 * record start at or after that place, unless it meets an end-of-data marker first; a
 * marker it meets is one the job meets, unless the data ended before it. For these types
 * an end-of-data marker never holds a record start, so bytes cut at record starts hold
 * the records and the marker the whole bytes hold. Every other type (VS, RV, CVS, GP
 * otherwise): both 0, only a walk from the data's start finds the records. *marks gets 1
 * when an end-of-data marker may end the data of such a file (FE, DB3, TXT, GP with an
 * end list), else 0: then no walk of its bytes meets one. Returns 0, or the code of a
 * bad type as brel32_record_ends gives it (all 0). step, lead and marks may be NULL; any
 * thread may call it at any time. */
int32_t brel32_record_seek(const brel32_record_type *type, int32_t *step, int32_t *lead,
                           int32_t *marks) BREL32_NOEXCEPT;

/* The library's version, "major.minor.patch". */
const char *brel32_version(void) BREL32_NOEXCEPT;

#ifdef __cplusplus
}
#endif

/* clang-format on */

#endif /* BREL32_H */
