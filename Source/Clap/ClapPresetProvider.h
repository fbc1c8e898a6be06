#pragma once

#include <clap/factory/preset-discovery.h>
#include <juce_core/juce_core.h>

// The factory presets as CLAP hosts index them: one provider, one location inside the plug-in
// (no files: the presets are the build's own list), each preset found by its id as the load key.
// The presets load through the preset-load extension (NuvloxProcessor).
namespace nuvlox::clapPresets
{
const clap_preset_discovery_factory* discoveryFactory() noexcept;
} // namespace nuvlox::clapPresets

// What the CLAP wrapper calls for every factory id besides the plug-in factory's.
const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory (const char* id);
