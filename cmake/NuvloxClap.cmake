# The CLAP form, Nuvlox.clap, built from the same shared code as the VST3 and LV2 forms by
# clap-juce-extensions (third_party/clap-juce-extensions; JUCE builds no CLAP of its own).
# Included from the top-level build once the plug-in target exists.

# The CLAP headers, for the tests' own host and clap-info too.
set(NUVLOX_CLAP_HEADERS "${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions/clap-libs/clap/include")

set(CMAKE_COMPILE_WARNING_AS_ERROR OFF) # third-party targets: see the top-level file
add_subdirectory("${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions"
    "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)
unset(CMAKE_COMPILE_WARNING_AS_ERROR)
# Its wrapper is compiled inside the CLAP target, with our warning flags, as JUCE's units are.
set_property(SOURCE "${PROJECT_SOURCE_DIR}/third_party/clap-juce-extensions/src/wrapper/clap-juce-wrapper.cpp"
    APPEND PROPERTY COMPILE_OPTIONS $<IF:$<CXX_COMPILER_ID:MSVC>,/w,-w>)

# The host sees the parameters in their own units (vael 0 to 100, wet 0 or 1), as LV2 hosts do;
# parameter events apply at the start of their block, as the VST3 client applies its changes.
# The custom factory is the preset-discovery factory of the factory presets.
clap_juce_extensions_plugin(TARGET Nuvlox
    CLAP_ID "${NUVLOX_CLAP_ID}"
    CLAP_FEATURES ${NUVLOX_CLAP_FEATURES}
    CLAP_USE_JUCE_PARAMETER_RANGES ALL
    CLAP_SUPPORTS_CUSTOM_FACTORY 1)

# The factory presets, from the list the VST3 and LV2 presets are made from: their discovery in
# the CLAP module only, their loading in the processor (CLAP's preset-load).
target_sources(Nuvlox_CLAP PRIVATE "${PROJECT_SOURCE_DIR}/Source/Clap/ClapPresetProvider.cpp")
target_compile_definitions(Nuvlox_CLAP PRIVATE ${NUVLOX_IDENTITY_DEFINITIONS})
target_link_libraries(Nuvlox_CLAP PRIVATE NuvloxFactoryPresetTable)
target_link_libraries(Nuvlox PRIVATE NuvloxFactoryPresetTable)

target_compile_options(Nuvlox_CLAP PRIVATE ${NUVLOX_EXACT_FLOAT_OPTIONS})
set(NUVLOX_CLAP_BUNDLE "$<TARGET_FILE:Nuvlox_CLAP>")

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Export only the CLAP entry.
    target_link_options(Nuvlox_CLAP PRIVATE
        "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")
    set_property(TARGET Nuvlox_CLAP APPEND PROPERTY LINK_DEPENDS
        "${PROJECT_SOURCE_DIR}/cmake/clap-exports.map")
endif()

if(WIN32)
    # The VST3 module's version resource, where the build writes one (cmake/NuvloxWindows.cmake),
    # and with MinGW its manifest.
    if(EXISTS "${CMAKE_BINARY_DIR}/NuvloxVersion.rc")
        target_sources(Nuvlox_CLAP PRIVATE "${CMAKE_BINARY_DIR}/NuvloxVersion.rc")
    endif()
    if(MINGW)
        target_sources(Nuvlox_CLAP PRIVATE "${PROJECT_SOURCE_DIR}/Source/Windows/NuvloxManifest.rc")
    endif()
endif()

if(MINGW)
    # As the VST3 module: the runtime linked in, a GUI-subsystem DLL, only the entry exported,
    # no symbol tables in a release, no link time in the header.
    target_link_options(Nuvlox_CLAP PRIVATE
        -static -static-libgcc -static-libstdc++
        -Wl,--subsystem,windows
        -Wl,--no-insert-timestamp
        -Wl,--exclude-all-symbols
        $<$<CONFIG:Release>:-s>)
endif()

if((NUVLOX_SANITIZE OR NUVLOX_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(Nuvlox_CLAP PRIVATE -Wl,-z,undefs)
endif()

# `cmake --build build --target install-clap`: one file, in the folder CLAP hosts search for the
# user (~/.clap on Linux).
set(NUVLOX_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Where install-clap puts the plug-in")
add_custom_target(install-clap
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${NUVLOX_CLAP_INSTALL_DIR}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${NUVLOX_CLAP_BUNDLE}" "${NUVLOX_CLAP_INSTALL_DIR}/${NUVLOX_CLAP_BUNDLE_NAME}"
    DEPENDS Nuvlox_CLAP
    COMMENT "Installing ${NUVLOX_CLAP_BUNDLE_NAME}"
    VERBATIM)

if(MINGW)
    # The Windows module under wine, met as a Windows CLAP host meets it (tests/clap/ClapWinProbe.cpp).
    add_executable(nuvlox-clap-win-probe "${PROJECT_SOURCE_DIR}/tests/clap/ClapWinProbe.cpp")
    target_include_directories(nuvlox-clap-win-probe PRIVATE "${PROJECT_SOURCE_DIR}/tools/windows")
    target_link_libraries(nuvlox-clap-win-probe PRIVATE NuvloxClapHost NuvloxTestSupport)
    target_link_options(nuvlox-clap-win-probe PRIVATE -static -static-libgcc -static-libstdc++)
    add_dependencies(nuvlox-clap-win-probe Nuvlox_CLAP)

    # A CTest test where the Windows tree's tests are on (cmake/NuvloxWindows.cmake): run under
    # wine by the toolchain's emulator, in the tree's wine prefix, which tools/windows boots (the
    # fixture "wine").
    if(NUVLOX_BUILD_TESTS AND CMAKE_CROSSCOMPILING_EMULATOR)
        add_test(NAME windows.clap-probe COMMAND nuvlox-clap-win-probe "Z:$<TARGET_FILE:Nuvlox_CLAP>")
        set_tests_properties(windows.clap-probe PROPERTIES
            LABELS "windows;clap" FIXTURES_REQUIRED wine TIMEOUT 120)
    endif()
endif()
