// The destination open (APPE, exclusive work files), the record writer and its forms,
// the flush, the header copy, and the trailers and finishing steps of the file types.
#include "io_fixture.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "io/file_types.h"

namespace {
// The record bytes live in the fixture, not in the element's caller: each call of elem overwrites
// rec, so an element must be used up before the next one is made. Every test below writes one
// record at a time for this reason.
struct Output : iot::env {
    std::vector<std::uint8_t> rec;
    rec_elem elem(const std::string& s, std::uint32_t seq) {
        rec.assign(s.begin(), s.end());
        rec_elem e{};
        elem_set(e, rec.data(), std::uint32_t(rec.size()), seq, true);
        return e;
    }
    // s_open_dest takes no argument, so the name is handed over in gv.path. This overwrites
    // whatever s_work_path left there, so a test that needs the work file's name must use it
    // before this call.
    void open_path(const std::string& p) {
        std::snprintf(gv.path, sizeof gv.path, "%s", p.c_str());
        s_open_dest();
    }
    // Closes the output and ends as a job does: a new output takes the old one's place
    // after success, and is removed after a failure.
    void close_out() {
        // Both 0 (nothing open) and -1 (a failed open) skip the close. Records still in the buffer
        // are not flushed here; a test that wants them in the file calls s_flush_output first.
        if (gv.out_fd > 0) ::close(gv.out_fd);
        gv.out_fd = 0;
        s_output_settle();
    }
};

TEST_F(Output, OpenCreatesAppendsAndKeepsOthersFiles) {
    memory(1, 64);
    // A null before means the file does not exist, while an empty string means it exists with no
    // bytes. The after column is what must lie under the name asked for, even when the job itself
    // ends up writing elsewhere.
    struct row {
        const char* name;
        const char* before;
        bool append, txt, work;
        const char* after;
        bool ok;
    };
    const row rows[] = {
        {"create empties an existing output", "old", false, true, false, "new", true},
        {"append at the end", "old", true, false, false, "oldnew", true},
        {"append to a txt file ending in 26", "old\x1a", true, true, false, "oldnew", true},
        {"append keeps 26 in a non-txt file", "old\x1a", true, false, false, "old\x1anew", true},
        {"append to an empty txt file", "", true, true, false, "new", true},
        {"append creates a missing file", nullptr, true, true, false, "new", true},
        {"work file is created new", nullptr, false, false, true, "new", true},
        // A work file's name that exists is never opened: the job moves to a free base.
        {"work file name taken: untouched", "other job", false, false, true, "other job", true},
        {"append never opens a work file", "other job", true, false, true, "other job", true},
    };
    // The work directory must end in a slash, and the + 1 copies the terminating zero along with
    // it.
    const std::string w = dir.path + "/";
    std::memcpy(gv.work_dir, w.c_str(), w.size() + 1);
    for (const auto& r : rows) {
        // Each row gets fresh work names, so a base that an earlier row found taken or moved to
        // does not decide this one.
        s_work_cleanup();
        s_make_work_names();
        s_work_path('1');
        // s_work_path leaves its result in gv.path. It is copied to p here because the open may
        // replace gv.path with another base.
        const std::string p = r.work ? std::string(gv.path) : dir / "out";
        // Removes what the previous row left under the same name, so that rows with a null before
        // really start without a file.
        std::remove(p.c_str());
        if (r.before) t::write_file(p, r.before);
        gv.append = r.append;
        gv.stmt_flags[flag::txt] = r.txt;
        gv.dest_is_work = r.work;
        s_sys_set_errno(0);
        open_path(p);
        ASSERT_EQ(gv.out_fd > 0, r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(gv.err_flag, 0) << r.name;
            EXPECT_EQ(s_sys_errno(), 0) << r.name;   // a later code carries no error number of the open
            // Writing straight to the descriptor shows where the open left the file position. For
            // "old\x1a" with the txt flag the bytes must land at offset 3, over the 26, giving
            // "oldnew"; without the flag they land at offset 4.
            ASSERT_EQ(::write(gv.out_fd, "new", 3), 3);
        } else {
            EXPECT_EQ(gv.out_fd, -1) << r.name;
            EXPECT_EQ(gv.ret_code, rc::dest_open_failed) << r.name;
            EXPECT_EQ(s_sys_errno(), EEXIST) << r.name;
        }
        close_out();
        // The content is read only after close_out, since a new output takes the old one's place
        // there and not at the open.
        EXPECT_EQ(t::read_file(p), r.after) << r.name;
        if (r.work && r.before) {   // the job's own file lies under another base
            EXPECT_NE(std::string(gv.path), p) << r.name;
            EXPECT_EQ(t::read_file(gv.path), "new") << r.name;
        }
    }
    s_work_cleanup();
}

// A failed seek or read while opening an existing output for APPE closes it (210).
TEST_F(Output, AppendPositioningFailureClosesTheFile) {
    memory(1, 64);
    const std::string p = dir / "out";
    // Each pair fails one step of the positioning: the first seek, the second seek, or the first
    // read. A txt file that ends in 26 is used so that the open gets as far as the read.
    for (auto [op, nth] : {std::pair{fault_op::seek, 1}, {fault_op::seek, 2}, {fault_op::read, 1}}) {
        t::write_file(p, "old\x1a");
        gv.append = 1;
        gv.stmt_flags[flag::txt] = 1;
        // The count of open descriptors is taken before the open, so an equal count afterwards
        // proves that the file was closed and not merely forgotten behind the -1.
        const int before = t::open_fds();
        s_fault_arm(op, std::uint64_t(nth), fault_kind::fail, EIO);
        open_path(p);
        s_fault_clear();
        EXPECT_EQ(gv.out_fd, -1);
        EXPECT_EQ(gv.ret_code, rc::dest_open_failed);
        EXPECT_EQ(s_sys_errno(), EIO);
        EXPECT_EQ(t::open_fds(), before);
        gv.out_fd = 0;
    }
}

TEST_F(Output, OutputNameLongerThanAPathFails210) {
    memory(1, 64);
    // 5000 characters exceed the 4096 bytes Linux allows for a path. The name goes in through
    // gv.out_name and its length, with gv.path emptied first, and the string must live until
    // s_open_dest returns.
    const std::string name(5000, 'n');
    gv.out_name = reinterpret_cast<const std::uint8_t*>(name.data());
    gv.out_name_len = std::int32_t(name.size());
    gv.path[0] = 0;
    s_open_dest();
    EXPECT_EQ(gv.out_fd, -1);
    EXPECT_EQ(gv.ret_code, rc::dest_open_failed);
    EXPECT_EQ(s_sys_errno(), ENAMETOOLONG);
}

TEST_F(Output, RecordForms) {
    memory(1, 256);
    open_path(dir / "out");
    ASSERT_GT(gv.out_fd, 0);
    const std::string r100(100, 'r');
    // The flag alone selects the form. A run record carries 8 bytes in front, length then sequence
    // number, both low byte first: 100 becomes 100, 0, 0, 0 and 0x01020304 becomes 4, 3, 2, 1. The
    // plain record that follows has no header, so its number 9 never reaches the file.
    gv.dest_is_work = 1;
    ASSERT_EQ(s_put_record(elem(r100, 0x01020304)), 0);
    EXPECT_EQ(gv.out_buf_cur_off, 108u);   // a run record of a 100-byte record
    gv.dest_is_work = 0;
    ASSERT_EQ(s_put_record(elem("plain", 9)), 0);
    EXPECT_EQ(gv.out_count, 2u);
    s_flush_output();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.out_buf_cur_off, 0u);
    close_out();
    EXPECT_EQ(t::read_file(dir / "out"), iot::bytes({100, 0, 0, 0, 4, 3, 2, 1}) + r100 + "plain");
}

