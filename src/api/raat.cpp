// The record-at-a-time interface: a host starts a run with control statements,
// releases records one per call, fetches them back in order and ends the run. Memory
// batches, work files, merges, selection and duplicate handling are the batch job's.
#include "api/api.h"
#include "brel32.h"
#include "compare/compare.h"
#include "job/hooks.h"
#include "lang/lang.h"
#include "parse/parse.h"
#include "platform/platform.h"
#include "select/select.h"
#include "sort/sort.h"
#include "store/store.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

void report(std::int32_t* result) {
    s_name_work_failure();   // a run's batches all go to work files
    if (result) *result = std::int32_t(gv.ret_code);
}
// Ending the run, by its normal end or by a failure: its files are closed and every
// file it made is removed before the call returns.
void end_run(std::int32_t* result) {
    s_close_open_files();
    s_work_cleanup();
    report(result);
    gv.stmt_flags[flag::raat] = 0;
}

// Work file of the next batch. In copy mode every batch goes, in release order, into
// one work file. Records go in as run records (length, sequence number, bytes) so the
// merge can read them back; with OUTR the writer builds them reformatted behind the
// same run header.
void s_raat_dest() {
    if (sort_mode()) {
        gv.dest_open = 1;
        gv.dest_close = 1;
        if (gv.num_elems == 0) {
            gv.err_flag = 1;
            return;
        }
        s_work_path(s_slot_letter(gv.num_workfiles));
        gv.dest_is_work = 1;
        ++gv.num_workfiles;
        return s_ok();
    }
    if (gv.input_done) gv.dest_close = 1;
    if (gv.out_fd == 0) {
        gv.dest_open = 1;
        s_work_path(s_slot_letter(gv.num_workfiles));
        gv.num_workfiles = 1;
    }
    gv.dest_is_work = gv.stmt_flags[flag::outr] ? 0 : 1;
    s_ok();
}

void reset_batch() {
    s_rooms_drop();   // the batch is in its work file: the rooms of its long records go
    gv.next_data_area = 0;
    s_next_data_area();
    gv.num_elems = 0;
    gv.in.full = 0;
    s_ok();
}

// Ends a batch: selection, sort, then either keep it in memory (the whole input, no
// OUTR) or write it to a work file, merging when the slots run short.
void s_raat_batch() {
    if (s_cancel_pending()) {   // each batch is a block boundary of the run
        s_sys_set_errno(0);
        return s_fail(rc::job_cancelled);
    }
    if (gv.stmt_flags[flag::incl] || gv.stmt_flags[flag::omit]) {
        s_select_records();
        if (gv.err_flag) return;
    }
    if (sort_mode()) s_sort_batch();
    if (gv.input_done && gv.num_workfiles == 0 && !gv.stmt_flags[flag::outr]) {
        gv.raat_in_memory = 1;
        return s_ok();
    }
    s_raat_dest();
    if (!gv.err_flag) {
        // Duplicate handling acts on the way back to the caller, never into a work file.
        const std::uint8_t dup_on = gv.dup_on;
        gv.dup_on = 0;
        s_write_batch();
        gv.dup_on = dup_on;
        if (gv.err_flag) return;
        if (gv.num_workfiles >= std::uint32_t(gv.num_handles - 2)) {
            s_interm();
            if (gv.err_flag) return;
        }
    }
    reset_batch();
}

// A record longer than the whole memory of the job: the run fails with 245, its words
// naming the record, its length and the CORE that would hold it.
void fail_too_long(std::uint32_t n) {
    const unsigned long long k = s_record_core(n);
    std::snprintf(gv.record_words, sizeof gv.record_words,
                  "record %u of the record-at-a-time input, of %u bytes, is longer than the memory of the job: "
                  "CORE(%llu) would hold it",
                  gv.seq_no + 1, n, k);
    s_fail(rc::record_too_long);
}

// A record longer than a data area gets a room of its own, whose bytes count against
// the data areas of its batch: a batch with no room left for it ends first, and the
// first record of a batch always gets its room, up to the whole memory of the job.
// False when the batch has ended and the record is to be placed again.
bool release_long(std::uint32_t n) {
    if (n > s_record_budget()) {
        fail_too_long(n);
        return true;
    }
    if (gv.num_elems != 0 && !s_areas_left_for(gv.fill_room_bytes + n)) {
        s_raat_batch();
        return gv.err_flag != 0;
    }
    if (gv.seq_no == 0xFFFFFFFFu) {
        s_fail(rc::too_many_records);
        return true;
    }
    std::uint8_t* room = s_take_room(n);
    if (!room) return true;   // the code is set
    std::memcpy(room, gv.raat_rec, n);
    elem_set(gv.ptr_area[gv.num_elems], room, n, ++gv.seq_no, true);
    if (n > gv.raat_longest) gv.raat_longest = n;
    ++gv.num_elems;
    gv.long_records = 1;   // its run is read back by the reader that gives it a room too
    s_ok();
    return true;
}

