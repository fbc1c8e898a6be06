#pragma once

#include <charconv>
#include <cmath>
#include <string_view>

// Strict, locale-free number reading for the render tool's command line: the whole text must be
// one finite decimal number, so "70%", "abc", "1e999" and "nan" are all refused.
inline bool parseRenderNumber (std::string_view text, double& result)
{
    if (text.empty() || text.front() == '+')
        return false;

    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

// A whole decimal integer, no sign other than '-', no fraction.
inline bool parseRenderInteger (std::string_view text, long long& result)
{
    long long value = 0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;

    result = value;
    return true;
}
