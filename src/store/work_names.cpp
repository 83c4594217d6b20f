// Work-file names and their ownership: the job's base name ("sw", six digits, ".00")
// with one letter per run slot, "X" for the result of an intermediate pass ("x" and "y"
// for the second and third result of a pass split over the threads) and "z" for the
// header file, claimed by a lock file ("sw123456.lck") from the first work file to
// the end of the job. Owns gv.work_name, gv.work_claimed and gv.work_made.
#include "store/store.h"

#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr char slot_letters[] = "123456789ABCDEFGHIJKLMNOPQRSTU";
static_assert(sizeof slot_letters - 1 == max_slots);
constexpr std::uint32_t base_len = 11;   // "sw" + 6 digits + ".00"
constexpr char lock_letter = 0;          // stands for the lock file in s_work_path
// At most this many bases are tried in one claim: enough to pass any number of jobs
// running at once and leftovers, bounded so a directory full of names fails cleanly.
constexpr std::uint32_t claim_tries = 100'000;

void set_base(std::uint32_t digits) { std::snprintf(gv.work_name, sizeof gv.work_name, "sw%06u.00", digits % 1'000'000u); }

std::uint32_t base_digits() {
    std::uint32_t v = 0;
    for (int i = 2; i < 8; ++i) v = v * 10 + std::uint32_t(gv.work_name[i] - '0');
    return v;
}

// The bit of gv.work_made that stands for a letter: slots 0..29, then X, z, x and y.
constexpr int made_bits = 34;
constexpr char other_letters[] = "Xzxy";
static_assert(max_slots + sizeof other_letters - 1 == made_bits);

std::uint64_t made_bit(char letter) {
    if (!letter) return 0;
    if (const char* at = std::strchr(other_letters, letter)) return std::uint64_t(1) << (max_slots + (at - other_letters));
    const char* at = std::strchr(slot_letters, letter);
    return at ? std::uint64_t(1) << (at - slot_letters) : 0;
}

char letter_of_bit(int b) { return b < max_slots ? slot_letters[b] : other_letters[b - max_slots]; }

// True when some file of the current base name exists in the work directory (a
// leftover of a job that could not remove it, or a file planted there).
bool base_in_use() {
    for (int b = 0; b < made_bits; ++b) {
        s_work_path(letter_of_bit(b));
        if (s_sys_exists(gv.path)) return true;
    }
    return false;
}

// Claims the current base or the first free one after it: its lock file is created
// exclusively, and no other file of the base may exist. A lock held by another job, a
// leftover or a planted name (a symlink included: the exclusive create never follows
// one) moves the claim on. False, with errno set, when a lock cannot be created for
// another reason (a missing or unwritable work directory).
bool claim_base() {
    std::uint32_t v = base_digits();
    for (std::uint32_t tries = 0; tries < claim_tries; ++tries, set_base(++v)) {
        s_work_path(lock_letter);
        const int fd = s_sys_create_excl(gv.path);
        if (fd < 0) {
            if (s_sys_errno() == EEXIST) continue;
            return false;
        }
        s_sys_close(fd);
        if (!base_in_use()) {
            gv.work_claimed = 1;
            return true;
        }
        s_work_path(lock_letter);
        s_sys_remove(gv.path);
    }
    s_sys_set_errno(EEXIST);
    return false;
}

// A name of the claimed base appeared after the claim: the job takes the next free
// base and renames the files it has made there, then gives up the old lock.
// Renames the file of one letter from one base to another, never over a file.
bool rename_between(const char* from_base, const char* to_base, char letter) {
    char from[path_max];
    std::memcpy(gv.work_name, from_base, sizeof gv.work_name);
    s_work_path(letter);
    std::memcpy(from, gv.path, sizeof from);
    std::memcpy(gv.work_name, to_base, sizeof gv.work_name);
    s_work_path(letter);
    return s_sys_rename_noreplace(from, gv.path) == 0;
}

