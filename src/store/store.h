// Interface of the store room: where a job keeps its records. The memory areas (taken
// in one step after the parse, handed out one data area at a time, freed at the job's
// end) and the work files with their names and ownership. The file room fills and
// empties them; the sort room sorts and merges what they hold.
#pragma once
#include <cstdint>
#include "job/job_state.h"

void s_alloc_areas();      // all memory of the job in one step (225)
void s_next_data_area();   // err_flag 1 = no area left
void s_free_areas();       // frees whatever s_alloc_areas obtained, the rooms too

// The rooms of records longer than a data area. The most bytes one record may have:
// the job's whole budget, under 2 GiB.
std::uint64_t s_record_budget();
// The CORE, in kilobytes, whose budget holds a record of len bytes.
std::uint64_t s_record_core(std::uint64_t len);
// The data areas this fill may still fill: its rooms take the place of as many bytes.
bool s_areas_left_for(std::uint64_t room_bytes);
// A room of n bytes (and the spare behind) for the running fill, nullptr when refused
// (the code set); s_grow_room grows one of this fill's (one outgrown) to n bytes, its
// bytes kept, and a large one without a copy (nullptr when refused, the code set and
// the room as it was); a fill begins with s_rooms_begin, which frees the rooms of fills
// before the one before it (whose batch may still be written).
std::uint8_t* s_take_room(std::uint64_t n);
std::uint8_t* s_grow_room(std::uint8_t* p, std::uint64_t n);
void s_rooms_begin();
// Frees every room at once, where no record in them is wanted any more (a batch that
// has been written in full before the next one is taken).
void s_rooms_drop();

// The job's worker threads. s_split runs fn(ctx, i) for every part i < parts, on the
// workers and the calling job thread, and returns when all are done; with THREADS(1)
// (or no worker to be had) the job thread runs them all in order.
using part_fn = void (*)(void* ctx, std::uint32_t part);
// The threads a split of work may use here and now, which every stage that may split
// its work asks (the merge passes through their plan): THREADS(n), or 1 (the calling
// thread alone) with THREADS(1) and on the job's thread while a task runs behind it,
// which has the workers until the job's thread has waited for it.
std::uint32_t s_split_width();
// The worker threads the job has (started if need be): 0 with THREADS(1), or where the
// platform gave none. So many parts of one split run at once.
std::uint32_t s_split_workers();
void s_split(part_fn fn, void* ctx, std::uint32_t parts);
// s_split_begin hands the parts to the workers alone and returns at once, false (and
// nothing handed out) when the job has no workers; s_split_end waits for all parts.
bool s_split_begin(part_fn fn, void* ctx, std::uint32_t parts);
void s_split_end();
// s_behind_begin runs fn(ctx, 0) on a thread of its own and returns at once, false (and
// nothing started) when the job has no workers; s_behind_end waits for it. The task
// may split its work; the job's thread splits nothing until it has waited (its
// s_split_width is 1 meanwhile).
bool s_behind_begin(part_fn fn, void* ctx);
void s_behind_end();

// Every thread of a job is started and joined here (the store room): the workers, the
// task behind, and the output's two threads, which run the loops the file room hands
// over: the writer of the output buffer and the flush behind a replacing output. A loop
// runs run(ctx, 0) until stop(ctx), called on the job's thread, makes it return; after
// the join release(ctx), on the job's thread too, frees what it used.
enum class job_thread : std::uint8_t { writer, flusher };
struct thread_loop {
    part_fn run;
    void (*stop)(void* ctx);
    void (*release)(void* ctx);
    void* ctx;
};
// Starts the loop on the thread of its role, which must not be running; false (nothing
// started, nothing released) when no thread is to be had.
bool s_thread_start(job_thread which, const thread_loop& loop);
void s_thread_stop(job_thread which);   // stop, join, release; nothing when it does not run
// The end of a job, before the memory its threads use goes: the output's threads first
// (the flusher, then the writer, which writes a part handed over first), then the task
// behind, then the workers.
void s_stop_job_threads();

// The work base name of the job, nothing claimed yet; num_handles = 30, or fewer (down
// to 4: two runs a pass) where the process has few descriptors free.
void s_make_work_names();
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
// A failed job whose failure was its work files' says so, with gv.path naming the work
// directory: a write of a work file (a full disk, most often) is 343, not the output's
// 240, and a claim that found no free base name is 344.
void s_name_work_failure();
