// Work-file names and their ownership: the job's base name ("sw", six digits, ".00")
// with one letter per run slot, "X" for the result of an intermediate pass ("x" and "y"
// for the second and third result of a pass split over the threads) and "z" for the
// header file, claimed by a lock file ("sw123456.lck") from the first work file to
// the end of the job. The lock file holds the job's process id and stays open, locked,
// in the job: the files of a base whose lock no one holds are a dead job's, and the
// next claim in that directory removes them. Owns gv.work_name, gv.work_claimed,
// gv.work_lock_fd, gv.work_made and gv.work_names_full.
#include "store/store.h"

#include "job/result_codes.h"
#include "platform/platform.h"

#include <algorithm>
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
// After the first few, the bases tried are drawn at random, so that a run of names
// planted from the clock's value on is passed at once.
constexpr std::uint32_t claim_tries = 100'000;
constexpr std::uint32_t tries_in_order = 64;
constexpr std::uint32_t bases = 1'000'000;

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

// The work-file slots the descriptors free now allow. A merge holds a descriptor for
// each of its runs beside the job's other files: the input, the destination (a run, the
// X file or the output), the lock, the header, a second descriptor of the output for its
// flush, two to spare (a host's file, the output's directory), the further results of a
// pass split over three threads or more, and the files with no name that a run written
// on the threads is spread over (they take descriptors below half the limit only). With
// few descriptors free the job takes fewer slots and merges fewer runs at a time, down
// to two; it fails only where not even those can be opened.
std::int32_t slots_for_descriptors() {
    const std::uint32_t limit = s_sys_fd_limit(), free = s_sys_fd_free();
    if (free >= 0x10000u) return max_slots;
    std::uint32_t others = 7 + (gv.threads >= 3 ? 2 : 0);
    const std::uint32_t open_now = limit - free;
    if (gv.threads > 1 && limit / 2 > open_now) others += std::min<std::uint32_t>(max_run_extras, limit / 2 - open_now);
    const std::uint32_t runs = free > others ? free - others : 0;
    return std::int32_t(std::clamp<std::uint32_t>(runs, 2, max_slots - 2) + 2);
}

// True when some file of the current base name exists in the work directory (a
// leftover of a job that could not remove it, or a file planted there).
bool base_in_use() {
    for (int b = 0; b < made_bits; ++b) {
        s_work_path(letter_of_bit(b));
        if (s_sys_exists(gv.path)) return true;
    }
    return false;
}

// The files of a base whose lock file is a dead job's (s_sys_open_dead_lock): each
// file of the base that belongs to this user goes, then the lock file, whose lock is
// held meanwhile. gv.path and the base are the caller's again afterwards.
void reclaim_base(const char* lock_name) {
    char keep_name[sizeof gv.work_name], keep_path[path_max];
    std::memcpy(keep_name, gv.work_name, sizeof keep_name);
    std::memcpy(keep_path, gv.path, sizeof keep_path);
    std::snprintf(gv.work_name, sizeof gv.work_name, "%.8s.00", lock_name);
    s_work_path(lock_letter);
    std::int64_t pid = 0;
    const int fd = s_sys_open_dead_lock(gv.path, pid);
    if (fd >= 0) {
        const int e = s_sys_errno();
        for (int b = 0; b < made_bits; ++b) {
            s_work_path(letter_of_bit(b));
            if (s_sys_own_file(gv.path)) s_sys_remove(gv.path);
        }
        s_work_path(lock_letter);
        s_sys_remove(gv.path);
        s_sys_close(fd);
        s_sys_set_errno(e);
    }
    std::memcpy(gv.work_name, keep_name, sizeof keep_name);
    std::memcpy(gv.path, keep_path, sizeof keep_path);
}

// "sw", six digits, ".lck": the name of a lock file.
bool is_lock_name(const char* n) {
    if (std::strlen(n) != 12 || n[0] != 's' || n[1] != 'w' || std::strcmp(n + 8, ".lck") != 0) return false;
    for (int i = 2; i < 8; ++i)
        if (n[i] < '0' || n[i] > '9') return false;
    return true;
}

// One look over the work directory before a claim: every base whose lock file is a
// dead job's is reclaimed. A directory that cannot be read is left as it is.
void reclaim_dead_jobs() {
    s_sys_list_dir(
        gv.work_dir,
        [](void*, const char* name) {
            if (is_lock_name(name)) reclaim_base(name);
        },
        nullptr);
}

// The lock file of the current base, made with the job's process id in it and its lock
// held. Where the system can, the file is made without a name first and linked in
// (unnamed is that file, reused from one base to the next), so that no one ever sees
// it empty or unlocked. -1 with errno set; EEXIST when the base has a lock already.
int make_lock(int& unnamed) {
    s_work_path(lock_letter);
    if (unnamed >= 0) {
        if (s_sys_link_unnamed(unnamed, gv.path) == 0) {
            const int fd = unnamed;
            unnamed = -1;
            return fd;
        }
        if (s_sys_errno() == EEXIST) return -1;
        s_sys_close(unnamed);   // no link from here: a plain exclusive create instead
        unnamed = -1;
    }
    const int fd = s_sys_create_excl(gv.path);
    if (fd < 0) return -1;
    if (s_sys_take_lock(fd)) return fd;
    const int e = s_sys_errno();
    s_sys_remove(gv.path);
    s_sys_close(fd);
    s_sys_set_errno(e);
    return -1;
}

