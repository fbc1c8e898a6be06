#pragma once

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

// The number a value text in saved state stands for, read as JUCE's String::getDoubleValue reads
// it (the same 18 significant digits, ASCII white space, "nan", "inf", trailing text ignored, no
// number reading as 0), but with no locale, in one pass and a fixed buffer. It parts from JUCE
// only where JUCE goes wrong: an exponent past an int (undefined behaviour there) saturates, so
// the value reads as infinity or zero; a zero mantissa stays zero with any exponent (JUCE:
// infinity); more than 1018 integer digits without an exponent read as infinity (JUCE: the
// first 18 digits alone).
namespace StateNumber
{
inline double read (std::string_view text) noexcept
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();
    constexpr int significantDigits = 17 + 1; // one beyond a double's precision, to round on
    constexpr long long smallestExponent = std::numeric_limits<double>::min_exponent10 - 1;
    constexpr long long largestExponent = std::numeric_limits<double>::max_exponent10 + 1;
    // Far past any exponent a double can use, and far from overflowing when the extra integer
    // digits of the longest possible text are added.
    constexpr long long exponentCeiling = 1'000'000'000'000'000LL;

    const auto at = [text] (std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isLetter = [] (char c, char lower) { return c == lower || c == lower - ('a' - 'A'); };

    std::size_t i = 0;
    while (at (i) == ' ' || (at (i) >= '\t' && at (i) <= '\r'))
        ++i;

    // What JUCE hands to strtod: sign, at most 18 digits with the point, exponent.
    char buffer[32];
    std::size_t length = 0;

    auto negative = false;
    if (at (i) == '-')
    {
        negative = true;
        buffer[length++] = '-';
        ++i;
    }
    else if (at (i) == '+')
    {
        ++i;
    }

    if (isLetter (at (i), 'n'))
        return isLetter (at (i + 1), 'a') && isLetter (at (i + 2), 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    if (isLetter (at (i), 'i'))
        return isLetter (at (i + 1), 'n') && isLetter (at (i + 2), 'f') ? (negative ? -infinity : infinity) : 0.0;

    // Leading zeros of the integer part are skipped; those of the fraction count as digits.
    int digits = 0;
    long long extraExponent = 0;
    auto point = false, leadingZeros = false, nonZero = false;
    for (;; ++i)
    {
        const auto c = at (i);
        if (isDigit (c))
        {
            if (digits >= significantDigits)
            {
                if (! point)
                    ++extraExponent;
                continue;
            }
            if (! point && digits == 0 && c == '0')
            {
                leadingZeros = true;
                continue;
            }
            buffer[length++] = c;
            ++digits;
            nonZero = nonZero || c != '0';
        }
        else if (c == '.' && ! point)
        {
            buffer[length++] = '.';
            point = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && digits == 0)
        return 0.0;

    auto exponent = extraExponent;
    if (isLetter (at (i), 'e'))
    {
        auto j = i + 1;
        const auto negativeExponent = at (j) == '-';
        if (negativeExponent || at (j) == '+')
            ++j;

        long long written = 0;
        for (; isDigit (at (j)); ++j)
            written = std::min (written * 10 + (at (j) - '0'), exponentCeiling);
        exponent += negativeExponent ? -written : written;

        if (exponent < smallestExponent)
            return negative ? -0.0 : 0.0;
    }

    if (exponent > largestExponent)
    {
        if (nonZero)
            return negative ? -infinity : infinity;
        exponent = 0; // zero times any power of ten
    }

    if (exponent != 0)
    {
        buffer[length++] = 'e';
        length = (std::size_t) (std::to_chars (buffer + length, buffer + sizeof (buffer), exponent).ptr - buffer);
    }

    // Like strtod, a buffer without digits ("-", "-.") reads as +0, and so does "0e5" once its
    // exponent is written: the mantissa has no digit left.
    auto value = 0.0;
    const auto [end, error] = std::from_chars (buffer, buffer + length, value);
    if (error == std::errc::invalid_argument)
        return 0.0;
    if (error == std::errc::result_out_of_range)
        return exponent > 0 ? (negative ? -infinity : infinity) : (negative ? -0.0 : 0.0);
    return value;
}
} // namespace StateNumber
