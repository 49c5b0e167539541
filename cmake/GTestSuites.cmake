# Run at build time, after a test executable links: lists its cases and writes a CTest file that
# registers one test per suite (--gtest_filter=Suite.*). Starting a sanitized Qt test process costs
# about a second, so one process per suite instead of one per case saves most of a CI run's test
# time; a failing suite's output still names each failed case.
#
# Inputs: TEST_EXECUTABLE, TEST_TARGET (prefix of the CTest names), CTEST_FILE, WORKING_DIR.
execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result
    TIMEOUT 60)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # Suite lines start in column one and end in '.', perhaps followed by a "# TypeParam" comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(test_name "${TEST_TARGET}.${suite}")
        string(APPEND content
            "add_test([=[${test_name}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([=[${test_name}]=] PROPERTIES "
            "WORKING_DIRECTORY [==[${WORKING_DIR}]==] ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
