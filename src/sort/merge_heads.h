// The current records of the leaves of a merge that a thread runs on its own, with
// their loser tree, and the runs it reads itself block by block: the pieces the
// two-level merge and the split intermediate pass share.
#pragma once
#include <cstdint>

#include "api/job_state.h"
#include "compare/compare.h"
#include "sort/key_prefix.h"
#include "sort/loser_tree.h"
#include "sort/run_blocks.h"

// The current records of the leaves of one merge, and their order: the key word of each
// (as the one-thread merge takes it: the located first-key field's prefix, the record's
// prefix, or 0), an ended leaf holding the largest word; equal words go to the full
// comparison, then the lower leaf (the earlier slot) comes first.
struct heads {
    std::uint32_t k = 0;
    std::uint8_t* cur[max_slots];
    std::uint64_t key[max_slots];
    field_ref field[max_slots];
    std::uint8_t order[max_slots];

    rec_elem elem(std::uint32_t j) const {
        rec_elem e;
        elem_set(e, cur[j] + 8, get32(cur[j]), get32(cur[j] + 4), false);
        return e;
    }
    void note(std::uint32_t j) {
        if (!cur[j]) {
            key[j] = ~std::uint64_t(0);
        } else if (gv.merge_located) {
            field[j] = s_first_key_field(elem(j));
            key[j] = s_field_prefix(field[j]);
        } else {
            key[j] = gv.pass_prefixes ? s_prefix_of(cur[j] + 8, get32(cur[j])) : 0;
        }
    }
    bool tied_first(std::uint32_t a, std::uint32_t b) const {
        if (!cur[a]) return false;
        if (!cur[b]) return true;
        const rec_elem ea = elem(a), eb = elem(b);
        if (gv.merge_seq_decides) return ea.seq < eb.seq;
        const int c = gv.merge_located ? s_compare_located(&ea, field[a], &eb, field[b]) : s_compare_records(&ea, &eb);
        return c < 0 || (c == 0 && a < b);
    }
    bool first(std::uint32_t a, std::uint32_t b) const {
        if (key[a] != key[b]) return key[a] < key[b];
        return tied_first(a, b);
    }
    void build() {
        tree_build(order, k, [this](std::uint32_t a, std::uint32_t b) { return first(a, b); });
    }
    void replay(std::uint32_t w) {
        tree_replay(order, k, w, [this](std::uint32_t a, std::uint32_t b) { return first(a, b); });
    }
};

// The runs one merge reads itself: their blocks as the pass start left them.
struct runs_read {
    int fd[max_slots];
    std::uint8_t* area[max_slots];
    std::uint32_t bytes[max_slots];
    std::uint8_t last[max_slots];
    std::uint32_t first_leaf = 0;   // the heads' leaf of the first of them

    run_block block(heads& h, std::uint32_t j) {
        const std::uint32_t i = j - first_leaf;
        return {fd[i], area[i], gv.data_area_size, bytes[i], last[i], h.cur[j]};
    }
    // Leaf j's run moves on to its next record (0, or the code of the failure).
    std::uint32_t next(heads& h, std::uint32_t j, bool& read) {
        const std::uint32_t i = j - first_leaf;
        if (s_run_block_ahead(h.cur[j], area[i], gv.data_area_size, bytes[i], last[i])) return 0;
        return s_run_block_step(block(h, j), read);
    }
};

// The runs of slots first .. first + n - 1 become leaves of h.
inline void take_runs(heads& h, runs_read& rr, std::uint32_t first, std::uint32_t n) {
    rr.first_leaf = h.k;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t s = first + i;
        rr.fd[i] = gv.run_fd[s];
        rr.area[i] = gv.data_areas[s];
        rr.bytes[i] = gv.run_bytes[s];
        rr.last[i] = gv.run_last_block[s];
        h.cur[h.k] = gv.run_cur[s];
        h.note(h.k++);
    }
}
