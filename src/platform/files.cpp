// File operations over POSIX descriptors, each behind the fault-injection check.
// Descriptors below 3 are moved up so that 0 can mean "no file open" in the job state.
#include "platform/faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int lift(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int up = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int e = errno;
    ::close(fd);
    errno = e;
    return up;
}
// An open that waits (a FIFO with no writer or no reader, a slow device) and is cut
// short by a signal is retried unless a cancel came with the signal: then it fails with
// EINTR, as a read or a write does.
int open_with(const char* path, int flags, mode_t mode) {
    if (faults::hit(fault_op::open)) return -1;
    const std::uint32_t gen = s_sys_cancel_generation();
    int fd;
    do fd = ::open(path, flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR && s_sys_cancel_generation() == gen);
    return lift(fd);
}
}  // namespace

int s_sys_open_read(const char* path, int /*share_mode*/) { return open_with(path, O_RDONLY, 0); }
// Outputs are made as every tool makes them, 0666 less the process umask (applied by
// the kernel: umask() itself is never called, it is not thread-safe); the job's own
// work files stay owner-only.
int s_sys_create(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_TRUNC, 0666); }
int s_sys_create_excl(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_EXCL, 0600); }
int s_sys_create_new(const char* path) { return open_with(path, O_RDWR | O_CREAT | O_EXCL, 0666); }
// Write only: a pipe opened for reading too would never report that its reader is gone.
int s_sys_open_write(const char* path) { return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, 0666); }
int s_sys_open_rw(const char* path) { return open_with(path, O_RDWR, 0); }
int s_sys_create_unnamed(const char* dir) { return open_with(*dir ? dir : ".", O_RDWR | O_TMPFILE, 0600); }
int s_sys_create_unnamed_output(const char* dir) {
    const int fd = open_with(*dir ? dir : ".", O_RDWR | O_TMPFILE, 0666);
    if (fd < 0 || s_sys_user() == 0) return fd;
    // Without the right to name a file by its descriptor alone, it is named through
    // /proc/self/fd, which must be there.
    char p[40];
    std::snprintf(p, sizeof p, "/proc/self/fd/%d", fd);
    if (::access(p, F_OK) == 0) return fd;
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
}
std::uint32_t s_sys_fd_limit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    return std::uint32_t(r.rlim_cur);
}
// The open descriptors are counted in the system's list of them; where it cannot be
// read (no descriptor is free for it, or no /proc), each number below the limit is asked.
std::uint32_t s_sys_fd_free() {
    const std::uint32_t limit = s_sys_fd_limit();
    if (limit == 0xFFFFFFFFu) return limit;
    const int e = errno;
    std::uint32_t open = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* ent = ::readdir(d)) open += ent->d_name[0] != '.';
        ::closedir(d);
        if (open > 0) --open;   // the list's own descriptor
    } else {
        const std::uint32_t asked = limit < 65536 ? limit : 65536;
        for (std::uint32_t fd = 0; fd < asked; ++fd) open += ::fcntl(int(fd), F_GETFD) != -1;
    }
    errno = e;
    return open < limit ? limit - open : 0;
}

