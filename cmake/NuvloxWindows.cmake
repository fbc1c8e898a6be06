# The Windows module: version resource, manifest, runtime and exports. Included from the
# top-level build for WIN32 targets only; settings for the MinGW-w64 cross build stay inside
# MINGW guards so that a native MSVC build gets only what applies to it.

# Resources: one version resource, ours. JUCE 8 compiles a "resources.rc" of its own into each
# plug-in target (through the object library Nuvlox_rc_lib), with keys and values that are not the
# module's; that library compiles ours instead. (Its JUCE_USER_DEFINED_RC_FILE would need a quoted
# path on windres's command line, which windres loses.) JUCE 7 writes none.
string(REPLACE "." "," NUVLOX_RC_FILE_VERSION "${PROJECT_VERSION},0")
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/Source/Windows/NuvloxVersion.rc.in"
    "${CMAKE_CURRENT_BINARY_DIR}/NuvloxVersion.rc" @ONLY)
if(TARGET Nuvlox_rc_lib)
    set_property(TARGET Nuvlox_rc_lib PROPERTY SOURCES "${CMAKE_CURRENT_BINARY_DIR}/NuvloxVersion.rc")
else()
    target_sources(Nuvlox_VST3 PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/NuvloxVersion.rc")
endif()

if(NOT MINGW)
    return()
endif()

if(NUVLOX_JUCE_VERSION VERSION_GREATER_EQUAL 8)
    # JUCE 8 with MinGW-w64: the Windows headers mingw-w64 10 lacks, and the libraries that MSVC
    # takes from JUCE's #pragma comment (lib), which GCC ignores.
    include("${CMAKE_CURRENT_SOURCE_DIR}/third_party/mingw-w64-compat/compat.cmake")
    target_link_libraries(NuvloxJuceSystemLibs INTERFACE NuvloxMinGWCompat)
    target_link_libraries(Nuvlox PUBLIC NuvloxMinGWCompat)
endif()

# MSVC's linker embeds the manifest that JUCE asks for; MinGW's needs it as a resource.
target_sources(Nuvlox_VST3 PRIVATE Source/Windows/NuvloxManifest.rc)
set_property(SOURCE Source/Windows/NuvloxManifest.rc APPEND PROPERTY OBJECT_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/Windows/Nuvlox.manifest")
set_property(SOURCE Source/Windows/NuvloxManifest.rc APPEND PROPERTY INCLUDE_DIRECTORIES
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/Windows")

# Debian's JUCE is patched to use the system's zlib, libpng and libjpeg instead of its own
# copies; for Windows those are the static MinGW builds made by tools/windows/build-image-libs.sh
# (found through CMAKE_PREFIX_PATH). Only static archives: no DLLs may be needed beside the module.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/juce_core.h" nuvlox_system_png
    REGEX "^#define JUCE_INCLUDE_PNGLIB_CODE 0")
if(nuvlox_system_png)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    # For every target that compiles JUCE's graphics: the plug-in and the host side alike.
    target_link_libraries(NuvloxJuceSystemLibs INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()

# The runtime linked in, a GUI-subsystem DLL, and only the three VST3 entry points exported
# (the .def file also keeps MinGW from exporting every symbol). Release modules ship without
# their symbol tables and debug sections, a third of the file. No link time in the PE header, so
# that the same sources give the same module.
target_link_options(Nuvlox_VST3 PRIVATE
    -static -static-libgcc -static-libstdc++
    -Wl,--subsystem,windows
    -Wl,--no-insert-timestamp
    -Wl,--exclude-all-symbols
    $<$<CONFIG:Release>:-s>
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/Windows/Nuvlox.def")
set_property(TARGET Nuvlox_VST3 APPEND PROPERTY LINK_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/Source/Windows/Nuvlox.def")

# The module's own checks, the PE check and the probe under wine, as CTest tests (label windows).
# The Linux suite in tests/ does not build for Windows.
if(NUVLOX_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tools/windows)
endif()
