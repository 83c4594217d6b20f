// Message boxes, the handle count, memory, errno and the clock. The default message
// box writes to stderr and answers at once; hosts install their own handler.
#include "platform/faults.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
message_box_fn box_handler = nullptr;
}

int s_sys_message_box(void* owner, const char* text, const char* caption, unsigned type) {
    if (box_handler) return box_handler(owner, text, caption, type);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return type == mb_yes_no ? id_yes : id_ok;
}

void s_sys_set_message_box(message_box_fn fn) { box_handler = fn; }

void s_sys_set_handle_count(int n) {
    int e = errno;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rlim_t(n)) {
        rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= rlim_t(n) ? rlim_t(n) : rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    errno = e;
}

namespace {
// The large areas (data areas, pointer area, a long record's room) are touched from end
// to end: asking for huge pages spares most of their first-touch page faults. The ask
// covers every page of the block, so that the block stays one mapping, which a larger
// size can map anew without copying.
void* ask_huge(void* p, std::size_t n) {
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20, page = 4096;
    if (p && n >= 2 * huge) {
        const std::uintptr_t lo = std::uintptr_t(p) & ~(page - 1);
        const int e = errno;
        ::madvise(reinterpret_cast<void*>(lo), std::uintptr_t(p) + n - lo, MADV_HUGEPAGE);
        errno = e;
    }
    return p;
}
}  // namespace

void* s_sys_alloc(std::size_t n) {
    if (faults::hit(fault_op::alloc)) return nullptr;
    return ask_huge(std::malloc(n ? n : 1), n);
}

void* s_sys_realloc(void* p, std::size_t n) {
    if (faults::hit(fault_op::alloc)) return nullptr;
    return ask_huge(std::realloc(p, n ? n : 1), n);
}

void s_sys_free(void* p) { std::free(p); }

std::uint64_t s_sys_memory_limit() {
    const int e = errno;
    std::uint64_t most = UINT64_MAX;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) most = std::uint64_t(pages) * std::uint64_t(page);
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit rl;
        if (::getrlimit(which, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && std::uint64_t(rl.rlim_cur) < most)
            most = std::uint64_t(rl.rlim_cur);
    }
    errno = e;
    return most;
}

signal_hold s_sys_hold_signals() {
    static_assert(sizeof(sigset_t) <= sizeof(signal_hold::mask));
    signal_hold held{};
    sigset_t all, old;
    sigfillset(&all);
    const int e = errno;
    pthread_sigmask(SIG_BLOCK, &all, &old);
    errno = e;
    std::memcpy(held.mask, &old, sizeof old);
    return held;
}

void s_sys_release_signals(const signal_hold& held) {
    sigset_t old;
    std::memcpy(&old, held.mask, sizeof old);
    const int e = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = e;
}

int s_sys_errno() { return errno; }
void s_sys_set_errno(int e) { errno = e; }
std::int64_t s_sys_time() { return std::int64_t(std::time(nullptr)); }

std::int64_t s_sys_clock_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::uint64_t s_sys_random() {
    const int e = errno;
    std::uint64_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != ssize_t(sizeof v)) {
        // No entropy yet: the clock and the address of a local still vary from call to call.
        struct timespec ts;
        ::clock_gettime(CLOCK_REALTIME, &ts);
        v = std::uint64_t(ts.tv_nsec) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(std::uintptr_t(&ts)) ^ std::uint64_t(ts.tv_sec);
    }
    errno = e;
    return v;
}