namespace {
// Reads n bytes (fewer when the fault table shortens the read) through get_some(done,
// left), which reads left bytes into the buffer from byte done on; fewer bytes than
// asked come back only at the end of the file. A signal that interrupts it is retried
// unless it came with a cancel.
template <class Get>
std::int64_t read_all(std::size_t n, Get get_some) {
    if (faults::hit_io(fault_op::read, n)) return -1;
    const std::uint32_t gen = s_sys_cancel_generation();
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = get_some(got, n - got);
        if (r < 0) {
            if (errno == EINTR && s_sys_cancel_generation() == gen) continue;
            return -1;
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    return std::int64_t(got);
}
}  // namespace

std::int64_t s_sys_read(int fd, void* buf, std::size_t n) {
    auto* b = static_cast<char*>(buf);
    return read_all(n, [&](std::size_t done, std::size_t left) { return ::read(fd, b + done, left); });
}

std::int64_t s_sys_pread(int fd, void* buf, std::size_t n, std::int64_t off) {
    auto* b = static_cast<char*>(buf);
    return read_all(
        n, [&](std::size_t done, std::size_t left) { return ::pread(fd, b + done, left, off_t(off + std::int64_t(done))); });
}

namespace {
// Writes all n bytes (fewer when the fault table shortens the write) through
// put_some(done, left), which writes left bytes from byte done on; a signal that
// interrupts it is retried unless it came with a cancel. A signal that cuts a write
// short after some bytes (a pipe whose reader has stopped reading) ends it too when a
// cancel came with it: the next write would wait for the reader again.
template <class Put>
std::int64_t write_all(std::size_t n, Put put_some) {
    if (faults::hit_io(fault_op::write, n)) return -1;
    const std::uint32_t gen = s_sys_cancel_generation();
    std::size_t put = 0;
    while (put < n) {
        const ssize_t r = put_some(put, n - put);
        if (r < 0) {
            if (errno == EINTR && s_sys_cancel_generation() == gen) continue;
            return -1;
        }
        put += std::size_t(r);
        if (put < n && s_sys_cancel_generation() != gen) {
            errno = EINTR;
            return -1;
        }
    }
    return std::int64_t(put);
}
}  // namespace

std::int64_t s_sys_write(int fd, const void* buf, std::size_t n) {
    const char* b = static_cast<const char*>(buf);
    return write_all(n, [&](std::size_t done, std::size_t left) { return ::write(fd, b + done, left); });
}

std::int64_t s_sys_pwrite(int fd, const void* buf, std::size_t n, std::int64_t off) {
    const char* b = static_cast<const char*>(buf);
    return write_all(n, [&](std::size_t done, std::size_t left) { return ::pwrite(fd, b + done, left, off + std::int64_t(done)); });
}

std::int64_t s_sys_seek(int fd, std::int64_t off, int whence) {
    if (faults::hit(fault_op::seek)) return -1;
    return ::lseek(fd, off_t(off), whence);
}

int s_sys_close(int fd) {
    if (faults::hit(fault_op::close)) {
        ::close(fd);
        return -1;
    }   // the descriptor is gone either way
    return ::close(fd);
}

int s_sys_rename_noreplace(const char* from, const char* to) {
    if (faults::hit(fault_op::rename)) return -1;
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int s_sys_remove(const char* path) {
    if (faults::hit(fault_op::remove)) return -1;
    return ::unlink(path);
}

bool s_sys_exists(const char* path) {
    int e = errno;
    struct stat st;
    bool r = ::lstat(path, &st) == 0;
    errno = e;
    return r;
}

file_info s_sys_file_info(const char* path) {
    const int e = errno;
    file_info fi;
    struct stat st;
    fi.symlink = ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
    if (::stat(path, &st) == 0) {
        fi.exists = true;
        fi.regular = S_ISREG(st.st_mode);
        fi.mode = std::uint32_t(st.st_mode & 07777);
        fi.size = std::int64_t(st.st_size);
        fi.uid = std::uint32_t(st.st_uid);
        fi.gid = std::uint32_t(st.st_gid);
        fi.links = std::uint32_t(st.st_nlink);
    }
    errno = e;
    return fi;
}

bool s_sys_real_path(const char* path, char* out, std::size_t size) {
    const int e = errno;
    char* r = ::realpath(path, nullptr);
    const bool ok = r && std::strlen(r) < size;
    if (ok) std::memcpy(out, r, std::strlen(r) + 1);
    std::free(r);
    errno = e;
    return ok;
}

int s_sys_set_mode(int fd, std::uint32_t mode) { return ::fchmod(fd, mode_t(mode)); }

int s_sys_rename_replace(const char* from, const char* to) {
    if (faults::hit(fault_op::rename)) return -1;
    return ::rename(from, to);
}

int s_sys_truncate(int fd, std::int64_t length) {
    if (faults::hit(fault_op::write)) return -1;
    int r;
    do r = ::ftruncate(fd, off_t(length));
    while (r < 0 && errno == EINTR);
    return r;
}

bool s_sys_give_back(int fd, std::int64_t off, std::int64_t len) {
    const int e = errno;
    int r;
    do r = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(off), off_t(len));
    while (r < 0 && errno == EINTR);
    errno = e;
    return r == 0;
}

int s_sys_dup(int fd) {
    const int e = errno;
    const int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    errno = e;
    return d;
}

void s_sys_start_writeback(int fd) {
    const int e = errno;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    errno = e;
}

bool s_sys_same_file(const char* a, const char* b) {
    int e = errno;   // a check, not a failing step: errno stays as it was
    struct stat sa, sb;
    bool r = ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    errno = e;
    return r;
}

bool s_sys_forward_only(int fd) {
    int e = errno;
    struct stat st;
    bool r = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    errno = e;
    return r;
}

void s_sys_widen_pipe(int fd) {
    int e = errno;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    errno = e;
}

std::int64_t s_sys_file_size(const char* path) {
    int e = errno;
    struct stat st;
    const bool ok = ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
    errno = e;
    return ok ? std::int64_t(st.st_size) : -1;
}

namespace {
// The lock of a whole file, for this open of it alone; false when another open holds it
// (EAGAIN) or the system has no such locks.
bool lock_whole(int fd) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}
}  // namespace