// A record longer than the whole buffer (one longer than a data area) goes past it, in
// order behind what the buffer holds: as it is, behind its run header for a work file.
TEST_F(Output, FullBufferIsFlushedAndALongerRecordGoesPastIt) {
    // With 16 bytes of buffer, 10 + 10 does not fit, 16 fits only an empty buffer, and 17 never
    // fits. The "ab" put just before the 17-byte record checks the order: it must reach the file
    // ahead of the record that bypasses the buffer.
    memory(1, 16);
    open_path(dir / "out");
    ASSERT_EQ(s_put_record(elem("0123456789", 1)), 0);
    ASSERT_EQ(s_put_record(elem("abcdefghij", 2)), 0);   // does not fit behind the first: flush
    ASSERT_EQ(s_put_record(elem("exactly sixteen!", 3)), 0);   // fills an empty buffer exactly
    ASSERT_EQ(s_put_record(elem("ab", 4)), 0);
    EXPECT_EQ(s_put_record(elem("seventeen bytes!!", 5)), 0);
    ASSERT_EQ(s_put_record(elem("cd", 6)), 0);
    EXPECT_EQ(gv.ret_code, 0u);
    EXPECT_EQ(gv.out_count, 6u);
    s_flush_output();
    close_out();
    EXPECT_EQ(t::read_file(dir / "out"), "0123456789abcdefghijexactly sixteen!abseventeen bytes!!cd");
}

