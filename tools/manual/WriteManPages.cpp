// nuvlox-man-pages FOLDER: writes the tools' man pages (FOLDER/nuvlox-render.1, ...) from the
// manuals their --help prints, with the version the project is built as and the date from
// SOURCE_DATE_EPOCH when it is set (else today), so that a package build gives the same pages
// every time. A page that would not change is left alone.
#include "CommandManual.h"
#include "InspectManual.h"
#include "RenderOptions.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// YYYY-MM-DD of SOURCE_DATE_EPOCH, or of now; empty (after saying why) when the variable is set
// to something other than a whole number of seconds.
std::string pageDate()
{
    std::time_t seconds = std::time (nullptr);
    if (const char* epoch = std::getenv ("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != 0)
    {
        const std::string text (epoch);
        if (text.size() > 18 || text.find_first_not_of ("0123456789") != std::string::npos)
        {
            std::cerr << "nuvlox-man-pages: SOURCE_DATE_EPOCH='" << text << "' is not a whole number of seconds\n";
            return {};
        }
        seconds = (std::time_t) std::stoll (text);
    }
    std::tm utc {};
    gmtime_r (&seconds, &utc);
    char date[16] {};
    std::strftime (date, sizeof date, "%Y-%m-%d", &utc);
    return date;
}

bool writeIfChanged (const std::string& path, const std::string& text)
{
    {
        std::ifstream existing (path, std::ios::binary);
        std::stringstream held;
        held << existing.rdbuf();
        if (existing && held.str() == text)
            return true;
    }
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (! out)
        std::cerr << "nuvlox-man-pages: cannot write " << path << "\n";
    return (bool) out;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: nuvlox-man-pages FOLDER\n";
        return 2;
    }
    const auto date = pageDate();
    if (date.empty())
        return 1;

    const std::string folder (argv[1]);
    const std::string source = std::string (NUVLOX_PRODUCT_NAME) + " " + NUVLOX_VERSION;
    bool written = true;
    for (const auto* manual : { &RenderOptions::manual(), &inspectManual() })
        written = writeIfChanged (folder + "/" + manual->program + ".1", manPage (*manual, source, date)) && written;
    return written ? 0 : 1;
}
