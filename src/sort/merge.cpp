// The merge passes over the work files: the intermediate pass into the "X" file, the
// final pass into the output file, and the record-at-a-time merge that hands records
// back one by one. Owns the runs of the slots (gv.runs) while a pass reads them, the
// order list (gv.order, gv.order_count), gv.last_elem and the tree of a pass
// (gv.pass_base, gv.pass_leaves, gv.leaf_key, gv.leaf_tie, gv.pass_prefixes).
#include "job/hooks.h"
#include "sort/sort.h"

#include "job/result_codes.h"
#include "compare/compare.h"
#include "io/io.h"
#include "platform/platform.h"
#include "sort/key_prefix.h"
#include "sort/merge_heads.h"
#include "store/store.h"

#include <cstdio>

namespace {
// The order list is held as a loser tree over the slots of the pass: gv.order[0] is the
// leaf whose record comes first, gv.order[1 .. k-1] the losers of the inner matches,
// leaf j standing for slot first_mergefile - 1 + j. gv.order_count counts the runs not
// yet exhausted. The ordering is total, so it gives the order of the sorted list with
// its binary-search re-placement, with one comparison per tree level. gv.pass_base is
// the slot of leaf 0, gv.pass_leaves is k.
// gv.leaf_key holds the key word of each leaf's current record (merge_heads.h), taken
// when the record becomes current, so most matches are decided by one comparison of two
// words without locating the key fields again.
rec_elem slot_elem(std::uint32_t s) { return s_run_elem(gv.runs[s].cur); }

void note_current(std::uint32_t s) {
    run_slot& r = gv.runs[s];
    std::uint64_t tie = 0;
    const std::uint64_t k = s_run_key(r.cur, r.field, tie);
    if (s >= gv.pass_base && s - gv.pass_base < max_slots) {
        gv.leaf_key[s - gv.pass_base] = k;
        gv.leaf_tie[s - gv.pass_base] = tie;
    }
}

// Whether leaf a's current record comes before leaf b's; an exhausted run comes last.
inline bool leaf_first(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t ka = gv.leaf_key[a], kb = gv.leaf_key[b];
    if (ka != kb) return ka < kb;
    const run_slot &ra = gv.runs[gv.pass_base + a], &rb = gv.runs[gv.pass_base + b];
    return s_run_tie_first(ra.cur, ra.field, gv.leaf_tie[a], rb.cur, rb.field, gv.leaf_tie[b], ka, a < b);
}

void build_order() {
    const std::uint32_t k = gv.pass_leaves;
    gv.order_count = 0;
    for (std::uint32_t j = 0; j < k; ++j)
        if (gv.runs[gv.pass_base + j].cur) ++gv.order_count;
    tree_build(gv.order, k, [](std::uint32_t a, std::uint32_t b) { return leaf_first(a, b); });
}

// Leaf w's record has changed: play its matches again up to the root.
void replay(std::uint32_t w) {
    tree_replay_keyed(gv.order, gv.pass_leaves, w, gv.leaf_key, [](std::uint32_t a, std::uint32_t b) { return leaf_first(a, b); });
}

// One progress call for each block read: a long pass shows it moves. False when the
// job is to stop, for the call or for the code c of the step.
bool after_step(bool read, std::uint32_t c) {
    if (read) {
        s_progress(progress_merging);
        if (gv.err_flag) return false;
    }
    if (c) {
        s_fail(c);
        return false;
    }
    return true;
}

// Reads the next block of slot i's run into data area i.
void refill(std::uint32_t i) {
    bool read = false;
    const std::uint32_t c = s_run_block_read(s_run_block(i), read);
    if (!after_step(read, c)) return;
    note_current(i);
    s_ok();
}

// Moves slot h on to its next run record, reading the next block when the record (and
// the length field behind it) is not all in memory.
void advance(std::uint32_t h) {
    run_slot& r = gv.runs[h];
    if (s_run_block_ahead(r.cur, r, gv.data_areas[h], gv.data_area_size)) [[likely]] {
        note_current(h);
        return s_ok();
    }
    bool read = false;
    const std::uint32_t c = s_run_block_step(s_run_block(h), read);
    if (!after_step(read, c)) return;
    note_current(h);
    if (!r.cur) --gv.order_count;   // the run has ended
    s_ok();
}

// The runs of the pass: slots first_mergefile - 1 .. num_workfiles - 1.
bool start_pass() {
    gv.pass_base = gv.first_mergefile > 0 ? std::uint32_t(gv.first_mergefile - 1) : 0;
    gv.pass_leaves = gv.num_workfiles > gv.pass_base ? gv.num_workfiles - gv.pass_base : 0;
    gv.pass_prefixes = s_prefix_usable() ? 1 : 0;
    gv.merge_seq_decides = gv.pass_prefixes && s_prefix_decides_key();
    gv.merge_located = gv.pass_prefixes && s_first_key_located();
    gv.merge_word_ties = s_pass_word_ties();
    for (std::uint32_t i = gv.pass_base; i < gv.num_workfiles; ++i) {
        if (i > gv.last_data_area || !gv.data_areas[i]) {
            s_fail(rc::no_data_area);
            return false;
        }
        refill(i);
        if (gv.err_flag) return false;
    }
    build_order();
    return true;
}

// The merge of the job's thread: the first record of the tree goes to the writer, its
// run moves on, and its matches are played again.
void merge_loop() {
    while (gv.order_count > 0) {
        const std::uint32_t w = gv.order[0];
        const std::uint32_t h = gv.pass_base + w;
        gv.last_elem = slot_elem(h);
        gv.err_flag = 0;
        s_output_record(gv.last_elem);
        if (gv.err_flag) return;
        advance(h);
        if (gv.err_flag) return;
        replay(w);
    }
}

void debug_window(const char* text) {
    std::snprintf(gv.debug_text, sizeof gv.debug_text, "%s", text);
    s_debug_box();
}

// Opens the destination of the pass; false (with the code set) when it fails.
bool open_pass_destination() {
    if (gv.interm_pass) {
        s_work_path('X');
        gv.dest_is_work = 1;
    } else {
        if (raat_mode()) return true;   // record-at-a-time: records go back to the caller
        if (gv.pause) s_pause_prompt();
        s_output_name_to_path();
        gv.dest_is_work = 0;
    }
    s_open_dest();
    if (gv.err_flag) return false;
    if (!gv.interm_pass && gv.bypass_keep) {
        gv.err_flag = 0;
        s_copy_header();
        if (gv.err_flag) {
            const int e = s_sys_errno();
            s_output_abandon();
            s_sys_close(gv.out_fd);
            gv.out_fd = 0;
            s_sys_set_errno(e);
            return false;
        }
    }
    return true;
}
}  // namespace

