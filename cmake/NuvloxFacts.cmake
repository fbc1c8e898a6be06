# The facts about Nuvlox that the plug-in, the tools, the scripts and the tests share, each written
# here once: its identity, its LV2 URI, its bundles' names and install folders, and the taps a unit
# impulse gives. C++ gets them as definitions and a generated header; scripts read the JSON file
# nuvlox_write_facts() leaves in the build folder (build/nuvlox-facts.json), which CTest hands them.

# Identity. The version is the project's; the vendor and the four-character codes are written only
# here. They are in the cache so that a configured build's identity can be read from it.
set(NUVLOX_COMPANY_NAME "Gravok Plugins" CACHE INTERNAL "The plug-in's vendor")
set(NUVLOX_MANUFACTURER_CODE Gkzw CACHE INTERNAL "The vendor's four-character code")
set(NUVLOX_PLUGIN_CODE Nvlq CACHE INTERNAL "The plug-in's four-character code")
# Apple's bundle identifier (JUCE derives a malformed one from a vendor name with spaces).
set(NUVLOX_BUNDLE_ID "com.gravok-plugins.nuvlox")
set(NUVLOX_VST3_CATEGORIES Fx Delay)
# What LV2 hosts store in their projects to find the plug-in again: it never changes once released.
set(NUVLOX_LV2_URI "https://gravok-plugins.com/lv2/nuvlox")
# What CLAP hosts store for the same purpose: reverse DNS of the vendor's domain, as the URI's.
set(NUVLOX_CLAP_ID "com.gravok-plugins.nuvlox")
set(NUVLOX_CLAP_FEATURES audio-effect delay stereo)
# The Debian package's name, and who answers for it and the notices (the default is a
# placeholder: a published package sets its own, e.g. -DNUVLOX_MAINTAINER="Name <address>").
set(NUVLOX_PACKAGE_NAME nuvlox)
set(NUVLOX_MAINTAINER "${NUVLOX_COMPANY_NAME} <nuvlox@gravok.invalid>" CACHE STRING
    "The maintainer the Debian package and the copyright files name")
set(NUVLOX_IDENTITY_DEFINITIONS
    NUVLOX_PRODUCT_NAME="${PROJECT_NAME}"
    NUVLOX_VERSION="${PROJECT_VERSION}"
    NUVLOX_COMPANY_NAME="${NUVLOX_COMPANY_NAME}"
    NUVLOX_MANUFACTURER_CODE="${NUVLOX_MANUFACTURER_CODE}"
    NUVLOX_PLUGIN_CODE="${NUVLOX_PLUGIN_CODE}"
    NUVLOX_LV2_URI="${NUVLOX_LV2_URI}"
    NUVLOX_CLAP_ID="${NUVLOX_CLAP_ID}")

# Bundle names, and where a system-wide install puts things, relative to the install prefix
# (/usr for the Debian package). VST3 and LV2 bundles go to the formats' own folders, which are
# not multiarch.
set(NUVLOX_VST3_BUNDLE_NAME "${PROJECT_NAME}.vst3")
set(NUVLOX_LV2_BUNDLE_NAME "${PROJECT_NAME}.lv2")
set(NUVLOX_CLAP_BUNDLE_NAME "${PROJECT_NAME}.clap")
set(NUVLOX_INSTALL_VST3_DIR "lib/vst3")
set(NUVLOX_INSTALL_LV2_DIR "lib/lv2")
# CLAP hosts search /usr/lib/clap and its folders; the file goes into a folder of the vendor's
# own there, since a library directly in a folder of /usr/lib makes CPack's Debian package call
# ldconfig from maintainer scripts (which lintian rejects).
set(NUVLOX_INSTALL_CLAP_DIR "lib/clap/${NUVLOX_COMPANY_NAME}")
set(NUVLOX_INSTALL_VST3_PRESETS_DIR "share/vst3/presets/${NUVLOX_COMPANY_NAME}/${PROJECT_NAME}")

# Where a unit impulse at sample 0 comes out of the effect at 44.1 kHz, and at what height:
# 29, 47 and 83 ms on the left; 37, 61 and 107 ms on the right. One tap's gain with the aperture
# fully open, and at vael 50 (0.5 squared times that).
set(NUVLOX_TAPS_SAMPLE_RATE 44100)
set(NUVLOX_TAPS_LEFT 1279 2073 3660)
set(NUVLOX_TAPS_RIGHT 1632 2690 4719)
set(NUVLOX_TAP_GAIN_FULL 0.41666666)
set(NUVLOX_TAP_GAIN_HALF 0.104166664)

