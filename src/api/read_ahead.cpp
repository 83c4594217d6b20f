// Read-ahead and write-behind of the batch loop: the two banks of memory, the batch
// handed on to be sorted and written behind the job's thread, and its run taken in
// after the next fill, reported in the order the one-thread loop reports it.
#include "api/api.h"
#include "io/io.h"
#include "job/hooks.h"
#include "platform/platform.h"
#include "sort/sort.h"

#include <cstring>

namespace {
// Areas smaller than this make batches so small that the overlap saves less than the
// runs of half the memory cost in the merge.
constexpr std::uint32_t min_bank_area = 1u << 20;

void sort_and_write(void* ctx, std::uint32_t) {
    auto& b = *static_cast<behind_batch*>(ctx);
    s_sort_elems(b.e, b.n, b.room);
    b.code = s_write_run(b.e, b.n, b.fd, b.buf, b.size, b.err);
}

void use_bank(const read_ahead& ra) {
    const std::uint32_t half = ra.num_ptrs / 2;
    const std::uint32_t per = (ra.last_area + 1) / 2;
    gv.ptr_area = ra.ptrs + std::size_t(half) * ra.bank;
    gv.num_ptrs = half;
    gv.first_data_area = per * ra.bank;
    gv.last_data_area = ra.bank ? ra.last_area : per - 1;
}

std::int64_t input_bytes() {
    if (gv.bytes_total == 0) s_measure_inputs();
    return gv.bytes_total;
}

// Whether batches of half the memory pay: large areas, and runs that still fit the
// work-file slots, so that twice the runs bring no merge pass the whole memory would not
// need (a pipe's size is not known: its areas decide).
bool banks_pay() {
    if (gv.tests.small_banks) return true;
    if (gv.data_area_size < min_bank_area) return false;
    const std::int64_t bank = std::int64_t((gv.last_data_area + 1) / 2) * gv.data_area_size;
    return input_bytes() < 0 || input_bytes() / bank + 3 < gv.num_handles;
}

// Whether the input is known to be larger than the data areas: only then may the first
// batch take a bank, since a job whose input fits goes straight to the output.
bool input_exceeds_memory() { return input_bytes() > std::int64_t(gv.last_data_area + 1) * gv.data_area_size; }

// Waits for the batch behind and closes its work file; its code, or 0.
std::uint32_t finish_behind(read_ahead& ra) {
    s_behind_end();
    ra.pending = false;
    const int e = s_sys_errno();
    const int closed = s_sys_close(ra.b.fd);
    if (ra.b.code == 0 && closed != 0) {
        ra.b.code = rc::dest_close_failed;
        ra.b.err = s_sys_errno();
    }
    s_sys_set_errno(e);
    return ra.b.code;
}
}  // namespace

void s_read_ahead_start(read_ahead& ra) {
    ra.ptrs = gv.ptr_area;
    ra.num_ptrs = gv.num_ptrs;
    ra.last_area = gv.last_data_area;
    ra.wanted = s_split_width() > 1 && sort_mode() && !raat_mode() && !gv.debug && gv.last_data_area >= 1 && banks_pay();
    ra.on = ra.wanted && gv.tests.small_banks && input_exceeds_memory();
}

void s_read_ahead_fill(read_ahead& ra, std::uint32_t& runs) {
    if (ra.on) use_bank(ra);
    if (ra.pending) s_hold_reports();
    const std::int64_t start = ra.wanted && !ra.decided ? s_sys_clock_ns() : 0;
    s_fill_memory();
    if (start) {
        ra.filled_at = s_sys_clock_ns();
        ra.fill_ns = ra.filled_at - start;
    }
    if (!ra.pending) return;
    const std::int32_t fill_failed = gv.err_flag;
    const std::uint32_t fill_code = gv.ret_code;
    if (finish_behind(ra) != 0) {   // the run came first: its failure is the job's
        s_drop_reports();
        std::memcpy(gv.path, ra.b.path, sizeof gv.path);
        if (ra.b.err >= 0) s_sys_set_errno(ra.b.err);
        return s_fail(ra.b.code);
    }
    gv.out_count += ra.b.n;
    s_ok();
    s_progress(progress_run, {ra.b.bytes_read, ra.b.seq_no});   // the run as it stood before this fill
    if (gv.err_flag) return s_drop_reports();
    ++runs;
    s_release_reports();
    if (gv.err_flag) return;
    if (fill_failed) s_fail(fill_code);
}

bool s_read_ahead_hand_on(read_ahead& ra) {
    if (!ra.on || gv.input_done || gv.num_elems == 0 || gv.num_workfiles + 3 >= std::uint32_t(gv.num_handles)) return false;
    if (!s_output_idle()) return false;   // the buffer is lent to the batch behind only when nothing is in it
    s_choose_dest();
    if (gv.err_flag) return true;
    gv.dest_open = 0;
    s_open_dest();
    if (gv.err_flag) return true;
    behind_batch& b = ra.b;
    b.e = gv.ptr_area;
    b.n = gv.num_elems;
    b.room = gv.num_ptrs;
    b.fd = gv.out_fd;
    b.buf = gv.out_buf;
    b.size = gv.out_buf_size;
    b.code = 0;
    b.err = -1;
    b.bytes_read = gv.bytes_read;
    b.seq_no = gv.seq_no;
    std::memcpy(b.path, gv.path, sizeof b.path);
    gv.out_fd = 0;
    if (!s_behind_begin(sort_and_write, &b)) sort_and_write(&b, 0);   // no thread to be had: done here
    ra.pending = true;
    ra.bank ^= 1;
    s_ok();
    return true;
}

void s_read_ahead_whole(read_ahead& ra) {
    if (!ra.ptrs) return;
    gv.ptr_area = ra.ptrs;
    gv.num_ptrs = ra.num_ptrs;
    gv.first_data_area = 0;
    gv.last_data_area = ra.last_area;
}

void s_read_ahead_wrote_run(read_ahead& ra) {
    if (!ra.wanted || ra.decided) return;
    ra.decided = true;
    ra.on = gv.tests.small_banks || ra.fill_ns >= (s_sys_clock_ns() - ra.filled_at) * 2;
}

void s_read_ahead_stop(read_ahead& ra) {
    if (ra.pending) finish_behind(ra);
    s_drop_reports();
    s_read_ahead_whole(ra);
}
