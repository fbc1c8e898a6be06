// nuvlox-render IN OUT [options]: runs an audio file through the built Nuvlox.vst3, hosted through
// JUCE's VST3 hosting exactly as a DAW hosts it, and writes the result. `--help` lists
// the options. Every file is written under a temporary name beside its destination and moved
// into place only once everything has succeeded, so a failure never leaves a half-written file
// or touches an existing one.
#include "NuvloxIdentifiers.h"
#include "PluginHost.h"
#include "RenderDemoInput.h"
#include "RenderFailure.h"
#include "RenderOptions.h"
#include "RenderPendingFile.h"
#include "RenderPlot.h"
#include "RenderProgress.h"
#include "StateDocument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#if NUVLOX_RENDER_EDITOR_SHOT
 #include "EditorWindow.h"
#endif

#include <csignal>
#include <cstring>
#include <iostream>

#if ! defined (_WIN32)
 #include <sys/stat.h>
#endif

namespace
{
// The exit codes given here are passed to fail explicitly where the command line is at fault or a
// signal stopped the run; the other calls leave the code to fail's default.
constexpr auto exitUsage = RenderFailure::exitUsage, exitInterrupted = RenderFailure::exitInterrupted;

// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler. renderFile polls it once per block and fails from ordinary code, so the stack unwinds
// normally and main returns exitInterrupted.
volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt (int) { interrupted = 1; }

// A relative path is taken from the current working directory; getChildFile returns an absolute
// path as it stands.
juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

// Two names for one file: the same path after resolving links, or the same inode (hard links).
bool isSameFile (const juce::File& a, const juce::File& b)
{
   #if ! defined (_WIN32)
    // Inode numbers are unique only within one file system, so the device must match too. Both
    // files must exist for this test; an output that does not exist yet drops through to the path
    // comparison.
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
   #endif
    return a.getLinkedTarget() == b.getLinkedTarget();
}

// A destination must be creatable beside itself: fail before any work if it cannot be.
void checkDestination (const juce::File& file, const char* what, const juce::File& input)
{
    const auto name = file.getFullPathName();
    // makeDemoInput has no input file and passes an empty File, which skips this test.
    if (input != juce::File() && isSameFile (file, input))
        fail (juce::String (what) + " " + name + " is the input file; refusing to overwrite it");
    if (file.isDirectory())
        fail (juce::String (what) + " " + name + " is a directory");

    // The new file is created beside the target and then moved over it, so it is the folder that
    // must exist and be writable.
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        fail ("cannot write " + name + ": no folder " + folder.getFullPathName());
    if (! folder.hasWriteAccess())
        fail ("cannot write " + name + ": folder not writable");
}

//==============================================================================
struct InputFile
{
    // The reader owns the stream it reads from, so the file stays open for as long as this struct
    // lives.
    std::unique_ptr<juce::AudioFormatReader> reader;
    // Not owned: it points into the AudioFormatManager, which must outlive this struct.
    juce::AudioFormat* format = nullptr;
};

// Finds the format by content, not by extension: each registered format is offered the same stream
// until one accepts it. What comes back has one or two channels and a sample rate the rest of the
// program can divide by.
InputFile openInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (! file.exists())
        fail ("cannot read " + name + ": no such file");
    if (file.isDirectory())
        fail ("cannot read " + name + ": it is a directory");

    auto stream = file.createInputStream();
    if (stream == nullptr)
        fail ("cannot read " + name + ": permission denied or unreadable");

    InputFile input;
    for (int i = 0; i < formats.getNumKnownFormats() && input.reader == nullptr; ++i)
    {
        // A format that refused the file may already have read some of it, so each attempt starts
        // again from the first byte.
        stream->setPosition (0);
        // Passing false keeps the stream alive when this format refuses it, so the next one can
        // try. Once a reader exists it will delete the stream, and the release below prevents a
        // second delete.
        input.reader.reset (formats.getKnownFormat (i)->createReaderFor (stream.get(), false));
        if (input.reader != nullptr)
        {
            input.format = formats.getKnownFormat (i);
            stream.release(); // the reader owns it now
        }
    }

    if (input.reader == nullptr)
        fail (name + " is not a WAV or AIFF file this tool can read");

