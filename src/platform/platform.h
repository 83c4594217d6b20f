// The platform layer: message boxes, file operations, memory, errno and the clock,
// in place of the services of the system the library was first written for. Every
// file and memory operation passes one fault-injection check so tests can fail the
// Nth call of any operation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "brel32.h"

// --- byte order ---
// Numbers in records, run files and file headers are stored least significant byte
// first, whatever the machine.
template <class U>
constexpr U s_load_le(const std::uint8_t* p) {
    U v = 0;
    for (std::size_t i = sizeof(U); i-- > 0;) v = U(v << 8) | p[i];
    return v;
}
template <class U>
constexpr void s_store_le(std::uint8_t* p, U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = std::uint8_t(v >> (8 * i));
}

// --- message boxes ---
inline constexpr unsigned mb_ok = 0;        // OK button only
inline constexpr unsigned mb_yes_no = 4;    // Yes and No buttons
inline constexpr int id_ok = 1, id_yes = 6, id_no = 7;
using message_box_fn = int (*)(void* owner, const char* text, const char* caption, unsigned type);
// Shows a box through the installed handler; without one, writes caption and text to
// stderr and answers OK (type 0) or Yes (type 4) at once. Never blocks, never reads stdin.
int s_sys_message_box(void* owner, const char* text, const char* caption, unsigned type);
void s_sys_set_message_box(message_box_fn fn);   // nullptr restores the default

// Makes sure the process may hold at least n open files (raises the soft limit).
void s_sys_set_handle_count(int n);

// --- files: each returns -1 (or false) on failure with errno set ---
// The sharing value (16, 32, 48, 64) is accepted and kept; POSIX has no mandatory
// share modes, so it restricts nothing. Descriptors are never 0, 1 or 2, so a
// descriptor of 0 can mean "not open".
int s_sys_open_read(const char* path, int share_mode);
int s_sys_create(const char* path);        // create or empty, read-write, 0666 less the umask
int s_sys_create_excl(const char* path);   // create a new file only, read-write, owner rw
int s_sys_create_new(const char* path);    // create a new file only, read-write, 0666 less the umask
int s_sys_open_write(const char* path);    // write only (a pipe or a device), created 0666 less the umask
int s_sys_open_rw(const char* path);       // existing file, read-write
int s_sys_create_unnamed(const char* dir); // a file with no name in dir ("" = current), read-write, owner
                                           //   rw: gone with its last descriptor; -1 where the system has none
std::uint32_t s_sys_fd_limit();            // the descriptors the process may hold open
std::uint32_t s_sys_fd_free();             // those it may still open: the limit less those open now
std::int64_t s_sys_read(int fd, void* buf, std::size_t n);
std::int64_t s_sys_pread(int fd, void* buf, std::size_t n, std::int64_t off);   // at off, position kept
std::int64_t s_sys_write(int fd, const void* buf, std::size_t n);
std::int64_t s_sys_pwrite(int fd, const void* buf, std::size_t n, std::int64_t off);   // at off, position kept
std::int64_t s_sys_seek(int fd, std::int64_t off, int whence);   // SEEK_SET/CUR/END
int s_sys_close(int fd);
int s_sys_rename_noreplace(const char* from, const char* to);
int s_sys_remove(const char* path);
bool s_sys_exists(const char* path);
// What a path names, following symbolic links; symlink tells whether the name itself
// is one. Keeps errno.
struct file_info {
    bool exists = false, regular = false, symlink = false;
    std::uint32_t mode = 0;                // permission bits
    std::int64_t size = 0;
    std::uint32_t uid = 0, gid = 0;        // its owner and group
    std::uint32_t links = 0;               // the names it has (hard links)
};
file_info s_sys_file_info(const char* path);
bool s_sys_real_path(const char* path, char* out, std::size_t size);   // false if none or too long; keeps errno
int s_sys_set_mode(int fd, std::uint32_t mode);      // permission bits of an open file
int s_sys_rename_replace(const char* from, const char* to);
int s_sys_truncate(int fd, std::int64_t length);
// Gives the memory and disk room of bytes [off, off + len) of a file open for writing
// back to the system; they read as zeros after. False where the file system cannot
// (nothing is changed then). Keeps errno.
bool s_sys_give_back(int fd, std::int64_t off, std::int64_t len);
// A second descriptor of an open file, never 0, 1 or 2; -1 on failure. Keeps errno.
int s_sys_dup(int fd);
// Starts the writing of an open file's changed bytes to its disk and returns without
// waiting for it; bytes already on their way are left alone. Nothing happens where the
// system cannot. Keeps errno.
void s_sys_start_writeback(int fd);
// True when both paths name one existing file (same device and inode).
bool s_sys_same_file(const char* a, const char* b);
// True when the open file can only be read forward: a pipe, FIFO, socket or character
// device, whose position cannot be moved back.
bool s_sys_forward_only(int fd);
// Asks for a larger buffer of a pipe or FIFO read forward, so that it is read in few
// large reads while the writer goes on; nothing happens for other files or on refusal.
void s_sys_widen_pipe(int fd);
// Size of a regular file by its name, without opening it; -1 for anything else (a pipe
// or device has no size to know before it is read) or when it does not exist.
std::int64_t s_sys_file_size(const char* path);

