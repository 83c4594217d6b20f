// Normalized key prefixes, internal to the sort room: the first 12 bytes of the first
// key of a record in a form that compares as unsigned integers. Where two prefixes
// differ, their order is the order s_compare_records gives; where they are equal the
// full comparison decides. Only keys whose type compares bytes (CHA, BIN) get one.
#pragma once
#include <cstdint>
#include <cstring>

#include "api/job_state.h"
#include "compare/compare.h"

struct key_prefix {
    std::uint64_t hi;   // key bytes 0..7, most significant first, zero-padded
    std::uint32_t lo;   // key bytes 8..11
};

// Whether the first key of the job can be carried as a prefix.
inline bool s_prefix_usable() {
    if (gv.keys.count == 0) return false;
    const key_desc& k = gv.keys.e[0];
    if (k.type == ftype::cha) return true;
    // BIN compares one width for both fields: a prefix holds only when both fields are
    // whole, which s_key_prefix checks record by record.
    return k.type == ftype::bin && k.len > 0 && k.len != 65535;
}

// Prefix of a record's first key; false when this record's key cannot be carried
// (a BIN field cut by the record's end).
inline bool s_key_prefix(const std::uint8_t* rec, std::uint32_t len, key_prefix& out) {
    const key_desc& k = gv.keys.e[0];
    const field_ref f = s_locate_field(rec, len, k.pos, k.len);
    if (k.type == ftype::bin && f.len != std::uint32_t(k.len)) return false;
    std::uint8_t b[12] = {};
    if (f.len) std::memcpy(b, f.p, f.len < 12 ? f.len : 12);
    std::uint64_t hi = 0;
    for (int i = 0; i < 8; ++i) hi = hi << 8 | b[i];
    std::uint32_t lo = std::uint32_t(b[8]) << 24 | std::uint32_t(b[9]) << 16 | std::uint32_t(b[10]) << 8 | b[11];
    if (k.order != 0) {   // descending: the inverted bytes order the other way round
        hi = ~hi;
        lo = ~lo;
    }
    out = {hi, lo};
    return true;
}

// -1, 0 or +1 for two prefixes.
inline int s_prefix_order(const key_prefix& a, const key_prefix& b) {
    if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
    return 0;
}
