/*
 * Loads one LV2 bundle through lilv and runs a plug-in from it block by block. Lv2World owns the
 * lilv world and the table of URIs and their numbers; each Lv2Instance keeps a reference to it, so
 * the world must outlive its instances. An instance connects its ports once to buffers it owns,
 * and every later call works by changing what those buffers hold. Parameter changes wait in a list
 * until the next block carries them in as patch messages, while control values are written
 * straight into the connected floats. State travels either as raw properties or as a whole lilv
 * state.
 */
#include "LilvHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>

#include <algorithm>
#include <cstring>

Lv2World::Lv2World (const std::string& bundleFolder)
{
    // The C callbacks can't capture anything, so the handle carries this object to them; it must
    // stay at the same address while a plug-in holds the mapping.
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2World*> (h)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<Lv2World*> (h)->unmap (id); };

    world = lilv_world_new();
    // LV2's installed vocabularies give lilv the classes and port types; the plug-in comes from the one
    // bundle under test only, so an installed copy with the same URI can never stand in for it.
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    auto folder = bundleFolder;
    // lilv takes a bundle URI only as a directory, with its trailing slash; without one, relative
    // names in the manifest would resolve against the parent folder.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    LilvNode* bundle = lilv_new_file_uri (world, nullptr, folder.c_str());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);
}

Lv2World::~Lv2World() { lilv_world_free (world); }

const LilvPlugin* Lv2World::plugin (const std::string& uri) const
{
    LilvNode* node = lilv_new_uri (world, uri.c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return found;
}

LV2_URID Lv2World::map (const std::string& uri)
{
    const auto it = uris.find (uri);
    if (it != uris.end())
        return it->second;
    // The id is the size after the push, so numbering starts at 1 and 0 stays free, as LV2
    // reserves it for "no URID". The first URI gets id 1 and lies at names[0], where unmap (1)
    // looks for it.
    names.push_back (uri);
    const auto id = (LV2_URID) names.size();
    uris.emplace (uri, id);
    return id;
}

const char* Lv2World::unmap (LV2_URID id) const
{
    // Gives null for 0 and for numbers that were not handed out.
    return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr;
}

namespace
{
constexpr size_t atomCapacity = 16384;

bool portIs (Lv2World& world, const LilvPlugin* plugin, const LilvPort* port, const char* classUri)
{
    LilvNode* node = lilv_new_uri (world.get(), classUri);
    const bool is = lilv_port_is_a (plugin, port, node);
    lilv_node_free (node);
    return is;
}
} // namespace

Lv2Instance::Lv2Instance (Lv2World& w, const LilvPlugin* p, double sampleRate, HostSetup hostSetup)
    : world (w), plugin (p), setup (std::move (hostSetup))
{
    if (plugin == nullptr)
        return;

    // Defaults apply only when the setup has no list at all; a list given empty is kept, and the
    // plug-in then sees just the terminator.
    if (! setup.options)
        setup.options = std::vector<HostOption> { hostOption (LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, (int32_t) 1),
                          hostOption (LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, (int32_t) maxBlock),
                          hostOption (LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, (float) sampleRate) };
    // These entries point into the values held by setup.options, which must therefore stay
    // unchanged for as long as the plug-in may read them.
    for (auto& o : *setup.options)
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, world.map (o.key), o.size, world.map (o.type),
                             o.value ? o.value->data() : nullptr });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    mapFeature = { LV2_URID__map, world.mapFeature() };
    unmapFeature = { LV2_URID__unmap, world.unmapFeature() };
    // Taken after the last push_back, since growing the vector would move the array this points
    // to.
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    patchSet = world.map (LV2_PATCH__Set);
    patchProperty = world.map (LV2_PATCH__property);
    patchValue = world.map (LV2_PATCH__value);
    atomChunk = world.map (LV2_ATOM__Chunk);
    lv2_atom_forge_init (&forge, world.mapFeature());
    // Room for the full list up front, so setParameter with a mapped id doesn't allocate between
    // blocks.
    pendingSets.reserve (maxPendingSets);
    for (const auto& f : setup.flagFeatures)
        flagFeatures.push_back ({ f.c_str(), nullptr });
    // A second loop, because the addresses are stable only once flagFeatures has stopped growing.
    for (const auto& f : flagFeatures)
        features.push_back (&f);
    for (const auto* f : { &mapFeature, &unmapFeature, &optionsFeature })
        features.push_back (f);
    // LV2 feature arrays end with a null pointer.
    features.push_back (nullptr);

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        return;

    // The plug-in keeps raw pointers to these buffers, so they get their final size before any
    // port is connected and must not be resized afterwards.
    for (auto& b : audioIn)
        b.assign (setup.blockLength, 0.0f);
    for (auto& b : audioOut)
        b.assign (setup.blockLength, 0.0f);
    atomIn.assign (atomCapacity, 0);
    atomOut.assign (atomCapacity, 0);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // One float per port, indexed by port number; slots of audio and atom ports simply go unused.
    otherControls.assign (numPorts, 0.0f);
    int audioInputs = 0, audioOutputs = 0;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool input = portIs (world, plugin, port, LV2_CORE__InputPort);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

        if (portIs (world, plugin, port, LV2_CORE__AudioPort))
        {
            auto& buffers = input ? audioIn : audioOut;
            auto& count = input ? audioInputs : audioOutputs;
            // Audio ports beyond the second in a direction are connected to null, as are all of
            // them when the setup asks for no audio connection.
            lilv_instance_connect_port (instance, i, count < 2 && setup.connectAudio ? buffers[count].data() : nullptr);
            ++count;
        }
        else if (portIs (world, plugin, port, LV2_ATOM__AtomPort))
        {
            lilv_instance_connect_port (instance, i, input ? atomIn.data() : atomOut.data());
        }
        else if (symbol == "latency")
            lilv_instance_connect_port (instance, i, &latencyValue);
        else if (symbol == "freeWheeling")
            lilv_instance_connect_port (instance, i, &freeWheeling);
        else if (symbol == "enabled")
            lilv_instance_connect_port (instance, i, &enabled);
        else
        {
            // Only control inputs that reach this branch get a name in controlInputs. Outputs
            // still have a float to write to, but setControl and control can't find them, nor can
            // they find latency, freeWheeling or enabled, which were matched earlier.
            if (input && portIs (world, plugin, port, LV2_CORE__ControlPort))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
                if (defaultValue != nullptr)
                    otherControls[i] = lilv_node_as_float (defaultValue);
                lilv_node_free (defaultValue);
                controlInputs[symbol] = i;
            }
            lilv_instance_connect_port (instance, i, &otherControls[i]);
        }
    }

    lilv_instance_activate (instance);
    active = true;
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr)
    {
        deactivate();
        lilv_instance_free (instance);
    }
}

