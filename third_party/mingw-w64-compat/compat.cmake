# Windows declarations that JUCE 8 uses and Debian 12's mingw-w64 10 headers lack, for the MinGW
# build only (README.md says where each comes from). The Direct2D 1.2/1.3 headers are generated
# from the IDL in Debian's libwine-dev by widl (mingw-w64-tools) into the build folder: nothing of
# Wine's (LGPL) text is kept in this tree.
set(nuvlox_compat_dir "${CMAKE_CURRENT_LIST_DIR}")
set(nuvlox_compat_generated "${CMAKE_BINARY_DIR}/mingw-w64-compat")
set(NUVLOX_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's IDL files (Debian's libwine-dev)")
find_program(NUVLOX_WIDL NAMES ${NUVLOX_MINGW_TRIPLE}-widl widl DOC "widl, from Debian's mingw-w64-tools")
if(NOT NUVLOX_WIDL OR NOT EXISTS "${NUVLOX_WINE_IDL_DIR}/d2d1_3.idl")
    message(FATAL_ERROR "The MinGW build on JUCE 8 generates Direct2D headers with widl from Wine's IDL: "
        "install mingw-w64-tools and libwine-dev (./nuvlox setup)")
endif()

file(MAKE_DIRECTORY "${nuvlox_compat_generated}")
foreach(idl d2d1_2 d2d1_3 d2d1effects_1 d2d1effects_2)
    set(header "${nuvlox_compat_generated}/${idl}.h")
    set(source "${NUVLOX_WINE_IDL_DIR}/${idl}.idl")
    if(NOT EXISTS "${header}" OR "${source}" IS_NEWER_THAN "${header}")
        execute_process(
            COMMAND "${NUVLOX_WIDL}" --win64 -I "${NUVLOX_WINE_IDL_DIR}" -h -o "${header}" "${source}"
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "widl could not make ${header} from ${source}")
        endif()
    endif()
endforeach()

# The hand-written declarations first: their wrappers of the generated headers add what Wine's IDL
# does not have.
add_library(NuvloxMinGWCompat INTERFACE)
target_include_directories(NuvloxMinGWCompat SYSTEM INTERFACE
    "${nuvlox_compat_dir}/include" "${nuvlox_compat_generated}")
target_link_libraries(NuvloxMinGWCompat INTERFACE
    # What JUCE's modules name in #pragma comment (lib).
    kernel32 user32 gdi32 advapi32 shell32 shlwapi ole32 oleaut32 uuid version winmm ws2_32 wininet
    dbghelp imm32 comctl32 comdlg32 dwmapi d2d1 dwrite dxgi d3d11 dcomp dxguid)
