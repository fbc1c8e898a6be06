/*
 * File, process and state-blob helpers for the tests. WAV files are written and parsed byte by
 * byte in little-endian order, with the reader built on readText and accepting only 32-bit float
 * data. Saved state is handled in two layers: makeBlob frames XML as binary and valueInBlob
 * searches such bytes, while the Base64 pair converts any bytes to and from text. Failures come
 * back as empty results, or -1 from run, not as exceptions.
 */
#include "TestFiles.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>

namespace lv2test
{
std::string makeTemporaryFolder()
{
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/nuvlox-lv2-XXXXXX";
    std::vector<char> name (pattern.begin(), pattern.end());
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated buffer; if it
    // fails, the result is an empty string.
    name.push_back (0);
    return mkdtemp (name.data()) != nullptr ? std::string (name.data()) : std::string();
}

namespace
{
void put32 (std::ostream& out, uint32_t v)
{
    const char b[4] = { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff), (char) (v >> 24) };
    out.write (b, 4);
}
void put16 (std::ostream& out, uint16_t v)
{
    const char b[2] = { (char) (v & 0xff), (char) (v >> 8) };
    out.write (b, 2);
}
// The caller must make sure that four bytes exist at this offset. The cast to uint8_t keeps a byte
// above 0x7f from being sign-extended over the higher bits.
uint32_t get32 (const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (uint8_t) s[at + (size_t) i];
    return v;
}
uint16_t get16 (const std::string& s, size_t at) { return (uint16_t) ((uint8_t) s[at] | ((uint8_t) s[at + 1] << 8)); }
} // namespace

void writeFloatWav (const std::string& path, double sampleRate, const std::vector<std::vector<float>>& channels)
{
    // Needs at least one channel, and every channel at least as long as the first, which sets the
    // frame count.
    const auto numChannels = (uint16_t) channels.size();
    const auto frames = (uint32_t) channels.front().size();
    const uint32_t dataBytes = frames * numChannels * 4;
    std::ofstream out (path, std::ios::binary);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. Two channels of 100 frames give 800 data bytes and a size of
    // 836.
    put32 (out, 36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    put32 (out, 16);
    put16 (out, 3); // IEEE float
    put16 (out, numChannels);
    put32 (out, (uint32_t) sampleRate);
    put32 (out, (uint32_t) sampleRate * numChannels * 4);
    put16 (out, (uint16_t) (numChannels * 4));
    put16 (out, 32);
    out.write ("data", 4);
    put32 (out, dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels)
            out.write (reinterpret_cast<const char*> (&c[i]), 4);
}

std::vector<std::vector<float>> readFloatWav (const std::string& path)
{
    const auto s = readText (path);
    if (s.size() < 12 || s.compare (0, 4, "RIFF") != 0 || s.compare (8, 4, "WAVE") != 0)
        return {};

    uint16_t channels = 0, format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= s.size();)
    {
        const auto id = s.substr (at, 4);
        const auto size = get32 (s, at + 4);
        const auto body = at + 8;
        // A chunk that claims more bytes than the file holds rejects the whole file, which keeps
        // the reads below in bounds.
        if (body + size > s.size())
            return {};
        if (id == "fmt " && size >= 16)
        {
            format = get16 (s, body);
            channels = get16 (s, body + 2);
            bits = get16 (s, body + 14);
            if (format == 0xfffe && size >= 26)
                format = get16 (s, body + 24); // the sub-format's first two bytes
        }
        else if (id == "data")
        {
            // These are still zero if no fmt chunk came first, so data ahead of its format is
            // rejected too.
            if (format != 3 || bits != 32 || channels == 0)
                return {};
            // The division drops an incomplete last frame.
            const size_t frames = size / (4u * channels);
            std::vector<std::vector<float>> result (channels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (size_t c = 0; c < channels; ++c)
                    std::memcpy (&result[c][i], s.data() + body + (i * channels + c) * 4, 4);
            return result;
        }
        // Chunks are padded to an even length that the size field omits: a size of 5 moves on by 8
        // + 5 + 1 = 14 bytes.
        at = body + size + (size & 1);
    }
    return {};
}

int run (const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen ((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread (buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append (buffer.data(), n);
    const int status = pclose (pipe);
    // A command ended by a signal gives -1, just like one whose pipe could not be opened.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

std::string readText (const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// JUCE's own text form of a memory block, which its LV2 client stores: the byte count, a dot, then
// six bits per character, least significant bits first.
namespace
{
constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
}

std::vector<uint8_t> fromJuceBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    // The count before the dot alone fixes the result's length: missing bits stay zero and surplus
    // ones are dropped.
    std::vector<uint8_t> out ((size_t) std::strtoul (text.substr (0, dot).c_str(), nullptr, 10), 0);
    size_t bit = 0;
    // Stopping at a zero character matters because strchr would find the alphabet's own terminator
    // and yield 64, which is no six-bit value.
    for (size_t i = dot + 1; i < text.size() && text[i] != 0; ++i)
    {
        const char* at = std::strchr (alphabet, text[i]);
        // A character outside the alphabet is skipped without using up any bit positions.
        if (at == nullptr)
            continue;
        const auto value = (unsigned) (at - alphabet);
        for (unsigned j = 0; j < 6; ++j, ++bit)
            if ((value >> j) & 1u && bit / 8 < out.size())
                out[bit / 8] |= (uint8_t) (1u << (bit % 8));
    }
    return out;
}

std::string toJuceBase64 (const std::vector<uint8_t>& bytes)
{
    std::string out = std::to_string (bytes.size()) + ".";
    // Rounds up to whole characters. The single byte 0xff has 8 bits and takes two: the low six
    // give 63, '+', and the other two give 3, 'C', so the text is "1.+C".
    const size_t numChars = (bytes.size() * 8 + 5) / 6;
    for (size_t i = 0; i < numChars; ++i)
    {
        unsigned value = 0;
        for (unsigned j = 0; j < 6; ++j)
        {
            const size_t bit = i * 6 + j;
            if (bit / 8 < bytes.size() && (bytes[bit / 8] >> (bit % 8)) & 1u)
                value |= 1u << j;
        }
        out += alphabet[value];
    }
    return out;
}

std::vector<uint8_t> makeBlob (const std::string& xml)
{
    std::vector<uint8_t> blob { 'V', 'C', '2', '!' };
    // The stored length counts the XML only, not the zero byte added at the end: 5 characters make
    // a blob of 4 + 4 + 5 + 1 = 14 bytes.
    const auto n = (uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        blob.push_back ((uint8_t) (n >> (8 * i)));
    blob.insert (blob.end(), xml.begin(), xml.end());
    blob.push_back (0);
    return blob;
}

// Finds the first match only, with value directly after id, and returns the text as stored, XML
// escapes included. The id becomes part of the regular expression unescaped, so pass plain names.
// A missing id and an empty value both give an empty string.
std::string valueInBlob (const std::vector<uint8_t>& blob, const std::string& id)
{
    const std::string text (blob.begin(), blob.end());
    std::smatch match;
    if (std::regex_search (text, match, std::regex ("id=\"" + id + "\" value=\"([^\"]*)\"")))
        return match[1];
    return {};
}
} // namespace lv2test