// The file of the new lock, unnamed and locked already: false with errno set when it
// cannot be made for another reason than a system or file system that makes no file
// without a name (fd is -1 then, and the lock is created by its name).
bool unnamed_lock(int& fd) {
    const int e = s_sys_errno();
    fd = s_sys_create_unnamed(gv.work_dir);
    if (fd < 0) {
        const int why = s_sys_errno();
        if (why != EOPNOTSUPP && why != EISDIR && why != EINVAL) return false;
        s_sys_set_errno(e);
        return true;
    }
    if (s_sys_take_lock(fd)) return true;
    const int why = s_sys_errno();
    s_sys_close(fd);
    fd = -1;
    s_sys_set_errno(why);   // the process id cannot be written: the claim fails
    return false;
}

// Claims the current base or a free one after it: its lock file appears with the
// job's process id in it, exclusively, and no other file of the base may exist. A lock
// held by another job, a leftover or a planted name (a symlink included: neither the
// link nor the exclusive create ever follows one) moves the claim on; the bases tried
// after the first few are drawn at random. Before it, the dead jobs' files in the
// directory are removed. False, with errno set, when a lock cannot be made for another
// reason (a missing or unwritable work directory); with gv.work_names_full set (and
// EEXIST) when no free base was found.
bool claim_base(int& lock_fd) {
    reclaim_dead_jobs();
    int unnamed = -1;
    if (!unnamed_lock(unnamed)) return false;
    bool made = false, failed = false;
    std::uint32_t v = base_digits();
    for (std::uint32_t tries = 0; tries < claim_tries && !made && !failed; ++tries) {
        if (tries > 0) {
            v = tries < tries_in_order ? v + 1 : std::uint32_t(s_sys_random() % bases);
            set_base(v);
        }
        s_work_path(lock_letter);
        if (s_sys_exists(gv.path) || base_in_use()) continue;
        lock_fd = make_lock(unnamed);
        made = lock_fd >= 0;
        failed = !made && s_sys_errno() != EEXIST;
    }
    const int e = s_sys_errno();
    if (unnamed >= 0) s_sys_close(unnamed);
    if (made) return true;
    if (!failed) gv.work_names_full = 1;
    s_sys_set_errno(failed ? e : EEXIST);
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

// Gives up the lock of the current base: its name first, then the lock itself.
void drop_lock(int fd) {
    s_work_path(lock_letter);
    s_sys_remove(gv.path);
    s_sys_close(fd);
}

bool move_base() {
    char old_base[sizeof gv.work_name], new_base[sizeof gv.work_name];
    std::memcpy(old_base, gv.work_name, sizeof old_base);
    set_base(base_digits() + 1);
    int new_lock = -1;
    if (!claim_base(new_lock)) {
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
        drop_lock(new_lock);
        std::memcpy(gv.work_name, old_base, sizeof old_base);
        s_sys_set_errno(e);
        return false;
    }
    std::memcpy(gv.work_name, old_base, sizeof old_base);
    drop_lock(gv.work_lock_fd);
    gv.work_lock_fd = new_lock;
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
    if (gv.work_lock_fd > 0) s_sys_close(gv.work_lock_fd);   // a job that ended without its cleanup
    gv.work_lock_fd = 0;
    gv.work_claimed = 0;
    gv.work_made = 0;
    gv.work_names_full = 0;
    gv.num_handles = slots_for_descriptors();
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
    if (!gv.work_claimed) {
        int lock_fd = -1;
        if (!claim_base(lock_fd)) {
            s_work_path(letter);   // the failed name is the one the job wanted
            return -1;
        }
        gv.work_lock_fd = lock_fd;
        gv.work_claimed = 1;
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
        // Removed last, and its lock given up after it: until now no other job may take
        // the base.
        if (s_sys_remove(gv.path) != 0 && s_sys_errno() != ENOENT) all = false;
        gv.work_claimed = 0;
    }
    if (gv.work_lock_fd > 0) s_sys_close(gv.work_lock_fd);
    gv.work_lock_fd = 0;
    std::memcpy(gv.path, failed_path, sizeof gv.path);
    s_sys_set_errno(e);
    return all;
}

void s_name_work_failure() {
    if (!gv.err_flag) return;
    if (gv.work_names_full) {
        gv.work_names_full = 0;   // said once: a later failure of the run is its own
        gv.ret_code = rc::work_names_taken;
        s_sys_set_errno(0);
    } else if (gv.ret_code == rc::output_write_failed && gv.dest_is_work) {
        gv.ret_code = rc::work_write_failed;
    } else {
        return;
    }
    std::snprintf(gv.path, sizeof gv.path, "%s", *gv.work_dir ? gv.work_dir : "./");
}