// --- lock files: which job a file belongs to, and whether that job still runs ---
// A lock file holds the process id of its job, which holds a lock on it (an open file
// description lock, F_OFD_SETLK) as long as the file is open in it: the system drops the
// lock when the job's process ends, however it ends, and it is held against every other
// open of the file, in another process or in this one.
// Writes this process's id into the new file fd and takes the lock on it; false when
// the id cannot be written. A file system without such locks leaves the file unlocked,
// and then no one can take its lock either. Keeps errno when it succeeds.
bool s_sys_take_lock(int fd);
// Opens the lock file of a job that has ended: a regular file of this process's user,
// not followed through a symbolic link, whose lock no one holds and which holds a
// process id; the lock is taken, so no one else reclaims it meanwhile, and path still
// names the file. -1 for anything else (a running job's, another user's, an empty or
// foreign file). Keeps errno.
int s_sys_open_dead_lock(const char* path, std::int64_t& pid);
// True when path names a regular file (not followed) of this process's user, with no
// other name (a hard link to a file elsewhere is not the job's). Keeps errno.
bool s_sys_own_file(const char* path);
// Calls fn(ctx, name) for each name in directory dir ("" = the current one), "." and
// ".." left out; false when the directory cannot be read. Keeps errno.
bool s_sys_list_dir(const char* dir, void (*fn)(void* ctx, const char* name), void* ctx);
// --- putting a new output in place (replace.cpp) ---
// A file with no name in dir ("" = current), read-write, 0666 less the umask, which
// s_sys_link_unnamed can name later; -1 where the system can make none or could not
// name it (the caller then makes a named file).
int s_sys_create_unnamed_output(const char* dir);
// Gives the unnamed file open as fd (s_sys_create_unnamed, s_sys_create_unnamed_output)
// the new name path, never over a file: -1 with EEXIST when the name is taken, another
// errno where it cannot be done.
int s_sys_link_unnamed(int fd, const char* path);
inline constexpr std::uint32_t keep_id = 0xFFFF'FFFFu;
int s_sys_set_owner(int fd, std::uint32_t uid, std::uint32_t gid);   // keep_id leaves one as it is
std::uint32_t s_sys_user();                // the effective user id of the process
std::int64_t s_sys_pid();                  // the process id
bool s_sys_process_gone(std::int64_t pid); // no process has that id (never true for one that may live)
int s_sys_flush_to_disk(int fd);           // the file's bytes and size are on the disk when it returns
// Puts the directory entries of the directory holding path on the disk (after a rename
// into it); false when it cannot. Keeps errno.
bool s_sys_flush_dir_of(const char* path);
// Gives the cached pages of the regular file path back to the system (it is read from
// the disk again when needed); nothing happens where it cannot. Keeps errno.
void s_sys_drop_cache(const char* path);
// The directory holding path: whether this process may make files in it, whether it is
// sticky (only a file's owner may remove or replace it there) and its owner. Keeps errno.
struct dir_info {
    bool found = false, writable = false, sticky = false;
    std::uint32_t uid = 0;
};
dir_info s_sys_dir_of(const char* path);
// The size of path when it is a regular file (not a link) of this process's user (of
// anyone's, for root); -1 for anything else. Keeps errno.
std::int64_t s_sys_own_file_size(const char* path);

// --- memory ---
void* s_sys_alloc(std::size_t n);          // nullptr on refusal, never throws
void s_sys_free(void* p);
// p (of s_sys_alloc) moved or grown to n bytes, its bytes kept; nullptr on refusal, and
// p stays as it was. A large block grows where the system can map it anew, uncopied.
void* s_sys_realloc(void* p, std::size_t n);
// The most memory the process may be given: the machine's physical memory, within the
// process's limits of address space and data. Keeps errno.
std::uint64_t s_sys_memory_limit();

// --- threads ---
// Threads the library starts take no signals of the process: while one is started the
// starting thread holds them all blocked (a new thread inherits the mask) and lets
// them go after. A signal for the process then reaches the host's own threads, the
// job's thread among them, and cuts its waits short as it does with one thread.
struct signal_hold {
    alignas(8) unsigned char mask[128];
};
signal_hold s_sys_hold_signals();
void s_sys_release_signals(const signal_hold& held);

// --- errno and the clock ---
int s_sys_errno();
void s_sys_set_errno(int e);
std::int64_t s_sys_time();                 // seconds since 1970
std::int64_t s_sys_clock_ns();             // a steady clock in nanoseconds, for durations
std::uint64_t s_sys_random();              // unpredictable bits, for names no one can guess

// --- the cancel generation (cancel.cpp) ---
// Advanced by every brel32_cancel (s_sys_cancel cancels every job running now). An
// open, read or write interrupted by a signal gives up (EINTR) when it has moved on
// meanwhile, so a cancel ends even a write blocked on a full pipe or the open of a FIFO
// that nobody opens at its other end; a job compares it with the generation it started
// under.
void s_sys_cancel();
std::uint32_t s_sys_cancel_generation();

// --- fault injection (tests) ---
enum class fault_op : int { open, read, write, seek, close, rename, remove, alloc, count_ };
enum class fault_kind : int {
    fail,        // the Nth call fails with the chosen errno
    fail_from,   // the Nth call and every later one fail
    short_io,    // the Nth read or write moves only half the bytes (at least one fewer)
};
// Arms op: its Nth call (from 1, counted from now) misbehaves as kind says.
void s_fault_arm(fault_op op, std::uint64_t nth, fault_kind kind, int err);
void s_fault_clear();                      // disarms everything and zeroes the counters
std::uint64_t s_fault_calls(fault_op op);  // calls of op since the last clear
bool s_fault_fired();                      // whether an armed fault has fired
