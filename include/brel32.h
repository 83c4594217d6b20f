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
 * its length is stored in *length; *result 1 = no record left, the run has ended.
 * 4 ends the run and removes its work files. *result receives the code uncomposed. */
void S_1RAAT(int32_t call_type, void *data, int32_t *length, int32_t *result);
void s_1raat(int32_t call_type, void *data, int32_t *length, int32_t *result);

/* Message boxes: type 0 = OK only, 4 = Yes/No; the handler answers 1 (OK), 6 (Yes) or 7 (No). */
typedef int (*brel32_message_box_fn)(void *owner, const char *text,
                                     const char *caption, unsigned type);
void brel32_set_message_box(brel32_message_box_fn fn); /* NULL restores the default */

#ifdef __cplusplus
}
#endif

#endif /* BREL32_H */