    const auto channels = (int) input.reader->numChannels;
    // renderFile reads into a two-channel buffer and createConfiguredInstance knows just a mono
    // and a stereo input layout.
    if (channels != 1 && channels != 2)
        fail (name + " has " + juce::String (channels) + " channels; only mono and stereo files are supported");
    // Written as a negated range so that a NaN rate, which fails both comparisons, is rejected as
    // well.
    if (! (input.reader->sampleRate >= 1.0 && input.reader->sampleRate <= 1.0e6))
        fail (name + " has an unusable sample rate (" + juce::String (input.reader->sampleRate) + " Hz)");

    return input;
}

struct OutputFormat
{
    // Borrowed from the AudioFormatManager, like InputFile::format.
    juce::AudioFormat* format = nullptr;
    int bitsPerSample = 0;
};

// The format follows OUT's extension where it names one, else IN's format; the bit depth
// follows IN's, or the deepest the format can write below it.
OutputFormat chooseOutputFormat (juce::AudioFormatManager& formats, const InputFile& input,
                                 const juce::File& out, bool floatOutput)
{
    OutputFormat chosen;
    // An OUT without an extension keeps IN's format and gets no extension added. An unknown
    // extension is a mistake on the command line, hence exitUsage.
    const auto extension = out.getFileExtension();
    if (extension.isEmpty())
        chosen.format = input.format;
    else if ((chosen.format = formats.findFormatForFileExtension (extension)) == nullptr)
        fail ("cannot write " + out.getFileName() + ": unknown output type '" + extension + "' (use .wav, .aif or .aiff)",
              exitUsage);

    const auto depths = chosen.format->getPossibleBitDepths();
    // Depth 32 stands for float samples here: JUCE's WAV format offers it, while its AIFF format
    // stops at 24. The input's own depth plays no part in this branch.
    if (floatOutput)
    {
        if (! depths.contains (32))
            fail ("--float needs a WAV output; " + chosen.format->getFormatName() + " holds integer samples only", exitUsage);
        chosen.bitsPerSample = 32;
        return chosen;
    }

    // Starts from the format's first depth, which stays if none is at or below the input's. With
    // AIFF's 8, 16 and 24, a 16-bit input gives 16 and a 32-bit input gives 24.
    chosen.bitsPerSample = depths.getFirst();
    for (auto depth : depths)
        if (depth <= (int) input.reader->bitsPerSample)
            chosen.bitsPerSample = juce::jmax (chosen.bitsPerSample, depth);
    return chosen;
}

//==============================================================================
// A state file is either the component's own saved bytes ("VC2!" blob with its XML, and the
// JUCE's trailer when it came from a host) or a VST3 preset file holding them.
struct StateFile
{
    // Kept for the message in restoreState, which can find a preset unusable long after it was
    // read.
    juce::File file;
    juce::MemoryBlock data;
    bool isPreset = false;
};

// Decides which kind of file --save-state writes. Reading ignores the name: readStateFile looks at
// the first bytes instead.
bool isPresetFileName (const juce::File& file) { return file.hasFileExtension (".vstpreset"); }

StateFile readStateFile (const juce::File& file)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
        fail ("cannot read state " + name + ": no such file");

    StateFile state { file, {}, false };
    if (! file.loadFileAsData (state.data))
        fail ("cannot read state " + name);

    // The size test comes first so that memcmp does not read past the end of a file shorter than
    // four bytes.
    state.isPreset = state.data.getSize() >= 4 && std::memcmp (state.data.getData(), "VST3", 4) == 0;
    if (state.isPreset)
        return state; // checked against the plug-in's class once it is loaded

    // Read as the plug-in reads it: the same screening keeps a damaged file from XmlDocument.
    if (! StateDocument::readTree (state.data.getData(), (int) state.data.getSize(), nuvlox::ids::stateType).isValid())
        fail (name + " is not a Nuvlox state file (write one with --save-state)");

    return state;
}

void restoreState (juce::AudioPluginInstance& instance, const StateFile& state)
{
    if (! state.isPreset)
        PluginHost::setComponentState (instance, state.data);
    else if (const auto error = PluginHost::setPresetFile (instance, state.data); error.isNotEmpty())
        fail (state.file.getFullPathName() + " is " + error);
}

// The parameters belong to the instance, so the result must not be used once that instance is
// destroyed.
PluginHost::Parameters findParameters (juce::AudioPluginInstance& instance)
{
    const auto found = PluginHost::findParameters (instance);
    if (! found.found())
        fail ("the plug-in has no VAEL and WET parameters; is it Nuvlox?");
    return found;
}

