// Duplicate handling (DUPO, DUPE, DUPI and SUM) on the way to the final output or to
// the record-at-a-time caller. One record of the current group is held in gv.dup_buf;
// each new record is compared with it and the held record is released, dropped, or kept
// while later equal records are dropped (and, with SUM, added into it). Owns
// gv.dup_held, gv.held_elem, gv.dup_count, gv.dup_state and gv.dup_flush.
//
// The records arrive in output order, so a group is a run of adjacent equal records.
// Without a SORT or MERG statement (copy mode) that is input order: as with uniq, only
// adjacent duplicates are recognised, and equal records further apart stay separate.
#include "select/select.h"

#include <cstring>
#include <iterator>

#include "job/result_codes.h"
#include "compare/compare.h"
#include "platform/platform.h"

namespace {
// One comparison field of a record. "To the end" is measured in each record on its own;
// the located field is cut at the record's end either way.
field_ref dup_field_of(const std::uint8_t* rec, std::uint32_t rec_len, const dup_field& f) {
    std::int32_t len = f.len;
    if (len == len_to_record_end) {
        const std::int64_t rest = std::int64_t(rec_len) - f.pos + 1;
        if (rest <= 0 || f.pos <= 0) return field_ref{rec, 0};
        // len_to_zero_byte would mean "up to a zero byte"; one more reaches the same record end.
        len = rest == len_to_zero_byte ? len_to_zero_byte + 1 : std::int32_t(rest);
    }
    return s_locate_field(rec, rec_len, f.pos, len);
}

// Compares the record with the held one over gv.dup_fields, bytewise (then by length),
// or with DUPK by the keys: gv.dup_state taken and one more in gv.dup_count when all
// are equal, else write.
void s_dup_compare(const rec_elem& e) {
    if (gv.dup_by_keys) {
        const bool same = s_keys_equal(e, gv.held_elem);
        gv.dup_state = same ? dup_state::taken : dup_state::write;
        if (same) ++gv.dup_count;
        return;
    }
    const std::uint32_t n =
        gv.dup_fields.count < std::size(gv.dup_fields.e) ? gv.dup_fields.count : std::uint32_t(std::size(gv.dup_fields.e));
    gv.dup_state = dup_state::write;
    for (std::uint32_t i = 0; i < n; ++i) {
        const dup_field& f = gv.dup_fields.e[i];
        const field_ref a = dup_field_of(e.addr, elem_len(e), f);
        const field_ref b = dup_field_of(gv.held_elem.addr, elem_len(gv.held_elem), f);
        if (a.len != b.len) return;
        if (a.len != 0 && std::memcmp(a.p, b.p, a.len) != 0) return;
    }
    gv.dup_state = dup_state::taken;
    ++gv.dup_count;
}

// Makes the record the held one: a copy in gv.dup_buf, a new group of one.
void s_dup_hold(const rec_elem& e) {
    gv.dup_count = 1;
    const std::uint32_t len = elem_len(e);
    // A B item bounds the records a data area holds; one longer than a data area has a
    // room of its own, and the held copy grows to hold it. Without a B item the size is
    // only where the copy starts: it grows to any record, as sort -u takes any line.
    if (gv.dup_buf_given && len > gv.dup_buf_size && len <= gv.data_area_size) return s_fail(rc::dup_record_too_long);
    if (len > gv.dup_buf_cap) {
        auto* p = static_cast<std::uint8_t*>(s_sys_alloc(len));
        if (!p) return s_fail(rc::memory_alloc_failed);
        s_sys_free(gv.dup_buf);
        gv.dup_buf = p;
        gv.dup_buf_cap = len;
    }
    if (len != 0 && gv.dup_buf == nullptr) return s_fail(rc::memory_alloc_failed);
    if (len != 0) std::memcpy(gv.dup_buf, e.addr, len);
    elem_set(gv.held_elem, gv.dup_buf, len, e.seq, false);
    gv.dup_held = 1;
    s_ok();
}

// Passes the held record on: to the record-at-a-time caller's buffer (delivered), or
// back to the output writer (release), which writes it, so that OUTR applies to it,
// before the record that follows takes its place (s_dup_take).
void s_dup_release() {
    const std::uint32_t len = elem_len(gv.held_elem);
    if (raat_mode()) {
        if (gv.raat_rec != nullptr && len != 0) std::memcpy(gv.raat_rec, gv.held_elem.addr, len);
        if (gv.raat_len != nullptr) *gv.raat_len = std::int32_t(len);
        gv.dup_state = dup_state::delivered;
        return s_ok();
    }
    gv.dup_state = dup_state::release;
    s_ok();
}

// After a release to the writer the record becomes the held one once the writer has
// written the old one; count is the size its group starts with.
bool released_first(std::uint32_t count) {
    if (gv.dup_state != dup_state::release) return false;
    gv.dup_next_count = count;
    return true;
}

// The final step at the end of the output: the last group's held record goes out when
// its group qualifies: delivered, or released to the writer. The record of the end
// request itself is never to be written.
void s_dup_final() {
    gv.dup_flush = 0;
    gv.dup_state = dup_state::taken;
    if (!gv.dup_on || gv.dest_is_work) return s_ok();
    if (raat_mode()) gv.raat_flushed = 1;
    if (!gv.dup_held) return s_ok();
    bool release;
    if (gv.dupi) release = gv.dup_count != 1;
    else if (gv.dupe) release = gv.dup_count == 1;
    else release = gv.dup_count >= gv.dupc_min;
    gv.dup_held = 0;                       // written at most once, whatever follows
    if (!release) return s_ok();
    s_dup_release();
    if (gv.err_flag) return;
    if (gv.dup_state == dup_state::delivered) gv.raat_exhausted = 0;   // this call still returns a record
}
}  // namespace