void s_raat_release() {
    const std::uint32_t n = gv.raat_len && *gv.raat_len > 0 ? std::uint32_t(*gv.raat_len) : 0;
    if (n && !gv.raat_rec) return s_fail(rc::record_too_long);   // no record bytes to store
    for (;;) {
        if (gv.num_elems >= batch_elems_max()) {
            s_raat_batch();
            if (gv.err_flag) return;
            continue;
        }
        if (n > gv.data_area_size) {
            if (release_long(n)) return;
            continue;
        }
        if (gv.cur_area && gv.data_area_size - gv.cur_area_used >= n) {
            if (gv.seq_no == 0xFFFFFFFFu) return s_fail(rc::too_many_records);
            std::uint8_t* at = gv.cur_area + gv.cur_area_used;
            if (n) std::memcpy(at, gv.raat_rec, n);
            elem_set(gv.ptr_area[gv.num_elems], at, n, ++gv.seq_no, true);
            if (n > gv.raat_longest) gv.raat_longest = n;
            ++gv.num_elems;
            gv.cur_area_used += n;
            return s_ok();
        }
        s_next_data_area();
        if (gv.err_flag) {
            if (gv.num_elems == 0) return s_fail(rc::record_too_long);
            s_raat_batch();
            if (gv.err_flag) return;
        }
    }
}

// Makes the staged record's buffer hold n bytes; false when no memory can be had (the
// run goes on: the caller may retry with a smaller need or end the run).
bool stage_room(std::uint32_t n) {
    if (gv.raat_stage.bytes.size() >= n) return true;
    try {
        gv.raat_stage.bytes.resize(n);
    } catch (const std::bad_alloc&) { return false; }
    return true;
}

void deliver(const rec_elem& e) {
    const std::uint32_t n = elem_len(e);
    // A bounded return takes the record into the staged buffer, sized for the longest
    // record released or the output buffer; an OUTR record may be longer still, and the
    // buffer grows for it rather than be written past.
    if (gv.raat_rec && gv.raat_rec == gv.raat_stage.bytes.data() && n > gv.raat_stage.bytes.size()) {
        if (!stage_room(n)) return s_fail(rc::memory_alloc_failed);
        gv.raat_rec = gv.raat_stage.bytes.data();
    }
    // Unbounded: the caller's buffer holds the longest record. Without a buffer only the
    // length is given back, as the duplicate step does.
    if (n && gv.raat_rec) std::memcpy(gv.raat_rec, e.addr, n);
    if (gv.raat_len) *gv.raat_len = std::int32_t(n);
}

// Next candidate into e; false when none is left (raat_exhausted) or on failure.
bool next_candidate(rec_elem& e) {
    if (gv.raat_in_memory) {
        if (gv.raat_next >= gv.num_elems) {
            gv.raat_exhausted = 1;
            return false;
        }
        e = gv.ptr_area[gv.raat_next++];
        return true;
    }
    gv.first_mergefile = 1;
    s_raat_merge_next();
    if (gv.err_flag) return false;
    if (gv.raat_exhausted) {
        gv.num_workfiles = 0;   // the merge's end has removed them
        return false;
    }
    e = gv.merged_elem;
    return true;
}

void s_raat_return() {
    if (!gv.raat_returning) {
        s_raat_batch();
        if (gv.err_flag) return;
    }
    gv.raat_returning = 1;
    rec_elem last{};
    rec_elem e{};
    while (next_candidate(e)) {
        last = e;
        s_dup_record(e);
        if (gv.err_flag) return;
        if (gv.dup_state == dup_state::write) {
            deliver(e);
            if (gv.err_flag) return;
            return s_ok();
        }
        if (gv.dup_state == dup_state::delivered) return s_ok();
    }
    if (gv.err_flag) return;
    // End of records: the duplicate step may still hold the last group's record. Its
    // final step marks the run flushed and, when it delivers that record, clears
    // raat_exhausted so this call still returns it.
    gv.dup_flush = 1;
    s_dup_record(last);
    if (gv.err_flag) return;
    s_ok();
}

void raat_start(std::int32_t* result) {
    gv.in_names = nullptr;
    gv.in_names_len = 0;   // no files of the host's own
    gv.out_name = nullptr;
    gv.out_name_len = 0;
    s_reset_job();
    s_cancel_watch();
    s_drop_default_file();
    gv.stmt_flags[flag::txt] = 0;
    gv.file_type = file_type::fix;
    gv.stmt_flags[flag::raat] = 1;
    if (s_parse_statements() != 0) return end_run(result);
    gv.quote_char = '"';
    if (sort_mode()) s_prepare_keys();
    s_make_work_names();
    s_alloc_areas();
    if (gv.err_flag) return end_run(result);
    gv.next_data_area = 0;
    s_next_data_area();
    report(result);
}

