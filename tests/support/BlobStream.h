/*
 * Keeps a byte vector and one position in memory and offers them through the VST3 stream
 * interfaces. Reading, writing and seeking all work from that single position, so bytes just
 * written are read back only after a seek. Writing grows the vector as needed, and data() shows
 * the result to the test. queryInterface decides which interfaces a caller can reach, and release
 * never deletes the object.
 */
#pragma once

// A host's state stream: the bytes a project file holds for one component, read and written
// through the bare VST3 stream interface. It can hide its size, as some hosts' streams do, so
// that both of JUCE's reading paths are reached. Lives on the stack of one call.
#include <pluginterfaces/base/ibstream.h>

#include <algorithm>
#include <cstring>
#include <vector>

class BlobStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    // The position starts at 0 even with initial bytes, so a first write overwrites them instead
    // of appending.
    explicit BlobStream (std::vector<char> initialBytes = {}, bool tellsSize = true)
        : bytes (std::move (initialBytes)), sizeable (tellsSize) {}

    const std::vector<char>& data() const noexcept { return bytes; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (object == nullptr)
            return Steinberg::kInvalidArgument;

        *object = nullptr;
        // Both interfaces derive from FUnknown, so the cast has to name one branch; FUnknown
        // always resolves to the IBStream side, which gives callers one stable identity.
        if (std::memcmp (iid, Steinberg::FUnknown_iid, sizeof (Steinberg::TUID)) == 0
            || std::memcmp (iid, Steinberg::IBStream_iid, sizeof (Steinberg::TUID)) == 0)
            *object = static_cast<Steinberg::IBStream*> (this);
        else if (sizeable && std::memcmp (iid, Steinberg::ISizeableStream_iid, sizeof (Steinberg::TUID)) == 0)
            *object = static_cast<Steinberg::ISizeableStream*> (this);

        if (*object == nullptr)
            return Steinberg::kNoInterface;

        addRef();
        return Steinberg::kResultOk;
    }

    // Owned by the caller's stack; counting only guards against use after the call.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // Negative when a seek or a shrinking setStreamSize left the position past the end; the
        // clamp below turns that into a read of 0 bytes.
        const auto available = (Steinberg::int64) bytes.size() - position;
        const auto count = (Steinberg::int32) std::max<Steinberg::int64> (0, std::min<Steinberg::int64> (numBytes, available));
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        // A short read is still a success: with 10 bytes and the position at 8, asking for 4
        // copies 2, and only numBytesRead tells the caller.
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (buffer == nullptr || numBytes < 0)
            return Steinberg::kInvalidArgument;
        // A write past the end fills the gap with zeros: with 4 bytes held and the position at 6,
        // writing 3 gives 9 bytes, of which 4 and 5 are zero.
        if ((size_t) position + (size_t) numBytes > bytes.size())
            bytes.resize ((size_t) position + (size_t) numBytes);
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (Steinberg::int64) bytes.size();
        // An unknown mode got the end as its base above and is refused here before the position
        // changes. A target beyond the end is allowed.
        if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;
        *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.size();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;
        // The position stays where it was, even if it now lies past the end.
        bytes.resize ((size_t) size);
        return Steinberg::kResultOk;
    }

private:
    std::vector<char> bytes;
    bool sizeable;
    Steinberg::int64 position = 0;
    // Starts at 1 for the owner on the stack, so balanced addRef and release calls never bring it
    // to 0.
    Steinberg::uint32 references = 1;
};
