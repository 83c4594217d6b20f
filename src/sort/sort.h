// Interface of the sort room: memory areas, the in-memory sort, run output, work-file
// names and the merge passes.
#pragma once
#include <cstdint>
#include "api/job_state.h"

void s_alloc_areas();      // all memory of the job in one step (225)
void s_next_data_area();   // err_flag 1 = no area left
void s_free_areas();       // frees whatever s_alloc_areas obtained

// The job's worker threads. s_split runs fn(ctx, i) for every part i < parts, on the
// workers and the calling job thread, and returns when all are done; with THREADS(1)
// (or no worker to be had) the job thread runs them all in order. s_split_width is the
// number of threads that take part. s_stop_workers joins the workers (the end of a job).
using part_fn = void (*)(void* ctx, std::uint32_t part);
std::uint32_t s_split_width();
void s_split(part_fn fn, void* ctx, std::uint32_t parts);
void s_stop_workers();

void s_sort_batch();
void s_write_batch();

void s_make_work_names();  // work base name of the job; num_handles = 30; nothing claimed yet
void s_work_path(char letter);   // gv.path = work directory + base name + letter
char s_slot_letter(std::uint32_t slot);
// The job's own files. The first creation claims the base name with its lock file,
// moving on past bases that another job holds or whose names exist; a name that
// appears later moves the job's files to a free base. Each returns -1 with errno set
// on failure; gv.path names the file concerned.
int s_work_create(char letter);   // new file, read-write, owner-only; the descriptor
int s_work_remove(char letter);
int s_work_rename(char from, char to);   // never over an existing file
// Removes every file the job made and then its lock; true when all removals succeeded
// (a file already gone counts as removed). Keeps errno.
bool s_work_cleanup();
void s_interm();
void s_merge();
void s_merge_open();
void s_merge_end();
void s_raat_merge_next();  // next merged record in gv.merged_elem