// A new instance set up as a host sets one up before playback: offline mode, the bus layout,
// the saved state, then the parameter values (normalised), then activation, so that the
// effect starts at rest on these values.
std::unique_ptr<juce::AudioPluginInstance> createConfiguredInstance (PluginHost& host, double sampleRate, int blockSize,
                                                                     int inputChannels, const StateFile* state,
                                                                     std::optional<double> vael, std::optional<bool> wet)
{
    juce::String error;
    auto instance = host.createInstance (sampleRate, blockSize, error);
    if (instance == nullptr)
        fail ("cannot create the plug-in: " + error);

    // The host comes back prepared; settings are made while it is inactive, as a host makes them.
    instance->releaseResources();
    // Set before prepareToPlay so that the plug-in already knows it is rendering offline when it
    // is activated.
    instance->setNonRealtime (true);

    // The output is stereo even for a mono input, which is why the buffers and the written file
    // have two channels throughout. The layout has to change while the instance is inactive.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! instance->setBusesLayout (layout))
        fail ("the plug-in refused a " + juce::String (inputChannels == 1 ? "mono" : "stereo") + " input with a stereo output");

    // The state goes in before the single parameters, so a VAEL or WET given on the command line
    // overrides the value stored in the state. The reverse order would let the state undo them.
    if (state != nullptr)
        restoreState (*instance, *state);

    const auto parameters = findParameters (*instance);
    // VAEL arrives in percent and setValue takes 0 to 1, so 45 becomes 0.45. An empty optional
    // leaves the value from the state, or the plug-in's default.
    if (vael)
        parameters.vael->setValue ((float) (*vael / 100.0));
    if (wet)
        parameters.wet->setValue (*wet ? 1.0f : 0.0f);

    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

// The instance's tail in whole samples, rounded up; a guard against absurd reports.
juce::int64 tailSamples (juce::AudioPluginInstance& instance, double sampleRate)
{
    // An infinite or NaN tail counts as none, since it has no usable length; a finite one is
    // capped at 60 seconds.
    const auto seconds = instance.getTailLengthSeconds();
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return 0;
    // Allow for the tail having been rounded to samples and back on its way through the host.
    return (juce::int64) std::ceil (juce::jmin (seconds, 60.0) * sampleRate - 1.0e-6);
}

juce::String decibels (float peak)
{
    // Zero has no level in decibels, so it is named in words. A peak of 1.0 prints as 0.0 dBFS and
    // 0.5 as -6.0 dBFS.
    return peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS" : juce::String ("silent");
}

struct RenderResult
{
    juce::int64 inputSamples = 0, tail = 0;
    // Linear sample magnitudes, where 1.0 is full scale. peakOut may exceed it, because it is
    // measured before the writer converts the samples.
    float peakIn = 0.0f, peakOut = 0.0f;
    double seconds = 0.0;
};

// Pulls the input through the instance block by block, then feeds silence for the length of the
// tail so that the effect can ring out. The instance must already be prepared at the reader's
// sample rate for blocks of at least blockSize samples. Reading, processing and writing share one
// buffer, and each block is written before the next is read.
RenderResult renderFile (juce::AudioPluginInstance& instance, juce::AudioFormatReader& reader,
                         juce::AudioFormatWriter& writer, int blockSize, juce::AudioProcessorParameter& vael,
                         const std::optional<RenderAutomation>& automation)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto sampleRate = reader.sampleRate;
    const auto inputChannels = (int) reader.numChannels;

    RenderResult result;
    result.inputSamples = reader.lengthInSamples;
    result.tail = tailSamples (instance, sampleRate);
    const auto total = result.inputSamples + result.tail;

    RenderProgress progress (total, sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < total;)
    {
        if (interrupted != 0)
            fail ("interrupted", exitInterrupted);

        // The last block may be shorter: 1000 samples in blocks of 512 are processed as 512 and
        // 488.
        const auto count = (int) juce::jmin ((juce::int64) blockSize, total - position);
        // The last argument keeps the existing allocation when the block shrinks. Old samples are
        // not preserved and may still be in memory, so the clear below is needed; it also supplies
        // the silence for the tail and for the unused channel of a mono input.
        buffer.setSize (2, count, false, false, true);
        buffer.clear();

        // How much of this block still comes from the file. With 600 input samples, a tail of 400
        // and blocks of 512, the first block reads 512 and the second reads 88 followed by 400 of
        // silence. Past the end the difference is negative and is clamped to 0, which skips the
        // read.
        if (const auto fromFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, result.inputSamples - position); fromFile > 0)
        {
            if (! reader.read (buffer.getArrayOfWritePointers(), inputChannels, position, fromFile))
                fail ("reading the input failed at sample " + juce::String (position));
            for (int c = 0; c < inputChannels; ++c)
                result.peakIn = juce::jmax (result.peakIn, buffer.getMagnitude (c, 0, fromFile));
        }

        // Automation is read at each block's start, the way a host plays it back.
        if (automation)
            vael.setValue ((float) (automation->valueAt ((double) position / sampleRate) / 100.0));

        instance.processBlock (buffer, midi);
        // A plug-in may leave events in this buffer, and they would otherwise be fed back to it
        // with the next block.
        midi.clear();

        result.peakOut = juce::jmax (result.peakOut, buffer.getMagnitude (0, count));
        if (! writer.writeFromAudioSampleBuffer (buffer, 0, count))
            fail ("writing the output failed (disk full?)");

        position += count;
        progress.update (position);
    }

    progress.finish();
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}

