// Fault injection shared by the platform files: one predictable branch when nothing
// is armed.
#pragma once
#include <atomic>

#include "platform/platform.h"

namespace faults {
extern std::atomic<bool> armed;
// Counts the call of op; true when it must fail (errno is then set).
bool hit(fault_op op);
// Counts the call of op; the byte count it may move (n, or less for a short read/write).
bool hit_io(fault_op op, std::size_t& n);
}  // namespace faults
