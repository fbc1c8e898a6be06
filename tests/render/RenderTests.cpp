// nuvlox-render as a user runs it: the built tool, hosting the built bundle, on real files.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

#include "KnownTaps.h"
#include "NuvloxFactoryPresets.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace
{
// The environment variable wins over the path compiled into the tests, so the same test program
// can be pointed at another bundle without a rebuild. An unset variable and an empty one both fall
// back to NUVLOX_TEST_BUNDLE.
juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("NUVLOX_VST3", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (NUVLOX_TEST_BUNDLE));
}

const juce::File renderTool (NUVLOX_RENDER_TOOL);
const juce::File inspectTool (NUVLOX_INSPECT_TOOL);

// What a finished child process left behind; the tests judge a program by these two values and by
// the files it wrote.
struct Run
{
    // Stays at -1 when the program could not be started. The tests expect 0, 1 or 2 from the
    // tools, so a missing program shows up as a failure rather than as success.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Runs a program to its end and blocks meanwhile. The first entry is the program and the rest are
// its arguments, passed on without a shell; tests that need shell features start /bin/sh
// themselves.
Run runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: a child that fills the pipe stops until somebody reads it, so
    // waiting first could stall both sides until the timeout. The read ends when the child closes
    // its output, and the two minutes count from there.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// The tool with the bundle under test, unless the arguments name a plug-in themselves.
Run render (const juce::StringArray& arguments)
{
    juce::StringArray command { renderTool.getFullPathName() };
    // The check compares whole entries, so a test that names its own plug-in must pass "--plugin"
    // and the path as two arguments. Making the demo input takes no plug-in, so none is added for
    // it.
    if (! arguments.contains ("--plugin") && ! arguments.contains ("--make-demo-input"))
        command.addArray ({ "--plugin", bundleUnderTest().getFullPathName() });
    command.addArray (arguments);
    return runProgram (command);
}

// A decoded file together with the format facts the tests check. A file that could not be read
// leaves the defaults, with no channels and no samples, which a check of the channel count or
// length then reports.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String formatName;
};

// Writes a test input in the format its extension names; 32 bits gives a floating-point WAV, which
// the bit-exact cases rely on. The ASSERT macros return from this helper alone: a failure is
// recorded, but the calling test carries on.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);

    // A JUCE output stream appends to a file that exists, so an old one has to go first or the new
    // audio would land behind it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, so the unique_ptr must let go or the
    // stream would be deleted twice. Had the creation failed, the stream would still be ours and
    // be freed on return, which is why this follows the check. The writer's destructor completes
    // the file as the function ends.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// Reads a whole file into memory as floats, whatever its sample format, so that 16-bit, 24-bit and
// float outputs can be compared with the same expectations. The original depth and format are kept
// beside the samples.
Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();
    return audio;
}

// Silence with a single sample of the given height at position 0 of each channel; length must be
// at least 1. Fed to the tool, it makes the output show the effect's response directly.
juce::AudioBuffer<float> impulse (int channels, int length, float height = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, length);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, height);
    return buffer;
}

// The tail in samples at 44100 Hz (0.107 s, rounded up): it ends on the last tap.
constexpr int tailAt44100 = knownTaps::right[2];
// The gain of one tap at vael 100. Other settings scale it by (vael / 100) squared, so vael 50
// gives a quarter of it.
constexpr float tapScale = knownTaps::fullScale;

// What the effect should output for a unit impulse: dry at 0, taps at their delays.
std::map<int, float> expectedResponse (int channel, float dry, float tap)
{
    // Positions that are not in the map count as silence in expectChannel. Channel 0 takes the
    // left delays and any other the right ones. Taps are added rather than assigned, so a tap that
    // met the dry sample or another tap would sum with it as it does in the audio.
    std::map<int, float> expected { { 0, dry } };
    for (auto position : channel == 0 ? knownTaps::left : knownTaps::right)
        expected[position] += tap;
    return expected;
}

// Compares a whole channel with a sparse expectation; reports the first few mismatches only.
void expectChannel (const Audio& audio, int channel, const std::map<int, float>& expected, float tolerance)
{
    // Counting stops the loop after five mismatches; a response shifted by one sample or a wrong
    // gain on a long file would otherwise flood the log.
    int mismatches = 0;
    // The loop covers the samples that are present, so a file that is too short is not noticed
    // here. Tests for which the length matters check it before they call this.
    for (int i = 0; i < audio.samples.getNumSamples() && mismatches < 5; ++i)
    {
        const auto it = expected.find (i);
        const auto want = it != expected.end() ? it->second : 0.0f;
        const auto got = audio.samples.getSample (channel, i);
        // With tolerance 0 the second test makes the comparison exact and also catches a NaN,
        // whose difference from anything never compares as greater.
        if (std::abs (got - want) > tolerance || (tolerance == 0.0f && got != want))
        {
            ADD_FAILURE() << "channel " << channel << " sample " << i << ": got " << got << ", want " << want;
            ++mismatches;
        }
    }
}

// Gives each test an empty folder of its own, made before the body runs and removed with its
// contents afterwards. Tests build their inputs there through file() and use filesInFolder() to
// prove that the tool left nothing extra.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A name of its own: ctest runs these cases as processes side by side, and a name that was
        // free when one looked could be taken (and removed again) by another.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("nuvlox-render-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    // Symbolic links are not followed by default. That matters because one test links the real
    // bundle into this folder: the link goes, the bundle stays.
    void TearDown() override { folder.deleteRecursively(); }

    // The name may contain subfolders, as in "nowhere/out.wav". Nothing is created, so a missing
    // folder stays missing until a test makes it.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Lists the top level of the folder, without descending. Comparing two such lists shows
    // whether a run added or removed an entry, but not whether it changed a file's contents; tests
    // check those separately.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        // Hidden files too: that is where unfinished output would hide.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // The file system returns entries in no fixed order, so both sides of a comparison must be
        // sorted the same way.
        names.sort (false);
        return names;
    }

    juce::File folder;
};

