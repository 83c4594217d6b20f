// The memory areas of a job: the held-record buffer, the output buffer, the pointer
// area of record elements and up to 28 data areas, all taken in one step after the
// parse and freed by the job cleanup; beside them the rooms of records longer than a
// data area, taken as such records come. Owns gv.data_areas, gv.ptr_area, gv.out_buf,
// gv.dup_buf and their sizes, and the hand-out of data areas (gv.next_data_area).
#include "job/hooks.h"
#include "store/store.h"

#include "job/result_codes.h"
#include "compare/compare.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

namespace {
// The data area of the largest grant: CORE(0), and every CORE up to about CORE(273438)
// that gives a share this large, get areas of this size.
constexpr std::uint32_t max_area_size = 7'000'000;
constexpr std::uint32_t min_area_size = 2000;
// A CORE above the largest grant sizes its areas from its shares too, up to areas of
// 1 GiB (a record length keeps its 31 bits) and to three quarters of what the machine
// grants the process.
constexpr std::uint32_t max_large_area = 1u << 30;

// The pointer area is ten shares: 70,000,000 bytes at the largest grant.
std::uint64_t ptr_area_bytes(std::uint32_t s) { return std::uint64_t(s) * 10; }

// The data area size of a budget of k kilobytes cut into shares, 0 when too small.
std::uint32_t area_of_budget(std::uint64_t k, std::uint32_t shares) {
    const std::uint64_t s = k / shares * 1024;
    if (s <= max_area_size) return s < min_area_size ? 0 : std::uint32_t(s);
    const std::uint64_t machine = s_sys_memory_limit() / 4 * 3 / shares;
    return std::uint32_t(std::min<std::uint64_t>({s, std::max<std::uint64_t>(machine, max_area_size), max_large_area}));
}

// Frees data areas i-1 down to 0, then the pointer area and the output buffer.
void release_attempt(std::uint32_t i) {
    while (i > 0) {
        --i;
        s_sys_free(gv.data_areas[i]);
        gv.data_areas[i] = nullptr;
    }
    s_sys_free(gv.ptr_area);
    gv.ptr_area = nullptr;
    s_sys_free(gv.out_buf);
    gv.out_buf = nullptr;
}

// One attempt with data areas of s bytes; true when the job may run with what it got.
bool try_size(std::uint32_t s) {
    gv.out_buf_size = s;
    gv.out_buf = static_cast<std::uint8_t*>(s_sys_alloc(s));
    if (!gv.out_buf) return false;
    const std::uint64_t p = ptr_area_bytes(s);
    gv.num_ptrs = std::uint32_t(p / sizeof(rec_elem));
    gv.ptr_area = static_cast<rec_elem*>(s_sys_alloc(p));
    if (!gv.ptr_area) {
        s_sys_free(gv.out_buf);
        gv.out_buf = nullptr;
        return false;
    }
    gv.data_area_size = s;
    const std::int32_t h = gv.num_handles;
    for (std::int32_t i = 0; i <= h - 3; ++i) {
        gv.data_areas[i] = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(s) + area_spare));
        if (gv.data_areas[i]) continue;
        if (double(i) > 0.6 * double(h)) {   // a partial grant: fewer slots, earlier merges
            gv.last_data_area = std::uint32_t(i - 1);
            gv.num_handles = i + 1;
            return true;
        }
        release_attempt(std::uint32_t(i));
        return false;
    }
    gv.last_data_area = std::uint32_t(h - 3);
    return true;
}

void fail_alloc() {
    s_sys_free(gv.dup_buf);
    gv.dup_buf = nullptr;
    gv.num_ptrs = 0;
    gv.data_area_size = 0;
    gv.out_buf_size = 0;
    s_fail(rc::memory_alloc_failed);
}

void show_memory_window() {
    const std::uint32_t areas = gv.last_data_area + 1;
    // Areas larger than the largest grant's say that CORE sized them.
    char large[80] = "";
    if (gv.data_area_size > max_area_size)
        std::snprintf(large, sizeof large, "areas sized from CORE(%u), above the largest grant\n", gv.core_k);
    std::snprintf(gv.debug_text, sizeof gv.debug_text,
                  "Number of handles=%d\nnum ptrs =%u  ptr area size=%llu\nnum data areas =%u, "
                  "data area size =%u \nTotal Data Area=%4.1f meg\n%sContinue Debugging?",
                  gv.num_handles, gv.num_ptrs, static_cast<unsigned long long>(ptr_area_bytes(gv.data_area_size)), areas,
                  gv.data_area_size, double(areas) * double(gv.data_area_size) / 1048576.0, large);
    s_debug_box();
}
}  // namespace

