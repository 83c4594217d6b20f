// The test switches: settings that only the tests give, so that small jobs take the
// paths large ones take (the ranged merge, the read-ahead's banks, runs spread over
// files, the wide first cut of a batch, a frequent flush, a record counter near its end). A job inherits them from its
// caller with the caller's texts: the reset keeps them. Nothing of the product sets them.
#pragma once
#include <cstdint>

struct test_switches {
    std::uint32_t seq_start = 0;      // the record counter of the next job starts here, not at 0
                                      //   (its first fill takes it and clears it)
    bool ranged_merge = false;        // merge passes take the key ranges on the threads, however
                                      //   small their buffers, and where the job's thread writes
    bool small_banks = false;         // the read-ahead takes the banks with areas of any size
    std::uint32_t flush_period = 0;   // the flush behind an output starts its writing every so many µs
                                      //   (0: its own period)
    std::uint32_t run_share = 0;      // runs, and a batch straight to the output, are written in
                                      //   shares of so many bytes (0: their own)
    bool wide_cut = false;            // the sort of a batch on the threads cuts its keys by two
                                      //   bytes, however few they are
};

// Tests only: the calling thread's later jobs run with these switches, until the next
// call (test_switches{} gives every job its own paths again).
void s_test_set_switches(const test_switches& s);