//==============================================================================
TEST_F (RenderTool, RefusesBadInputWithOneLineAndLeavesEveryFileAlone)
{
    const auto in = file ("in.wav");
    writeAudio (in, impulse (2, 100), 44100.0, 16);
    writeAudio (file ("three.wav"), impulse (3, 100), 44100.0, 16);
    file ("text.wav").replaceWithText ("not audio at all");
    // The first four bytes are those of a real state file. The next four stand where the length
    // belongs and read as 0x3f3f3f3f, far more than the nothing that follows.
    file ("not.state").replaceWithText ("VC2!????");
    {
        // A document that keeps JUCE's XmlDocument parsing for ever unless it is screened first.
        const std::string xml = "<NuvloxState><PARAM id=\"vael\" value=\"50\"/><?pi?>text</NuvloxState>";
        // The layout is four magic bytes, a four-byte length, the XML text and a closing zero
        // byte. The length is left as zeros here and filled in by the loop below.
        std::string bytes = "VC2!" + std::string (4, '\0') + xml + std::string (1, '\0');
        // Stores the length with its lowest byte first. The XML above has 66 characters, so byte 4
        // becomes 0x42 and bytes 5 to 7 stay 0. The header has to be right, or the file could be
        // refused for its length before its XML is looked at.
        for (int i = 0; i < 4; ++i)
            bytes[4 + (size_t) i] = (char) ((xml.size() >> (8 * i)) & 0xff);
        ASSERT_TRUE (file ("looping.state").replaceWithData (bytes.data(), bytes.size()));
    }
    ASSERT_TRUE (file ("folder").createDirectory());
    // Makes link.wav a link to in.wav. Writing to it would destroy the input under another name,
    // so the tool must see through the link.
    ASSERT_TRUE (in.createSymbolicLink (file ("link.wav"), true));

    const auto inPath = in.getFullPathName();
    const auto out = file ("out.wav").getFullPathName();
    // Put together as text because getChildFile would resolve the ".." itself, and the tool would
    // then be given the plain path it already meets in another case.
    const auto spelledOtherwise = folder.getFullPathName() + "/folder/../in.wav";

    // One refused command line. The message is a part of the expected output, so entries can leave
    // out the temporary folder's path.
    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 goes with mistakes that show in the command line itself, and 1 with files,
    // folders or plug-ins that turn out to be unusable. A new case must leave the folder as it
    // found it, since the cases share their inputs and run one after another.
    const Case cases[] = {
        { {}, 2, "missing IN and OUT" },
        { { inPath }, 2, "missing OUT" },
        { { inPath, out, "extra" }, 2, "unexpected argument 'extra'" },
        { { inPath, out, "--vael", "101" }, 2, "--vael: 101 is out of range (0 to 100)" },
        { { inPath, out, "--vael", "-0.5" }, 2, "--vael: -0.5 is out of range (0 to 100)" },
        { { inPath, out, "--vael", "abc" }, 2, "--vael: 'abc' is not a number" },
        { { inPath, out, "--vael", "70%" }, 2, "--vael: '70%' is not a number" },
        { { inPath, out, "--vael", "nan" }, 2, "--vael: 'nan' is not a number" },
        { { inPath, out, "--vael" }, 2, "--vael needs a value" },
        { { inPath, out, "--vael", "10", "--vael", "20" }, 2, "--vael is given twice" },
        { { inPath, out, "--wet", "maybe" }, 2, "--wet: 'maybe' is neither on nor off" },
        { { inPath, out, "--block", "0" }, 2, "--block: 0 is out of range (1 to 65536)" },
        { { inPath, out, "--block", "-3" }, 2, "--block: -3 is out of range (1 to 65536)" },
        { { inPath, out, "--block", "1.5" }, 2, "--block: '1.5' is not a whole number" },
        { { inPath, out, "--block=65537" }, 2, "--block: 65537 is out of range (1 to 65536)" },
        { { inPath, out, "--automate", "vael=0:0,abc" }, 2, "--automate: 'abc' is not seconds:value" },
        { { inPath, out, "--automate", "vael=2:0,1:50" }, 2, "--automate: time 1 goes back" },
        { { inPath, out, "--automate", "vael=0:150" }, 2, "--automate: value 150 is out of range (0 to 100)" },
        { { inPath, out, "--automate", "vael=0:0," }, 2, "--automate: empty point after the last ','" },
        { { inPath, out, "--automate", "gain=0:1" }, 2, "--automate: 'gain' cannot be automated (only vael)" },
        { { inPath, out, "--automate", "vael=0:0", "--vael", "5" }, 2, "--vael and --automate vael=... both set vael" },
        { { inPath, out, "--frobnicate" }, 2, "unknown option --frobnicate" },
        { { inPath, file ("out.aiff").getFullPathName(), "--float" }, 2, "--float needs a WAV output" },
        { { inPath, file ("out.mp3").getFullPathName() }, 2, "unknown output type '.mp3'" },
        { { file ("missing.wav").getFullPathName(), out }, 1, "missing.wav: no such file" },
        { { file ("text.wav").getFullPathName(), out }, 1, "text.wav is not a WAV or AIFF file" },
        { { file ("three.wav").getFullPathName(), out }, 1, "has 3 channels; only mono and stereo files are supported" },
        { { inPath, inPath }, 1, "is the input file; refusing to overwrite it" },
        { { inPath, spelledOtherwise }, 1, "is the input file; refusing to overwrite it" },
        { { inPath, file ("link.wav").getFullPathName() }, 1, "is the input file; refusing to overwrite it" },
        { { inPath, out, "--plot", inPath }, 1, "is the input file; refusing to overwrite it" },
        { { inPath, file ("nowhere/out.wav").getFullPathName() }, 1, "no folder" },
        { { inPath, file ("folder").getFullPathName() }, 1, "is a directory" },
        { { inPath, out, "--plugin", file ("None.vst3").getFullPathName() }, 1, "no plug-in at" },
        { { inPath, out, "--state", file ("missing.state").getFullPathName() }, 1, "no such file" },
        { { inPath, out, "--state", file ("not.state").getFullPathName() }, 1, "is not a Nuvlox state file" },
        { { inPath, out, "--state", file ("looping.state").getFullPathName() }, 1, "is not a Nuvlox state file" },
        { { inPath, out, "--save-state", file ("nowhere/s.state").getFullPathName() }, 1, "no folder" },
    };

    // Both snapshots are taken after the inputs are in place and before the first run, so whatever
    // differs later was done by the tool.
    const auto inBefore = in.loadFileAsString();
    const auto filesBefore = filesInFolder();

    // The order matters: the first pass needs OUT to be absent and proves that a refusal does not
    // create it. The second pass puts a file there, which then stays for its remaining cases and
    // must keep its text.
    for (const bool outExists : { false, true })
    {
        const juce::String previous ("an earlier render that must survive");
        if (outExists)
            file ("out.wav").replaceWithText (previous);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.arguments.joinIntoString (" ") + (outExists ? " (OUT exists)" : ""));
            const auto run = render (c.arguments);
            EXPECT_EQ (run.exitCode, c.exitCode);
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;
            EXPECT_TRUE (run.output.startsWith ("nuvlox-render: ")) << run.output;
            // The trim takes off the final line end; a line break left after that means the tool
            // said more than one line. Output of the hosted plug-in or its libraries would count
            // too, since both streams are captured together.
            EXPECT_FALSE (run.output.trim().containsChar ('\n')) << run.output;

            EXPECT_EQ (in.loadFileAsString(), inBefore);
            if (outExists)
                EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
            // The snapshot was taken before OUT existed, so the second pass has to expect one name
            // more. It is sorted again because filesInFolder() returns a sorted list.
            auto expectedFiles = filesBefore;
            if (outExists)
                expectedFiles.addIfNotAlreadyThere ("out.wav");
            expectedFiles.sort (false);
            EXPECT_EQ (filesInFolder(), expectedFiles) << "a render that failed left a file behind";
        }
    }

    // A folder the user may not write to (root may write anywhere, so only for other users).
    const auto locked = file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    // The probe finds out whether the permission really holds. For root the file can be created in
    // spite of it, and the check is left out because the render would rightly succeed.
    if (locked.setReadOnly (true) && ! locked.getChildFile ("probe").create().wasOk())
    {
        const auto run = render ({ inPath, locked.getChildFile ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("folder not writable")) << run.output;
    }
    // Makes the folder writable again before TearDown, since entries in a read-only folder cannot
    // be removed by an ordinary user. The checks above are EXPECTs, which do not leave the test,
    // so this line is reached even if one fails.
    locked.setReadOnly (false);
}

