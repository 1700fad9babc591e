# Run by `cmake -P` after a Qt Test program is built: asks the program for its test functions and
# writes a ctest file with one test per function, so that functions that mostly wait on servers
# and child processes run side by side instead of one after another. Each function gets a data
# folder of its own, as each program does.
#
# Takes -D PROGRAM=<path> -D NAME=<test name prefix> -D OUT=<ctest file>
#         -D LABELS=<labels joined by |> -D DATA_HOME=<folder> -D WORKING_DIRECTORY=<folder>
execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${PROGRAM}" -functions
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${status}): ${errors}")
endif()
string(REPLACE "|" ";" labels "${LABELS}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
set(script "")
foreach(function IN LISTS functions)
  string(REPLACE "()" "" function "${function}")
  set(test "${NAME}.${function}")
  string(APPEND script
    "add_test([=[${test}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${test}]=] PROPERTIES TIMEOUT 300 LABELS [=[${labels}]=] "
    "ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${DATA_HOME}/${function}]=] "
    "WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=] FIXTURES_REQUIRED test_data_homes)\n")
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} -functions listed no test function")
endif()
file(WRITE "${OUT}" "${script}")
