# Python test scripts as CTest tests, one test per case (tests/support/nuvloxtest/cases.py):
#
#   nuvlox_add_script_tests(PREFIX SCRIPT
#       [LABELS label...] [ARGS arg...] [LIST_ARGS arg...] [PROPERTIES prop value...])
#
# adds PREFIX.CASE for every case `SCRIPT --list LIST_ARGS...` names at configure time (LIST_ARGS:
# what a script's table of cases is made from, such as a list in the source tree); each runs
# `python3 SCRIPT --facts build/nuvlox-facts.json --case CASE ARGS...`. Exit code 77 is a skip.
# PROPERTIES are set on every test (FIXTURES_REQUIRED, RESOURCE_LOCK, TIMEOUT, ENVIRONMENT...).
# Debian's python runs them: its numpy, pefile and JACK client are built for it.
set(NUVLOX_PYTHON /usr/bin/python3 CACHE FILEPATH "The python the test scripts run on")

function(nuvlox_add_script_tests prefix script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LABELS;ARGS;LIST_ARGS;PROPERTIES")
    get_filename_component(script "${script}" ABSOLUTE)
    # Listed as they run: with the shared nuvloxtest package on the path.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support"
            PYTHONDONTWRITEBYTECODE=1 "${NUVLOX_PYTHON}" "${script}" --list ${arg_LIST_ARGS}
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
        OUTPUT_VARIABLE names RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${script} --list failed: ${errors}")
    endif()
    string(STRIP "${names}" names)
    string(REPLACE "\n" ";" names "${names}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
    foreach(name IN LISTS names)
        add_test(NAME "${prefix}.${name}"
            COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support"
                    PYTHONDONTWRITEBYTECODE=1 "${NUVLOX_PYTHON}" "${script}" --facts "${CMAKE_BINARY_DIR}/nuvlox-facts.json"
                    --case "${name}" ${arg_ARGS})
        set_tests_properties("${prefix}.${name}" PROPERTIES
            LABELS "${arg_LABELS}" SKIP_RETURN_CODE 77
            ${arg_PROPERTIES})
    endforeach()
endfunction()

# Where cases share set-up: nuvlox_case_fixtures(TEST [SETUP fixture] [CLEANUP fixture]
#     [REQUIRES fixture...] [LOCKS resource...]) makes TEST the fixture's set-up or clean-up test,
# has it require fixtures, and keeps it from running beside other tests holding the same
# resources (a host's configuration, a server). Each call sets all four properties.
function(nuvlox_case_fixtures test)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SETUP;CLEANUP" "REQUIRES;LOCKS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "nuvlox_case_fixtures(${test}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    set_tests_properties("${test}" PROPERTIES
        FIXTURES_SETUP "${arg_SETUP}" FIXTURES_CLEANUP "${arg_CLEANUP}"
        FIXTURES_REQUIRED "${arg_REQUIRES}" RESOURCE_LOCK "${arg_LOCKS}")
endfunction()