// The record a bounded return could not hand over waits in gv.raat_stage until a call
// with room for it.

void raat_end(std::int32_t* result) {
    if (!raat_mode()) {
        // Nothing runs; whatever an ended run still held is released.
        s_close_open_files();
        s_stop_job_threads();
        s_free_areas();
        return report(result);
    }
    s_close_open_files();
    if (!s_work_cleanup()) {
        s_fail(rc::work_remove_failed);
        return end_run(result);
    }
    s_free_job();
    end_run(result);
}

}  // namespace

BREL32_EXPORT void S_1RAAT(std::int32_t call_type, void* data, std::int32_t* length, std::int32_t* result) noexcept {
    if (!s_job_attach()) {
        if (result) *result = std::int32_t(rc::memory_alloc_failed);
        return;
    }
    gv.raat_rec = static_cast<std::uint8_t*>(data);
    gv.raat_len = length;
    if (call_type == raat_call::start || call_type == raat_call::end) gv.raat_stage.held = false;
    switch (call_type) {
        case raat_call::start:
            gv.ctl_text = static_cast<const std::uint8_t*>(data);
            gv.ctl_len = length && data ? *length : 0;
            if (gv.ctl_len < 0) gv.ctl_len = 0;
            return raat_start(result);
        case raat_call::release:
            if (!raat_mode()) {
                s_fail(rc::raat_not_started);
                return end_run(result);
            }
            if (gv.input_done) {
                s_fail(rc::raat_release_after_return);
                return end_run(result);
            }
            s_raat_release();
            if (gv.err_flag) return end_run(result);
            return report(result);
        case raat_call::next:
            if (!raat_mode()) {
                s_fail(rc::raat_not_started);
                return end_run(result);
            }
            if (gv.raat_stage.held) {   // a bounded return left it: it comes first, unbounded as ever
                gv.raat_stage.held = false;
                if (data && gv.raat_stage.len) std::memcpy(data, gv.raat_stage.bytes.data(), gv.raat_stage.len);
                if (length) *length = std::int32_t(gv.raat_stage.len);
                if (result) *result = 0;
                return;
            }
            gv.input_done = 1;
        // A fetch that failed leaves its code standing (the failures of the other call
        // types end the run): the run cannot go on from a half-written batch or a broken
        // merge, so it reports that code again, fetching nothing, until the host ends it.
            if (gv.ret_code != 0) return report(result);
            if (!gv.raat_flushed) {
                s_raat_return();
                if (!gv.raat_exhausted) return report(result);
            }
            s_free_job();
            if (gv.err_flag) return end_run(result);
            gv.ret_code = rc::raat_no_record_left;
            return end_run(result);
        case raat_call::end: return raat_end(result);
        default: s_fail(rc::raat_bad_call_type); return end_run(result);
    }
}

BREL32_EXPORT void s_1raat(std::int32_t call_type, void* data, std::int32_t* length, std::int32_t* result) noexcept {
    S_1RAAT(call_type, data, length, result);
}

BREL32_EXPORT void brel32_raat_return(void* data, std::int32_t size, std::int32_t* length, std::int32_t* result) noexcept {
    if (!s_job_attach()) {
        if (result) *result = std::int32_t(rc::memory_alloc_failed);
        return;
    }
    const std::uint32_t room = data && size > 0 ? std::uint32_t(size) : 0;
    std::int32_t code = 0;
    if (!gv.raat_stage.held) {
        if (!raat_mode()) return S_1RAAT(raat_call::next, nullptr, length, result);
        // Records come back as released, or built by OUTR in the output buffer.
        std::uint32_t need = gv.raat_longest;
        if (gv.stmt_flags[flag::outr] && gv.out_buf_size > need) need = gv.out_buf_size;
        if (!stage_room(need + 1)) {
            if (result) *result = std::int32_t(rc::memory_alloc_failed);
            return;
        }
        std::int32_t n = 0;
        S_1RAAT(raat_call::next, gv.raat_stage.bytes.data(), &n, &code);
        if (code != 0) {
            if (result) *result = code;
            return;
        }
        gv.raat_stage.len = std::uint32_t(n);
        gv.raat_stage.held = true;
    }
    if (length) *length = std::int32_t(gv.raat_stage.len);
    if (gv.raat_stage.len > room) {
        if (result) *result = std::int32_t(rc::raat_buffer_too_small);
        return;
    }
    if (gv.raat_stage.len) std::memcpy(data, gv.raat_stage.bytes.data(), gv.raat_stage.len);
    gv.raat_stage.held = false;
    if (result) *result = 0;
}