TEST_F (RenderTool, HelpDescribesTheOptionsAndTheStateFile)
{
    const auto run = render ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    for (auto* option : { "--vael", "--wet", "--automate", "--block", "--float", "--plugin", "--state", "--save-state",
                          "--plot", "--editor-shot", "--make-demo-input" })
        EXPECT_TRUE (run.output.contains (option)) << option;
    EXPECT_TRUE (run.output.contains ("as its VST3 component saves it"));
}

// The options a manual lists, one name per entry ("-h, --help" gives both), from the lines in
// its options list that start with a dash at the given indent.
std::set<juce::String> listedOptions (const juce::String& text, const juce::String& listHeading, int indent)
{
    std::set<juce::String> names;
    bool inList = false;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Any line that starts in the first column counts as a heading: the wanted one opens the
        // list and the next one closes it. The heading must match exactly, including its case,
        // which is why callers pass "options" for the help and "OPTIONS" for the page.
        if (line.trim().isNotEmpty() && ! line.startsWithChar (' '))
            inList = line == listHeading;
        else if (inList && line.substring (0, indent).trim().isEmpty() && line[indent] == '-')
            for (const auto& word : juce::StringArray::fromTokens (line.substring (indent), " ", {}))
            {
                // The names come first in an entry, so the first word without a dash ends them.
                // With indent 2, "  --vael N" gives "--vael" and stops at "N"; options mentioned
                // in the description behind it are not picked up.
                if (! word.startsWithChar ('-'))
                    break;
                names.insert (word.trimCharactersAtEnd (","));
            }
    }
    return names;
}

// The shell's own lookup decides, and exit code 0 means found. A shell that could not be started
// gives -1 and so counts as not found. Pass a bare program name, as it becomes part of the shell's
// command line.
bool onPath (const char* program)
{
    return runProgram ({ "/bin/sh", "-c", juce::String ("command -v ") + program }).exitCode == 0;
}

