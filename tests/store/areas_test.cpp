// The memory areas: sizes from CORE, the halving retry and the partial grant under
// refused allocations, the held-record buffer, the memory debug window.
#include <gtest/gtest.h>

#include <string>

#include "api/api.h"
#include "platform/platform.h"
#include "store/store.h"

namespace {
// Drives the allocation, hand-out and release of the job's memory areas through the global job
// state, and checks sizes, error flags and what is still held afterwards. The fixture starts each
// test from a clean state with a 20000 budget and 30 handles, and tears down by disarming faults
// before freeing. Refusals are injected by counting allocation calls, so those tests depend on the
// exact allocation order. The debug window tests replace the message box with a recorder that
// keeps the text and returns a preset answer. That text and answer are globals that the fixture
// does not reset.
std::string last_box;
int box_answer = id_yes;
int record_box(void*, const char* text, const char*, unsigned) {
    last_box = text;
    return box_answer;
}

struct areas : ::testing::Test {
    void SetUp() override {
        gv = job_state{};
        gv.core_k = 20000;
        gv.num_handles = 30;
    }
    void TearDown() override {
        s_fault_clear();
        s_free_areas();
        s_sys_set_message_box(nullptr);
        gv.debug = 0;
    }
    // Scans the whole array rather than stopping at last_data_area, so an area left behind past
    // the last granted one is counted too.
    int areas_held() const {
        int n = 0;
        for (auto* a : gv.data_areas) n += a != nullptr;
        return n;
    }
};

struct size_case {
    std::uint32_t core_k;
    std::uint32_t code;
    std::uint32_t area_size;
    std::uint32_t num_ptrs;
};

TEST_F(areas, sizes_follow_core) {
    // The nonzero budgets that succeed fit one rule: CORE in units of 1024 bytes, divided by 40,
    // rounded down to a multiple of 1024. For 20000 that is 20,480,000 / 40 = 512,000. The pointer
    // area takes ten such shares at 16 bytes a pointer, so 5,120,000 / 16 = 320,000 pointers. A
    // budget of 79 would round down to 1024, below the 2048 of the smallest row that runs.
    const size_case cases[] = {
        {0, 0, 7'000'000, 4'375'000},      // CORE(0): largest areas, 70,000,000-byte pointer area
        {20000, 0, 512'000, 320'000},      // the default budget
        {80, 0, 2048, 1280},               // smallest budget that runs
        {79, rc::memory_alloc_failed, 0, 0},
        {273'438, 0, 6'999'040, 4'374'400},      // the largest grant: areas as CORE(0)'s at most
        {273'440, 0, 7'000'064, 4'375'040},      // above it, CORE sizes the areas
        {2'000'000, 0, 51'200'000, 32'000'000}, // 2 GB: 28 areas of 51.2 MB, a 512 MB pointer area
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core_k);
        // Each row needs a fresh job state, because an error flag or a size left from the row
        // before would spoil its checks.
        SetUp();
        gv.core_k = c.core_k;
        s_alloc_areas();
        EXPECT_EQ(gv.err_flag, c.code ? 1 : 0);
        EXPECT_EQ(gv.ret_code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(gv.data_area_size, c.area_size);
            EXPECT_EQ(gv.out_buf_size, c.area_size);
            EXPECT_EQ(gv.num_ptrs, c.num_ptrs);
            EXPECT_EQ(gv.last_data_area, 27u);
            EXPECT_EQ(gv.num_handles, 30);
            EXPECT_EQ(areas_held(), 28);
        } else {
            EXPECT_EQ(areas_held(), 0);
            EXPECT_EQ(gv.ptr_area, nullptr);
            EXPECT_EQ(gv.out_buf, nullptr);
        }
        s_free_areas();
        s_free_areas();   // a second call finds nothing left
        EXPECT_EQ(areas_held(), 0);
    }
}

// Allocation order: output buffer, pointer area, then data areas 0, 1, ...
TEST_F(areas, partial_grant_of_19_areas_lowers_the_slots) {
    // Calls 1 and 2 are the output buffer and the pointer area, and calls 3 to 21 grant areas 0 to
    // 18. Call 22 and all later ones fail, so 19 areas must do, and the handles drop from 30 to 19
    // + 1 = 20.
    s_fault_arm(fault_op::alloc, 2 + 19 + 1, fault_kind::fail_from, ENOMEM);
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.data_area_size, 512'000u);
    EXPECT_EQ(gv.last_data_area, 18u);
    EXPECT_EQ(gv.num_handles, 20);
    EXPECT_EQ(areas_held(), 19);
}

TEST_F(areas, eighteen_areas_halve_the_size) {
    // Call 21 asks for area 18, so only 18 areas are granted, one fewer than the partial grant
    // accepted above. The refusal happens once, which lets the second attempt at half size get its
    // full 1 + 1 + 28 = 30 allocations.
    s_fault_arm(fault_op::alloc, 2 + 18 + 1, fault_kind::fail, ENOMEM);   // refused once
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.data_area_size, 256'000u);
    EXPECT_EQ(gv.num_ptrs, 160'000u);
    EXPECT_EQ(gv.last_data_area, 27u);
    EXPECT_EQ(gv.num_handles, 30);
    // 21 calls of the failed attempt, then 30 of the second.
    EXPECT_EQ(s_fault_calls(fault_op::alloc), 21u + 30u);
}

TEST_F(areas, refused_pointer_area_retries_smaller) {
    s_fault_arm(fault_op::alloc, 2, fault_kind::fail, ENOMEM);
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.data_area_size, 256'000u);
}

TEST_F(areas, nothing_granted_fails_with_nothing_held) {
    // The starting points refuse the output buffer, the pointer area, the first data area, and the
    // eighth data area after seven grants. As every later call fails too, smaller retries cannot
    // succeed.
    for (std::uint64_t from : {1u, 2u, 3u, 10u}) {
        SCOPED_TRACE(from);
        SetUp();
        gv.dup_on = 1;
        gv.dup_buf_size = 1000;
        s_fault_arm(fault_op::alloc, from, fault_kind::fail_from, ENOMEM);
        s_alloc_areas();
        s_fault_clear();
        EXPECT_EQ(gv.ret_code, rc::memory_alloc_failed);
        EXPECT_EQ(gv.err_flag, 1);
        EXPECT_EQ(gv.dup_buf, nullptr);
        EXPECT_EQ(gv.ptr_area, nullptr);
        EXPECT_EQ(gv.out_buf, nullptr);
        EXPECT_EQ(areas_held(), 0);
    }
}

TEST_F(areas, held_record_buffer_only_with_duplicates) {
    s_alloc_areas();
    EXPECT_EQ(gv.dup_buf, nullptr);
    s_free_areas();
    gv.dup_on = 1;
    gv.dup_buf_size = 300;
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_NE(gv.dup_buf, nullptr);
    s_free_areas();
    EXPECT_EQ(gv.dup_buf, nullptr);
}

TEST_F(areas, data_areas_are_handed_out_in_order) {
    gv.core_k = 80;
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    gv.next_data_area = 0;
    for (std::uint32_t i = 0; i <= gv.last_data_area; ++i) {
        // A nonzero fill level is planted so that the check below proves the hand-out resets it.
        gv.cur_area_used = 7;
        s_next_data_area();
        ASSERT_EQ(gv.err_flag, 0);
        EXPECT_EQ(gv.cur_area, gv.data_areas[i]);
        EXPECT_EQ(gv.cur_area_used, 0u);
    }
    const auto* cur = gv.cur_area;
    // One request past the last area must raise the error flag while leaving the current area and
    // the next index (28 here) as they were.
    s_next_data_area();
    EXPECT_EQ(gv.err_flag, 1);
    EXPECT_EQ(gv.cur_area, cur);
    EXPECT_EQ(gv.next_data_area, gv.last_data_area + 1);
}

TEST_F(areas, debug_window_text_and_no_answer) {
    s_sys_set_message_box(record_box);
    gv.debug = 1;
    box_answer = id_no;
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    // The total is 28 * 512,000 = 14,336,000 bytes, which divided by 1,048,576 gives 13.7.
    EXPECT_EQ(last_box,
              "Number of handles=30\nnum ptrs =320000  ptr area size=5120000\nnum data areas =28, "
              "data area size =512000 \nTotal Data Area=13.7 meg\nContinue Debugging?");
    EXPECT_EQ(gv.debug, 0);
    s_free_areas();
    box_answer = id_yes;
    gv.debug = 1;
    s_alloc_areas();
    EXPECT_EQ(gv.debug, 1);
}

TEST_F(areas, debug_window_says_core_sized_large_areas) {
    s_sys_set_message_box(record_box);
    gv.debug = 1;
    gv.core_k = 2'000'000;
    s_alloc_areas();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(last_box,
              "Number of handles=30\nnum ptrs =32000000  ptr area size=512000000\nnum data areas =28, "
              "data area size =51200000 \nTotal Data Area=1367.2 meg\n"
              "areas sized from CORE(2000000), above the largest grant\nContinue Debugging?");
}
}  // namespace