// The written file must read back as complete before it replaces anything.
void checkWrittenAudio (juce::AudioFormat& format, const juce::File& file, juce::int64 expectedSamples, const juce::File& target)
{
    // Opening the file afresh tests what reached the disk, header included. The writer must have
    // been destroyed beforehand, because closing it completes the header; both callers end its
    // scope first. The message names the target, since the temporary name would mean nothing to
    // the user.
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto stream = file.createInputStream())
    {
        reader.reset (format.createReaderFor (stream.get(), false));
        if (reader != nullptr)
            stream.release();
    }
    if (reader == nullptr || reader->lengthInSamples != expectedSamples || reader->numChannels != 2)
        fail ("writing " + target.getFullPathName() + " failed (disk full?); nothing was replaced");
}

// Measures the effect's response to a single full-scale sample and draws it. It uses an instance
// of its own, so that nothing still ringing from the render gets into the plot, and a stereo input
// whatever the channel count of IN.
juce::Image renderImpulsePlot (PluginHost& host, double sampleRate, int blockSize, const StateFile* state,
                               std::optional<double> vael, std::optional<bool> wet)
{
    auto instance = createConfiguredInstance (host, sampleRate, blockSize, 2, state, vael, wet);
    const auto parameters = findParameters (*instance);

    // The extra sample covers the end point of the span: a span of exactly 1 s at 48000 Hz would
    // need samples 0 to 48000, which is 48001.
    const auto length = (int) std::ceil (RenderPlot::spanSeconds * sampleRate) + 1;
    juce::AudioBuffer<float> response (2, length);
    response.clear();
    response.setSample (0, 0, 1.0f);
    response.setSample (1, 0, 1.0f);

    // The response buffer holds both the impulse and the result. Each stretch is copied out,
    // processed and copied back over itself, which works because later blocks read only samples
    // not yet overwritten.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int position = 0; position < length; position += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - position);
        block.setSize (2, count, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, response, c, position, count);
        instance->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            response.copyFrom (c, position, block, c, 0, count);
    }

    // The caption reads the values back from the instance, so it also shows settings that came
    // from a state file or the plug-in's defaults.
    const auto settings = "VAEL " + juce::String (parameters.vael->getValue() * 100.0f, 1) + " %     WET "
                          + (parameters.wet->getValue() >= 0.5f ? "on" : "off") + "     " + juce::String (sampleRate, 0)
                          + " Hz     unit impulse into both inputs";
    instance->releaseResources();
    return RenderPlot::draw (response, sampleRate, settings);
}

void writePng (RenderPendingFile& file, const juce::Image& image)
{
    // The image is encoded in memory first, so an encoding failure is reported before any bytes go
    // to the pending file.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        fail ("cannot encode " + file.getTarget().getFullPathName());
    file.writeBytes (png.getData(), png.getDataSize());
}

//==============================================================================
int makeDemoInput (const RenderOptions& options)
{
    const auto target = fileFromArgument (options.demoInputFile);
    checkDestination (target, "demo input", {});

    constexpr double sampleRate = 44100.0;
    const auto loop = RenderDemoInput::synthesise (sampleRate);

    juce::WavAudioFormat wav;
    RenderPendingFile pending (target);
    {
        // The inner scope destroys the writer, which completes the WAV header and closes the file,
        // before checkWrittenAudio reads it and commit moves it.
        auto stream = pending.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            fail ("cannot write " + target.getFullPathName());
        // The writer took over the stream when it was created. Releasing it after the null check
        // means that a failed creation still leaves the stream to its unique_ptr.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (loop, 0, loop.getNumSamples()))
            fail ("writing " + target.getFullPathName() + " failed (disk full?)");
    }
    checkWrittenAudio (wav, pending.getFile(), loop.getNumSamples(), target);
    pending.commit();
    std::cout << "wrote " << target.getFullPathName() << " (" << RenderDemoInput::seconds << " s drum loop, stereo, 44100 Hz, 24-bit)\n";
    return 0;
}