TEST_F(Output, RunRecordLongerThanTheBufferGoesPastItWithItsHeader) {
    memory(1, 16);
    open_path(dir / "out");
    gv.dest_is_work = 1;
    // Takes 8 + 1 = 9 of the 16 bytes. The next record needs 8 + 20 = 28, so it cannot be
    // buffered, and these 9 bytes have to go out before it.
    ASSERT_EQ(s_put_record(elem("a", 7)), 0);
    ASSERT_EQ(s_put_record(elem(std::string(20, 'x'), 8)), 0);
    s_flush_output();
    close_out();
    // The explicit length 8 is needed because the headers contain zero bytes; without it each
    // string would end at the first one. 0x14 is the length 20.
    const std::string head1 = std::string("\x01\0\0\0\x07\0\0\0", 8), head2 = std::string("\x14\0\0\0\x08\0\0\0", 8);
    EXPECT_EQ(t::read_file(dir / "out"), head1 + "a" + head2 + std::string(20, 'x'));
}

TEST_F(Output, FlushFailuresAre240) {
    memory(1, 64);
    gv.path[0] = 0;
    std::snprintf(gv.path, sizeof gv.path, "/dev/full");
    // On Linux every write to this device fails with ENOSPC. The 4-byte record fits the buffer, so
    // putting it succeeds and the error appears only at the flush.
    gv.out_fd = s_sys_open_rw("/dev/full");
    ASSERT_GT(gv.out_fd, 0);
    ASSERT_EQ(s_put_record(elem("data", 1)), 0);
    s_flush_output();
    EXPECT_EQ(gv.ret_code, rc::output_write_failed);
    EXPECT_EQ(s_sys_errno(), ENOSPC);
    close_out();

    open_path(dir / "out");
    ASSERT_EQ(s_put_record(elem("data", 1)), 0);
    s_fault_arm(fault_op::write, 1, fault_kind::short_io, 0);
    s_flush_output();
    EXPECT_EQ(gv.ret_code, rc::output_write_failed);   // never a short output reported as written
    close_out();
}

TEST_F(Output, HeaderCopiedToTheHeadOfTheOutput) {
    memory(1, 8);   // several buffer loads
    // Puts the header's work file name into gv.path, and the file is filled before open_path
    // reuses that field for the output. The 20 bytes take three loads of at most 8.
    s_work_path('z');
    t::write_file(gv.path, "0123456789abcdefghij");
    open_path(dir / "out");
    // The copy has to run before the first record is put, or the header would not stand at the
    // head of the output.
    s_copy_header();
    ASSERT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.hdr_fd, 0);
    ASSERT_EQ(s_put_record(elem("REC", 1)), 0);
    s_flush_output();
    close_out();
    EXPECT_EQ(t::read_file(dir / "out"), "0123456789abcdefghijREC");
}

TEST_F(Output, FailuresOfTheHeaderCopy) {
    struct row {
        const char* name;
        fault_op op;
        std::uint64_t nth;
        fault_kind kind;
        std::uint32_t code;
    };
    // The read fault hits the second load, when part of the header has already been read, so a
    // failure midway is covered as well as one at the start.
    const row rows[] = {
        {"open", fault_op::open, 1, fault_kind::fail, rc::header_open_failed},
        {"read", fault_op::read, 2, fault_kind::fail, rc::header_read_failed},
        {"write", fault_op::write, 1, fault_kind::fail, rc::header_copy_write_failed},
        {"short write", fault_op::write, 1, fault_kind::short_io, rc::header_copy_write_failed},
        {"close", fault_op::close, 1, fault_kind::fail, rc::header_close_failed},
    };
    for (const auto& r : rows) {
        memory(1, 8);
        s_work_path('z');
        t::write_file(gv.path, "0123456789abcdefghij");
        open_path(dir / "out");
        // Armed only after open_path, so that the counts start with the header copy's own
        // operations and the output's open does not use up the fault.
        s_fault_arm(r.op, r.nth, r.kind, EIO);
        s_copy_header();
        s_fault_clear();
        EXPECT_EQ(gv.err_flag, 1) << r.name;
        EXPECT_EQ(gv.ret_code, r.code) << r.name;
        s_close_open_files();
    }
}

