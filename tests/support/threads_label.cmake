# The check after the tests without the label threads: none of them started a thread in
# a program of the build tree (support/threads_probe.c logs those that did).
# Usage: cmake -DLOG=threads_probe.log -P threads_label.cmake
if(EXISTS "${LOG}")
  file(READ "${LOG}" started)
  if(NOT started STREQUAL "")
    message(FATAL_ERROR "These tests start threads but lack the ctest label threads, so the "
      "ThreadSanitizer build does not run them. Add the room of a test program to "
      "BREL32_THREADED_ROOMS, or a shell test to BREL32_THREADED_SHELL_TESTS, in "
      "tests/CMakeLists.txt (program or test: command line):\n${started}")
  endif()
endif()
