// The cancel generation: one process-wide counter that every brel32_cancel advances. A
// signal handler or another thread stops whatever runs, and a job started afterwards
// runs unhindered; a blocked read or write gives up when it has moved on.
#include <atomic>

#include "platform/platform.h"

namespace {
std::atomic<std::uint32_t> cancel_generation{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "brel32_cancel must be safe in a signal handler");
}  // namespace

void s_sys_cancel() { cancel_generation.fetch_add(1, std::memory_order_relaxed); }
std::uint32_t s_sys_cancel_generation() { return cancel_generation.load(std::memory_order_relaxed); }