TEST_F(Output, TrailersAndFinishing) {
    memory(1, 64);
    struct row {
        const char* name;
        std::int32_t type;
        bool end_mark;
        std::string db3_head;
        std::string want;
    };
    // 70000 is 0x00011170, stored low byte first as 70 11 01 00 in bytes 4 to 7 of the 12-byte
    // head. A count cut to 16 bits would show 0 in the third byte. The 26 follows behind the head.
    const row rows[] = {
        {"fe always writes its eof byte", file_type::fe, false, "", "\x1a"},
        {"txt writes 26 after an input that ended with it", file_type::txt, true, "", "\x1a"},
        {"txt without the marker", file_type::txt, false, "", ""},
        {"gp writes its end sequence", file_type::gp, true, "", "#!"},
        {"fix nothing", file_type::fix, true, "", ""},
        {"db3 count into the header", file_type::db3, false, std::string(12, '\0'),
         std::string(4, '\0') + iot::bytes({0x70, 0x11, 0x01, 0}) + std::string(4, '\0') + "\x1a"},
    };
    for (const auto& r : rows) {
        const std::string p = dir / "out";
        std::remove(p.c_str());
        open_path(p);
        // Stands in for the data written so far. Only the db3 row has any; for the others this
        // writes 0 bytes and returns 0.
        ASSERT_EQ(::write(gv.out_fd, r.db3_head.data(), r.db3_head.size()), std::int64_t(r.db3_head.size()));
        gv.file_type = r.type;
        gv.in.end_mark = r.end_mark;
        std::memcpy(gv.gp_data_end, "#!", 2);
        gv.gp_data_end_len = 2;
        gv.out_count = 70000;   // beyond 16 bits
        // The trailer comes first, while the file position is still behind the data; the finishing
        // step of db3 seeks back into the header.
        s_write_trailer();
        ASSERT_EQ(gv.err_flag, 0) << r.name;
        s_finish_output();
        ASSERT_EQ(gv.err_flag, 0) << r.name;
        close_out();
        EXPECT_EQ(t::read_file(p), r.want) << r.name;
    }
}

TEST_F(Output, TrailerAndFinishFailures) {
    memory(1, 64);
    struct row {
        std::int32_t type;
        fault_op op;
        bool trailer;
        std::uint32_t code;
    };
    const row rows[] = {
        {file_type::fe, fault_op::write, true, rc::trailer_write_failed},
        {file_type::db3, fault_op::seek, false, rc::finish_step_failed},
        {file_type::db3, fault_op::write, false, rc::finish_step_failed},
    };
    for (const auto& r : rows) {
        open_path(dir / "out");
        gv.file_type = r.type;
        // Armed after the open, so that the first seek or write counted belongs to the step under
        // test. Only that one step runs, which ties the code to it.
        s_fault_arm(r.op, 1, fault_kind::fail, EIO);
        if (r.trailer) s_write_trailer();
        else s_finish_output();
        s_fault_clear();
        EXPECT_EQ(gv.ret_code, r.code);
        close_out();
    }
    gv.file_type = file_type::fe;
    gv.out_fd = s_sys_open_rw("/dev/full");
    s_write_trailer();
    EXPECT_EQ(gv.ret_code, rc::trailer_write_failed);
    close_out();
}

// The end request of the duplicate step never writes its element a second time.
TEST_F(Output, EndRequestWritesNothingWithoutDuplicateHandling) {
    memory(1, 64);
    open_path(dir / "out");
    s_output_record(elem("last", 1));
    // Marks the next call as the end request. The call must clear the flag and add nothing: the
    // count stays 1 and the buffer stays at the 4 bytes of "last", not 8.
    gv.dup_flush = 1;
    s_output_record(elem("last", 1));
    EXPECT_EQ(gv.err_flag, 0);
    EXPECT_EQ(gv.dup_flush, 0);
    EXPECT_EQ(gv.out_count, 1u);
    EXPECT_EQ(gv.out_buf_cur_off, 4u);
    close_out();
}
}  // namespace
