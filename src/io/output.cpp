// Output writing: opening the destination (output or work file), copying the saved
// header to the head of the output, the record writer with its three record forms,
// the flush of the output buffer, and putting the new output in place (or the old one
// back) when the job ends. Owns gv.out_fd, gv.out_fill, gv.out_fill_size,
// gv.out_buf_cur_off, gv.out_count, the new output (gv.out_new, gv.out_final,
// gv.out_keep_fd and the flags beside them), how the output is written (gv.out_way ..
// gv.out_reclaimed_bytes) and the APPE undo state; gv.hdr_fd while the header is copied.
#include "io/io.h"

#include "io/writer.h"

#include "job/hooks.h"
#include "job/result_codes.h"
#include "platform/platform.h"
#include "select/select.h"
#include "store/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A work file, the "X" file of a merge and every destination of a record-at-a-time
// run are this job's own files: they are created new, never emptied or replaced.
bool dest_is_own_work_file() { return gv.dest_is_work || raat_mode(); }

// One run record at at: the length, the sequence number, the record bytes.
void lay_run(std::uint8_t* at, const rec_elem& e) {
    const std::uint32_t n = elem_len(e);
    s_store_le(at, n);
    s_store_le(at + run_length_word, e.seq);
    if (n) std::memcpy(at + run_header, e.addr, n);
}

// APPE: position at the end of the existing output; a TXT file that ends in byte 26
// is positioned on that byte, so that the first record written replaces it.
bool position_for_append(int fd) {
    const std::int64_t end = s_sys_seek(fd, 0, SEEK_END);
    if (end < 0) return false;
    if (!gv.stmt_flags[flag::txt] || end == 0) return true;
    std::uint8_t last = 0;
    if (s_sys_seek(fd, end - 1, SEEK_SET) < 0 || s_sys_read(fd, &last, 1) != 1) return false;
    return last != end_of_data_byte || s_sys_seek(fd, end - 1, SEEK_SET) >= 0;
}

// The output name must be all of gv.path: one too long for it, or holding a zero byte
// that would cut it short, names no file this job may write.
bool output_name_fits() {
    const auto n = std::uint32_t(gv.out_name_len > 0 ? gv.out_name_len : 0);
    if (n >= std::uint32_t(path_max)) {
        s_sys_set_errno(ENAMETOOLONG);
        return false;
    }
    if (n && gv.out_name && std::memchr(gv.out_name, 0, n)) {
        s_sys_set_errno(EINVAL);
        return false;
    }
    return true;
}

void open_failed() {
    gv.out_fd = -1;
    s_fail(rc::dest_open_failed);
}

// The temporary name of a new output, ".NAME.<pid>.<hex>" beside the output, into buf:
// the process id tells a later job whether the job that made it still runs, the hex no
// one can guess. NAME is cut to 200 bytes, so that the name stays within the system's
// limit of a name. False when it does not fit.
constexpr std::size_t temp_base_max = 200;

int dir_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? int(slash - path + 1) : 0;
}

bool temp_name(char* buf, std::size_t size, const char* final_path) {
    const int dir_len = dir_length(final_path);
    const char* base = final_path + dir_len;
    const std::size_t base_len = std::min(std::strlen(base), temp_base_max);
    const auto tag = static_cast<unsigned long long>(s_sys_random() & 0xFFFF'FFFF'FFFFull);
    const int n = std::snprintf(buf, size, "%.*s.%.*s.%lld.%012llx", dir_len, final_path, int(base_len), base,
                                static_cast<long long>(s_sys_pid()), tag);
    return n >= 0 && std::size_t(n) < size;
}

// The temporary names of new outputs of NAME that jobs of this user left when they were
// killed (their process is gone) are removed before a job writes NAME.
struct leftover_scan {
    const char* final_path;
    int dir_len;
    std::size_t base_len;
};