void s_alloc_areas() {
    // The budget is cut into num_handles + 10 shares: the data areas, the output
    // buffer and ten shares of pointer area.
    std::uint32_t s = max_area_size;
    if (gv.core_k != 0) {
        s = area_of_budget(gv.core_k, std::uint32_t(gv.num_handles + 10));
        if (s == 0) return fail_alloc();
    }
    if (gv.dup_on) {
        gv.dup_buf = static_cast<std::uint8_t*>(s_sys_alloc(gv.dup_buf_size));
        if (!gv.dup_buf) return fail_alloc();
        gv.dup_buf_cap = gv.dup_buf_size;
    }
    while (!try_size(s)) {
        s >>= 1;
        if (s < min_area_size) return fail_alloc();
    }
    gv.next_data_area = 0;
    // Short records fill the pointer area before the data areas: a batch of half of it
    // leaves the room of the prefix keys, which sort it far faster than the full
    // comparison (sort room).
    gv.prefix_room = gv.keys.count != 0 && s_key_prefix_valid() ? 1 : 0;
    if (gv.debug) show_memory_window();
    s_ok();
}

void s_next_data_area() {
    if (gv.next_data_area > gv.last_data_area || !gv.data_areas[gv.next_data_area]) {
        gv.err_flag = 1;
        return;
    }
    gv.cur_area = gv.data_areas[gv.next_data_area];
    gv.cur_area_size = gv.data_area_size;
    gv.cur_in_room = 0;
    gv.cur_area_used = 0;
    ++gv.next_data_area;
    gv.err_flag = 0;
}

std::uint64_t s_record_budget() {
    const std::uint64_t all = std::uint64_t(gv.data_area_size) * std::uint64_t(gv.num_handles + 10);
    return std::min<std::uint64_t>(all, 0x7FFFFFFFu - area_spare);
}

std::uint64_t s_record_core(std::uint64_t len) {
    const std::uint64_t shares = std::uint64_t(gv.num_handles + 10);
    return std::max<std::uint64_t>((len + area_spare + 1023) / 1024 + shares, 80);
}

bool s_areas_left_for(std::uint64_t room_bytes) {
    const std::uint64_t size = gv.data_area_size;
    const std::uint64_t all = std::uint64_t(gv.last_data_area + 1 - gv.first_data_area) * size;
    const std::uint64_t used = std::uint64_t(gv.next_data_area - gv.first_data_area) * size;
    return used + room_bytes <= all;
}

std::uint8_t* s_take_room(std::uint64_t n) {
    auto* p = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(n) + area_spare));
    if (!p) {
        s_fail(rc::memory_alloc_failed);
        return nullptr;
    }
    gv.rooms.push_back({p, n, gv.fill_no});
    gv.fill_room_bytes += n;
    return p;
}

std::uint8_t* s_grow_room(std::uint8_t* p, std::uint64_t n) {
    for (long_room& r : gv.rooms) {
        if (r.p != p) continue;
        auto* q = static_cast<std::uint8_t*>(s_sys_realloc(p, std::size_t(n) + area_spare));
        if (!q) {
            s_fail(rc::memory_alloc_failed);
            return nullptr;
        }
        if (r.fill == gv.fill_no) gv.fill_room_bytes += n - r.size;
        r.p = q;
        r.size = n;
        return q;
    }
    s_fail(rc::memory_alloc_failed);
    return nullptr;
}

void s_rooms_begin() {
    ++gv.fill_no;
    gv.fill_room_bytes = 0;
    std::erase_if(gv.rooms, [](const long_room& r) {
        if (r.fill + 1 >= gv.fill_no) return false;
        s_sys_free(r.p);
        return true;
    });
}

void s_rooms_drop() {
    for (const long_room& r : gv.rooms) s_sys_free(r.p);
    gv.rooms.clear();
    gv.fill_room_bytes = 0;
}

void s_free_areas() {
    for (run_slot& r : gv.runs) {   // a merge that ended early leaves its long record's room
        s_sys_free(r.room);
        r.room = nullptr;
    }
    s_rooms_drop();
    for (auto& a : gv.data_areas) {
        s_sys_free(a);
        a = nullptr;
    }
    s_sys_free(gv.ptr_area);
    gv.ptr_area = nullptr;
    s_sys_free(gv.out_buf);
    gv.out_buf = nullptr;
    s_sys_free(gv.dup_buf);
    gv.dup_buf = nullptr;
    gv.dup_buf_cap = 0;
    s_sys_free(gv.carry);   // taken by the input reader for a forward-only input
    gv.carry = nullptr;
    gv.carry_len = 0;
    gv.carry_cap = 0;
    gv.cur_area = nullptr;
    gv.num_elems = 0;
}
