// Interface of the store room: where a job keeps its records. The memory areas (taken
// in one step after the parse, handed out one data area at a time, freed at the job's
// end) and the work files with their names and ownership. The file room fills and
// empties them; the sort room sorts and merges what they hold.
#pragma once
#include <cstdint>
#include "api/job_state.h"

void s_alloc_areas();      // all memory of the job in one step (225)
void s_next_data_area();   // err_flag 1 = no area left
void s_free_areas();       // frees whatever s_alloc_areas obtained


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
