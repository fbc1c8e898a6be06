/*
 * Turns a CommandManual into plain help text and into a roff man page, both built up as strings.
 * helpText breaks lines itself through wrap, while manPage leaves line filling to the man
 * formatter. Running text for the page goes through roffText, which adds fonts and escapes, and
 * then roffLine, which guards the start of the line; the other way round, the guard's own
 * backslash would be escaped.
 */
#include "CommandManual.h"

#include <algorithm>
#include <cctype>

const CommandManual::Option* CommandManual::findOption (const std::string& written) const
{
    // The check for an empty short name keeps an empty argument from matching options that have
    // none. The result points into options, so it is valid only while that vector is unchanged.
    for (const auto& option : options)
        if (option.name == written || (! option.shortName.empty() && option.shortName == written))
            return &option;
    return nullptr;
}

namespace
{
// isalnum is undefined for negative values, which the bytes of non-ASCII text can be as plain
// char; hence the cast.
bool isWordChar (char c) { return std::isalnum ((unsigned char) c) != 0; }

// Greedy word wrap: the first line starts at `indent` columns already written, the others with
// `indent` spaces; a word longer than the line stands on a line of its own.
std::string wrap (const std::string& text, int width, int indent)
{
    std::string out;
    int column = indent;
    bool lineEmpty = true;
    std::size_t start = 0;
    while (start < text.size())
    {
        // With no space left, find gives npos and the minimum becomes the text's length; start
        // then passes the end and the loop stops.
        const auto end = std::min (text.find (' ', start), text.size());
        const auto word = text.substr (start, end - start);
        start = end + 1;
        // Repeated spaces yield empty words, so they collapse into one.
        if (word.empty())
            continue;
        // The 1 is the space before the word. At width 96 and column 90 a five-letter word still
        // fits, a six-letter one moves down. An empty line accepts a word of whatever length, so
        // no blank line comes before a long one.
        if (! lineEmpty && column + 1 + (int) word.size() > width)
        {
            out += "\n" + std::string ((std::size_t) indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (! lineEmpty)
        {
            out += ' ';
            ++column;
        }
        out += word;
        column += (int) word.size();
        lineEmpty = false;
    }
    return out;
}

std::string optionHead (const CommandManual::Option& option)
{
    return (option.shortName.empty() ? "" : option.shortName + ", ") + option.name
         + (option.value.empty() ? "" : " " + option.value);
}

//==============================================================================
// roff: a backslash and a minus must be escaped, and a line must not start with a control
// character. Option names are set in bold and placeholders in italics; neither option names nor
// paths are hyphenated.
std::string roffEscape (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        // Each source character is handled once, so an added backslash is not escaped again.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string roffLine (std::string line)
{
    // \& prints nothing but keeps the dot or quote from being read as a request. Only the first
    // character is checked, so the text must not hold line breaks.
    if (! line.empty() && (line[0] == '.' || line[0] == '\''))
        line.insert (0, "\\&");
    return line + "\n";
}

std::string roffText (const std::string& text, const CommandManual& manual, bool everyWordPlaceholder = false)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size())
    {
        // A path is never hyphenated.
        if ((i == 0 || text[i - 1] == ' ') && text.substr (i, text.find (' ', i) - i).find ('/') != std::string::npos)
            out += "\\%";
        // A letter after a dash does not start a word: in "nuvlox-render" the second half is
        // copied letter by letter and cannot be taken for a placeholder.
        const bool wordStart = i == 0 || ! (isWordChar (text[i - 1]) || text[i - 1] == '-');
        if (wordStart && text[i] == '-')
        {
            auto end = i;
            while (end < text.size() && (isWordChar (text[end]) || text[end] == '-'))
                ++end;
            const auto word = text.substr (i, end - i);
            // A dashed word that is no option falls through: its first dash is escaped at the end
            // of the loop and the rest is copied as ordinary text.
            if (manual.findOption (word) != nullptr)
            {
                out += "\\fB\\%" + roffEscape (word) + "\\fR";
                i = end;
                continue;
            }
        }
        if (wordStart && isWordChar (text[i]))
        {
            auto end = i;
            while (end < text.size() && isWordChar (text[end]))
                ++end;
            const auto word = text.substr (i, end - i);
            const auto& names = manual.placeholders;
            // The synopsis sets everyWordPlaceholder, so words there that begin with a letter turn
            // italic without being listed; numbers stay upright.
            const bool placeholder = std::find (names.begin(), names.end(), word) != names.end()
                                  || (everyWordPlaceholder && std::isalpha ((unsigned char) word[0]));
            // The word holds only letters and digits, so it needs no escaping.
            out += placeholder ? "\\fI" + word + "\\fR" : word;
            i = end;
            continue;
        }
        out += roffEscape (std::string (1, text[i]));
        ++i;
    }
    return out;
}

std::string upper (std::string text)
{
    for (auto& c : text)
        c = (char) std::toupper ((unsigned char) c);
    return text;
}

// A macro's argument in double quotes, which it may not hold itself (a date, a version: no
// escapes needed).
std::string quoted (std::string text)
{
    text.erase (std::remove_if (text.begin(), text.end(), [] (char c) { return c == '"' || c == '\\'; }), text.end());
    return "\"" + text + "\"";
}
} // namespace

std::string helpText (const CommandManual& manual, int width)
{
    std::string out;
    // Seven spaces are as wide as "usage: ", so further forms line up under the first.
    for (std::size_t i = 0; i < manual.synopsis.size(); ++i)
        out += (i == 0 ? "usage: " : "       ") + manual.program + " " + manual.synopsis[i] + "\n";

    for (const auto& paragraph : manual.description)
        out += "\n" + wrap (paragraph, width, 0) + "\n";

    if (! manual.options.empty())
    {
        constexpr int textColumn = 24;
        out += "\noptions\n";
        for (const auto& option : manual.options)
        {
            const auto head = "  " + optionHead (option);
            // At least two spaces must part head and text. "  -h, --help" takes 12 columns and
            // gets 12 spaces; a head longer than 22 stands alone, with its text on the next line.
            if ((int) head.size() + 2 <= textColumn)
                out += head + std::string ((std::size_t) textColumn - head.size(), ' ');
            else
                out += head + "\n" + std::string ((std::size_t) textColumn, ' ');
            out += wrap (option.text, width, textColumn) + "\n";
        }
    }

    for (const auto& section : manual.sections)
    {
        out += "\n" + section.title + "\n";
        for (std::size_t i = 0; i < section.paragraphs.size(); ++i)
            out += (i == 0 ? "" : "\n") + wrap (section.paragraphs[i], width, 0) + "\n";
    }

    if (! manual.exitStatus.empty())
        out += "\n" + wrap ("exit status: " + manual.exitStatus, width, 0) + "\n";
    return out;
}

std::string manPage (const CommandManual& manual, const std::string& version, const std::string& date)
{
    const auto paragraphs = [&manual] (const std::vector<std::string>& texts)
    {
        std::string out;
        for (std::size_t i = 0; i < texts.size(); ++i)
            out += (i == 0 ? "" : ".PP\n") + roffLine (roffText (texts[i], manual));
        return out;
    };

    std::string page;
    page += ".TH " + upper (manual.program) + " 1 " + quoted (date) + " " + quoted (version) + " \"User Commands\"\n";
    // Programs that index man pages expect this form, the name, an escaped dash and the summary on
    // one line.
    page += ".SH NAME\n" + roffLine (roffEscape (manual.program) + " \\- " + roffEscape (manual.summary));

    page += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < manual.synopsis.size(); ++i)
    {
        if (i > 0)
            page += ".br\n";
        // .B makes its whole line bold, so the arguments go on the next line, which the formatter
        // joins to it with a space.
        page += ".B " + roffEscape (manual.program) + "\n" + roffLine (roffText (manual.synopsis[i], manual, true));
    }

