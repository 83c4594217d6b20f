// Interface of the file room: file types, input names and opening, the fills of
// memory from the input, the destination open, the header copy and the record writer.
#pragma once
#include <cstdint>
#include "job/job_state.h"

void s_first_input();      // starts the input name list; err_flag 1 = no name
// A cursor at the start of the input name list, for a walk over the names beside the
// job's own scan (its first s_next_token gives the first name).
scan_cursor s_input_names();
void s_open_input();       // opens the current name token; returns via gv.in_fd (-1 failed)
void s_type_open();        // open-time step of the file type
void s_save_header();      // saves the bypassed head of the first input ("z" file)
void s_write_trailer();    // end-of-data marker of the file type
void s_finish_output();    // DB3 record count
void s_fill_memory();      // one fill of memory with input records
// Lays an element into the room for each record the file type's extraction finds in
// the n bytes at p of the file the cursor reads; they are followed by area_spare
// writable bytes: the unterminated last line of a TXT or GP file is given its line end
// there (c.grown bytes behind p + n). Bytes left unexamined at the end (a cut record, or
// records the room has no place for) are counted in c.left. A failure names the
// cursor's file.
void s_extract_records(input_cursor& c, elem_room& room, const std::uint8_t* p, std::uint32_t n);
// The same for the job's reader (gv.in), into the batch (gv.ptr_area, gv.num_elems,
// gv.seq_no).
void s_extract_records(const std::uint8_t* p, std::uint32_t n);
// The records of one file's bytes p[0, n) as s_extract_records cuts them with the
// record type of gv, gv.in.eof set when no bytes follow these: the end of each record
// (an offset from p) goes into ends, at most max of them (ends null: the records are
// only counted). The walk stops at the end of the bytes, at an end-of-data marker, when
// ends is full, or at a record the bytes end inside (cut: no more bytes follow it). The
// unfinished last line of TXT and GP ends at the marker or at n (the line end a job
// gives it is not counted in).
struct record_walk {
    std::uint32_t records = 0;   // records found
    std::int64_t data_end = -1;  // offset of the end-of-data marker met, -1 none
    bool cut = false;            // the file ends inside a record (331 for a job)
};
record_walk s_walk_records(const std::uint8_t* p, std::uint32_t n, std::uint32_t* ends, std::uint32_t max);
// The bytes (into out, room for the longest line end) that a last line of t bytes at rec
// lacks of its line end; 0 when it has one, or the type has no line ends.
std::uint32_t s_missing_line_end(const std::uint8_t* rec, std::uint32_t t, std::uint8_t* out);
// The same walk with a cursor of its own (its eof says whether bytes follow).
record_walk s_walk_records(input_cursor& c, const std::uint8_t* p, std::uint32_t n, std::uint32_t* ends, std::uint32_t max);
// The open-time step read the first n bytes of the first input (at buf): a forward-only
// input stays open and carries them for the header save and the first fill (true);
// any other input is for the caller to close (false).
bool s_keep_forward_input(const std::uint8_t* buf, std::uint32_t n);
void s_input_name_to_path(const input_cursor& c);   // gv.path = the name of the input c reads (for a failure)

// gv.path = the output name; a name longer than the path limit leaves it empty, so that
// its open fails (210) instead of opening a shortened name.
void s_output_name_to_path();
void s_open_dest();        // opens gv.path as the destination (gv.out_fd; on failure -1, code 210)
void s_copy_header();      // saved header to the head of the output
void s_output_record(const rec_elem& e);   // duplicate step, then the writer
int s_put_record(const rec_elem& e);       // 0 = put into the buffer
// Lays the run records (length, sequence number, bytes) of e[0..n) into buf back to
// back, as the writer puts them into a work file; returns the bytes laid.
std::uint64_t s_lay_run_records(const rec_elem* e, std::uint32_t n, std::uint8_t* buf);
// Writes every byte still in the output buffer, the part written behind included, and
// returns when they are written (a failure sets its code). Each destination ends with
// it: until then a write of the buffer may be running on the job's writer thread, and
// nothing but the record writer may write, seek or close gv.out_fd.
void s_flush_output();
// Waits for the write of the buffer running behind the job, if any; false (its code
// set) when that write failed.
bool s_output_wait();
// Whether the output buffer holds no record and no write runs behind it: the destination
// may then be sought and written directly, and the buffer lent to other work.
bool s_output_idle();
// The failure of a write of the output, errno its error number: 240 with it, or 332 for
// a write that a cancel cut short (errno then 0).
void s_output_write_failed();
// A destination given up after a failure, before its descriptor is closed: waits for
// the write behind, drops its outcome and the records not yet written; keeps errno.
void s_output_abandon();
// At the end of a batch job, its output files closed: after success the new output
// replaces the old one (334 if it cannot, 240 if it cannot be put on the disk first);
// after a failure the new output is removed, an APPE output gets its old length and
// bytes back, and an output being written in place is marked incomplete. Keeps errno on
// failure.
void s_output_settle();
// Removes the new output of a job that will start again (an APPE output gets its old
// length and bytes back); keeps errno.
void s_output_discard();
// Whether the output named path would be written in place (or as a stream): its old
// bytes are then gone from the moment it is opened.
bool s_output_in_place(const char* path);
