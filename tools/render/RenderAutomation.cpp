/*
 * Turns a command-line list of times and values into a curve and reads that curve at a given time.
 * parse collects the points in a local vector and hands them over once the whole text has passed,
 * so a rejected text leaves the result unchanged. valueAt relies on the time order that parse
 * enforces.
 */
#include "RenderAutomation.h"
#include "RenderNumber.h"

#include <sstream>

std::string RenderAutomation::parse (const std::string& text, double minimum, double maximum, RenderAutomation& result)
{
    std::vector<Point> parsed;
    std::stringstream items (text);
    std::string item;

    if (text.empty())
        return "no points (expected seconds:value,...)";

    while (std::getline (items, item, ','))
    {
        const auto colon = item.find (':');
        Point point {};
        // The npos test must come first, as npos + 1 wraps round to 0.
        if (colon == std::string::npos
            || ! parseRenderNumber (std::string_view (item).substr (0, colon), point.seconds)
            || ! parseRenderNumber (std::string_view (item).substr (colon + 1), point.value))
            return "'" + item + "' is not seconds:value";

        if (point.seconds < 0.0)
            return "time " + item.substr (0, colon) + " is negative";
        if (! parsed.empty() && point.seconds < parsed.back().seconds)
            return "time " + item.substr (0, colon) + " goes back";

        std::ostringstream range;
        range << minimum << " to " << maximum;
        if (point.value < minimum || point.value > maximum)
            return "value " + item.substr (colon + 1) + " is out of range (" + range.str() + ")";

        parsed.push_back (point);
    }

    // getline drops a trailing empty item, so "0:0," would otherwise pass.
    if (text.back() == ',')
        return "empty point after the last ','";

    result.points = std::move (parsed);
    return {};
}

double RenderAutomation::valueAt (double seconds) const
{
    if (points.empty())
        return 0.0;
    if (seconds < points.front().seconds)
        return points.front().value;

    // The last point at or before this time; with a step (equal times) that is the later one.
    size_t i = 0;
    while (i + 1 < points.size() && points[i + 1].seconds <= seconds)
        ++i;

    if (i + 1 == points.size())
        return points[i].value;

    // Here a.seconds <= seconds < b.seconds, so the divisor is above zero even beside a step.
    // Points "0:10,4:30" at 1 s give 10 + 20 * 1 / 4 = 15.
    const auto& a = points[i];
    const auto& b = points[i + 1];
    return a.value + (b.value - a.value) * (seconds - a.seconds) / (b.seconds - a.seconds);
}
