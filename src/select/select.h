// Interface of the selection room: INCL/OMIT conditions, OUTR reformatting, duplicate
// handling and SUM.
#pragma once
#include <cstdint>
#include "job/job_state.h"

void s_stmt_incl();        // INCL handler
void s_stmt_omit();        // OMIT handler
void s_stmt_outr();        // OUTR handler
void s_stmt_sum();         // SUM handler

// Decodes a zero-terminated "&H..." text in place; err_flag 1 = bad literal.
void s_hex_literal(std::uint8_t* text);
void s_select_records();   // marks every element of the batch and compacts the list
void s_compact_elements();

// Reformatting: the output length of a record, then its bytes appended at dst.
std::uint32_t s_outrec_length(const rec_elem& e);
void s_outrec_build(const rec_elem& e, std::uint8_t* dst, std::uint32_t total);
// The item lists of ADDR (one RRN item) and KEYO (RRN, then one field per key); both
// set statement flag 7. Called by the statement checks after the keys are known.
void s_outrec_addr();
void s_outrec_keyo();

// Duplicate step for one record on its way to the final output (or, with gv.dup_flush
// set, the final step). err_flag 1 = failed; gv.dup_state tells the caller what to do.
// Records group only while adjacent: without SORT or MERG (copy mode), as with uniq,
// equal records that other records separate count as different groups.
void s_dup_record(const rec_elem& e);
// After a release (the writer has written gv.held_elem) the record becomes the held
// one; it is not to be written. err_flag 1 = failed.
void s_dup_take(const rec_elem& e);
void s_sum_record(const rec_elem& e);