set(NUVLOX_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
string(REPLACE ";" ", " nuvlox_taps_left_c "${NUVLOX_TAPS_LEFT}")
string(REPLACE ";" ", " nuvlox_taps_right_c "${NUVLOX_TAPS_RIGHT}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/KnownTaps.h.in" "${NUVLOX_GENERATED_DIR}/KnownTaps.h" @ONLY)

# A JSON list of CMake list ITEMS, quoted unless NUMBERS is given.
function(nuvlox_json_list out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NUMBERS" "" "ITEMS")
    set(items "")
    foreach(item IN LISTS arg_ITEMS)
        if(NOT arg_NUMBERS)
            set(item "\"${item}\"")
        endif()
        list(APPEND items "${item}")
    endforeach()
    string(REPLACE ";" ", " items "${items}")
    set(${out} "[${items}]" PARENT_SCOPE)
endfunction()

# build/nuvlox-facts.json: the facts above, with where this build put the bundles and the tools.
# Call it once every target it names exists.
function(nuvlox_write_facts)
    nuvlox_json_list(categories ITEMS ${NUVLOX_VST3_CATEGORIES})
    nuvlox_json_list(clap_features ITEMS ${NUVLOX_CLAP_FEATURES})
    nuvlox_json_list(left NUMBERS ITEMS ${NUVLOX_TAPS_LEFT})
    nuvlox_json_list(right NUMBERS ITEMS ${NUVLOX_TAPS_RIGHT})
    set(lv2_bundle "")
    if(TARGET Nuvlox_LV2)
        set(lv2_bundle "$<TARGET_FILE_DIR:Nuvlox_LV2>")
    endif()
    set(clap_bundle "")
    if(TARGET Nuvlox_CLAP)
        set(clap_bundle "$<TARGET_FILE:Nuvlox_CLAP>")
    endif()
    set(clap_info "")
    if(TARGET clap-info)
        set(clap_info "$<TARGET_FILE:clap-info>")
    endif()
    set(render "")
    set(inspect "")
    if(TARGET nuvlox-render)
        set(render "$<TARGET_FILE:nuvlox-render>")
    endif()
    if(TARGET nuvlox-inspect)
        set(inspect "$<TARGET_FILE:nuvlox-inspect>")
    endif()
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/nuvlox-facts.json" CONTENT "{
  \"product\": \"${PROJECT_NAME}\",
  \"version\": \"${PROJECT_VERSION}\",
  \"vendor\": \"${NUVLOX_COMPANY_NAME}\",
  \"package\": \"${NUVLOX_PACKAGE_NAME}\",
  \"maintainer\": \"${NUVLOX_MAINTAINER}\",
  \"manufacturer_code\": \"${NUVLOX_MANUFACTURER_CODE}\",
  \"plugin_code\": \"${NUVLOX_PLUGIN_CODE}\",
  \"vst3_categories\": ${categories},
  \"lv2_uri\": \"${NUVLOX_LV2_URI}\",
  \"clap_id\": \"${NUVLOX_CLAP_ID}\",
  \"clap_features\": ${clap_features},
  \"juce_version\": \"${NUVLOX_JUCE_VERSION}\",
  \"source_dir\": \"${PROJECT_SOURCE_DIR}\",
  \"build_dir\": \"${CMAKE_BINARY_DIR}\",
  \"bundle_names\": { \"vst3\": \"${NUVLOX_VST3_BUNDLE_NAME}\", \"lv2\": \"${NUVLOX_LV2_BUNDLE_NAME}\", \"clap\": \"${NUVLOX_CLAP_BUNDLE_NAME}\" },
  \"bundles\": { \"vst3\": \"$<GENEX_EVAL:$<TARGET_PROPERTY:Nuvlox_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\", \"lv2\": \"${lv2_bundle}\", \"clap\": \"${clap_bundle}\" },
  \"tools\": { \"render\": \"${render}\", \"inspect\": \"${inspect}\", \"clap_info\": \"${clap_info}\" },
  \"install\": {
    \"vst3\": \"${NUVLOX_INSTALL_VST3_DIR}\",
    \"lv2\": \"${NUVLOX_INSTALL_LV2_DIR}\",
    \"clap\": \"${NUVLOX_INSTALL_CLAP_DIR}\",
    \"vst3_presets\": \"${NUVLOX_INSTALL_VST3_PRESETS_DIR}\"
  },
  \"factory_presets\": { \"source\": \"${PROJECT_SOURCE_DIR}/Presets/factory-presets.txt\", \"vst3_dir\": \"${NUVLOX_FACTORY_PRESETS_DIR}/vst3\", \"lv2_dir\": \"${NUVLOX_FACTORY_PRESETS_DIR}/lv2\" },
  \"taps\": {
    \"sample_rate\": ${NUVLOX_TAPS_SAMPLE_RATE},
    \"left\": ${left},
    \"right\": ${right},
    \"gain_full\": ${NUVLOX_TAP_GAIN_FULL},
    \"gain_half\": ${NUVLOX_TAP_GAIN_HALF}
  }
}
")
endfunction()