// Each tool's man page is written from the manual its --help prints: the two list the same
// options, and man reads the page without a warning, as a user and the package's checks read it.
TEST_F (RenderTool, ManPagesListTheOptionsHelpDoesAndRenderCleanly)
{
    for (const auto* program : { "man", "groff", "lexgrog" })
        if (! onPath (program))
            GTEST_SKIP() << program << " is needed (man-db, groff-base)";

    for (const auto& [tool, name] : { std::pair { renderTool, "nuvlox-render" }, std::pair { inspectTool, "nuvlox-inspect" } })
    {
        SCOPED_TRACE (name);
        const auto page = juce::File (NUVLOX_MAN_DIR).getChildFile (juce::String (name) + ".1").getFullPathName();
        const auto help = runProgram ({ tool.getFullPathName(), "--help" });
        ASSERT_EQ (help.exitCode, 0) << help.output;

        // As man shows it, unwrapped: option entries stand at the list's indent of 7 columns.
        const auto shown = runProgram ({ "/usr/bin/env", "MANWIDTH=400", "MAN_KEEP_FORMATTING=", "man", "-l", page });
        ASSERT_EQ (shown.exitCode, 0) << shown.output;
        const auto inHelp = listedOptions (help.output, "options", 2);
        const auto onPage = listedOptions (shown.output, "OPTIONS", 7);
        // Two empty sets would be equal, so a changed heading or indent could make the comparison
        // below pass without comparing anything. These two checks make sure that the parser found
        // real entries.
        EXPECT_GE (inHelp.size(), 2u) << help.output;
        EXPECT_TRUE (inHelp.count ("--help") == 1 && inHelp.count ("--version") == 1) << help.output;
        EXPECT_EQ (onPage, inHelp) << shown.output;
        EXPECT_TRUE (shown.output.contains ("Nuvlox " NUVLOX_VERSION)) << "the page names another version";

        // Warnings of every kind, from man-db's pipeline and from groff itself.
        const auto warnings = runProgram ({ "/bin/sh", "-c", "MANWIDTH=80 man --warnings=w -l \"$1\" 2>&1 >/dev/null; "
                                                             "groff -man -ww -z -Tutf8 \"$1\"", "sh", page });
        // This is the exit code of groff, the last command in the line; a complaint from man shows
        // in the output instead. The order of the redirections sends man's errors into the pipe
        // and drops the formatted page, and groff's -z prints no page either, so whatever arrives
        // is a warning.
        EXPECT_EQ (warnings.exitCode, 0);
        EXPECT_EQ (warnings.output, juce::String()) << page;
        // The NAME line as whatis and apropos index it.
        const auto indexed = runProgram ({ "lexgrog", page });
        EXPECT_EQ (indexed.exitCode, 0) << indexed.output;
        // lexgrog prints the entry in quotes, so the quote in front requires the tool's name to be
        // the first thing in it.
        EXPECT_TRUE (indexed.output.contains (juce::String ("\"") + name + " - ")) << indexed.output;
    }
}

// A package build sets SOURCE_DATE_EPOCH so that the same sources give the same pages; a value
// that is no time stops the build rather than dating a page wrongly.
TEST_F (RenderTool, ManPagesAreDatedBySourceDateEpoch)
{
    const auto writer = juce::File (NUVLOX_MAN_PAGE_WRITER).getFullPathName();
    // Runs the page writer with the variable set for that one process, leaving the test's own
    // environment alone. The target folder is made first, so a failure in the bad cases below is
    // not just a missing folder.
    const auto write = [&] (const juce::String& epoch, const juce::File& into)
    {
        into.createDirectory();
        return runProgram ({ "/usr/bin/env", "SOURCE_DATE_EPOCH=" + epoch, writer, into.getFullPathName() });
    };

    // 1798761600 is 20819 days of 86400 seconds, midnight UTC on the first day of 2027. Both
    // values lie exactly on a day's start, so a date taken in a time zone west of UTC would come
    // out one day early and fail.
    for (const auto& [epoch, date] : { std::pair { "0", "1970-01-01" }, std::pair { "1798761600", "2027-01-01" } })
    {
        const auto first = file (juce::String ("first-") + epoch), second = file (juce::String ("second-") + epoch);
        ASSERT_EQ (write (epoch, first).exitCode, 0);
        // The second run with the same time goes to another folder; the pages must match byte for
        // byte, so nothing else that varies between runs may get into them.
        ASSERT_EQ (write (epoch, second).exitCode, 0);
        for (const auto* name : { "nuvlox-render.1", "nuvlox-inspect.1" })
        {
            const auto text = first.getChildFile (name).loadFileAsString();
            EXPECT_TRUE (text.startsWith (".TH ") && text.upToFirstOccurrenceOf ("\n", false, false).contains (juce::String ("\"") + date + "\""))
                << name << ": " << text.upToFirstOccurrenceOf ("\n", false, false);
            EXPECT_EQ (text, second.getChildFile (name).loadFileAsString()) << name;
        }
    }

    for (const auto* bad : { "yesterday", "-5", "1.5" })
    {
        const auto folderForBad = file (juce::String ("bad-") + bad);
        const auto run = write (bad, folderForBad);
        EXPECT_NE (run.exitCode, 0) << bad;
        EXPECT_TRUE (run.output.contains ("SOURCE_DATE_EPOCH")) << run.output;
        // A refusal has to come before the first page is written, or a build that ignored the exit
        // code could pick up a wrongly dated one.
        EXPECT_EQ (folderForBad.getNumberOfChildFiles (juce::File::findFiles), 0) << bad;
    }
}

TEST_F (RenderTool, BothToolsAnswerVersionWithTheBuildsVersion)
{
    for (const auto& [tool, name] : { std::pair { renderTool, "nuvlox-render" }, std::pair { inspectTool, "nuvlox-inspect" } })
    {
        const auto run = runProgram ({ tool.getFullPathName(), "--version" });
        EXPECT_EQ (run.exitCode, 0) << name;
        // The whole output is compared, apart from surrounding white space: the name, one space
        // and the version, with nothing else printed on either stream.
        EXPECT_EQ (run.output.trim(), juce::String (name) + " " + NUVLOX_VERSION);
    }
}

