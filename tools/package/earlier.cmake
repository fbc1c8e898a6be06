# What makes an earlier version's package differ from this one's beyond its version (package.sh
# --earlier, for the upgrade checks): its bundle holds a file this version does not ship, and its
# factory presets one this version has dropped. Run as CPack's pre-build script, with paths
# relative to the staged prefix, or with `cmake -P` and absolute paths:
#   EARLIER_VERSION, EARLIER_BUNDLE (the VST3 bundle), EARLIER_PRESETS (the presets' folder)
if(CPACK_TEMPORARY_DIRECTORY)
    set(base "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/")
else()
    set(base "")
endif()
file(WRITE "${base}${EARLIER_BUNDLE}/Contents/Resources/earlier-version-only.txt" "left by ${EARLIER_VERSION}\n")
file(GLOB presets "${base}${EARLIER_PRESETS}/*.vstpreset")
list(SORT presets)
list(GET presets 0 first)
file(COPY_FILE "${first}" "${base}${EARLIER_PRESETS}/Earlier version only.vstpreset")