void Lv2Instance::deactivate()
{
    // The flag keeps activate and deactivate paired, so a second call, or the destructor after an
    // explicit one, does nothing.
    if (active)
        lilv_instance_deactivate (instance);
    active = false;
}

void Lv2Instance::reactivate()
{
    deactivate();
    lilv_instance_activate (instance);
    active = true;
}

void Lv2Instance::setParameter (const std::string& parameterUri, float value)
{
    setParameter (world.map (parameterUri), value);
}

void Lv2Instance::setParameter (LV2_URID parameter, float value)
{
    // Changes beyond maxPendingSets are dropped silently.
    if (pendingSets.size() < maxPendingSets)
        pendingSets.emplace_back (parameter, value);
}

void Lv2Instance::setControl (const std::string& symbol, float value)
{
    // An unknown symbol is ignored here, whereas control() throws std::out_of_range for it.
    if (const auto it = controlInputs.find (symbol); it != controlInputs.end())
        otherControls[it->second] = value;
}

float Lv2Instance::control (const std::string& symbol) const
{
    return otherControls.at (controlInputs.at (symbol));
}

void Lv2Instance::runBlock (uint32_t frames)
{
    // Each block writes its input sequence over the previous one. With nothing pending, it is
    // still a valid sequence with no events.
    lv2_atom_forge_set_buffer (&forge, atomIn.data(), atomIn.size());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    for (const auto& [property, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        // Every change is stamped at frame 0, so all take effect from the block's start, in the
        // order they were queued. Each becomes a patch:Set object whose keys must come directly
        // before their values.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, property);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pendingSets.clear();

    // An output sequence is handed over empty, its size saying how much room there is.
    auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
    // Reset before each run, because the plug-in overwrites the header with what it wrote. The
    // size excludes that 8-byte header: 16384 - 8 = 16376 bytes.
    out->type = atomChunk;
    out->size = (uint32_t) (atomOut.size() - sizeof (LV2_Atom));

    lilv_instance_run (instance, frames);
}

void Lv2Instance::process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames)
{
    for (uint32_t done = 0; done < frames;)
    {
        // With a block length of 512, 1200 frames run as 512, 512 and 176. Pending parameter
        // changes go out with the first block; with zero frames nothing runs and they stay queued.
        const uint32_t n = std::min (setup.blockLength, frames - done);
        std::copy (inLeft + done, inLeft + done + n, audioIn[0].data());
        std::copy (inRight + done, inRight + done + n, audioIn[1].data());
        runBlock (n);
        std::copy (audioOut[0].data(), audioOut[0].data() + n, outLeft + done);
        std::copy (audioOut[1].data(), audioOut[1].data() + n, outRight + done);
        done += n;
    }
}

void Lv2Instance::runSilence (uint32_t frames)
{
    std::vector<float> silence (frames, 0.0f), left (frames), right (frames);
    process (silence.data(), silence.data(), left.data(), right.data(), frames);
}

const LV2_State_Interface* Lv2Instance::stateInterface() const
{
    return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
}

namespace
{
// Holds references only, so it is valid just for the save or restore call it is passed to.
struct PropertyHandle
{
    Lv2World& world;
    std::vector<StoredProperty>& properties;
};
} // namespace

std::vector<StoredProperty> Lv2Instance::saveProperties()
{
    std::vector<StoredProperty> properties;
    PropertyHandle handle { world, properties };
    const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                           uint32_t flags) -> LV2_State_Status
    {
        auto& self = *static_cast<PropertyHandle*> (h);
        const auto* bytes = static_cast<const uint8_t*> (value);
        // The bytes are copied because the plug-in's value need only last for this callback.
        self.properties.push_back ({ self.world.unmap (key), self.world.unmap (type),
                                     std::vector<uint8_t> (bytes, bytes + size), flags });
        return LV2_STATE_SUCCESS;
    };
    // A plug-in without the state interface yields an empty list.
    if (const auto* state = stateInterface())
        state->save (lilv_instance_get_handle (instance), store, &handle, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                     features.data());
    return properties;
}

