// Interface of the sort room: memory areas, the in-memory sort, run output, work-file
// names and the merge passes.
#pragma once
#include <cstdint>
#include "api/job_state.h"

void s_alloc_areas();      // all memory of the job in one step (225)
void s_next_data_area();   // err_flag 1 = no area left
void s_free_areas();       // frees whatever s_alloc_areas obtained

void s_sort_batch();
void s_write_batch();

void s_make_work_names();  // work base name of the job; num_handles = 30
// Moves the base name on past every name in use; for a first exclusive creation that
// found its name taken by another job started in the same second.
void s_work_base_next();
void s_work_path(char letter);   // gv.path = work directory + base name + letter
char s_slot_letter(std::uint32_t slot);
void s_interm();
void s_merge();
void s_merge_open();
void s_merge_end();
void s_raat_merge_next();  // next merged record in gv.merged_elem
