// The current records of the leaves of a merge that a thread runs on its own, with
// their loser tree, and the runs it reads itself block by block: the pieces the
// two-level merge and the split intermediate pass share.
#pragma once
#include <cstdint>

#include "job/job_state.h"
#include "compare/compare.h"
#include "sort/key_prefix.h"
#include "sort/loser_tree.h"
#include "sort/run_blocks.h"

// The order every merge of a pass gives its current records. A record's key word is the
// located first-key field's prefix (the field is kept for the ties), the record's
// prefix, or 0 without prefixes; an ended run holds the largest word. Records of equal
// words go to the full comparison (the sequence numbers where the word holds the whole
// key); were two records equal, the earlier slot comes first.
constexpr std::uint64_t ended_key = ~std::uint64_t(0);

// The element of the run record at r.
inline rec_elem s_run_elem(std::uint8_t* r) {
    rec_elem e;
    elem_set(e, r + run_header, get32(r), get32(r + run_length_word), false);
    return e;
}

// How records of equal key words order where the word holds the job's only key
// (gv.merge_word_ties; the batch sort takes the same shortcuts): none (the full
// comparison), by their sequence numbers, or under TIEB by their tie words (the full
// comparison where those are equal too), where s_prefix_holds_key says the word holds
// it or, with an exact prefix, always.
namespace word_ties {
constexpr std::uint8_t none = 0, by_seq = 1, by_tie = 2, by_tie_always = 3;
}

// The shortcut of the pass (after gv.pass_prefixes and gv.merge_seq_decides are set).
inline std::uint8_t s_pass_word_ties() {
    if (!gv.pass_prefixes || gv.merge_seq_decides || gv.keys.count != 1) return word_ties::none;
    if (s_ties_by_input_order()) return word_ties::by_seq;
    return s_key_prefix_exact() ? word_ties::by_tie_always : word_ties::by_tie;
}

// The key word of the run record at r (nullptr: the run has ended); field takes its
// located first-key field, and tie its tie word when the pass orders by them.
inline std::uint64_t s_run_key(std::uint8_t* r, field_ref& field, std::uint64_t& tie) {
    if (!r) return ended_key;
    if (gv.merge_word_ties >= word_ties::by_tie) tie = s_tie_prefix(s_run_elem(r));
    if (gv.merge_located) {   // the first-key field is located once per record
        field = s_first_key_field(s_run_elem(r));
        return s_field_prefix(field);
    }
    return gv.pass_prefixes ? s_prefix_of(r + run_header, get32(r)) : 0;
}

// Whether run record a comes before b of the same key word (key; ta and tb their tie
// words); an ended run (nullptr) comes last.
inline bool s_run_tie_first(std::uint8_t* a, field_ref fa, std::uint64_t ta, std::uint8_t* b, field_ref fb, std::uint64_t tb,
                            std::uint64_t key, bool a_earlier) {
    if (!a) return false;
    if (!b) return true;
    const rec_elem ea = s_run_elem(a), eb = s_run_elem(b);
    if (gv.merge_seq_decides) return ea.seq < eb.seq;
    const std::uint8_t t = gv.merge_word_ties;
    if (t != word_ties::none && (t == word_ties::by_tie_always || s_prefix_holds_key(key))) {
        if (t == word_ties::by_seq) return ea.seq < eb.seq;
        if (ta != tb) return ta < tb;
    }
    const int c = gv.merge_located ? s_compare_located(&ea, fa, &eb, fb) : s_compare_records(&ea, &eb);
    return c < 0 || (c == 0 && a_earlier);
}

// The current records of the leaves of one merge, in that order, leaf by leaf in the
// order of their slots.
struct heads {
    std::uint32_t k = 0;
    std::uint8_t* cur[max_slots];
    std::uint64_t key[max_slots];
    field_ref field[max_slots];
    std::uint64_t tie[max_slots];
    std::uint8_t order[max_slots];

    rec_elem elem(std::uint32_t j) const { return s_run_elem(cur[j]); }
    void note(std::uint32_t j) { key[j] = s_run_key(cur[j], field[j], tie[j]); }
    bool first(std::uint32_t a, std::uint32_t b) const {
        if (key[a] != key[b]) return key[a] < key[b];
        return s_run_tie_first(cur[a], field[a], tie[a], cur[b], field[b], tie[b], key[a], a < b);
    }
    void build() {
        tree_build(order, k, [this](std::uint32_t a, std::uint32_t b) { return first(a, b); });
    }
    void replay(std::uint32_t w) {
        tree_replay(order, k, w, [this](std::uint32_t a, std::uint32_t b) { return first(a, b); });
    }
};

// The runs one merge reads itself, slots first_slot on, as leaves first_leaf on of its
// heads: each run's block as the pass left it, and its current record in the heads.
struct runs_read {
    std::uint32_t first_slot = 0;
    std::uint32_t first_leaf = 0;

    run_block block(heads& h, std::uint32_t j) const { return s_run_block(first_slot + (j - first_leaf), h.cur[j]); }
    // Leaf j's run moves on to its next record (0, or the code of the failure).
    std::uint32_t next(heads& h, std::uint32_t j, bool& read) const {
        const std::uint32_t s = first_slot + (j - first_leaf);
        if (s_run_block_ahead(h.cur[j], gv.runs[s], gv.data_areas[s], gv.data_area_size)) return 0;
        return s_run_block_step(block(h, j), read);
    }
};

// Cuts the k runs of slots base .. base + k - 1 into groups of neighbouring slots, of
// about equal bytes each and of no fewer runs than least (k is at least groups times
// least): group g is the count[g] slots from first[g] on. gv.path is kept.
void s_cut_groups(std::uint32_t base, std::uint32_t k, std::uint32_t groups, std::uint32_t least, std::uint32_t* first,
                  std::uint32_t* count);

// The runs of slots first .. first + n - 1 become leaves of h.
inline void take_runs(heads& h, runs_read& rr, std::uint32_t first, std::uint32_t n) {
    rr.first_slot = first;
    rr.first_leaf = h.k;
    for (std::uint32_t i = 0; i < n; ++i) {
        h.cur[h.k] = gv.runs[first + i].cur;
        h.note(h.k++);
    }
}
