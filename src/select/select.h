// Interface of the selection room: what INCL/OMIT, OUTR, the DUPx statements and SUM
// set, run over the records: the condition program, OUTR reformatting, the duplicate
// step and the totals.
#pragma once
#include <cstdint>
#include "job/job_state.h"

// The deepest point of the evaluation over the condition list gv.conds, or -1 when the
// list is not one whole expression (no INCL or OMIT leaves it empty).
std::int32_t s_cond_list_depth();
void s_select_records();   // marks every element of the batch and compacts the list
void s_compact_elements();

// Reformatting: the output length of a record, then its bytes appended at dst.
std::uint32_t s_outrec_length(const rec_elem& e);
void s_outrec_build(const rec_elem& e, std::uint8_t* dst, std::uint32_t total);

// Duplicate step for one record on its way to the final output (or, with gv.dup_flush
// set, the final step). err_flag 1 = failed; gv.dup_state tells the caller what to do.
// Records group only while adjacent: without SORT or MERG (copy mode), as with uniq,
// equal records that other records separate count as different groups.
void s_dup_record(const rec_elem& e);
// After a release (the writer has written gv.held_elem) the record becomes the held
// one; it is not to be written. err_flag 1 = failed.
void s_dup_take(const rec_elem& e);
void s_sum_record(const rec_elem& e);
