#pragma once

// Value texts a saved state may hold, the number each reads as and the values the parameters
// take from it. The unit tests check every row, and the fuzzers start from a blob per row.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

struct StateValueText
{
    std::string text;
    double number; // what the text reads as, before any clamping
    float vael, wet;
    bool asJuceReads = true; // false where JUCE's own reader is undefined or plainly wrong
};

inline const std::vector<StateValueText>& stateValueTexts()
{
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto run = [] (std::size_t count, char c) { return std::string (count, c); };

    static const std::vector<StateValueText> texts {
        // Plain forms, and what surrounds a number.
        { "50", 50.0, 50.0f, 1.0f },
        { "  42.5  ", 42.5, 42.5f, 1.0f },
        { "\t\n\r 7", 7.0, 7.0f, 1.0f },
        { "+12", 12.0, 12.0f, 1.0f },
        { "-12", -12.0, 0.0f, 0.0f },
        { "0.25", 0.25, 0.25f, 0.0f },
        { "0.5", 0.5, 0.5f, 1.0f },
        { ".75", 0.75, 0.75f, 1.0f },
        { "-.5", -0.5, 0.0f, 0.0f },
        { "0012.50", 12.5, 12.5f, 1.0f },
        { "12abc", 12.0, 12.0f, 1.0f },
        { "12.5.3", 12.5, 12.5f, 1.0f },
        { "1,5", 1.0, 1.0f, 1.0f }, // no locale: a comma is no decimal point
        { "0x10", 0.0, 0.0f, 0.0f },
        { "- 5", 0.0, 0.0f, 0.0f },
        { "++5", 0.0, 0.0f, 0.0f },
        { "\xe2\x80\x83" "5", 0.0, 0.0f, 0.0f }, // only ASCII white space is skipped
        { "\xd9\xa3", 0.0, 0.0f, 0.0f },         // a digit of another script is no digit
        // Texts that are no number.
        { "", 0.0, 0.0f, 0.0f },
        { "   ", 0.0, 0.0f, 0.0f },
        { "abc", 0.0, 0.0f, 0.0f },
        { ".", 0.0, 0.0f, 0.0f },
        { "-", 0.0, 0.0f, 0.0f },
        { "-0", 0.0, 0.0f, 0.0f },
        { "-0.0", -0.0, 0.0f, 0.0f },
        { "na", 0.0, 0.0f, 0.0f },
        { "in", 0.0, 0.0f, 0.0f },
        // NaN reads as 0 once it reaches a parameter; infinities are clamped.
        { "nan", nan, 0.0f, 0.0f },
        { "-NaN", nan, 0.0f, 0.0f },
        { "nanx", nan, 0.0f, 0.0f },
        { "inf", inf, 100.0f, 1.0f },
        { "-INF", -inf, 0.0f, 0.0f },
        { "Infinity", inf, 100.0f, 1.0f },
        // Exponents.
        { "1e1", 10.0, 10.0f, 1.0f },
        { "2.5E+1", 25.0, 25.0f, 1.0f },
        { "5e-1", 0.5, 0.5f, 1.0f },
        { "1e", 1.0, 1.0f, 1.0f },
        { "1e+", 1.0, 1.0f, 1.0f },
        { "1e5x", 1e5, 100.0f, 1.0f },
        { "5e-1e3", 0.5, 0.5f, 1.0f },
        { "1e308", 1e308, 100.0f, 1.0f },
        { "1e309", inf, 100.0f, 1.0f },
        { "-1e309", -inf, 0.0f, 0.0f },
        { "1e-400", 0.0, 0.0f, 0.0f },
        { "-1e-400", -0.0, 0.0f, 0.0f },
        { "1e-308", 1e-308, 0.0f, 0.0f }, // below the normal doubles
        { "4e-324", 0.0, 0.0f, 0.0f },  // JUCE reads no exponent below -308
        { "1e" + run (25, '0') + "2", 100.0, 100.0f, 1.0f },
        // Long exponents: JUCE's reader overflows an int on these.
        { "1e9999999999", inf, 100.0f, 1.0f, false },
        { "-1e9999999999", -inf, 0.0f, 0.0f, false },
        { "1e-9999999999", 0.0, 0.0f, 0.0f, false },
        { "1e2147483647", inf, 100.0f, 1.0f },
        { "1e2147483648", inf, 100.0f, 1.0f, false },
        { "1e" + run (400, '9'), inf, 100.0f, 1.0f, false },
        { "1e-" + run (400, '9'), 0.0, 0.0f, 0.0f, false },
        { "0e400", 0.0, 0.0f, 0.0f, false }, // JUCE: infinity
        { "0.0e99999999999", 0.0, 0.0f, 0.0f, false },
        // Long digit runs: 18 significant digits count, the integer part's others scale.
        { "12345678901234567891", 123456789012345678e2, 100.0f, 1.0f },
        { "1" + run (30, '0') + "e-29", 10.0, 10.0f, 1.0f },
        { "1" + run (400, '0'), inf, 100.0f, 1.0f },
        { run (2000, '9'), inf, 100.0f, 1.0f, false }, // JUCE: the first 18 digits alone
        { "-" + run (2000, '9'), -inf, 0.0f, 0.0f, false },
        { "1" + run (2000, '0') + "e-1999", 10.0, 10.0f, 1.0f },
        { "25." + run (2000, '0'), 25.0, 25.0f, 1.0f },
        { run (2000, '0') + "50", 50.0, 50.0f, 1.0f },
        { "0." + run (17, '0') + "1", 1e-18, 1e-18f, 0.0f },
        { "0." + run (18, '0') + "1", 0.0, 0.0f, 0.0f }, // JUCE reads 18 digits, the zeros among them
    };
    return texts;
}

// A saved state whose vael and wet children both hold the text, as the plug-in saves it.
inline std::string stateBlobWithValue (const std::string& text)
{
    std::string escaped;
    for (const auto c : text)
    {
        switch (c)
        {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\t': escaped += "&#9;"; break;
            case '\n': escaped += "&#10;"; break;
            case '\r': escaped += "&#13;"; break;
            default: escaped += c; break;
        }
    }

    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <NuvloxState><PARAM id=\"vael\" value=\"" + escaped
                     + "\"/><PARAM id=\"wet\" value=\"" + escaped + "\"/></NuvloxState>";
    std::string blob = "VC2!";
    for (int i = 0; i < 4; ++i)
        blob += (char) ((xml.size() >> (8 * i)) & 0xff);
    return blob + xml + '\0';
}
