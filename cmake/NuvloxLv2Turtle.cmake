# Run after JUCE has written the LV2 bundle's Turtle data
# (cmake -DBUNDLE=<Nuvlox.lv2> [-DPRESETS=<folder>] -P ...).
#
# - The plug-in has a single unnamed program. Its VST3 form then shows no program list; JUCE's
#   LV2 writer would still list it as a preset with an empty label, which selects nothing. An
#   unnamed preset is dropped, so LV2 hosts show no presets either.
# - With no maker's homepage or e-mail address set, JUCE writes empty IRIs (`<>`), which resolve
#   to the Turtle file itself: hosts would show the file as the maker's address. Those go.
# - JUCE's writer gives parameters no unit; `vael`'s "%" becomes the LV2 unit for percent.
# - The factory presets (PRESETS: presets.ttl and manifest-presets.ttl, as the build's preset
#   writer makes them) join the bundle: presets.ttl beside the rest, its entries in the manifest.

if(NOT BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "NuvloxLv2Turtle: no bundle folder given (BUNDLE=${BUNDLE})")
endif()

# Turtle is full of semicolons, so the texts stay out of CMake lists.
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE
    "<[^<>\n]+:preset[0-9]+>\n\ta pset:Preset \;\n\tlv2:appliesTo <[^<>\n]+> \;\n\trdfs:label \"\" \;\n\tstate:state [^\n]*\n\n?"
    "" manifest "${manifest}")
if(PRESETS)
    file(READ "${PRESETS}/manifest-presets.ttl" presets)
    string(APPEND manifest "${presets}")
    file(COPY_FILE "${PRESETS}/presets.ttl" "${BUNDLE}/presets.ttl")
endif()
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
string(REPLACE "plug:vael\n\ta lv2:Parameter ;\n" "plug:vael\n\ta lv2:Parameter ;\n\tunits:unit units:pc ;\n" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

if(manifest MATCHES "rdfs:label \"\"" OR dsp MATCHES "<>" OR NOT dsp MATCHES "units:unit units:pc")
    message(FATAL_ERROR "NuvloxLv2Turtle: ${BUNDLE} was not written as expected")
endif()
