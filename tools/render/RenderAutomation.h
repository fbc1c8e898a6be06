#pragma once

#include <string>
#include <vector>

// A parameter's course over time, given on the command line as "seconds:value" points: linear
// between neighbouring points, held before the first point and after the last.
class RenderAutomation
{
public:
    struct Point
    {
        double seconds;
        double value;
    };

    // Reads "T:V,T:V,..." with times from 0 up, never going back (two equal times make a step),
    // and values within [minimum, maximum]. Returns an error message, or an empty string.
    static std::string parse (const std::string& text, double minimum, double maximum, RenderAutomation& result);

    double valueAt (double seconds) const;

    const std::vector<Point>& getPoints() const noexcept { return points; }

private:
    std::vector<Point> points;
};
