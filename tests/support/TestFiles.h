#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small helpers of the LV2 tests, which link no JUCE: files, processes and the state blob.
namespace lv2test
{
// A new empty folder for this program's files.
std::string makeTemporaryFolder();

// Writes 32-bit float stereo WAV; reads one (IEEE float, plain or extensible header), planar.
// Reading gives no channels when the file is no such WAV.
void writeFloatWav (const std::string& path, double sampleRate, const std::vector<std::vector<float>>& channels);
std::vector<std::vector<float>> readFloatWav (const std::string& path);

// Runs a command through the shell; its exit status, and its standard output and error.
int run (const std::string& command, std::string& output);

std::string readText (const std::string& path);

// JUCE's text form of binary data (MemoryBlock::toBase64Encoding), which is not RFC 4648 base64.
std::vector<uint8_t> fromJuceBase64 (const std::string&);
std::string toJuceBase64 (const std::vector<uint8_t>&);

// A state blob as the processor writes it: magic, length, the XML text, a terminating zero.
std::vector<uint8_t> makeBlob (const std::string& xml);
// A parameter's "value" in a blob's text, or empty if it has none.
std::string valueInBlob (const std::vector<uint8_t>& blob, const std::string& id);
} // namespace lv2test