int render (const RenderOptions& options)
{
    // The manager owns both formats, and the input and outputFormat below point into it, so it is
    // declared ahead of them.
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    const auto inFile = fileFromArgument (options.input);
    const auto outFile = fileFromArgument (options.output);

    // Everything that can be checked is checked before the plug-in loads or anything is written.
    auto input = openInput (formats, inFile);
    checkDestination (outFile, "OUT", inFile);
    const auto outputFormat = chooseOutputFormat (formats, input, outFile, options.floatOutput);

    // Holds references to the strings in options, which outlive the loop; an empty path means the
    // option was not given.
    struct Extra { const std::string& path; const char* what; };
    for (const auto& extra : { Extra { options.stateOut, "--save-state" }, Extra { options.plotFile, "--plot" },
                               Extra { options.editorShotFile, "--editor-shot" } })
        if (! extra.path.empty())
        {
            checkDestination (fileFromArgument (extra.path), extra.what, inFile);
            if (isSameFile (fileFromArgument (extra.path), outFile))
                fail (juce::String (extra.what) + " names the same file as OUT", exitUsage);
        }

    // Tested here so that a missing display, or a build without window support, ends the run
    // before the audio is rendered.
    if (! options.editorShotFile.empty())
    {
       #if NUVLOX_RENDER_EDITOR_SHOT
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            fail ("--editor-shot needs an X display: set DISPLAY, or run under xvfb-run -a");
       #else
        fail ("--editor-shot is not available: this build has no X11 window support");
       #endif
    }

    // Read once and kept, because the render, the plot and the editor picture each configure a new
    // instance from the same state.
    std::optional<StateFile> state;
    if (! options.stateIn.empty())
        state = readStateFile (fileFromArgument (options.stateIn));

    PluginHost host;
    const auto bundle = options.plugin.empty() ? PluginHost::findInstalledBundle() : fileFromArgument (options.plugin);
    // A default-constructed File means that no installed bundle was found; the message then lists
    // the places searched.
    if (bundle == juce::File())
    {
        juce::StringArray searched;
        for (const auto& candidate : PluginHost::bundleSearchPath())
            searched.add (candidate.getFullPathName());
        fail ("no Nuvlox.vst3 installed (looked in " + searched.joinIntoString (", ") + "); pass --plugin PATH");
    }
    if (const auto error = host.scan (bundle); error.isNotEmpty())
        fail (error);
    if (host.getDescription().name != "Nuvlox")
        fail (bundle.getFullPathName() + " holds " + host.getDescription().name.quoted() + ", not Nuvlox");

    const auto sampleRate = input.reader->sampleRate;
    const auto channels = (int) input.reader->numChannels;
    // With automation, its value at time zero replaces the plain VAEL setting, so the effect is
    // activated on the value the first block will use. Points "1:20,3:80" start at 20, as the
    // first value is held before its time.
    const auto startVael = options.vaelAutomation ? std::optional<double> (options.vaelAutomation->valueAt (0.0)) : options.vael;

    auto instance = createConfiguredInstance (host, sampleRate, options.blockSize, channels,
                                              state ? &*state : nullptr, startVael, options.wet);
    const auto parameters = findParameters (*instance);

    RenderPendingFile pendingOut (outFile);
    RenderResult result;
    {
        auto stream = pendingOut.createStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (outputFormat.format->createWriterFor (
            stream.get(), sampleRate, 2, outputFormat.bitsPerSample, {}, 0));
        if (writer == nullptr)
            fail ("cannot write " + juce::String (outputFormat.bitsPerSample) + "-bit " + outputFormat.format->getFormatName()
                  + " at " + juce::String (sampleRate) + " Hz");
        stream.release();
        // The automation's later values are applied inside renderFile through the same VAEL
        // parameter that was set at creation.
        result = renderFile (*instance, *input.reader, *writer, options.blockSize, *parameters.vael, options.vaelAutomation);
    }
    checkWrittenAudio (*outputFormat.format, pendingOut.getFile(), result.inputSamples + result.tail, outFile);
    instance->releaseResources();

    // Declared at function level so that each result stays pending until the others have been
    // produced too; the commits are gathered at the end.
    std::optional<RenderPendingFile> pendingState, pendingPlot, pendingShot;
    if (! options.stateOut.empty())
    {
        const auto target = fileFromArgument (options.stateOut);
        // Taken from the instance that rendered the audio, after automation has moved VAEL. The
        // target's extension selects a preset file or the bare component bytes.
        const auto saved = isPresetFileName (target) ? PluginHost::getPresetFile (*instance)
                                                     : PluginHost::getComponentState (*instance);
        if (saved.isEmpty())
            fail ("the plug-in saved no state");
        pendingState.emplace (target);
        pendingState->writeBytes (saved.getData(), saved.getSize());
    }

    if (! options.plotFile.empty())
    {
        pendingPlot.emplace (fileFromArgument (options.plotFile));
        // The plot shows the starting settings, not the course of an automation.
        writePng (*pendingPlot, renderImpulsePlot (host, sampleRate, options.blockSize, state ? &*state : nullptr,
                                                   startVael, options.wet));
    }

   #if NUVLOX_RENDER_EDITOR_SHOT
    if (! options.editorShotFile.empty())
    {
        pendingShot.emplace (fileFromArgument (options.editorShotFile));
        // The picture needs another configured instance, and it is written directly to the pending
        // file's temporary path.
        auto shown = createConfiguredInstance (host, sampleRate, options.blockSize, 2, state ? &*state : nullptr,
                                               startVael, options.wet);
        if (const auto error = EditorWindow::writeScreenshot (*shown, pendingShot->getFile()); error.isNotEmpty())
            fail ("--editor-shot: " + error);
    }
   #endif

    instance.reset();

    pendingOut.commit();
    // An optional stays empty when its option was not given, and is skipped here.
    for (auto* pending : { &pendingState, &pendingPlot, &pendingShot })
        if (pending->has_value())
            (*pending)->commit();

    const auto rendered = (double) (result.inputSamples + result.tail) / sampleRate;
    juce::String summary;
    // "(clipped)" is added for integer output only, since 32-bit float samples keep values above
    // 1.0. The speed is audio time over wall time, so 10 s rendered in 0.5 s prints 20x; the tiny
    // minimum avoids a division by zero.
    summary << inFile.getFileName() << " -> " << outFile.getFileName() << ": "
            << juce::String (rendered, 3) << " s (" << juce::String ((double) result.inputSamples / sampleRate, 3)
            << " s + " << juce::String ((double) result.tail / sampleRate, 3) << " s tail) at "
            << juce::String (sampleRate, 0) << " Hz, " << (channels == 1 ? "mono" : "stereo") << " in, stereo "
            << outputFormat.bitsPerSample << "-bit " << outputFormat.format->getFormatName().upToFirstOccurrenceOf (" ", false, false)
            << " out, peak in " << decibels (result.peakIn) << ", peak out " << decibels (result.peakOut)
            << (result.peakOut > 1.0f && ! options.floatOutput && outputFormat.bitsPerSample < 32 ? " (clipped)" : "")
            << ", " << juce::roundToInt (rendered / juce::jmax (result.seconds, 1.0e-6)) << "x real time";
    std::cout << summary << "\n";
    for (const auto& [path, what] : { std::pair { options.stateOut, "state" }, std::pair { options.plotFile, "plot" },
                                      std::pair { options.editorShotFile, "editor" } })
        if (! path.empty())
            std::cout << what << ": " << fileFromArgument (path).getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    RenderOptions options;
    // The program name is skipped. Usage errors, --help and --version are all dealt with before
    // JUCE starts or a plug-in is loaded.
    if (const auto error = RenderOptions::parse (argc - 1, argv + 1, options); ! error.empty())
    {
        std::cerr << "nuvlox-render: " << error << " (see --help)\n";
        return exitUsage;
    }
    if (options.help)
    {
        std::cout << RenderOptions::usage();
        return 0;
    }
    if (options.version)
    {
        std::cout << "nuvlox-render " << NUVLOX_VERSION << "\n";
        return 0;
    }

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // Sets up JUCE's message thread, which plug-in hosting and the editor window rely on. It
    // stands outside the try block so that it is still alive while a failure unwinds the instances
    // and files created in render.
    juce::ScopedJuceInitialiser_GUI framework;
    try
    {
        return options.demoInputFile.empty() ? render (options) : makeDemoInput (options);
    }
    catch (const RenderFailure& failure)
    {
        std::cerr << "nuvlox-render: " << failure.message << "\n";
        return failure.exitCode;
    }
}
