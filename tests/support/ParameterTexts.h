#pragma once

// The parameters' texts in every form, one table so that the forms cannot drift apart. A VST3
// host shows the number and the unit apart, an LV2 host formats the number itself with the unit
// the plug-in names (units:pc for "%"); CLAP has no unit field, so its text carries the unit.
// What users type reads the same in every form.
#include <vector>

struct ParameterText
{
    const char* parameter; // "VAEL" or "WET"
    double value;          // in the parameter's own units
    const char* vst3Text;  // beside the VST3 unit string
    const char* unit;      // the VST3 unit string; units:pc in LV2
    const char* clapText;
};

struct TypedText
{
    const char* parameter;
    const char* text;
    double value; // in the parameter's own units, clamped to its range
};

inline const std::vector<ParameterText>& parameterTexts()
{
    static const std::vector<ParameterText> texts {
        { "VAEL", 0.0, "0.0000000", "%", "0.0 %" },
        { "VAEL", 50.0, "50.0000000", "%", "50.0 %" },
        { "VAEL", 12.5, "12.5000000", "%", "12.5 %" },
        { "VAEL", 100.0, "100.0000000", "%", "100.0 %" },
        { "WET", 0.0, "Off", "", "Off" },
        { "WET", 1.0, "On", "", "On" },
    };
    return texts;
}

inline const std::vector<TypedText>& typedTexts()
{
    static const std::vector<TypedText> texts {
        // A number, with or without the unit, as written back and as typed.
        { "VAEL", "50", 50.0 },
        { "VAEL", "50 %", 50.0 },
        { "VAEL", "50%", 50.0 },
        { "VAEL", "50.0 %", 50.0 },
        { "VAEL", "25.5", 25.5 },
        { "VAEL", "150", 100.0 },
        { "VAEL", "-5", 0.0 },
        // Words and numbers for the switch.
        { "WET", "On", 1.0 },
        { "WET", "on", 1.0 },
        { "WET", "YES", 1.0 },
        { "WET", "True", 1.0 },
        { "WET", "1", 1.0 },
        { "WET", "7", 1.0 },
        { "WET", "Off", 0.0 },
        { "WET", "off", 0.0 },
        { "WET", "No", 0.0 },
        { "WET", "FALSE", 0.0 },
        { "WET", "0", 0.0 },
        { "WET", "maybe", 0.0 },
    };
    return texts;
}
