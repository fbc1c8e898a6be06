#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A bare LV2 host on Debian's lilv, the library most Linux hosts are built on: it loads only the
// bundle it is given (never what is installed), offers the features the plug-in's Turtle data
// says it requires, and drives one instance as a host's audio engine does.
class Lv2World final
{
public:
    explicit Lv2World (const std::string& bundleFolder);
    ~Lv2World();

    // The plug-in with the given URI in the loaded bundle, or null.
    const LilvPlugin* plugin (const std::string& uri) const;
    LilvWorld* get() const noexcept { return world; }

    // URID mapping shared by every instance of this world, as a host has one map for all.
    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID) const;
    LV2_URID_Map* mapFeature() noexcept { return &mapData; }
    LV2_URID_Unmap* unmapFeature() noexcept { return &unmapData; }

private:
    LilvWorld* world = nullptr;
    std::map<std::string, LV2_URID> uris;
    std::vector<std::string> names;
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

// A saved LV2 state property: what a state interface handed to its store function.
struct StoredProperty
{
    std::string key;
    std::string type;
    std::vector<uint8_t> value;
    uint32_t flags = 0;
};

// An option as a host hands it to the plug-in: key and type URIs, the size it states, and the
// bytes its value points at (none: a null value).
struct HostOption
{
    std::string key, type;
    uint32_t size = 0;
    std::optional<std::vector<uint8_t>> value;
};

// A value's own bytes and size, whatever type URI it is sent as.
template <typename T>
HostOption hostOption (std::string key, std::string type, T value)
{
    std::vector<uint8_t> bytes (sizeof (T));
    std::memcpy (bytes.data(), &value, sizeof (T));
    return { std::move (key), std::move (type), (uint32_t) sizeof (T), std::move (bytes) };
}

// What the host offers an instance and how it drives it.
struct HostSetup
{
    // Without a list: block lengths 1 to 512 as atom:Int and the sample rate as atom:Float.
    std::optional<std::vector<HostOption>> options;
    // Features without data, besides urid:map and unmap and the options.
    std::vector<std::string> flagFeatures { "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength" };
    // The longest block process() runs.
    uint32_t blockLength = 512;
    // Audio ports left unconnected, as a plug-in check that only instantiates and activates.
    bool connectAudio = true;
};

class Lv2Instance final
{
public:
    static constexpr uint32_t maxBlock = 512;

    // Instantiated with urid:map and unmap, the setup's options and features, its ports
    // connected, and activated.
    Lv2Instance (Lv2World&, const LilvPlugin*, double sampleRate, HostSetup = {});
    ~Lv2Instance();

    bool isValid() const noexcept { return instance != nullptr; }

    // The host's deactivation; the destructor then only frees the instance.
    void deactivate();

    // Queues a patch:Set for the parameter with the given URI (plain value) at frame 0 of the
    // next run, as hosts set the parameters of plug-ins that have no control ports for them.
    void setParameter (const std::string& parameterUri, float value);
    // The same by the parameter's URID (Lv2World::map), as a host's audio thread does: queuing
    // and sending up to maxPendingSets of them per block never allocates.
    void setParameter (LV2_URID parameter, float value);
    static constexpr size_t maxPendingSets = 64;

    // A control input port's value, by its symbol, as a host that knows only control ports sets
    // it (from the next run on); an unknown symbol is ignored. Every control input starts at its
    // default.
    void setControl (const std::string& symbol, float value);
    float control (const std::string& symbol) const;

    // Runs blocks of at most the setup's block length over the stereo input (planar), giving the output.
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames);
    // Silence through the plug-in, e.g. to let its gain ramps settle.
    void runSilence (uint32_t frames);

    float latency() const noexcept { return latencyValue; }

    // The lv2:enabled port, through which hosts bypass a plug-in.
    void setEnabled (bool on) noexcept { enabled = on ? 1.0f : 0.0f; }

    // Deactivates and activates again, as a host does when it stops and restarts processing.
    void reactivate();

    // The state interface, used directly.
    const LV2_State_Interface* stateInterface() const;
    std::vector<StoredProperty> saveProperties();
    // Restores from the given properties (a missing key reads as absent); returns the status.
    LV2_State_Status restoreProperties (const std::vector<StoredProperty>&);

    // Through lilv, as hosts save and load presets and projects: with the control inputs' values
    // saved beside the state, and a state's port values set on the ports when it is restored.
    LilvState* saveState();
    void restoreState (const LilvState*);
    // Only a state's port values, as a host that knows only control ports applies a preset.
    void setPortValues (const LilvState*);

    LilvInstance* get() const noexcept { return instance; }
    LV2_URID worldMap (const char* uri) { return world.map (uri); }

private:
    void runBlock (uint32_t frames);

    Lv2World& world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;

    HostSetup setup;
    bool active = false;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {};
    std::vector<LV2_Feature> flagFeatures;
    std::vector<const LV2_Feature*> features;

    std::vector<float> audioIn[2], audioOut[2];
    std::vector<uint8_t> atomIn, atomOut;
    float latencyValue = -1.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<float> otherControls;
    std::map<std::string, uint32_t> controlInputs; // symbol to index in otherControls
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    // Mapped once: mapping on the audio thread would allocate.
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0, atomChunk = 0;
    LV2_Atom_Forge forge {};
};

using LilvStatePtr = std::unique_ptr<LilvState, void (*) (LilvState*)>;