void reclaim_if_left(void* user, const char* name) {
    const auto& r = *static_cast<const leftover_scan*>(user);
    const char* base = r.final_path + r.dir_len;
    if (name[0] != '.' || std::strncmp(name + 1, base, r.base_len) != 0 || name[1 + r.base_len] != '.') return;
    const char* p = name + 2 + r.base_len;
    std::int64_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p++ != '.') return;
    for (int i = 0; i < 12; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return;
    if (p[12] != 0 || pid == s_sys_pid() || !s_sys_process_gone(pid)) return;
    char path[path_max];
    const int n = std::snprintf(path, sizeof path, "%.*s%s", r.dir_len, r.final_path, name);
    if (n < 0 || n >= int(sizeof path)) return;
    const std::int64_t size = s_sys_own_file_size(path);
    if (size < 0 || s_sys_remove(path) != 0) return;
    ++gv.out_reclaimed;
    gv.out_reclaimed_bytes += size;
}

void reclaim_leftovers() {
    const int e = s_sys_errno();
    leftover_scan r{gv.out_final, dir_length(gv.out_final), 0};
    r.base_len = std::min(std::strlen(gv.out_final + r.dir_len), temp_base_max);
    char dir[path_max];
    std::snprintf(dir, sizeof dir, "%.*s", r.dir_len, gv.out_final);
    if (r.base_len) s_sys_list_dir(dir, reclaim_if_left, &r);
    s_sys_set_errno(e);
}

// Why the output, which resolves to final_path, is written in place (0: a new file
// replaces it): a file with other hard links stays the file they name; a directory this
// process cannot make a file in takes no new one; in a sticky directory only the old
// file's owner (or the directory's) may replace it.
std::uint8_t in_place_reason(const file_info& fi, const char* final_path) {
    if (fi.exists && fi.links > 1) return BREL32_IN_PLACE_LINKS;
    const dir_info d = s_sys_dir_of(final_path);
    if (!d.found || !d.writable) return BREL32_IN_PLACE_DIRECTORY;
    const std::uint32_t me = s_sys_user();
    if (fi.exists && d.sticky && me != 0 && fi.uid != me && d.uid != me) return BREL32_IN_PLACE_OWNER;
    return 0;
}

// Errors of a create that say the directory has no room or no right for a new file.
bool no_new_file_here(int e) {
    return e == EACCES || e == EPERM || e == EROFS || e == ENOSPC || e == EDQUOT || e == EMLINK;
}

// The old output's mode goes to the new file only where the new file also has its owner
// and group (root gives it them first): under another owner or group setuid, setgid
// and sticky are dropped, and under another group the group's rights too, which the
// old file gave to its own group.
void take_owner_and_mode(int fd, const file_info& fi) {
    bool owner = fi.uid == s_sys_user();
    bool group = false;
    if (!owner && s_sys_set_owner(fd, fi.uid, fi.gid) == 0) owner = group = true;
    if (!group) group = s_sys_set_owner(fd, keep_id, fi.gid) == 0;
    std::uint32_t mode = fi.mode;
    if (!owner || !group) mode &= ~07000u;
    if (!group) mode &= ~0070u;
    s_sys_set_mode(fd, mode);
}

enum class beside : std::uint8_t { made, in_place, failed };

// The new file: one with no name in the output's directory, named at success (so that a
// job killed before leaves none); where the system makes none, one under a temporary
// name. Its descriptor, or -1 with errno set.
int make_new_file() {
    char dir[path_max];
    std::snprintf(dir, sizeof dir, "%.*s", dir_length(gv.out_final), gv.out_final);
    int fd = s_sys_create_unnamed_output(dir);
    if (fd >= 0) {
        gv.out_unnamed = 1;
        return fd;
    }
    const int e = s_sys_errno();
    if (e != EOPNOTSUPP && e != EISDIR && e != EINVAL) return -1;
    for (int tries = 0; tries < 8; ++tries) {
        if (!temp_name(gv.out_new, sizeof gv.out_new, gv.out_final)) {
            s_sys_set_errno(ENAMETOOLONG);
            break;
        }
        fd = s_sys_create_new(gv.out_new);   // 0666: the umask applies
        if (fd >= 0) return fd;
        if (s_sys_errno() != EEXIST) break;
    }
    gv.out_new[0] = 0;
    return -1;
}

