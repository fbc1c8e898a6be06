/*
 * Writes an output by way of a juce::TemporaryFile and reports failures through fail. Data goes to
 * the temporary file, and only commit replaces the destination, so it must come last, after any
 * stream from createStream has been flushed and closed.
 */
#include "RenderPendingFile.h"
#include "RenderFailure.h"

RenderPendingFile::RenderPendingFile (const juce::File& destination)
    : temporary (destination, juce::TemporaryFile::useHiddenFile)
{
}

std::unique_ptr<juce::FileOutputStream> RenderPendingFile::createStream() const
{
    auto stream = temporary.getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        fail ("cannot write " + getTarget().getFullPathName() + ": "
              + (stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String ("cannot create a file beside it")));
    return stream;
}

void RenderPendingFile::writeBytes (const void* data, size_t size) const
{
    auto stream = createStream();
    stream->write (data, size);
    // Pushes buffered bytes out first, so that a full disk shows in the status checked next.
    stream->flush();
    if (stream->getStatus().failed())
        fail ("cannot write " + getTarget().getFullPathName() + ": " + stream->getStatus().getErrorMessage());
}

void RenderPendingFile::commit()
{
    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot move the finished file into place at " + getTarget().getFullPathName());
}