// Without --plugin the tool looks for an installed bundle: in the user's ~/.vst3 first, then in
// ../lib/vst3 beside its own folder, the layout of an installed or unpacked package.
TEST_F (RenderTool, WithoutPluginFindsTheInstalledBundle)
{
    const auto in = file ("in.wav"), out = file ("out.wav");
    writeAudio (in, impulse (2, 200), 44100.0, 32);

    // One place where a bundle may be installed: bundleIn is relative to the test's folder, and
    // toolInRoot says whether the tool has to be run from a copy inside root.
    struct Layout { const char* name; const char* bundleIn; bool toolInRoot; };
    for (const auto& layout : { Layout { "user folder", "home/.vst3", false }, Layout { "beside the tool", "root/lib/vst3", true } })
    {
        SCOPED_TRACE (layout.name);
        const auto home = file ("home"), root = file ("root");
        // Both trees are cleared in each round. Otherwise the link from the first round would
        // still be in the home folder, where the tool looks first, and the second round would pass
        // without trying the other place.
        home.deleteRecursively();
        root.deleteRecursively();
        ASSERT_TRUE (home.createDirectory());
        const auto bundleFolder = file (layout.bundleIn);
        ASSERT_TRUE (bundleFolder.createDirectory());
        ASSERT_TRUE (bundleUnderTest().createSymbolicLink (bundleFolder.getChildFile ("Nuvlox.vst3"), true));

        auto tool = renderTool;
        if (layout.toolInRoot)
        {
            // With the copy in root/bin, the folder ../lib/vst3 beside the tool is the
            // root/lib/vst3 that was made above.
            tool = root.getChildFile ("bin/nuvlox-render");
            ASSERT_TRUE (tool.getParentDirectory().createDirectory());
            ASSERT_TRUE (renderTool.copyFileTo (tool));
            ASSERT_TRUE (tool.setExecutePermission (true));
        }

        // Goes through runProgram because render() would add --plugin and so bypass the search.
        // HOME points into the test's folder, which keeps a bundle installed for the real user out
        // of the result.
        const auto run = runProgram ({ "env", "HOME=" + home.getFullPathName(), tool.getFullPathName(),
                                       in.getFullPathName(), out.getFullPathName(), "--vael", "50" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto audio = readAudio (out);
        ASSERT_EQ (audio.samples.getNumChannels(), 2);
        expectChannel (audio, 0, expectedResponse (0, 1.0f, 0.104166664f), 0.0f);
        expectChannel (audio, 1, expectedResponse (1, 1.0f, 0.104166664f), 0.0f);
    }
}

//==============================================================================
// A unit impulse at 44100 Hz with vael 50: tap gain 0.25 x 0.41666666 = 0.104166664.
struct ImpulseCase
{
    const char* name;
    const char* inputName;
    int inputChannels, inputBits;
    const char* outputName;
    juce::StringArray extraArguments;
    int outputBits;
    bool outputFloat;
    float tolerance; // 0: bit-exact
};

// GoogleTest finds this by its name and argument types when it prints a parameter. Without it, the
// struct would be shown as raw bytes.
void PrintTo (const ImpulseCase& c, std::ostream* os) { *os << c.name; }

// Joins the temporary folder with the parameter, so each format case runs as a test with a folder
// of its own.
class ImpulseRender : public RenderTool, public ::testing::WithParamInterface<ImpulseCase>
{
};

// Checks the same response through different file formats and block sizes. The block size must not
// be audible: 37 does not divide the 200 input samples, and 65536 is larger than the whole render,
// yet both cases demand the bit-exact result.
TEST_P (ImpulseRender, OutputIsDryPlusTheSixTaps)
{
    const auto& c = GetParam();
    const auto in = file (c.inputName), out = file (c.outputName);
    constexpr int length = 200;
    writeAudio (in, impulse (c.inputChannels, length), 44100.0, c.inputBits);
    const auto dry = readAudio (in).samples.getSample (0, 0); // 1.0, or its nearest in the file's depth

    auto arguments = juce::StringArray { in.getFullPathName(), out.getFullPathName(), "--vael", "50" };
    arguments.addArray (c.extraArguments);
    const auto run = render (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto audio = readAudio (out);
    // Two channels are expected for mono input as well, since the left and right taps lie at
    // different delays.
    ASSERT_EQ (audio.samples.getNumChannels(), 2);
    EXPECT_EQ (audio.sampleRate, 44100.0);
    EXPECT_EQ (audio.formatName, readAudio (in).formatName);
    EXPECT_EQ (audio.bitsPerSample, c.outputBits);
    EXPECT_EQ (audio.floatingPoint, c.outputFloat);
    // The tail is 0.107 s x 44100 = 4718.7, rounded up to 4719 samples, so the file has 4919. The
    // tap of the last input sample, 199, then falls on index 4918, the last one there is.
    ASSERT_EQ (audio.samples.getNumSamples(), length + tailAt44100) << "the tail must hold the 107 ms tap";

    // The taps scale with the impulse as it was stored. In a 16-bit file, 1.0 becomes about
    // 0.99997, so a tap is expected at about 0.10416 rather than at the exact value for full
    // height.
    const auto tap = knownTaps::atHalfAperture * dry;
    expectChannel (audio, 0, expectedResponse (0, dry, tap), c.tolerance);
    expectChannel (audio, 1, expectedResponse (1, dry, tap), c.tolerance);
}

// The float cases allow no difference at all. Integer outputs may be off by one step of their
// depth: 1/32768 for 16 bits and 1/8388608 for 24 bits. The 16-bit input rendered to float gets
// just enough room for rounding in the scaled impulse.
INSTANTIATE_TEST_SUITE_P (
    Formats, ImpulseRender,
    ::testing::Values (
        ImpulseCase { "StereoFloatWavExact", "in.wav", 2, 32, "out.wav", {}, 32, true, 0.0f },
        ImpulseCase { "MonoFloatWavExact", "in.wav", 1, 32, "out.wav", {}, 32, true, 0.0f },
        ImpulseCase { "SmallOddBlocksExact", "in.wav", 2, 32, "out.wav", { "--block", "37" }, 32, true, 0.0f },
        ImpulseCase { "OneBigBlockExact", "in.wav", 1, 32, "out.wav", { "--block", "65536" }, 32, true, 0.0f },
        ImpulseCase { "Stereo16BitWav", "in.wav", 2, 16, "out.wav", {}, 16, false, 1.0f / 32768.0f },
        ImpulseCase { "Mono24BitAiff", "in.aiff", 1, 24, "out.aiff", {}, 24, false, 1.0f / 8388608.0f },
        ImpulseCase { "Stereo16BitWavToFloat", "in.wav", 2, 16, "out.wav", { "--float" }, 32, true, 1.0e-7f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Each factory preset file as --state renders exactly what its values as options render: the dry
// sample and the six taps at its setting.
TEST_F (RenderTool, FactoryPresetRendersAsItsValuesDo)
{
    const auto in = file ("in.wav");
    constexpr int length = 200;
    writeAudio (in, impulse (2, length), 44100.0, 32);

    // Covers the presets in the shared table, so one added there is tested without a change here,
    // provided that its file is in the vst3 folder.
    for (const auto& preset : nuvlox::factoryPresets::all)
    {
        SCOPED_TRACE (preset.vst3File);
        const auto presetFile = juce::File (NUVLOX_FACTORY_PRESETS_DIR "/vst3").getChildFile (preset.vst3File);
        ASSERT_TRUE (presetFile.existsAsFile()) << presetFile.getFullPathName();

        auto run = render ({ in.getFullPathName(), file ("by-preset.wav").getFullPathName(), "--state",
                             presetFile.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        run = render ({ in.getFullPathName(), file ("by-values.wav").getFullPathName(), "--vael",
                        juce::String (preset.vael), "--wet", preset.wet ? "on" : "off" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto byPreset = readAudio (file ("by-preset.wav"));
        ASSERT_EQ (byPreset.samples.getNumChannels(), 2);
        ASSERT_EQ (byPreset.samples.getNumSamples(), length + tailAt44100);
        // This works out as (vael / 100) squared times the full gain: a preset at 50 gives 0.25 x
        // 0.41666666 = 0.104166664.
        const auto tap = (float) (preset.vael / 100.0 * preset.vael / 100.0) * tapScale;
        for (int channel = 0; channel < 2; ++channel)
            expectChannel (byPreset, channel, expectedResponse (channel, preset.wet ? 0.0f : 1.0f, tap), 1.0e-7f);
        // The files must match in every byte, which is stricter than the tolerance above. The
        // comparison with the computed response is still needed, because two renders could agree
        // and both be wrong.
        EXPECT_TRUE (file ("by-preset.wav").hasIdenticalContentTo (file ("by-values.wav")));
    }
}

//==============================================================================
TEST_F (RenderTool, AutomationRampsVaelBlockByBlockAndHoldsOutsideItsPoints)
{
    // A steady 0.5 in both channels with the dry path muted: once every tap carries the input,
    // each output is 0.5 x 3 taps x 0.41666666 x (vael / 100)^2.
    constexpr double rate = 44100.0;
    // Two seconds: half a second before the ramp, one second of ramp and half a second after it.
    // The longest tap needs 0.107 s to fill, so all taps carry the signal well before the ramp
    // begins.
    constexpr int length = 2 * 44100;
    juce::AudioBuffer<float> steady (2, length);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (steady.getWritePointer (c), 0.5f, length);
    writeAudio (file ("steady.wav"), steady, rate, 32);

    const auto run = render ({ file ("steady.wav").getFullPathName(), file ("ramp.wav").getFullPathName(), "--wet", "on",
                               "--automate", "vael=0.5:0,1.5:100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto audio = readAudio (file ("ramp.wav"));
    ASSERT_EQ (audio.samples.getNumSamples(), length + tailAt44100);

    // 0.5 x 3 x 0.41666666 = 0.625, the steady level at vael 100.
    const float full = 0.5f * 3.0f * tapScale;
    // The automation as the command line gives it, limited to its end values: 0 at 0.2 s, 50 at
    // 1.0 s and 100 at 1.8 s.
    const auto expectedVael = [] (double t) { return juce::jlimit (0.0, 100.0, (t - 0.5) * 100.0); };

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c == 0 ? "left" : "right");
        const auto* out = audio.samples.getReadPointer (c);

        // Up to sample 22050 the output must be exactly zero. The dry path is muted by --wet on,
        // so a trace of either path would show.
        for (int i = 0; i < (int) (0.5 * rate); ++i)
            ASSERT_EQ (out[i], 0.0f) << "vael is held at 0 before the first point; sample " << i;

        for (int i = (int) (0.5 * rate); i < (int) (1.5 * rate); ++i)
        {
            ASSERT_GE (out[i], out[i - 1]) << "the ramp only rises; sample " << i;
            // The effect follows each block's value within its 20 ms ramp: at most a block
            // (11.6 ms) plus 20 ms behind the automation, that is 3.2 percent at 100 % per second.
            const auto heard = 100.0 * std::sqrt (out[i] / full);
            const auto t = i / rate;
            // The square root above turns a level back into the vael that caused it: 0.15625 /
            // 0.625 = 0.25 gives 50. The effect may lag behind the automation but not run ahead of
            // it, so the upper limit has room for rounding alone.
            ASSERT_LE (heard, expectedVael (t) + 0.01) << "sample " << i;
            // The lag explained above comes to 31.6 ms x 100 per second, about 3.2, and the limit
            // of 3.5 leaves a little margin. A longer default block in the tool would need a wider
            // limit here.
            ASSERT_GE (heard, expectedVael (t) - 3.5) << "sample " << i;
        }

        // Starts 50 ms after the last point, when the lag of about 32 ms is over. It stops at the
        // input's length because the level falls in the tail as the taps run out of signal.
        for (int i = (int) (1.55 * rate); i < length; ++i)
            ASSERT_NEAR (out[i], full, 1.0e-6f) << "vael is held at 100 after the last point; sample " << i;
    }
}

//==============================================================================
// The two kinds of file --save-state writes and --state reads, told apart by the name's ending.
struct SettingsFileKind
{
    const char* name;
    const char* extension;
    const char* magic;   // the first four bytes
    size_t largerThan;   // bytes: more than the header alone
    // Damaged copies made from a good file, each refused with its message.
    std::vector<std::pair<std::function<juce::MemoryBlock (juce::MemoryBlock)>, const char*>> refused;
};

void PrintTo (const SettingsFileKind& kind, std::ostream* os) { *os << kind.name; }

class SettingsFile : public RenderTool, public ::testing::WithParamInterface<SettingsFileKind>
{
};

TEST_P (SettingsFile, RoundTripsRestoresTheSettingsAndExplicitValuesOverrideIt)
{
    const auto& kind = GetParam();
    // Builds a path with the ending of the kind under test; that ending is what tells the tool
    // which format to write or read.
    const auto settings = [&] (const char* stem) { return file (juce::String (stem) + kind.extension).getFullPathName(); };
    writeAudio (file ("in.wav"), impulse (2, 100), 44100.0, 32);
    const auto in = file ("in.wav").getFullPathName();

    // Wet on leaves no dry sample, so the renders below show whether both settings came back and
    // not just the aperture.
    auto run = render ({ in, file ("a.wav").getFullPathName(), "--vael", "80", "--wet", "on", "--save-state", settings ("a") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (settings ("a")).loadFileAsData (saved));
    ASSERT_GT (saved.getSize(), kind.largerThan);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()), 4), kind.magic);

    // Restored alone, the file gives the same sound and saves back byte for byte.
    run = render ({ in, file ("b.wav").getFullPathName(), "--state", settings ("a"), "--save-state", settings ("b") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock savedAgain;
    ASSERT_TRUE (juce::File (settings ("b")).loadFileAsData (savedAgain));
    // Saving what was just restored must give the same bytes, so nothing is lost or altered on the
    // way through the plug-in.
    EXPECT_EQ (savedAgain, saved);

    // 0.8 x 0.8 x 0.41666666 is about 0.26667; the override to 20 further down gives 0.04 x
    // 0.41666666, about 0.01667.
    const float tap80 = 0.8f * 0.8f * tapScale;
    const auto b = readAudio (file ("b.wav"));
    expectChannel (b, 0, expectedResponse (0, 0.0f, tap80), 1.0e-6f);
    expectChannel (b, 1, expectedResponse (1, 0.0f, tap80), 1.0e-6f);

    // --vael overrides the file's aperture; the file's wet stays.
    run = render ({ in, file ("c.wav").getFullPathName(), "--state", settings ("a"), "--vael", "20" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const float tap20 = 0.2f * 0.2f * tapScale;
    const auto c = readAudio (file ("c.wav"));
    expectChannel (c, 0, expectedResponse (0, 0.0f, tap20), 1.0e-6f);
    expectChannel (c, 1, expectedResponse (1, 0.0f, tap20), 1.0e-6f);

    for (const auto& [damage, message] : kind.refused)
    {
        SCOPED_TRACE (message);
        // Each damage function takes its block by value and changes that copy, so the good bytes
        // in saved serve the next one unharmed.
        const auto damaged = damage (saved);
        ASSERT_TRUE (juce::File (settings ("damaged")).replaceWithData (damaged.getData(), damaged.getSize()));
        run = render ({ in, file ("d.wav").getFullPathName(), "--state", settings ("damaged") });
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (message)) << run.output;
        // A refused settings file must stop the run before an output appears. No earlier step
        // writes d.wav, so its presence would come from this run.
        EXPECT_FALSE (file ("d.wav").exists());
    }
}

// The sizes are those of files without content: 4 + 4 bytes and a closing zero make 9 for a state,
// and a VST3 preset header takes 48. In a preset the class ID starts at byte 8, after the magic
// and the version, so flipping one bit there names another class. Cutting at 60 keeps the header
// whole and loses what it points to. The state kind lists no damage because the first test covers
// bad states.
INSTANTIATE_TEST_SUITE_P (
    RenderTool, SettingsFile,
    ::testing::Values (
        SettingsFileKind { "StateFile", ".state", "VC2!", 9, {} },
        // A preset names the class it belongs to: one marked as another plug-in's is refused,
        // and so is one cut short.
        SettingsFileKind { "PresetFile", ".vstpreset", "VST3", 48,
                           { { [] (juce::MemoryBlock b) { static_cast<char*> (b.getData())[8] ^= 1; return b; },
                               "is a preset for another plug-in" },
                             { [] (juce::MemoryBlock b) { b.setSize (60); return b; }, "is a damaged preset file" } } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (RenderTool, ShowsProgressOnATerminalOnlyAndAlwaysTheSummary)
{
    const auto script = juce::File ("/usr/bin/script");
    if (! script.existsAsFile())
        GTEST_SKIP() << "util-linux's script is needed for a pseudo-terminal";

    // Thirty seconds: long enough for a progress bar.
    juce::AudioBuffer<float> quiet (1, 30 * 8000);
    quiet.clear();
    // The single peak of 0.25 is 20 x log10 (0.25) = -12.04 dB, the "-12.0 dBFS" expected in the
    // summary.
    quiet.setSample (0, 1000, 0.25f);
    writeAudio (file ("long.wav"), quiet, 8000.0, 16);

    // script hands this text to a shell, so each path is put in single quotes; a space in the
    // build or temporary folder would otherwise split it.
    const auto command = renderTool.getFullPathName().quoted ('\'') + " " + file ("long.wav").getFullPathName().quoted ('\'')
                         + " " + file ("out.wav").getFullPathName().quoted ('\'') + " --plugin "
                         + bundleUnderTest().getFullPathName().quoted ('\'');

    // script runs the command on a pseudo-terminal and copies what appears there to our pipe. Its
    // -e passes on the command's exit code, without which a failed render would look like success;
    // the recording itself goes to /dev/null.
    const auto onTerminal = runProgram ({ script.getFullPathName(), "-qec", command, "/dev/null" });
    EXPECT_EQ (onTerminal.exitCode, 0) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("rendering [")) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("] 100%")) << onTerminal.output;
    EXPECT_TRUE (onTerminal.output.contains ("\r")) << "the bar is redrawn in place";

    // Here the tool writes straight into a pipe, so it must notice that no terminal is there and
    // leave out the bar, which would only litter a log.
    const auto piped = render ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    EXPECT_EQ (piped.exitCode, 0) << piped.output;
    EXPECT_FALSE (piped.output.contains ("rendering [")) << piped.output;

    // At 8000 Hz the input is 240000 samples, 30.000 s, and the tail of 0.107 s is 856 samples,
    // which gives the total of 30.107 s. The summary must be the same kind of text with and
    // without a terminal.
    for (const auto& run : { onTerminal, piped })
    {
        SCOPED_TRACE (run.output);
        EXPECT_TRUE (run.output.contains ("30.107 s (30.000 s + 0.107 s tail) at 8000 Hz"));
        EXPECT_TRUE (run.output.contains ("peak in -12.0 dBFS"));
        EXPECT_TRUE (run.output.contains ("x real time"));
    }
}

//==============================================================================
TEST_F (RenderTool, DemoInputRendersWithAPlotOfTheTaps)
{
    auto run = render ({ "--make-demo-input", file ("loop.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto loop = readAudio (file ("loop.wav"));
    ASSERT_EQ (loop.samples.getNumChannels(), 2);
    EXPECT_EQ (loop.sampleRate, 44100.0);
    // Four seconds at 44100 Hz, 176400 samples. The level is checked as well, so a silent file
    // would not pass as a demo.
    EXPECT_EQ (loop.samples.getNumSamples(), 4 * 44100);
    EXPECT_NEAR (loop.samples.getMagnitude (0, loop.samples.getNumSamples()), 0.5f, 0.01f);

    run = render ({ file ("loop.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--vael", "70", "--plot",
                    file ("taps.png").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Decoding the picture shows that a complete image was written; its size is checked, not what
    // is drawn in it.
    const auto plot = juce::ImageFileFormat::loadFrom (file ("taps.png"));
    ASSERT_TRUE (plot.isValid());
    EXPECT_EQ (plot.getWidth(), 1280);
    EXPECT_EQ (plot.getHeight(), 720);
}
} // namespace

//==============================================================================
TEST_F (RenderTool, EditorShotShowsTheEditorAtTheChosenSettings)
{
   #if ! NUVLOX_RENDER_EDITOR_SHOT
    GTEST_SKIP() << "this build has no X11 window support";
   #endif
    // Supplies a virtual X display, so the test also runs on machines without a screen.
    const juce::File xvfbRun ("/usr/bin/xvfb-run");
    if (! xvfbRun.existsAsFile())
        GTEST_SKIP() << "xvfb-run is needed for a display";

    writeAudio (file ("in.wav"), impulse (2, 100), 44100.0, 16);

    juce::Image shots[2];
    const char* settings[] { "0", "100" };
    for (int i = 0; i < 2; ++i)
    {
        const auto shot = file ("editor-" + juce::String (settings[i]) + ".png");
        // The -a option picks a free display number, which lets several such runs go on side by
        // side. The screen is larger than the 720 x 480 editor, so the window fits without being
        // cut off.
        const auto run = runProgram ({ xvfbRun.getFullPathName(), "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp",
                                       renderTool.getFullPathName(), file ("in.wav").getFullPathName(),
                                       file ("out.wav").getFullPathName(), "--plugin", bundleUnderTest().getFullPathName(),
                                       "--vael", settings[i], "--editor-shot", shot.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        shots[i] = juce::ImageFileFormat::loadFrom (shot);
        ASSERT_TRUE (shots[i].isValid());
        EXPECT_EQ (shots[i].getBounds(), juce::Rectangle<int> (720, 480));
    }

    // A display that cannot be opened fails the last step, after the audio is rendered: still
    // nothing is replaced or left behind.
    const juce::String previous ("an earlier render that must survive");
    ASSERT_TRUE (file ("out.wav").replaceWithText (previous));
    // Taken after OUT has been replaced by plain text, so the list holds out.wav and the two
    // pictures from the successful runs.
    const auto before = filesInFolder();
    const auto failed = runProgram ({ "/usr/bin/env", "DISPLAY=:4747", renderTool.getFullPathName(),
                                      file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--plugin",
                                      bundleUnderTest().getFullPathName(), "--plot", file ("plot.png").getFullPathName(),
                                      "--editor-shot", file ("shot.png").getFullPathName() });
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_TRUE (failed.output.contains ("--editor-shot: ")) << failed.output;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), previous);
    // The failing run also asked for a plot, so this shows that plot.png is held back too when a
    // later step fails.
    EXPECT_EQ (filesInFolder(), before);

    // The eye opens with vael: the two pictures differ inside the aperture control's box.
    int differing = 0;
    // Samples every fifth pixel in both directions: 51 rows of 102 points, 5202 in all. More than
    // 100 must differ, about 2 percent, so a few stray pixels do not count as an opened eye. The
    // box is fixed in the editor's own pixels and has to move with the control if the layout
    // changes.
    for (int y = 140; y < 395; y += 5)
        for (int x = 105; x < 615; x += 5)
            differing += shots[0].getPixelAt (x, y) != shots[1].getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 100);
}
