// The write-behind thread of the output, inside the file room: the record writer hands
// it full parts of the output buffer, one at a time, and waits for each before it hands
// over the next or touches the destination itself.
#pragma once
#include <cstdint>
#include "job/job_state.h"

bool s_writer_start();   // the job has its writer thread (started now if need be); false: none to be had
// Hands n bytes at p to the writer for the descriptor fd; the part handed over before
// must have been waited for. The bytes stay untouched until s_writer_wait.
void s_writer_post(int fd, const std::uint8_t* p, std::uint32_t n);
bool s_writer_busy();    // a part is handed over and not yet waited for
// Waits for the part handed over (true at once when there is none); false when its
// write failed or was short, errno then set to the writer's.
bool s_writer_wait();

// The writer's thread is stopped with the job's other threads (s_stop_job_threads).
//
// The flush behind a new output that replaces a file (the job's thread only): started
// on the output's descriptor fd, which it does not take, and stopped before the new
// file takes the old one's place, or is removed. Without a thread to be had the job
// goes on without it. Starting it again stops the one before.
void s_flush_behind_start(int fd);
void s_flush_behind_stop();
