// Fault-injection table: per operation a call counter and at most one armed fault.
// Tests arm the Nth call of an operation; the platform calls consult it first. The
// table is the process's: jobs on several threads count their calls into it side by
// side (relaxed atomics), and a test arms it only while one job runs, from the job's
// thread (a progress callback) while its other threads make calls too: the Nth call
// is counted among those decided after the arm, one at a time.
#include "platform/faults.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {
struct fault_slot {
    std::atomic<std::uint64_t> calls = 0;
    std::uint64_t decided = 0; // calls decided since the arm, under armed_calls
    std::uint64_t nth = 0;     // 0 = not armed
    fault_kind kind = fault_kind::fail;
    int err = 0;
};
fault_slot slots[int(fault_op::count_)];
bool fired = false;
bool any_armed() {
    for (auto& s : slots)
        if (s.nth) return true;
    return false;
}
}  // namespace

namespace faults {
std::atomic<bool> armed = false;

std::mutex armed_calls;   // an armed table decides one call at a time

static int decide(fault_op op) {   // 0 pass, 1 fail, 2 short
    std::lock_guard lock(armed_calls);
    auto& s = slots[int(op)];
    ++s.calls;
    ++s.decided;
    if (!s.nth) return 0;
    bool now = s.kind == fault_kind::fail_from ? s.decided >= s.nth : s.decided == s.nth;
    if (!now) return 0;
    fired = true;
    if (s.kind == fault_kind::short_io) {
        s.nth = 0;
        armed = any_armed();
        return 2;
    }
    if (s.kind == fault_kind::fail) {
        s.nth = 0;
        armed = any_armed();
    }
    errno = s.err;
    return 1;
}

bool hit(fault_op op) {
    if (!armed.load(std::memory_order_relaxed)) {
        slots[int(op)].calls.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return decide(op) == 1;
}

bool hit_io(fault_op op, std::size_t& n) {
    if (!armed.load(std::memory_order_relaxed)) {
        slots[int(op)].calls.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    int d = decide(op);
    if (d == 2 && n > 0) n = n / 2;
    return d == 1;
}
}  // namespace faults

void s_fault_arm(fault_op op, std::uint64_t nth, fault_kind kind, int err) {
    std::lock_guard lock(faults::armed_calls);
    auto& s = slots[int(op)];
    s.calls = 0;
    s.decided = 0;
    s.nth = nth;
    s.kind = kind;
    s.err = err;
    faults::armed = any_armed();
}

void s_fault_clear() {
    std::lock_guard lock(faults::armed_calls);
    for (auto& s : slots) {
        s.calls = 0;
        s.decided = 0;
        s.nth = 0;
        s.kind = fault_kind::fail;
        s.err = 0;
    }
    fired = false;
    faults::armed = false;
}

std::uint64_t s_fault_calls(fault_op op) { return slots[int(op)].calls; }
bool s_fault_fired() { return fired; }
