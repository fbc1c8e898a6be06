# Run after JUCE has written the LV2 bundle's Turtle data
# (cmake -DBUNDLE=<Nuvlox.lv2> [-DPRESETS=<folder>] -P ...).
#
# - The plug-in has a single unnamed program. Its VST3 form then shows no program list; JUCE's
#   LV2 writer would still list it as a preset with an empty label, which selects nothing. An
#   unnamed preset is dropped, so LV2 hosts show no presets either.
# - With no maker's homepage or e-mail address set, JUCE writes empty IRIs (`<>`), which resolve
#   to the Turtle file itself: hosts would show the file as the maker's address. Those go.
# - JUCE's writer gives parameters no unit; `vael`'s "%" becomes the LV2 unit for percent.
# - JUCE offers the parameters only as properties. Each also gets a control input port, for hosts
#   that know only those (Audacity): numbered from JUCE's last port on, in the parameters' order,
#   with the symbol, name, range, default, unit and toggle JUCE wrote for the property.
#   Source/Lv2EntryPoint.cpp serves them.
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

# The parameters' ports. The texts are searched with their semicolons hidden, so that CMake's
# lists of matches stay whole.
function(nuvlox_turtle_number block key out)
    if(NOT block MATCHES "${key} (-?[0-9]+(\\.[0-9]+)?)")
        message(FATAL_ERROR "NuvloxLv2Turtle: a parameter of ${BUNDLE} has no ${key}")
    endif()
    set(number "${CMAKE_MATCH_1}")
    if(NOT number MATCHES "\\.")
        string(APPEND number ".0")
    endif()
    set(${out} "${number}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "@SEMICOLON@" hidden "${dsp}")
string(REGEX MATCHALL "lv2:index [0-9]+" indices "${hidden}")
set(port -1)
foreach(index IN LISTS indices)
    string(REPLACE "lv2:index " "" index "${index}")
    if(index GREATER port)
        set(port "${index}")
    endif()
endforeach()
string(REGEX MATCHALL "\nplug:[A-Za-z0-9_]+\n\ta lv2:Parameter [^\n]*(\n[^\n]+)*" parameters "${hidden}")
set(ports "")
foreach(block IN LISTS parameters)
    math(EXPR port "${port} + 1")
    string(REPLACE "@SEMICOLON@" ";" block "${block}")
    string(REGEX MATCH "^\nplug:([A-Za-z0-9_]+)" symbol "${block}")
    set(symbol "${CMAKE_MATCH_1}")
    if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT block MATCHES "rdfs:label (\"[^\"\n]*\")")
        message(FATAL_ERROR "NuvloxLv2Turtle: a parameter of ${BUNDLE} has no usable symbol or label")
    endif()
    set(name "${CMAKE_MATCH_1}")
    nuvlox_turtle_number("${block}" "lv2:default" default)
    nuvlox_turtle_number("${block}" "lv2:minimum" minimum)
    nuvlox_turtle_number("${block}" "lv2:maximum" maximum)
    string(APPEND ports
        "\t] , [\n"
        "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        "\t\tlv2:index ${port} ;\n"
        "\t\tlv2:symbol \"${symbol}\" ;\n"
        "\t\tlv2:name ${name} ;\n"
        "\t\tlv2:default ${default} ;\n"
        "\t\tlv2:minimum ${minimum} ;\n"
        "\t\tlv2:maximum ${maximum} ;\n")
    if(block MATCHES "units:unit (units:[a-z]+)")
        string(APPEND ports "\t\tunits:unit ${CMAKE_MATCH_1} ;\n")
    endif()
    if(block MATCHES "lv2:toggled")
        string(APPEND ports "\t\tlv2:portProperty lv2:toggled ;\n")
    endif()
endforeach()
set(portsEnd "\t] ;\n\topts:supportedOption")
string(FIND "${dsp}" "${portsEnd}" at)
if(port LESS 0 OR ports STREQUAL "" OR at LESS 0)
    message(FATAL_ERROR "NuvloxLv2Turtle: ${BUNDLE}'s ports or parameters were not written as expected")
endif()
string(REPLACE "${portsEnd}" "${ports}${portsEnd}" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

if(manifest MATCHES "rdfs:label \"\"" OR dsp MATCHES "<>" OR NOT dsp MATCHES "units:unit units:pc")
    message(FATAL_ERROR "NuvloxLv2Turtle: ${BUNDLE} was not written as expected")
endif()
