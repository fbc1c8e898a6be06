# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads flavour, which
# gives std::thread and std::mutex to JUCE).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NUVLOX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NUVLOX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUVLOX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NUVLOX_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${NUVLOX_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${NUVLOX_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Target libraries and headers come from the MinGW sysroot and from the prefix our image
# libraries are installed into (NUVLOX_WINDOWS_DEPS, which the windows preset passes); programs
# (juceaide, cmake itself) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NUVLOX_MINGW_TRIPLE})
if(DEFINED NUVLOX_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${NUVLOX_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing built here may need MinGW's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run on the build machine under 64-bit wine (Debian's wine64 lives outside
# PATH; its `wine` wrapper complains about the missing 32-bit half): CTest and GoogleTest's test
# discovery run the test programs through this emulator, in a wine prefix of the build tree's own,
# never the user's ~/.wine, and with no X display (wine's desktop process keeps the display of the
# program that started it; tools/windows gives the one test that needs a display its own prefix).
# Mono and Gecko stay off: their installers would wait for a click.
find_program(NUVLOX_WINE NAMES wine64 wine HINTS /usr/lib/wine DOC "The wine that runs the test programs")
set(NUVLOX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The wine prefix the test programs run in")
if(NUVLOX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${CMAKE_COMMAND};-E;env;--unset=DISPLAY;WINEPREFIX=${NUVLOX_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;${NUVLOX_WINE}")
endif()
