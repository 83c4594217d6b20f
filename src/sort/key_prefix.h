// Key prefixes inside the sort room: the normalized prefix of a record's first key that
// the comparison room derives (compare.h). Where two prefixes differ their order is the
// order s_compare_records gives; where they are equal the full comparison decides.
#pragma once
#include <cstdint>

#include "job/job_state.h"
#include "compare/compare.h"

// Whether the first key of the job can be carried as a prefix.
inline bool s_prefix_usable() { return gv.keys.count != 0 && s_key_prefix_valid(); }

// Whether records of equal prefixes order by their sequence numbers alone: the prefix
// holds the whole of the job's only key, and equal keys keep their input order (no TIEB).
inline bool s_prefix_decides_key() { return gv.keys.count == 1 && s_key_prefix_exact() && s_ties_by_input_order(); }

// Prefix of the record at rec, len bytes.
inline std::uint64_t s_prefix_of(std::uint8_t* rec, std::uint32_t len) {
    rec_elem e;
    elem_set(e, rec, len, 0, false);
    return s_key_prefix(e);
}
