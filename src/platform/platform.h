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

// --- memory ---
void* s_sys_alloc(std::size_t n);          // nullptr on refusal, never throws
void s_sys_free(void* p);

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

// --- host hooks (hooks.cpp) ---
void s_pause_prompt();     // "Ready to create output file" box
// Shows gv.debug_text in a "Debug Data" Yes/No box; the answer No clears gv.debug.
void s_debug_box();

// Progress of a batch job for the host's callback (brel32_set_progress). The engine
// calls it at the job's start, after each input read, after each sorted run written to
// a work file, before each merge pass and at a successful end; it costs one branch when
// no callback is set. It reads gv.bytes_read (kept by the input reader), gv.bytes_total
// (measured before the start when a callback is set), gv.seq_no and gv.out_count; it
// keeps gv.runs_written and gv.merge_pass itself.
// A job cancelled meanwhile (brel32_cancel, or the callback returned nonzero) fails
// here with code 332: every caller tests gv.err_flag after it, except at the end.
enum progress_event : int { progress_start, progress_read, progress_run, progress_merge, progress_end, progress_merging };
void s_progress(int what);
bool s_progress_wanted();  // a progress callback is set
void s_sys_set_progress(brel32_progress_fn fn, void* user);
// The figures of the input file just read (gv.in_name, gv.in_index, gv.file_bytes,
// gv.file_records, gv.file_unterminated) for the host's input report, if one is set.
void s_input_report();
void s_sys_set_input_report(brel32_input_fn fn, void* user);
// While the job's thread reads ahead of a batch that is still being sorted and written,
// the reports of its reads are held (a cancel still fails the read at once), so that
// the host sees them after that batch's run, as the one-thread job gives them.
// s_release_reports gives the held ones in their order (332 when one stops the job);
// s_drop_reports forgets them (the job failed before they would have come).
void s_hold_reports();
void s_release_reports();
void s_drop_reports();
// Takes the cancel generation in force as this job's: only a later brel32_cancel stops it.
void s_cancel_watch();
void s_sys_cancel();       // cancels every job running now
bool s_cancel_pending();   // this job has been cancelled since it started
// The cancel generation: a read or write interrupted by a signal gives up (EINTR) when
// it has moved on meanwhile, so a cancel ends even a write blocked on a full pipe.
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