// A regular output (or one that does not exist yet) is written into a new file in the
// same directory, which replaces it only when the job has succeeded: until then the old
// output stays as it was. A symlinked output has its target replaced. In place (in_place,
// gv.out_why saying why where it can) are a pipe, a device, a dangling link, a file with
// other hard links and one whose directory cannot take the new file; failed (errno set)
// when the new file cannot be made for another reason.
beside open_beside(const file_info& fi) {
    if (!gv.path[0]) return beside::in_place;   // no name: the open in place fails (210)
    if (fi.exists ? !fi.regular : fi.symlink) {
        if (!fi.exists) gv.out_why = BREL32_IN_PLACE_LINK_TARGET;
        return beside::in_place;
    }
    if (!fi.exists) {
        std::memcpy(gv.out_final, gv.path, std::strlen(gv.path) + 1);
    } else if (!s_sys_real_path(gv.path, gv.out_final, sizeof gv.out_final) || !s_sys_same_file(gv.path, gv.out_final)) {
        return beside::in_place;
    }
    gv.out_why = in_place_reason(fi, gv.out_final);
    if (gv.out_why) return beside::in_place;
    reclaim_leftovers();
    const int fd = make_new_file();
    if (fd < 0) {
        if (!no_new_file_here(s_sys_errno())) return beside::failed;
        gv.out_why = BREL32_IN_PLACE_DIRECTORY;
        return beside::in_place;
    }
    if (fi.exists) take_owner_and_mode(fd, fi);
    gv.out_keep_fd = s_sys_dup(fd);
    if (gv.out_keep_fd < 0) {
        const int e = s_sys_errno();
        gv.out_keep_fd = 0;
        s_sys_close(fd);
        if (gv.out_new[0]) s_sys_remove(gv.out_new);
        gv.out_new[0] = 0;
        gv.out_unnamed = 0;
        s_sys_set_errno(e);
        return beside::failed;
    }
    gv.out_fd = fd;
    gv.out_way = fi.exists ? BREL32_OUTPUT_REPLACED : BREL32_OUTPUT_NEW;
    if (fi.exists) {
        // The old output's pages are given back now, so that the new one's take them
        // instead of memory the system has long had free, which costs it more to hand out.
        gv.out_replaces = 1;
        s_sys_drop_cache(gv.out_final);
    }
    return beside::made;
}

// The new output at success: named if it has no name yet, and renamed over the output
// at once. One that replaces a file is on the disk before the rename, and the rename is
// after it, so that a crash leaves the one or the other whole. The code of a failure
// (errno set), else 0.
std::uint32_t put_new_output() {
    const int fd = gv.out_keep_fd;
    if (fd <= 0) {   // closed with the job's files after a failure: nothing is put in place
        s_sys_set_errno(EBADF);
        return rc::output_rename_failed;
    }
    if (gv.out_replaces && s_sys_flush_to_disk(fd) != 0) return rc::output_write_failed;
    if (gv.out_unnamed) {
        int r = -1;
        for (int tries = 0; tries < 8 && r != 0; ++tries) {
            if (!temp_name(gv.out_new, sizeof gv.out_new, gv.out_final)) {
                s_sys_set_errno(ENAMETOOLONG);
                break;
            }
            r = s_sys_link_unnamed(fd, gv.out_new);
            if (r != 0 && s_sys_errno() != EEXIST) break;
        }
        if (r != 0) {
            gv.out_new[0] = 0;
            return rc::output_rename_failed;
        }
        gv.out_unnamed = 0;
    }
    if (s_sys_rename_replace(gv.out_new, gv.out_final) != 0) return rc::output_rename_failed;
    gv.out_new[0] = 0;
    // The new output is in place either way: a failure here is the disk's, and its
    // next write meets it.
    if (gv.out_replaces) s_sys_flush_dir_of(gv.out_final);
    return rc::ok;
}

// The new output is given up: its name removed (one with no name is gone with its last
// descriptor). Keeps errno.
void drop_new_output() {
    const int e = s_sys_errno();
    if (gv.out_new[0]) s_sys_remove(gv.out_new);
    gv.out_new[0] = 0;
    if (gv.out_keep_fd > 0) s_sys_close(gv.out_keep_fd);
    gv.out_keep_fd = 0;
    gv.out_unnamed = 0;
    s_sys_set_errno(e);
}

