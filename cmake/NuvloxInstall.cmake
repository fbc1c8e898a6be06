# What goes where: the one record of an installed Nuvlox, from which tools/package/package.sh
# stages every release artefact with `cmake --install` (dates from SOURCE_DATE_EPOCH; `--strip`
# strips the ELF files as Debian's own packages are). Included once every target it names exists,
# after NUVLOX_MAN_PAGES (the man pages the build writes) is set.
#
# Linux tree, folders relative to the prefix (/usr for the .deb, /usr/local by hand), from
# cmake/NuvloxFacts.cmake:
#   component "system" (what a plain `cmake --install` puts in):
#     lib/vst3/Nuvlox.vst3, lib/lv2/Nuvlox.lv2, lib/clap/<vendor>/Nuvlox.clap,
#     share/vst3/presets/<vendor>/Nuvlox/*.vstpreset,
#     bin/nuvlox-render, bin/nuvlox-inspect, share/man/man1/*.1.gz,
#     share/doc/nuvlox/copyright and changelog.gz
#   component "archive" (only when asked for by name): the tarball's folder, for installing by
#     hand: Nuvlox.vst3, Nuvlox.clap, Presets/ (with a README.txt), README.md, LICENSE, COPYRIGHT
# Windows tree:
#   component "archive": the zip's folder, the same layout with the Windows module and the
#     Windows notices; the installer is made from it too. The factory presets come from the
#     Linux build (NUVLOX_NATIVE_BUILD_DIR): they are made by running the plug-in.
set(nuvlox_package_dir "${PROJECT_SOURCE_DIR}/tools/package")
set(nuvlox_notices_dir "${CMAKE_BINARY_DIR}/notices")

