// The entry points when the C++ heap has no memory left: a thread whose job state cannot
// be made, and a bounded return whose staging buffer cannot grow, get code 225 instead
// of ending the process. Its own program, since it replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "brel32.h"

namespace {
// Allocations of at least this many bytes fail while it is not zero.
std::atomic<std::size_t> fail_from{0};

void* allocate(std::size_t n) {
    const std::size_t limit = fail_from.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) return nullptr;
    return std::malloc(n ? n : 1);
}
}  // namespace

// These operators are the program's own pair over malloc and free, which the compiler
// cannot see when it inlines them into each other.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {
TEST(OutOfMemory, ThreadWithoutJobStateGetsCode225) {
    std::uint32_t code = 0;
    std::int32_t count = -1, result = 0, check = 0;
    std::thread t([&] {
        fail_from = 4096;   // a job state is far larger; the thread's own small needs pass
        code = S_1MAINS("none.txt", "out.txt", "SORT(1,5,CHA,A)", &count, &result);
        check = brel32_check_statements("SORT(1,5,CHA,A)", 15);
        fail_from = 0;
    });
    t.join();
    EXPECT_EQ(code, 225u * 100 + ENOMEM);
    EXPECT_EQ(result, std::int32_t(code));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(check, 225);
}

TEST(OutOfMemory, BoundedReturnWithoutStagingRoomGetsCode225AndRunGoesOn) {
    std::int32_t len = 0, res = -1;
    S_1RAAT(1, const_cast<char*>("SORT(1,3,CHA,A)"), &len, &res);
    ASSERT_EQ(res, 0);
    std::string rec = "bbb";
    len = 3;
    S_1RAAT(2, rec.data(), &len, &res);
    ASSERT_EQ(res, 0);
    char out[16] = {};
    fail_from = 1;
    brel32_raat_return(out, sizeof out, &len, &res);
    fail_from = 0;
    EXPECT_EQ(res, 225);
    brel32_raat_return(out, sizeof out, &len, &res);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(std::string(out, std::size_t(len)), "bbb");
    S_1RAAT(4, nullptr, &len, &res);
}
}  // namespace