// APPE: keeps what a failed job must give back: the old length, the bytes 4..7 that the
// DB3 finishing step rewrites and the last byte (a 26 the first record replaces).
bool keep_for_undo(int fd) {
    const std::int64_t end = s_sys_seek(fd, 0, SEEK_END);
    if (end < 0) return false;
    gv.append_len = end;
    gv.append_kept_len = std::uint8_t(end > 8 ? 4 : end > 4 ? end - 4 : 0);
    const std::int64_t n = gv.append_kept_len;
    if (n && (s_sys_seek(fd, 4, SEEK_SET) < 0 || s_sys_read(fd, gv.append_kept, std::size_t(n)) != n)) return false;
    if (end > 0 && (s_sys_seek(fd, end - 1, SEEK_SET) < 0 || s_sys_read(fd, gv.append_kept + 4, 1) != 1)) return false;
    std::memcpy(gv.out_final, gv.path, std::strlen(gv.path) + 1);
    gv.append_undo = 1;
    return true;
}

// APPE after a failure: the output is cut back to its old length and the bytes the job
// overwrote are written back.
void undo_append() {
    const int fd = s_sys_open_rw(gv.out_final);
    if (fd < 0) return;
    const std::int64_t n = gv.append_kept_len;
    if (s_sys_truncate(fd, gv.append_len) == 0 && (!n || s_sys_seek(fd, 4, SEEK_SET) == 4)) {
        if (n) s_sys_write(fd, gv.append_kept, std::size_t(n));
        if (gv.append_len > 0 && s_sys_seek(fd, gv.append_len - 1, SEEK_SET) >= 0) s_sys_write(fd, gv.append_kept + 4, 1);
    }
    s_sys_close(fd);
}

// A job on several threads whose new output replaces a file, or empties it, has its
// bytes handed to the disk as they are written: the file system writes the new file
// out before the replacement (or, emptied, at its close) anyway, and the job would wait
// for all of it at its end.
void flush_behind_if_replacing(const file_info& fi) {
    if (gv.threads > 1 && !raat_mode() && fi.exists && fi.regular) s_flush_behind_start(gv.out_fd);
}

enum class form : std::uint8_t { plain, run, outrec, outrec_run };

// Writes n bytes at p to the destination; false (the code set) on failure.
bool write_past(const std::uint8_t* p, std::uint64_t n) {
    while (n > 0) {
        const std::uint32_t piece = std::uint32_t(std::min<std::uint64_t>(n, 1u << 30));
        if (s_sys_write(gv.out_fd, p, piece) != std::int64_t(piece)) {
            s_output_write_failed();
            return false;
        }
        p += piece;
        n -= piece;
    }
    return true;
}

// A record longer than the whole output buffer (one longer than a data area) is written
// past it: what the buffer holds first, then the record's bytes from where they lie
// (behind its run-record header for a work file), or as OUTR makes it in a buffer of
// its own. 0, or 1 with the code set.
int put_past_buffer(const rec_elem& e, form f, std::uint32_t t, std::uint64_t size) {
    s_flush_output();
    if (gv.err_flag) return 1;
    if (gv.out_fd <= 0) {
        s_sys_set_errno(EBADF);
        s_fail(rc::output_write_failed);
        return 1;
    }
    const std::uint32_t n = elem_len(e);
    bool ok = true;
    if (f == form::run || f == form::plain) {
        std::uint8_t head[run_header];
        s_store_le(head, n);
        s_store_le(head + run_length_word, e.seq);
        ok = (f == form::plain || write_past(head, run_header)) && write_past(e.addr, n);
    } else {
        auto* built = static_cast<std::uint8_t*>(s_sys_alloc(std::size_t(size)));
        if (!built) {
            s_fail(rc::memory_alloc_failed);
            return 1;
        }
        std::uint8_t* at = built;
        if (f == form::outrec_run) {
            s_store_le(at, t);
            s_store_le(at + run_length_word, e.seq);
            at += run_header;
        }
        s_outrec_build(e, at, t);
        ok = write_past(built, size);
        s_sys_free(built);
    }
    if (!ok) return 1;
    ++gv.out_count;
    return 0;
}
}  // namespace

void s_output_name_to_path() {
    gv.path[0] = 0;
    if (gv.out_name_len > 0 && gv.out_name_len < path_max) {
        std::memcpy(gv.path, gv.out_name, std::size_t(gv.out_name_len));
        gv.path[gv.out_name_len] = 0;
    }
}

