/* Brel32: sort and merge engine, C interface.
 * A host hands over input file names, an output file name and control statements;
 * the library sorts, merges or copies the records and returns a record count and a
 * numeric result code (0 = success). One job at a time per process. */
#ifndef BREL32_H
#define BREL32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Batch job, texts zero-terminated. Returns the result code, also stored in *result;
 * codes 1..9999 come back as code * 100 + the system error number. */
uint32_t S_1MAINS(const char *in_names, const char *out_name, const char *control,
                  int32_t *rec_count, int32_t *result);
uint32_t s_1mains(const char *in_names, const char *out_name, const char *control,
                  int32_t *rec_count, int32_t *result);

/* Batch job, texts as pointer and length (no terminator needed); window owns the
 * message boxes of this and later jobs. */
uint32_t S_2MAINS(void *window, const char *in_names, int32_t in_len,
                  const char *out_name, int32_t out_len,
                  const char *control, int32_t ctl_len,
                  int32_t *rec_count, int32_t *result);
uint32_t s_2mains(void *window, const char *in_names, int32_t in_len,
                  const char *out_name, int32_t out_len,
                  const char *control, int32_t ctl_len,
                  int32_t *rec_count, int32_t *result);

/* Record-at-a-time run. call_type 1 starts a run: data = control text, *length = its
 * length. 2 releases one record: data = the record, *length = its length. 3 returns the
 * next record in order: the record is copied into data, which must hold the longest
 * record released (the copy has no bound, the interface carries no buffer size), and
 * its length is stored in *length (with data NULL only the length is given and the
 * record is passed over); *result 1 = no record left, the run has ended.
 * 4 ends the run and removes its work files. *result receives the code uncomposed. */
void S_1RAAT(int32_t call_type, void *data, int32_t *length, int32_t *result);
void s_1raat(int32_t call_type, void *data, int32_t *length, int32_t *result);

/* Message boxes: type 0 = OK only, 4 = Yes/No; the handler answers 1 (OK), 6 (Yes) or 7 (No). */
typedef int (*brel32_message_box_fn)(void *owner, const char *text,
                                     const char *caption, unsigned type);
void brel32_set_message_box(brel32_message_box_fn fn); /* NULL restores the default */

/* Checks control statements without running a job: parses them, applies the checks
 * that follow the parse and returns the result code uncomposed (0 = correct, else a
 * statement code: 201..257 or 10000 and up). Reads no input file and writes no file;
 * an ALTS statement still reads its collating table. It resets the job state, so it
 * must not be called during a record-at-a-time run. control may be NULL when len is 0. */
int32_t brel32_check_statements(const char *control, int32_t len);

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
void brel32_set_progress(brel32_progress_fn fn, void *user);

/* Cancels every job running when it is called, never a later one: each stops at its
 * next block boundary, removes the files it made, leaves its output as it was and
 * returns code 332 (batch calls: 33200 + the system error number in force, normally 0).
 * Safe to call from a signal handler, from another thread and from the progress
 * callback; it only advances a lock-free counter. */
void brel32_cancel(void);

/* The name of the file that the last job opened, created, renamed or removed last: after
 * a failed open or create (codes 210, 214, 215, 229, 301, 10055) the file concerned.
 * Zero-terminated, "" before the first job; valid until the next call of the library. */
const char *brel32_last_path(void);

#ifdef __cplusplus
}
#endif

#endif /* BREL32_H */
