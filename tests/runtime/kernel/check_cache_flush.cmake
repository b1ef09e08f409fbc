# Shows that each new dynamic thunk page gets the cache-flush system call.
# qemu-arm carries the call out as a no-op and leaves it out of its -strace
# log, so the test's flush call instruction is logged instead: its CPU state
# (r0 start, r1 end, r2 flags, r7 the call number) each time it runs.
#   cmake -DEMULATOR=<qemu-arm|args...> -DTEST_BINARY=<path> -DLOG=<path> -P check_cache_flush.cmake
# EMULATOR separates its words with "|".
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(filter --gtest_filter=HostThunks.FlushesThePageOfEachNewEntry)

execute_process(COMMAND ${emulator} ${TEST_BINARY} ${filter} OUTPUT_VARIABLE first RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "test failed:\n${first}")
endif()
if(NOT first MATCHES "cache flush call 0x([0-9a-f]+)")
  message(FATAL_ERROR "no flush call address in:\n${first}")
endif()
set(call ${CMAKE_MATCH_1})

file(REMOVE ${LOG})
execute_process(COMMAND ${emulator} -d cpu,nochain -dfilter 0x${call}+4 -D ${LOG} ${TEST_BINARY} ${filter}
                OUTPUT_VARIABLE second RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "logged run failed:\n${second}")
endif()
if(NOT second MATCHES "cache flush call 0x${call}")
  message(FATAL_ERROR "the flush call moved between runs:\n${second}")
endif()

file(READ ${LOG} log)
string(REGEX MATCHALL "R00=[0-9a-f]+ R01=[0-9a-f]+ R02=[0-9a-f]+ R03=[0-9a-f]+\nR04=[0-9a-f]+ R05=[0-9a-f]+ R06=[0-9a-f]+ R07=[0-9a-f]+"
       states "${log}")
set(calls)
foreach(state IN LISTS states)
  string(REGEX MATCH "R00=([0-9a-f]+) R01=([0-9a-f]+) R02=([0-9a-f]+).*R07=([0-9a-f]+)" _ "${state}")
  if(CMAKE_MATCH_4 STREQUAL "000f0002" AND CMAKE_MATCH_3 STREQUAL "00000000")
    list(APPEND calls "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}")
  endif()
endforeach()

string(REGEX MATCHALL "dynamic thunk page 0x[0-9a-f]+ 0x[0-9a-f]+" pages "${second}")
list(LENGTH pages count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected two dynamic thunk pages in:\n${second}")
endif()
foreach(page IN LISTS pages)
  string(REGEX MATCH "0x([0-9a-f]+) 0x([0-9a-f]+)" _ "${page}")
  if(NOT "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}" IN_LIST calls)
    message(FATAL_ERROR "no cache flush over ${CMAKE_MATCH_1}..${CMAKE_MATCH_2}; flushes seen: ${calls}")
  endif()
  message(STATUS "cache flush over ${CMAKE_MATCH_1}..${CMAKE_MATCH_2}")
endforeach()