void s_open_dest() {
    gv.dest_stream = 0;
    if (dest_is_own_work_file()) {
        gv.out_fd = s_work_create(gv.work_name[11]);   // the letter s_work_path put there
        if (gv.out_fd < 0) return open_failed();
        return s_ok();
    }
    if (!output_name_fits()) return open_failed();
    const int err_before = s_sys_errno();
    const file_info fi = s_sys_file_info(gv.path);
    const bool stream = fi.exists && !fi.regular;   // a pipe, a device: written as a stream
    gv.dest_stream = stream;
    if (gv.append && !stream) {
        const int fd = s_sys_open_rw(gv.path);
        if (fd >= 0) {
            gv.out_fd = fd;
            if (keep_for_undo(fd) && position_for_append(fd)) {
                gv.out_way = BREL32_OUTPUT_APPENDED;
                return s_ok();
            }
            // The file opened but cannot be positioned: it is closed before the failure.
            const int e = s_sys_errno();
            gv.out_fd = 0;
            gv.append_undo = 0;
            s_sys_close(fd);
            s_sys_set_errno(e);
            return open_failed();
        }
    }
    if (!stream) {
        const beside b = open_beside(fi);
        if (b == beside::failed) return open_failed();
        if (b == beside::made) {
            flush_behind_if_replacing(fi);
            s_sys_set_errno(err_before);
            return s_ok();
        }
    }
    if (stream && s_cancel_pending()) {   // the open of a FIFO would wait past the cancel
        s_sys_set_errno(EINTR);
        return open_failed();
    }
    gv.out_fd = stream ? s_sys_open_write(gv.path) : s_sys_create(gv.path);
    if (gv.out_fd < 0) return open_failed();
    gv.out_way = stream ? BREL32_OUTPUT_STREAM : BREL32_OUTPUT_IN_PLACE;
    flush_behind_if_replacing(fi);
    s_sys_set_errno(err_before);   // an APPE output that did not exist yet is no failure
    s_ok();
}

// Copies the whole header file to the current position of the output, through the
// output buffer, which holds no records at this moment.
void s_copy_header() {
    s_flush_output();
    if (gv.err_flag) return;
    s_work_path('z');
    gv.hdr_fd = s_sys_open_read(gv.path, gv.share_mode);
    if (gv.hdr_fd < 0) {
        gv.hdr_fd = -1;
        return s_fail(rc::header_open_failed);
    }
    for (;;) {
        const std::int64_t r = s_sys_read(gv.hdr_fd, gv.out_buf, gv.out_buf_size);
        if (r < 0) return s_fail(rc::header_read_failed);
        if (r == 0) break;   // read on to the end: a short read does not cut the header
        if (gv.out_fd <= 0 || s_sys_write(gv.out_fd, gv.out_buf, std::size_t(r)) != r)
            return s_fail(rc::header_copy_write_failed);
    }
    const int fd = gv.hdr_fd;
    gv.hdr_fd = 0;
    if (s_sys_close(fd) != 0) return s_fail(rc::header_close_failed);
    s_ok();
}

void s_output_write_failed() {
    if (!s_cancel_pending()) return s_fail(rc::output_write_failed);
    s_sys_set_errno(0);
    s_fail(rc::job_cancelled);
}