LV2_State_Status Lv2Instance::restoreProperties (const std::vector<StoredProperty>& properties)
{
    // The plug-in receives pointers into this copy, which last until restore returns.
    auto copy = properties;
    PropertyHandle handle { world, copy };
    const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        auto& self = *static_cast<PropertyHandle*> (h);
        const char* name = self.world.unmap (key);
        for (const auto& p : self.properties)
        {
            // A number the world doesn't know matches nothing, and of duplicate keys the first one
            // wins. Null at the end tells the plug-in that the property isn't stored.
            if (name == nullptr || p.key != name)
                continue;
            *size = p.value.size();
            *type = self.world.map (p.type);
            *flags = p.flags;
            return p.value.data();
        }
        return nullptr;
    };
    const auto* state = stateInterface();
    if (state == nullptr)
        return LV2_STATE_ERR_UNKNOWN;
    return state->restore (lilv_instance_get_handle (instance), retrieve, &handle, 0, features.data());
}

LilvState* Lv2Instance::saveState()
{
    const auto portValue = [] (const char* symbol, void* self, uint32_t* size, uint32_t* type) -> const void*
    {
        auto& host = *static_cast<Lv2Instance*> (self);
        const auto it = host.controlInputs.find (symbol);
        if (it == host.controlInputs.end())
            return nullptr;
        *size = sizeof (float);
        *type = host.world.map (LV2_ATOM__Float);
        return &host.otherControls[it->second];
    };
    // The caller owns the returned state and frees it with lilv_state_free.
    return lilv_state_new_from_instance (plugin, instance, world.mapFeature(), nullptr, nullptr, nullptr, nullptr,
                                         portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

namespace
{
void setPortFromState (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto& host = *static_cast<Lv2Instance*> (self);
    float number = 0.0f;
    // Values of another type or size are skipped, leaving the control as it was.
    if (size == sizeof (float) && type == host.worldMap (LV2_ATOM__Float))
    {
        std::memcpy (&number, value, sizeof (float));
        host.setControl (symbol, number);
    }
}
} // namespace

void Lv2Instance::restoreState (const LilvState* state)
{
    // Restores the plug-in's properties and the control values together; setPortValues below
    // applies the control values alone.
    lilv_state_restore (state, instance, setPortFromState, this, 0, features.data());
}

void Lv2Instance::setPortValues (const LilvState* state)
{
    lilv_state_emit_port_values (state, setPortFromState, this);
}
