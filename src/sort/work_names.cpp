// Work-file names: the job's base name ("sw", six digits, ".00") with one letter per
// run slot, "X" for the result of an intermediate pass and "z" for the header file.
// Owns gv.work_name; builds gv.path for a letter.
#include "sort/sort.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char slot_letters[] = "123456789ABCDEFGHIJKLMNOPQRSTU";
static_assert(sizeof slot_letters - 1 == max_slots);
constexpr std::uint32_t base_len = 11;   // "sw" + 6 digits + ".00"

void set_base(std::uint32_t digits) {
    std::snprintf(gv.work_name, sizeof gv.work_name, "sw%06u.00", digits % 1'000'000u);
}

std::uint32_t base_digits() {
    std::uint32_t v = 0;
    for (int i = 2; i < 8; ++i) v = v * 10 + std::uint32_t(gv.work_name[i] - '0');
    return v;
}

// True when some file of the current base name already exists in the work directory:
// another job (running, or failed and left behind) holds that name.
bool base_in_use() {
    for (char c : slot_letters) {
        if (c == 0) break;
        s_work_path(c);
        if (s_sys_exists(gv.path)) return true;
    }
    s_work_path('X');
    if (s_sys_exists(gv.path)) return true;
    s_work_path('z');
    return s_sys_exists(gv.path);
}

// Moves the base on to the next six-digit value until no file of it exists. Bounded:
// a directory holding every one of the million names keeps the last value, and the
// exclusive creation of the first file then fails the job cleanly.
void settle_base() {
    std::uint32_t v = base_digits();
    for (std::uint32_t tries = 0; tries < 1'000'000u && base_in_use(); ++tries) set_base(++v);
    gv.work_name[base_len] = 0;
    gv.path[0] = 0;
}
}  // namespace

void s_make_work_names() {
    // The last six digits of the time in seconds, as "%.6lu" gives them.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.6lu", static_cast<unsigned long>(s_sys_time()));
    const std::size_t n = std::strlen(digits);
    std::memcpy(gv.work_name, "sw", 2);
    std::memcpy(gv.work_name + 2, digits + n - 6, 6);
    std::memcpy(gv.work_name + 8, ".00", 4);
    // Two jobs started in the same second in one directory would share these names;
    // the base moves on past every name another job already holds.
    settle_base();
    gv.num_handles = max_slots;
}

void s_work_base_next() {
    set_base(base_digits() + 1);
    settle_base();
}

void s_work_path(char letter) {
    gv.work_name[base_len] = letter;
    gv.work_name[base_len + 1] = 0;
    std::snprintf(gv.path, sizeof gv.path, "%s%s", gv.work_dir, gv.work_name);
}

char s_slot_letter(std::uint32_t slot) { return slot < max_slots ? slot_letters[slot] : '?'; }