namespace {

// Whether a writer thread writes the buffer behind the job: a batch job on several
// threads whose destination is a file. A pipe or a device is written on the job's
// thread: a write that waits for a reader must stay one that a signal's cancel cuts
// short, and the thread a process's signal reaches is the job's.
bool behind_wanted() { return gv.threads > 1 && !raat_mode() && !gv.dest_stream && gv.out_buf_size >= 2; }

// The part the records of a destination go into from its first record on: half of the
// buffer where a writer writes the other half, else the whole buffer.
void take_fill() {
    gv.out_fill = gv.out_buf;
    gv.out_fill_size = gv.out_buf_size;
    if (behind_wanted() && s_writer_start()) gv.out_fill_size = gv.out_buf_size / 2;
}

// Room in the part being filled for a record of n bytes that does not fit; false (the
// code set) when the job fails. A full half goes to the writer and the other half takes
// the records; a record longer than a half has the whole buffer, which is written on the
// job's thread once full, as a buffer without a writer is. The limit of a record stays
// the whole buffer.
bool make_room(std::uint32_t n) {
    if (!gv.out_fill && gv.out_buf) {
        take_fill();
        return true;
    }
    const bool half = gv.out_fill_size < gv.out_buf_size;
    if (gv.out_buf_cur_off == 0) {
        if (half) {
            if (!s_output_wait()) return false;
            gv.out_fill = gv.out_buf;
            gv.out_fill_size = gv.out_buf_size;
            return true;
        }
        if (gv.debug) {
            std::snprintf(gv.debug_text, sizeof gv.debug_text,
                          "r.x.cx=%u\n,r.x.cx  gv.out_buf_size=%lu\n,gv.out_buf_size gv.out_buf_cur_off=%lu\n,"
                          "gv.out_buf_cur_off",
                          n, static_cast<unsigned long>(gv.out_buf_size), static_cast<unsigned long>(gv.out_buf_cur_off));
            s_debug_box();
        }
        s_fail(rc::record_exceeds_buffer);
        return false;
    }
    if (!half) {
        s_flush_output();
        return !gv.err_flag;
    }
    if (!s_output_wait()) return false;
    if (gv.out_fd <= 0) {
        s_sys_set_errno(EBADF);
        s_fail(rc::output_write_failed);
        return false;
    }
    s_writer_post(gv.out_fd, gv.out_fill, gv.out_buf_cur_off);
    gv.out_fill = gv.out_fill == gv.out_buf ? gv.out_buf + gv.out_fill_size : gv.out_buf;
    gv.out_buf_cur_off = 0;
    return true;
}

// The held record the duplicate step releases goes out (a failure of the writer is the
// step's own), then the record takes its place unless the end request brought none.
void write_held(bool end_request, const rec_elem& e) {
    if (s_put_record(gv.held_elem) != 0) {
        if (gv.ret_code == 0) gv.ret_code = rc::output_write_failed;
        gv.err_flag = 1;
        return;
    }
    if (end_request) return s_ok();
    s_dup_take(e);
}
}  // namespace

// The duplicate step, then the writer. Records bound for a work file (and every record
// of a record-at-a-time run, whose destinations are work files) skip the duplicate
// step: duplicates are handled only on the way to the final output. The end request
// (gv.dup_flush) never writes its element itself.
void s_output_record(const rec_elem& e) {
    const bool end_request = gv.dup_flush != 0;
    if (!gv.dup_on || dest_is_own_work_file()) {
        gv.dup_flush = 0;
        if (end_request) return s_ok();
        if (s_put_record(e) != 0) {
            gv.err_flag = 1;
            return;
        }
        return s_ok();
    }
    s_dup_record(e);
    gv.dup_flush = 0;
    if (gv.err_flag || gv.ret_code) {
        gv.err_flag = 1;
        return;
    }
    if (gv.dup_state == dup_state::release) return write_held(end_request, e);
    if (end_request || gv.dup_state != dup_state::write) return s_ok();
    if (s_put_record(e) != 0) {
        gv.err_flag = 1;
        return;
    }
    s_ok();
}

// Puts one record into the output buffer: a run record (length, sequence number,
// bytes) for a work file, the reformatted record with OUTR, else the record bytes.
int s_put_record(const rec_elem& e) {
    const std::uint32_t n = elem_len(e);
    form f = form::plain;
    std::uint64_t size = n;
    std::uint32_t t = 0;
    if (gv.dest_is_work) {
        f = form::run;
    } else if (gv.stmt_flags[flag::outr]) {
        t = s_outrec_length(e);
        // Back to a record-at-a-time caller without keys, behind a run-record header.
        f = raat_mode() && !sort_mode() ? form::outrec_run : form::outrec;
        size = t;
    } else if (raat_mode()) {
        f = form::run;   // a record-at-a-time run writes only work files
    }
    if (f == form::run || f == form::outrec_run) size += run_header;
    if (size > gv.out_buf_size) [[unlikely]]
        return put_past_buffer(e, f, t, size);

    while (size > std::uint64_t(gv.out_fill_size) - gv.out_buf_cur_off)
        if (!make_room(n)) return 1;

    std::uint8_t* at = gv.out_fill + gv.out_buf_cur_off;
    switch (f) {
        case form::run: lay_run(at, e); break;
        case form::outrec_run:
            s_store_le(at, t);
            s_store_le(at + run_length_word, e.seq);
            s_outrec_build(e, at + run_header, t);
            break;
        case form::outrec: s_outrec_build(e, at, t); break;
        case form::plain:
            if (n) std::memcpy(at, e.addr, n);
            break;
    }
    gv.out_buf_cur_off += std::uint32_t(size);
    ++gv.out_count;
    return 0;
}

