// Reading the numbers in saved state: the shared table of value texts, and JUCE's own reader as
// the reference wherever it is well defined.
#include "StateNumber.h"
#include "StateValueTexts.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

namespace
{
// Equal as bit patterns, so that the sign of a zero counts; any NaN equals any NaN.
::testing::AssertionResult sameNumber (double actual, double expected)
{
    if ((std::isnan (actual) && std::isnan (expected)) || std::memcmp (&actual, &expected, sizeof (double)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::setprecision (17) << actual << " instead of " << expected;
}

double juceReads (const std::string& text) { return juce::String::fromUTF8 (text.data(), (int) text.size()).getDoubleValue(); }

std::string shown (const std::string& text) { return text.size() > 60 ? text.substr (0, 60) + "..." : text; }
} // namespace

TEST (StateNumber, EveryTableTextReadsAsItsNumber)
{
    for (const auto& row : stateValueTexts())
    {
        SCOPED_TRACE (shown (row.text));
        EXPECT_TRUE (sameNumber (StateNumber::read (row.text), row.number));
        if (row.asJuceReads)
        {
            EXPECT_TRUE (sameNumber (juceReads (row.text), row.number));
        }
    }
}

TEST (StateNumber, ReadsAsJuceDoesWhereverJuceIsWellDefined)
{
    // Texts built from the pieces a number has, with exponents short enough for JUCE's int and a
    // nonzero leading digit wherever the exponent runs past a double's (JUCE reads 0e400 as
    // infinity).
    std::mt19937 random (12);
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    const auto digits = [&] (int count, bool manyZeros) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += (char) ('0' + (manyZeros && pick (2) == 0 ? 0 : pick (10)));
        return s;
    };
    const char* const spaces[] = { "", "", " ", "\t", "\n \r" };
    const char* const signs[] = { "", "", "-", "+" };
    const char* const tails[] = { "", "", " ", "x", ".", "e", "-", ".5", "e5", "%" };

    for (int i = 0; i < 200000; ++i)
    {
        std::string text = spaces[pick (5)];
        text += signs[pick (4)];
        const auto exponent = pick (3) == 0 ? pick (2) == 0 ? pick (330) : pick (10000) : -1;
        auto integer = digits (pick (26), pick (2) == 0);
        if (exponent > 300 && (integer.empty() || integer[0] == '0'))
            integer.insert (0, 1, (char) ('1' + pick (9)));
        text += integer;
        if (pick (2) == 0)
            text += "." + digits (pick (26), pick (2) == 0);
        if (exponent >= 0)
            text += std::string (pick (2) == 0 ? "e" : "E") + signs[pick (4)] + std::string ((size_t) pick (3), '0')
                    + std::to_string (exponent);
        text += tails[pick (10)];

        ASSERT_TRUE (sameNumber (StateNumber::read (text), juceReads (text))) << '"' << text << '"';
    }
}

TEST (StateNumber, ReadsOnlyWithinTheText)
{
    // The text ends where its view ends, as JUCE's ends at its terminator; a sanitizer build
    // catches any read past the end of these exact-sized buffers.
    struct Case
    {
        std::vector<char> bytes;
        double number;
    };
    const Case cases[] = {
        { { '1', 'e' }, 1.0 },
        { { '-', 'i', 'n' }, 0.0 },
        { { 'n', 'a' }, 0.0 },
        { { '2', '.', '5', 'e', '-' }, 2.5 },
        { { '\v', '\f', '7' }, 7.0 }, // white space no XML document can hold
        { { '5', '\0', '7' }, 5.0 },
        { { ' ' }, 0.0 },
    };
    for (const auto& c : cases)
    {
        const std::vector<char> exact (c.bytes);
        EXPECT_TRUE (sameNumber (StateNumber::read ({ exact.data(), exact.size() }), c.number))
            << std::string (exact.begin(), exact.end());
    }
    EXPECT_EQ (StateNumber::read ({}), 0.0);
}
