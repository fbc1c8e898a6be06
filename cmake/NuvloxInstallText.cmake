# Run by `cmake --install` (cmake/NuvloxInstall.cmake's nuvlox_install_text): installs one text
# file with its dates filled in from SOURCE_DATE_EPOCH (CMake's TIMESTAMP reads it), so that the
# same sources installed with the same epoch give the same bytes; gzip -9n where Debian wants
# compressed files (no name, no time in the header).
#
# In: NUVLOX_TEXT_SOURCE, NUVLOX_TEXT_NAME, NUVLOX_TEXT_DESTINATION (relative to the prefix),
#     NUVLOX_TEXT_VERSION, NUVLOX_TEXT_GZIP, NUVLOX_TEXT_SCRATCH (a folder of the build tree).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    message(WARNING "SOURCE_DATE_EPOCH is not set: ${NUVLOX_TEXT_NAME} is dated today")
endif()
string(TIMESTAMP nuvlox_year "%Y" UTC)
string(TIMESTAMP nuvlox_date "%Y-%m-%d" UTC)
string(TIMESTAMP nuvlox_date_rfc2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

file(READ "${NUVLOX_TEXT_SOURCE}" nuvlox_text)
string(REPLACE "@VERSION@" "${NUVLOX_TEXT_VERSION}" nuvlox_text "${nuvlox_text}")
string(REPLACE "@YEAR@" "${nuvlox_year}" nuvlox_text "${nuvlox_text}")
string(REPLACE "@DATE@" "${nuvlox_date}" nuvlox_text "${nuvlox_text}")
string(REPLACE "@DATE_RFC2822@" "${nuvlox_date_rfc2822}" nuvlox_text "${nuvlox_text}")

# A folder of its own for each prefix, so that two installs at once never share a file.
string(MD5 nuvlox_prefix_hash "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(nuvlox_scratch "${NUVLOX_TEXT_SCRATCH}/${nuvlox_prefix_hash}")
file(MAKE_DIRECTORY "${nuvlox_scratch}")
set(nuvlox_file "${nuvlox_scratch}/${NUVLOX_TEXT_NAME}")
if(NUVLOX_TEXT_GZIP)
    file(WRITE "${nuvlox_scratch}/plain-${NUVLOX_TEXT_NAME}" "${nuvlox_text}")
    set(nuvlox_file "${nuvlox_file}.gz")
    execute_process(COMMAND gzip -9n -c "${nuvlox_scratch}/plain-${NUVLOX_TEXT_NAME}"
        OUTPUT_FILE "${nuvlox_file}" RESULT_VARIABLE nuvlox_result)
    if(NOT nuvlox_result EQUAL 0)
        message(FATAL_ERROR "gzip of ${NUVLOX_TEXT_NAME} failed: ${nuvlox_result}")
    endif()
else()
    file(WRITE "${nuvlox_file}" "${nuvlox_text}")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${NUVLOX_TEXT_DESTINATION}" TYPE FILE
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${nuvlox_file}")