std::uint64_t s_lay_run_records(const rec_elem* e, std::uint32_t n, std::uint8_t* buf) {
    std::uint8_t* at = buf;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i + 24 < n) __builtin_prefetch(e[i + 24].addr);
        lay_run(at, e[i]);
        at += run_header + std::uint64_t(elem_len(e[i]));
    }
    return std::uint64_t(at - buf);
}

namespace {
// A new output that replaces a file goes to its disk before the rename. On one thread,
// with no flush behind it, the writing of what is written is started every 8 MB, so
// that the flush before the rename waits for the last bytes only.
void start_to_disk(std::uint32_t n) {
    if (!gv.out_replaces || gv.flusher || gv.dest_is_work) return;
    gv.out_unflushed += n;
    if (gv.out_unflushed < (8u << 20)) return;
    gv.out_unflushed = 0;
    s_sys_start_writeback(gv.out_fd);
}
}  // namespace

void s_flush_output() {
    if (!s_output_wait()) return;
    const std::uint32_t n = gv.out_buf_cur_off;
    if (n) {
        if (gv.out_fd <= 0) {
            s_sys_set_errno(EBADF);
            return s_fail(rc::output_write_failed);
        }
        if (s_sys_write(gv.out_fd, gv.out_fill, n) != std::int64_t(n)) return s_output_write_failed();
        start_to_disk(n);
    }
    gv.out_buf_cur_off = 0;
    gv.out_fill = nullptr;   // the next record takes its part afresh
    gv.out_fill_size = 0;
    s_ok();
}

bool s_output_wait() {
    if (s_writer_wait()) return true;
    s_output_write_failed();
    return false;
}

bool s_output_idle() { return gv.out_buf_cur_off == 0 && !s_writer_busy(); }

void s_output_abandon() {
    const int e = s_sys_errno();
    s_writer_wait();
    gv.out_buf_cur_off = 0;
    gv.out_fill = nullptr;
    gv.out_fill_size = 0;
    s_sys_set_errno(e);
}

void s_output_settle() {
    s_flush_behind_stop();
    if (gv.ret_code == rc::ok) {
        gv.append_undo = 0;
        if (gv.out_way != BREL32_OUTPUT_NEW && gv.out_way != BREL32_OUTPUT_REPLACED) return;   // in place
        const std::uint32_t code = put_new_output();
        drop_new_output();
        if (code == rc::ok) return;
        std::memcpy(gv.path, gv.out_final, sizeof gv.path);
        return s_fail(code);
    }
    // A job that failed once it had emptied the old file in place leaves it incomplete;
    // the cleanup after the output's close (its lock file, the saved header) does not.
    if (gv.out_way == BREL32_OUTPUT_IN_PLACE && gv.ret_code != rc::work_remove_failed &&
        gv.ret_code != rc::header_remove_failed)
        gv.out_incomplete = 1;
    s_output_discard();
}

void s_output_discard() {
    s_flush_behind_stop();
    const int e = s_sys_errno();   // the failing step's error number travels with its code
    drop_new_output();
    if (gv.append_undo) undo_append();
    gv.append_undo = 0;
    s_sys_set_errno(e);
}

bool s_output_in_place(const char* path) {
    const file_info fi = s_sys_file_info(path);
    if (fi.exists ? !fi.regular : fi.symlink) return true;
    char real[path_max];
    if (fi.exists && !s_sys_real_path(path, real, sizeof real)) return true;
    return in_place_reason(fi, fi.exists ? real : path) != 0;
}