# A text file installed with its dates filled in at install time (cmake/NuvloxInstallText.cmake):
#   nuvlox_install_text(SOURCE DESTINATION COMPONENT [NAME name] [GZIP] [EXCLUDE_FROM_ALL])
# (SOURCE is read when the install runs, and may name variables of the install script.)
function(nuvlox_install_text source destination component)
    cmake_parse_arguments(PARSE_ARGV 3 arg "GZIP;EXCLUDE_FROM_ALL" "NAME" "")
    if(NOT arg_NAME)
        get_filename_component(arg_NAME "${source}" NAME)
    endif()
    set(exclude "")
    if(arg_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()
    install(CODE "
        set(NUVLOX_TEXT_SOURCE \"${source}\")
        set(NUVLOX_TEXT_NAME [[${arg_NAME}]])
        set(NUVLOX_TEXT_DESTINATION [[${destination}]])
        set(NUVLOX_TEXT_VERSION [[${PROJECT_VERSION}]])
        set(NUVLOX_TEXT_GZIP ${arg_GZIP})
        set(NUVLOX_TEXT_SCRATCH [[${CMAKE_BINARY_DIR}/install-text]])
        include([[${PROJECT_SOURCE_DIR}/cmake/NuvloxInstallText.cmake]])"
        COMPONENT ${component} ${exclude})
endfunction()

# The names every notice carries, filled in now; the year waits for the install.
function(nuvlox_fill_names out text)
    string(REPLACE "@MAINTAINER@" "${NUVLOX_MAINTAINER}" text "${text}")
    string(REPLACE "@VENDOR@" "${NUVLOX_COMPANY_NAME}" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ELF files stripped as Debian's dh_strip does (programs: symbols, .comment, .note; loaded
# modules: what no other object needs), when the install is run with --strip:
#   nuvlox_install_strip(COMPONENT program|module [EXCLUDE_FROM_ALL] FILES file...)
function(nuvlox_install_strip component kind)
    cmake_parse_arguments(PARSE_ARGV 2 arg "EXCLUDE_FROM_ALL" "" "FILES")
    if(kind STREQUAL "program")
        set(options "")
    else()
        set(options --strip-unneeded)
    endif()
    set(exclude "")
    if(arg_EXCLUDE_FROM_ALL)
        set(exclude EXCLUDE_FROM_ALL)
    endif()
    list(JOIN arg_FILES "]] [[" files)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(file IN ITEMS [[${files}]])
                execute_process(COMMAND [[${CMAKE_STRIP}]] ${options} --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" RESULT_VARIABLE result)
                if(NOT result EQUAL 0)
                    message(FATAL_ERROR \"strip \${file} failed\")
                endif()
            endforeach()
        endif()"
        COMPONENT ${component} ${exclude})
endfunction()

set(nuvlox_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(nuvlox_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${nuvlox_folder_mode})

# A bundle folder, its files 0644: modules are loaded, never run.
function(nuvlox_install_bundle bundle destination component)
    install(DIRECTORY "${bundle}/" DESTINATION "${destination}"
        FILE_PERMISSIONS ${nuvlox_file_mode} DIRECTORY_PERMISSIONS ${nuvlox_folder_mode}
        COMPONENT ${component} ${ARGN})
endfunction()

# The factory presets' VST3 files, by name from Presets/factory-presets.txt.
set(nuvlox_preset_files "${NUVLOX_FACTORY_PRESET_FILES}")
list(TRANSFORM nuvlox_preset_files PREPEND "${NUVLOX_FACTORY_PRESETS_DIR}/vst3/")

# Where to put them by hand, beside them in the archives.
set(nuvlox_vst3 "${NUVLOX_VST3_BUNDLE_NAME}")
if(WIN32)
    file(CONFIGURE OUTPUT "${nuvlox_notices_dir}/Presets-README.txt" NEWLINE_STYLE CRLF CONTENT
"${PROJECT_NAME}'s factory presets: copy these .vstpreset files into %USERPROFILE%\\Documents\\VST3 Presets\\${NUVLOX_COMPANY_NAME}\\${PROJECT_NAME} (for you) or %ALLUSERSPROFILE%\\VST3 Presets\\${NUVLOX_COMPANY_NAME}\\${PROJECT_NAME} (for everyone), where DAWs look for them.
")
else()
    file(CONFIGURE OUTPUT "${nuvlox_notices_dir}/Presets-README.txt" NEWLINE_STYLE UNIX CONTENT
"${PROJECT_NAME}'s factory presets: copy these .vstpreset files into ~/.vst3/presets/${NUVLOX_COMPANY_NAME}/${PROJECT_NAME}/ (for you) or /usr/${NUVLOX_INSTALL_VST3_PRESETS_DIR}/ (for everyone), where DAWs look for them.
")
endif()

# The archives' folder (tarball and zip alike): bundle, CLAP file, presets, README, licence,
# notices.
function(nuvlox_install_archive bundle copyright exclude)
    nuvlox_install_bundle("${bundle}" "${nuvlox_vst3}" archive ${exclude})
    install(FILES "${NUVLOX_CLAP_BUNDLE}" DESTINATION . PERMISSIONS ${nuvlox_file_mode} COMPONENT archive ${exclude})
    install(FILES ${nuvlox_preset_files} DESTINATION Presets
        PERMISSIONS ${nuvlox_file_mode} COMPONENT archive ${exclude})
    install(FILES "${nuvlox_notices_dir}/Presets-README.txt" DESTINATION Presets RENAME README.txt
        PERMISSIONS ${nuvlox_file_mode} COMPONENT archive ${exclude})
    install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION . PERMISSIONS ${nuvlox_file_mode} COMPONENT archive ${exclude})
    nuvlox_install_text("${copyright}" . archive NAME COPYRIGHT ${exclude})
endfunction()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The machine-readable copyright file, with the AGPL's text (JUCE 8's licence, which
    # Debian's common licences lack) as its paragraph: each line indented, empty lines a dot.
    file(READ "${nuvlox_package_dir}/AGPL-3" agpl)
    string(REGEX REPLACE "\n$" "" agpl "${agpl}")
    string(REPLACE "\n" "\n " agpl " ${agpl}")
    string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" agpl "${agpl}")
    string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" agpl "${agpl}")
    file(READ "${nuvlox_package_dir}/copyright" copyright)
    nuvlox_fill_names(copyright "${copyright}")
    string(REPLACE "@AGPL-3@" "${agpl}" copyright "${copyright}")
    file(WRITE "${nuvlox_notices_dir}/copyright" "${copyright}")

    # A native package (made by the program's own developers): its changelog says which release.
    file(WRITE "${nuvlox_notices_dir}/changelog" "${NUVLOX_PACKAGE_NAME} (@VERSION@) unstable; urgency=medium

  * Release @VERSION@ of ${PROJECT_NAME}.

 -- ${NUVLOX_MAINTAINER}  @DATE_RFC2822@
")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${nuvlox_package_dir}/AGPL-3" "${nuvlox_package_dir}/copyright")

    # The system-wide install.
    nuvlox_install_bundle("${NUVLOX_VST3_BUNDLE}" "${NUVLOX_INSTALL_VST3_DIR}/${nuvlox_vst3}" system)
    nuvlox_install_bundle("${NUVLOX_LV2_BUNDLE}" "${NUVLOX_INSTALL_LV2_DIR}/${NUVLOX_LV2_BUNDLE_NAME}" system)
    install(FILES "${NUVLOX_CLAP_BUNDLE}" DESTINATION "${NUVLOX_INSTALL_CLAP_DIR}"
        PERMISSIONS ${nuvlox_file_mode} COMPONENT system)
    install(FILES ${nuvlox_preset_files} DESTINATION "${NUVLOX_INSTALL_VST3_PRESETS_DIR}"
        PERMISSIONS ${nuvlox_file_mode} COMPONENT system)
    install(TARGETS nuvlox-render nuvlox-inspect RUNTIME DESTINATION bin COMPONENT system)
    nuvlox_install_strip(system module FILES
        "${NUVLOX_INSTALL_VST3_DIR}/${nuvlox_vst3}/Contents/x86_64-linux/${PROJECT_NAME}.so"
        "${NUVLOX_INSTALL_LV2_DIR}/${NUVLOX_LV2_BUNDLE_NAME}/lib${PROJECT_NAME}.so"
        "${NUVLOX_INSTALL_CLAP_DIR}/${NUVLOX_CLAP_BUNDLE_NAME}")
    nuvlox_install_strip(system program FILES bin/nuvlox-render bin/nuvlox-inspect)

    # The man pages (tools/manual). The build writes them dated by its own SOURCE_DATE_EPOCH or
    # day; the install writes them again with its writer, dated as the rest of the package.
    set(man_dir "${CMAKE_BINARY_DIR}/install-man")
    if(TARGET nuvlox-man-pages)
        install(CODE "
            string(MD5 nuvlox_man_hash \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
            set(nuvlox_man_dir \"${man_dir}/\${nuvlox_man_hash}\")
            file(MAKE_DIRECTORY \"\${nuvlox_man_dir}\")
            execute_process(COMMAND [[$<TARGET_FILE:nuvlox-man-pages>]] \"\${nuvlox_man_dir}\" RESULT_VARIABLE result)
            if(NOT result EQUAL 0)
                message(FATAL_ERROR \"writing the man pages failed\")
            endif()"
            COMPONENT system)
    endif()
    foreach(page IN LISTS NUVLOX_MAN_PAGES)
        get_filename_component(name "${page}" NAME)
        get_filename_component(section "${page}" EXT)
        string(SUBSTRING "${section}" 1 -1 section)
        if(TARGET nuvlox-man-pages)
            set(page "\${nuvlox_man_dir}/${name}")
        endif()
        nuvlox_install_text("${page}" "share/man/man${section}" system GZIP)
    endforeach()
    set(nuvlox_doc "share/doc/${NUVLOX_PACKAGE_NAME}")
    nuvlox_install_text("${nuvlox_notices_dir}/copyright" "${nuvlox_doc}" system)
    nuvlox_install_text("${nuvlox_notices_dir}/changelog" "${nuvlox_doc}" system GZIP)

    # The tarball's folder: the same module, stripped alike.
    nuvlox_install_archive("${NUVLOX_VST3_BUNDLE}" "${nuvlox_notices_dir}/copyright" EXCLUDE_FROM_ALL)
    nuvlox_install_strip(archive module EXCLUDE_FROM_ALL
        FILES "${nuvlox_vst3}/Contents/x86_64-linux/${PROJECT_NAME}.so" "${NUVLOX_CLAP_BUNDLE_NAME}")

    # The Debian package of the system-wide install, by CPack's DEB generator (tools/package/
    # package.sh runs it): dpkg-shlibdeps computes Depends from the binaries; the libraries JUCE
    # opens at run time (X11 extensions, for the editor) and the font for text are Recommends.
    # With SOURCE_DATE_EPOCH set, every time in it is that one: the same binaries give the same
    # bytes.
    set(CPACK_GENERATOR DEB)
    set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_NAME ${NUVLOX_PACKAGE_NAME})
    set(CPACK_PACKAGE_VENDOR "${NUVLOX_COMPANY_NAME}")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six-tap stereo delay effect (VST3, LV2 and CLAP plug-in)")
    set(CPACK_PACKAGE_DESCRIPTION "\
${PROJECT_NAME} is an audio effect plug-in: a feed-forward six-tap stereo delay. The
input, folded to mono, feeds one delay line read back at 29, 47 and 83 ms
(left) and 37, 61 and 107 ms (right), scaled by the square of the aperture
parameter; a switch mutes the dry signal. Its editor is drawn from
cut-paper pictures.

The plug-in is installed in its three forms where Linux hosts look for
each: VST3 in /usr/${NUVLOX_INSTALL_VST3_DIR}, LV2 in /usr/${NUVLOX_INSTALL_LV2_DIR},
CLAP in /usr/${NUVLOX_INSTALL_CLAP_DIR}.
The package also holds nuvlox-render, which runs audio files through
the plug-in without a DAW, and nuvlox-inspect, which shows what a host sees
of it.")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NUVLOX_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, libxcursor1, libxext6, libxinerama1, libxrandr2")
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    include(CPack)

    # The Windows tree the package checks and the release take the Windows module from.
    set(NUVLOX_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build-win" CACHE PATH
        "The MinGW build whose module the zip, the installer and their checks hold")
elseif(WIN32)
    # The Windows module's notices: ours, then the licence texts of what is compiled in: JUCE 8's
    # AGPLv3, the copies of the image and text libraries in JUCE's tree, and Debian's copyright
    # file of the MinGW-w64 runtime. (On Debian's JUCE 7.0.5, the packagers' switch, the module
    # links MinGW builds of Debian's libpng, libjpeg-turbo and zlib instead.)
    if(NUVLOX_SYSTEM_JUCE)
        set(nuvlox_static_libraries
            "libpng: Debian's copyright file" "/usr/share/doc/libpng16-16/copyright"
            "libjpeg-turbo: Debian's copyright file" "/usr/share/doc/libjpeg62-turbo/copyright"
            "zlib (libz-mingw-w64): Debian's copyright file" "/usr/share/doc/libz-mingw-w64/copyright")
    else()
        set(nuvlox_static_libraries
            "The GNU Affero General Public License version 3 (JUCE 8)" "${nuvlox_package_dir}/AGPL-3"
            "zlib, in JUCE" "${JUCE_MODULES_DIR}/juce_core/zip/zlib/LICENSE"
            "libpng, in JUCE" "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib/LICENSE"
            "jpeglib, in JUCE" "${JUCE_MODULES_DIR}/juce_graphics/image_formats/jpglib/README"
            "HarfBuzz, in JUCE" "${JUCE_MODULES_DIR}/juce_graphics/fonts/harfbuzz/COPYING"
            "SheenBidi, in JUCE" "${JUCE_MODULES_DIR}/juce_graphics/unicode/sheenbidi/LICENSE")
    endif()
    list(APPEND nuvlox_static_libraries
        "the MinGW-w64 runtime and winpthreads (mingw-w64): Debian's copyright file"
        "/usr/share/doc/mingw-w64-x86-64-dev/copyright")
    file(READ "${nuvlox_package_dir}/copyright-windows" copyright)
    nuvlox_fill_names(copyright "${copyright}")
    while(nuvlox_static_libraries)
        list(POP_FRONT nuvlox_static_libraries name file)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${file} is missing: the Windows notices need it (./nuvlox setup)")
        endif()
        file(READ "${file}" text)
        string(APPEND copyright "\n\n==== ${name} ====\n\n${text}")
        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    endwhile()
    file(WRITE "${nuvlox_notices_dir}/COPYRIGHT-windows" "${copyright}")
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${nuvlox_package_dir}/copyright-windows")
    nuvlox_install_archive("${NUVLOX_VST3_BUNDLE}" "${nuvlox_notices_dir}/COPYRIGHT-windows" "")
endif()