bool s_sys_take_lock(int fd) {
    const int e = errno;
    // A job that reclaims leftovers may hold the lock of a new file for a moment (it
    // finds no process id in it and lets go): the lock is tried again a while.
    for (int tries = 0; tries < 1000 && !lock_whole(fd) && (errno == EAGAIN || errno == EACCES); ++tries) ::sched_yield();
    char id[24];
    const int n = std::snprintf(id, sizeof id, "%ld\n", long(::getpid()));
    ssize_t w;
    do w = ::pwrite(fd, id, std::size_t(n), 0);
    while (w < 0 && errno == EINTR);
    if (w != n) {
        if (w >= 0) errno = ENOSPC;
        return false;
    }
    errno = e;
    return true;
}

bool s_sys_own_file(const char* path) {
    const int e = errno;
    struct stat st;
    const bool r = ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
    errno = e;
    return r;
}

int s_sys_open_dead_lock(const char* path, std::int64_t& pid) {
    const int e = errno;
    pid = 0;
    int fd = -1;
    if (s_sys_own_file(path)) fd = lift(::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st, now;
    char id[24] = {};
    bool dead = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
                lock_whole(fd);
    // A process id and a line end, nothing else: a file of another kind is not a lock.
    const ssize_t n = dead ? ::pread(fd, id, sizeof id - 1, 0) : 0;
    dead = dead && n >= 2 && id[n - 1] == '\n';
    for (ssize_t i = 0; dead && i < n - 1; ++i) dead = id[i] >= '0' && id[i] <= '9';
    // Still the file of that name: not one another job reclaimed and removed meanwhile.
    dead = dead && ::lstat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    if (!dead) {
        if (fd >= 0) ::close(fd);
        errno = e;
        return -1;
    }
    pid = std::strtoll(id, nullptr, 10);
    errno = e;
    return fd;
}

bool s_sys_list_dir(const char* dir, void (*fn)(void* ctx, const char* name), void* ctx) {
    const int e = errno;
    DIR* d = ::opendir(*dir ? dir : ".");
    if (!d) {
        errno = e;
        return false;
    }
    while (const dirent* ent = ::readdir(d)) {
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
        fn(ctx, ent->d_name);
    }
    ::closedir(d);
    errno = e;
    return true;
}