bool move_base() {
    char old_base[sizeof gv.work_name], new_base[sizeof gv.work_name];
    std::memcpy(old_base, gv.work_name, sizeof old_base);
    set_base(base_digits() + 1);
    if (!claim_base()) {
        std::memcpy(gv.work_name, old_base, sizeof old_base);   // the job keeps its base and files
        return false;
    }
    std::memcpy(new_base, gv.work_name, sizeof new_base);
    std::uint64_t moved = 0;
    for (int b = 0; b < made_bits; ++b) {
        if (!(gv.work_made & (std::uint64_t(1) << b))) continue;
        if (rename_between(old_base, new_base, letter_of_bit(b))) {
            moved |= std::uint64_t(1) << b;
            continue;
        }
        // Everything goes back where it was, so the job's cleanup finds it.
        const int e = s_sys_errno();
        for (int m = 0; m < made_bits; ++m)
            if (moved & (std::uint64_t(1) << m)) rename_between(new_base, old_base, letter_of_bit(m));
        std::memcpy(gv.work_name, new_base, sizeof new_base);
        s_work_path(lock_letter);
        s_sys_remove(gv.path);
        std::memcpy(gv.work_name, old_base, sizeof old_base);
        s_sys_set_errno(e);
        return false;
    }
    std::memcpy(gv.work_name, old_base, sizeof old_base);
    s_work_path(lock_letter);
    s_sys_remove(gv.path);
    std::memcpy(gv.work_name, new_base, sizeof new_base);
    return true;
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
    gv.work_claimed = 0;
    gv.work_made = 0;
    gv.num_handles = max_slots;
}

void s_work_path(char letter) {
    if (letter == lock_letter) {
        std::snprintf(gv.path, sizeof gv.path, "%s%.8s.lck", gv.work_dir, gv.work_name);
        return;
    }
    gv.work_name[base_len] = letter;
    gv.work_name[base_len + 1] = 0;
    std::snprintf(gv.path, sizeof gv.path, "%s%s", gv.work_dir, gv.work_name);
}

char s_slot_letter(std::uint32_t slot) { return slot < max_slots ? slot_letters[slot] : '?'; }

int s_work_create(char letter) {
    const int err_before = s_sys_errno();
    if (!gv.work_claimed && !claim_base()) {
        s_work_path(letter);   // the failed name is the one the job wanted
        return -1;
    }
    for (int tries = 0; tries < 100; ++tries) {
        s_work_path(letter);
        if (gv.work_made & made_bit(letter)) {   // the job's own file of that name is there
            s_sys_set_errno(EEXIST);
            return -1;
        }
        const int fd = s_sys_create_excl(gv.path);
        if (fd >= 0) {
            gv.work_made |= made_bit(letter);
            s_sys_set_errno(err_before);   // names passed over on the way are no failure
            return fd;
        }
        if (s_sys_errno() != EEXIST || !move_base()) break;
    }
    s_work_path(letter);
    return -1;
}

int s_work_remove(char letter) {
    s_work_path(letter);
    if (s_sys_remove(gv.path) != 0) return -1;
    gv.work_made &= ~made_bit(letter);
    return 0;
}

int s_work_rename(char from, char to) {
    char from_path[path_max];
    s_work_path(from);
    std::memcpy(from_path, gv.path, sizeof from_path);
    s_work_path(to);
    // Never over a file of that name: one that appeared meanwhile is not this job's.
    if (s_sys_rename_noreplace(from_path, gv.path) != 0) return -1;
    gv.work_made = (gv.work_made & ~made_bit(from)) | made_bit(to);
    return 0;
}

bool s_work_cleanup() {
    const int e = s_sys_errno();   // the failing step's error number travels with its code
    char failed_path[path_max];    // and the file it concerned stays the one named
    std::memcpy(failed_path, gv.path, sizeof failed_path);
    bool all = true;
    for (int b = 0; b < made_bits; ++b) {
        if (!(gv.work_made & (std::uint64_t(1) << b))) continue;
        if (s_work_remove(letter_of_bit(b)) != 0 && s_sys_errno() != ENOENT) all = false;
        gv.work_made &= ~(std::uint64_t(1) << b);
    }
    if (gv.work_claimed) {
        s_work_path(lock_letter);
        // Removed last: until now no other job may take the base.
        if (s_sys_remove(gv.path) != 0 && s_sys_errno() != ENOENT) all = false;
        gv.work_claimed = 0;
    }
    std::memcpy(gv.path, failed_path, sizeof gv.path);
    s_sys_set_errno(e);
    return all;
}