    if (! manual.description.empty())
        page += ".SH DESCRIPTION\n" + paragraphs (manual.description);

    if (! manual.options.empty())
    {
        page += ".SH OPTIONS\n";
        for (const auto& option : manual.options)
        {
            std::string head;
            if (! option.shortName.empty())
                head += "\\fB" + roffEscape (option.shortName) + "\\fR, ";
            head += "\\fB\\%" + roffEscape (option.name) + "\\fR";
            if (! option.value.empty())
                head += " \\fI" + roffEscape (option.value) + "\\fR";
            // .TP takes the next line as the tag and what follows as its indented text, so the
            // head must stay on one line.
            page += ".TP\n" + roffLine (head) + roffLine (roffText (option.text, manual));
        }
    }

    for (const auto& section : manual.sections)
        page += ".SH " + upper (section.title) + "\n" + paragraphs (section.paragraphs);

    if (! manual.exitStatus.empty())
        page += ".SH EXIT STATUS\n" + roffLine (roffText (manual.exitStatus, manual));

    if (! manual.seeAlso.empty())
    {
        page += ".SH SEE ALSO\n";
        // .BR alternates bold and roman between arguments; the comma is joined to "(1)" so that it
        // is roman too.
        for (std::size_t i = 0; i < manual.seeAlso.size(); ++i)
            page += ".BR " + roffEscape (manual.seeAlso[i]) + " (1)" + (i + 1 < manual.seeAlso.size() ? "," : "") + "\n";
    }
    return page;
}