void s_dup_record(const rec_elem& e) {
    if (gv.dup_flush) return s_dup_final();
    if (!gv.dup_on || gv.dest_is_work) {
        gv.dup_state = dup_state::write;
        return s_ok();
    }
    if (!gv.dup_held) {
        s_dup_hold(e);
        if (!gv.err_flag) gv.dup_state = dup_state::taken;
        return;
    }
    s_dup_compare(e);
    const bool duplicate = gv.dup_state == dup_state::taken;
    bool release;
    if (gv.dupi) {
        // Every record of a group of two or more is written: a duplicate releases the
        // one before it and takes its place, with the count restarted at 2.
        if (duplicate) {
            s_dup_release();
            if (gv.err_flag || released_first(2)) return;
            const bool delivered = gv.dup_state == dup_state::delivered;
            s_dup_hold(e);
            if (gv.err_flag) return;
            gv.dup_count = 2;
            gv.dup_state = delivered ? dup_state::delivered : dup_state::taken;
            return;
        }
        release = gv.dup_count > 1;
    } else if (gv.dupe) {
        if (duplicate) return s_ok();      // state 1: dropped
        release = gv.dup_count <= 1;
    } else {                               // DUPO, and SUM
        if (duplicate) {
            s_sum_record(e);
            return s_ok();                 // state 1: dropped after its fields were added
        }
        release = gv.dup_count >= gv.dupc_min;
    }
    bool delivered = false;
    if (release) {
        s_dup_release();
        if (gv.err_flag || released_first(1)) return;
        delivered = gv.dup_state == dup_state::delivered;
    }
    s_dup_hold(e);
    if (gv.err_flag) return;
    gv.dup_state = delivered ? dup_state::delivered : dup_state::taken;
}

void s_dup_take(const rec_elem& e) {
    s_dup_hold(e);
    if (gv.err_flag) return;
    gv.dup_count = gv.dup_next_count;
    gv.dup_state = dup_state::taken;
}
