// A small job state for unit tests of the file room: data areas, a pointer area and
// an output buffer owned by the test, a work directory in a temporary folder, and the
// records of the current batch as strings.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "api/api.h"
#include "io/io.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/support.h"

namespace iot {
// Runs job once for every file operation and allocation that a clean run of it makes,
// that call failing with EIO (and once more for each read and write, that call moving
// only part of the bytes); check sees the code of every run, the clean one first, which
// must succeed. Returns how many runs failed (-1: the clean run did).
template <class Job, class Check>
int fail_each_operation(Job job, Check check) {
    s_fault_clear();
    const std::uint32_t clean = job();
    check(clean);
    if (clean != 0) return -1;
    std::uint64_t calls[int(fault_op::count_)];
    for (int op = 0; op < int(fault_op::count_); ++op) calls[op] = s_fault_calls(fault_op(op));
    int failures = 0;
    for (int op = 0; op < int(fault_op::count_); ++op) {
        for (fault_kind kind : {fault_kind::fail, fault_kind::short_io}) {
            if (kind == fault_kind::short_io && fault_op(op) != fault_op::read && fault_op(op) != fault_op::write) continue;
            for (std::uint64_t nth = 1; nth <= calls[op]; ++nth) {
                s_fault_clear();
                s_fault_arm(fault_op(op), nth, kind, EIO);
                const std::uint32_t code = job();
                s_fault_clear();
                SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(nth) + " code " + std::to_string(code));
                check(code);
                if (code != 0) ++failures;
            }
        }
    }
    return failures;
}

inline std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s.push_back(char(b));
    return s;
}

struct env : ::testing::Test {
    t::temp_dir dir;
    std::vector<std::vector<std::uint8_t>> areas;
    std::vector<rec_elem> ptrs;
    std::vector<std::uint8_t> out;
    std::string names;   // the input name list
    int fds_before = 0;

    void SetUp() override {
        s_fault_clear();
        gv.out_name = gv.in_names = nullptr;   // texts of an earlier job are gone
        gv.out_name_len = gv.in_names_len = 0;
        s_reset_job();
        std::snprintf(gv.work_dir, sizeof gv.work_dir, "%s/", dir.path.c_str());
        s_make_work_names();
        fds_before = t::open_fds();
    }
    void TearDown() override {
        s_fault_clear();
        s_close_open_files();
        s_work_cleanup();   // the lock file of the base a test claimed, open until then
        for (auto& a : gv.data_areas) a = nullptr;
        for (const long_room& r : gv.rooms) s_sys_free(r.p);   // rooms of records longer than an area
        gv.rooms.clear();
        gv.ptr_area = nullptr;
        gv.out_buf = nullptr;
        EXPECT_EQ(t::open_fds(), fds_before);
    }
    // count data areas of size bytes, room for nptrs elements, an output buffer of size.
    void memory(std::uint32_t count, std::uint32_t size, std::uint32_t nptrs = 1000) {
        areas.assign(count, std::vector<std::uint8_t>(size + area_spare));   // with the room behind each area
        for (std::uint32_t i = 0; i < count; ++i) gv.data_areas[i] = areas[i].data();
        gv.last_data_area = count - 1;
        gv.data_area_size = size;
        ptrs.assign(nptrs, rec_elem{});
        gv.ptr_area = ptrs.data();
        gv.num_ptrs = nptrs;
        out.assign(size, 0);
        gv.out_buf = out.data();
        gv.out_buf_size = size;
    }
    // Writes files "a", "b", ... with the contents given and lists them as the input.
    void inputs(const std::vector<std::string>& contents) {
        names.clear();
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const std::string p = dir / std::string(1, char('a' + i));
            t::write_file(p, contents[i]);
            names += (i ? ", " : "") + p;
        }
        gv.in_names = reinterpret_cast<const std::uint8_t*>(names.data());
        gv.in_names_len = std::int32_t(names.size());
    }
    static std::vector<std::string> records() {
        std::vector<std::string> r;
        for (std::uint32_t i = 0; i < gv.num_elems; ++i)
            r.emplace_back(reinterpret_cast<const char*>(gv.ptr_area[i].addr), elem_len(gv.ptr_area[i]));
        return r;
    }
    // Fills until the input is done; all records and the sequence numbers kept.
    std::vector<std::string> read_all(std::vector<std::uint32_t>* seqs = nullptr) {
        std::vector<std::string> all;
        for (int guard = 0; guard < 10000; ++guard) {
            s_fill_memory();
            if (gv.err_flag) break;
            for (std::uint32_t i = 0; i < gv.num_elems; ++i) {
                all.emplace_back(reinterpret_cast<const char*>(gv.ptr_area[i].addr), elem_len(gv.ptr_area[i]));
                if (seqs) seqs->push_back(gv.ptr_area[i].seq);
            }
            if (gv.input_done) break;
        }
        return all;
    }
};
}  // namespace iot
