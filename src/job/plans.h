// The plans a job derives and keeps in gv: the comparison plan of the keys
// (gv.cmp_plan, made once by s_prepare_keys in the comparison room), the program of the
// INCL/OMIT conditions (gv.cond_prog, made by the selection room for each batch) and the
// plan of a merge pass (gv.plan, made by the sort room at each pass's start). Only the
// room that makes a plan reads its fields.
#pragma once
#include <cstddef>
#include <cstdint>

// A compare routine of a field type (compare.h tells the contract).
using compare_fn = int (*)(const std::uint8_t* a, std::uint32_t alen, const std::uint8_t* b, std::uint32_t blen, std::uint32_t n);

inline constexpr std::size_t max_keys = 100;    // capacity of gv.keys
inline constexpr std::size_t max_conds = 200;   // capacity of gv.conds

// --- the comparison plan ---
enum class step_kind : std::uint8_t {
    span,      // positional keys whose whole fields compare as bytes: one comparison
    fixed,     // a positional key of known length: its routine on the two fields
    located,   // a delimited or zero-ended key: s_locate_field, then its routine
    none,      // a key of a type without an order never decides
};

struct key_step {
    compare_fn fn;
    std::int64_t off;       // byte offset in the record before gv.len_width
    std::uint32_t len;      // field or span length
    std::int32_t pos, key_len;
    std::int32_t sign;      // +1 ascending, -1 descending
    step_kind kind;
    std::uint16_t key_begin, key_end;   // the keys it covers, key_begin up to before key_end
                                        //   (a span falls back to them one by one)
};

struct compare_plan {
    std::uint32_t steps = 0;
    std::int64_t slack = 0; // bytes at a record's end that may be its line end or trailer
    bool single_span = false;
    std::int32_t tie_sign = 0;   // TIEB: +1 or -1, equal keys order by the records' bytes; 0 by input order
    key_step s[max_keys] = {};
    key_step key[max_keys] = {};   // one step per key, for the fall-back of a span
};

// --- the condition program ---
struct cond_entry;

// The quick forms of a condition: a positional CHA or ALP field against a literal.
enum class quick : std::uint8_t { none, cha_cmp, alp_cmp, cha_co, alp_co };

struct cond_step {
    const cond_entry* c;
    std::int64_t start;          // byte index of the field in the record (quick forms)
    std::uint32_t len;
    quick form;
    std::uint8_t holds;          // bit 1 + (comparand against field: -1, 0, +1) per op
    std::uint16_t on_true, on_false;
};

struct cond_program {
    cond_step s[max_conds] = {};
    std::uint16_t leaves = 0;    // leaves = the list holds, leaves + 1 = it fails
    std::uint16_t left[max_conds] = {}, right[max_conds] = {}, first[max_conds] = {};
};

// --- the plan of a merge pass ---
enum class merge_kind : std::uint8_t {
    one_thread,   // the loop of the job's thread over a loser tree of the pass's runs
    ranged,       // rounds of key ranges, each range merged on a thread of its own
    streamed,     // two levels: the workers merge groups of runs into streams, the job's thread the streams
    groups,       // an intermediate pass cut into groups of runs, each merged into a work file of its own
};

// How a merge pass merges, decided once at its start (s_plan_pass) and taken by the
// merge it names: the threads that merge (the job's own included), the groups its runs
// are cut into (the two-level merge's, the group pass's), whether a ranged pass's
// threads write their ranges at their places and where the first of them goes, and the
// reason, in words, which the pass's line gives.
struct pass_plan {
    merge_kind kind = merge_kind::one_thread;
    std::uint32_t threads = 1;
    std::uint32_t groups = 1;
    bool in_place = false;
    std::int64_t dest_at = 0;
    char why[200] = {};
};