void s_interm() {
    if (gv.debug) {
        std::snprintf(gv.debug_text, sizeof gv.debug_text, "in s_interm gv.first_mergefile=%d\n", gv.first_mergefile);
        s_debug_box();
    }
    ++gv.first_mergefile;
    if (gv.first_mergefile == gv.num_handles - 2) gv.first_mergefile = 1;
    gv.interm_pass = 1;
    s_plan_pass();   // also which of the runs the pass merges
    const bool split = gv.plan.kind == merge_kind::groups && s_interm_split(gv.plan);
    if (!split) s_merge();
    if (gv.err_flag) return;
    const std::uint32_t results = split ? gv.plan.groups : 1;   // a group pass leaves a run per group
    gv.interm_pass = 0;
    gv.num_workfiles = std::uint32_t(gv.first_mergefile) - 1 + results;
    gv.num_elems = 0;
    gv.in.full = 0;
    gv.next_data_area = 0;
    s_next_data_area();
    s_ok();
}

void s_merge() {
    if (gv.debug) {
        char text[128];
        std::snprintf(text, sizeof text, "in s_merge gv.first_mergefile=%d  number of workfiles=%d\n", gv.first_mergefile,
                      int(gv.num_workfiles));
        debug_window(text);
    }
    s_merge_open();
    if (gv.err_flag) return;
    if (!start_pass()) return;
    if (!gv.interm_pass) s_plan_pass();   // an intermediate pass was planned before it opened
    gv.last_elem = rec_elem{};
    switch (gv.plan.kind) {
        case merge_kind::ranged: s_merge_ranged(gv.plan); break;
        case merge_kind::streamed:
            if (gv.order_count > 0 && !s_merge_streamed(gv.plan)) merge_loop();   // no worker after all
            break;
        default: merge_loop(); break;   // one thread, or a group pass whose workers could not be had
    }
    if (gv.err_flag) return;
    gv.dup_flush = 1;   // the end request of the duplicate step
    gv.err_flag = 0;
    s_output_record(gv.last_elem);
    if (gv.err_flag) return;
    s_flush_output();
    if (gv.err_flag) return;
    s_merge_end();
}

