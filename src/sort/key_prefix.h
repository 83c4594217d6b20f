// Key prefixes inside the sort room: the normalized prefix of a record's first key that
// the comparison room derives (compare.h), held with a spare word beside it. Where two
// prefixes differ their order is the order s_compare_records gives; where they are
// equal the full comparison decides.
#pragma once
#include <cstdint>

#include "api/job_state.h"
#include "compare/compare.h"

struct key_prefix {
    std::uint64_t hi;   // the first key's normalized prefix
    std::uint32_t lo;   // spare: always 0, so equal prefixes fall to the full comparison
};

// Whether the first key of the job can be carried as a prefix.
inline bool s_prefix_usable() { return gv.keys.count != 0 && s_key_prefix_valid(); }

// Prefix of the record at rec, len bytes.
inline key_prefix s_prefix_of(std::uint8_t* rec, std::uint32_t len) {
    rec_elem e;
    elem_set(e, rec, len, 0, false);
    return {s_key_prefix(e), 0};
}

// -1, 0 or +1 for two prefixes.
inline int s_prefix_order(const key_prefix& a, const key_prefix& b) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    return 0;
}
