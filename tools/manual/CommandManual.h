#pragma once

#include <string>
#include <vector>

// A command-line tool's manual, written once: its --help text and its man page are both made from
// it, so that the two never disagree. Texts are plain; on the page, option names (--vael) are set
// in bold and the placeholder words (IN, FILE) in italics. No JUCE here: the man pages are written
// at build time by a small program of their own.
struct CommandManual
{
    struct Option
    {
        std::string name;      // "--vael"
        std::string shortName; // "-h", or empty
        std::string value;     // what it takes ("0..100"), or empty for a switch
        std::string text;      // what it does, one paragraph
    };

    struct Section
    {
        std::string title; // lower case ("state files"): --help prints it so, the page in capitals
        std::vector<std::string> paragraphs;
    };

    std::string program;                   // "nuvlox-render"
    std::string summary;                   // the page's NAME line, after the dash
    std::vector<std::string> synopsis;     // the ways to run it, each after the program's name
    std::vector<std::string> description;  // paragraphs
    std::vector<Option> options;
    std::vector<Section> sections;         // after the options
    std::string exitStatus;
    std::vector<std::string> placeholders; // words that stand for what the user gives: IN, FILE, ...
    std::vector<std::string> seeAlso;      // other pages of section 1

    // The option written so (its name or its short name), or null.
    const Option* findOption (const std::string& written) const;
};

// What --help prints: the synopsis, the description, the options in two columns and the further
// sections, wrapped to `width` columns.
std::string helpText (const CommandManual&, int width = 96);

// The man page (section 1) in roff with the man macros; `date` is YYYY-MM-DD.
std::string manPage (const CommandManual&, const std::string& version, const std::string& date);
