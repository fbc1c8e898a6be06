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
# libraries are installed into (NUVLOX_WINDOWS_DEPS, passed by the build script); programs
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

# Wine runs the test programs built for this target.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
