#pragma once

// The names the saved state and the hosts know the parameters by. Plain strings and no JUCE, so
// that the host-side tools can share them with the plug-in.
namespace nuvlox::ids
{
// Parameter identifiers (in the saved state and the host's automation) and the titles hosts show.
constexpr const char* vael = "vael";
constexpr const char* wet = "wet";
constexpr const char* vaelName = "VAEL";
constexpr const char* wetName = "WET";

// The tag of the saved state's root element.
constexpr const char* stateType = "NuvloxState";
} // namespace nuvlox::ids