void s_merge_open() {
    gv.out_count = 0;
    for (std::uint32_t i = 0; i < gv.num_workfiles; ++i) {
        run_slot& r = gv.runs[i];
        s_work_path(s_slot_letter(i));
        r.fd = s_sys_open_rw(gv.path);
        r.given = 0;
        if (r.fd < 0) {
            r.fd = -1;
            return s_fail(rc::merge_open_failed);
        }
    }
    if (!open_pass_destination()) return;
    for (std::uint32_t i = 0; i < gv.num_workfiles; ++i) gv.runs[i].last_block = 0;
    s_ok();
}

void s_merge_end() {
    const bool raat_final = !gv.interm_pass && raat_mode();
    if (!gv.interm_pass && !raat_final) {
        gv.err_flag = 0;
        s_write_trailer();
        if (gv.err_flag) return;
        s_finish_output();
        if (gv.err_flag) return;
    }
    if (!raat_final) {
        const int r = s_sys_close(gv.out_fd);
        gv.out_fd = 0;
        if (r != 0) return s_fail(rc::merge_close_dest_failed);
    }
    const std::uint32_t first = gv.first_mergefile > 0 ? std::uint32_t(gv.first_mergefile - 1) : 0;
    for (std::uint32_t i = 0; i < gv.num_workfiles; ++i) {
        const int r = s_sys_close(gv.runs[i].fd);
        gv.runs[i].fd = 0;
        if (r != 0) return s_fail(rc::work_close_failed);
        if (i < first) continue;   // a kept slot stays on disk
        s_run_extras_close(i);
        if (s_work_remove(s_slot_letter(i)) != 0) return s_fail(rc::work_remove_failed);
    }
    if (gv.interm_pass && s_work_rename('X', s_slot_letter(first)) != 0) return s_fail(rc::interm_rename_failed);
    s_ok();
}

void s_raat_merge_next() {
    gv.dest_is_work = 0;
    if (!gv.merge_started) {
        gv.merge_started = 1;
        s_merge_open();
        if (gv.err_flag) return;
        if (!start_pass()) return;
        s_plan_pass();
    } else {
        const std::uint32_t h = std::uint32_t(gv.merge_head);
        if (gv.runs[h].cur) {
            advance(h);
            if (gv.err_flag) return;
            replay(h - gv.pass_base);
        }
    }
    if (gv.order_count <= 0) {
        gv.raat_exhausted = 1;
        gv.first_mergefile = 1;
        s_merge_end();
        return;
    }
    const std::uint32_t h = gv.pass_base + gv.order[0];
    gv.merge_head = std::int32_t(h);
    gv.merged_elem = slot_elem(h);
    s_ok();
}
