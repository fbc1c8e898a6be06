/*
 * Serves a CLAP host's preset discovery through a chain of C function tables. The host asks
 * clapJuceExtensionCustomFactory for the factory, has create allocate a provider, then calls init
 * to declare the location and getMetadata to receive the presets. The tables are constant; what a
 * provider carries from create to init is the indexer, in provider_data.
 */
#include "ClapPresetProvider.h"

#include "NuvloxFactoryPresets.h"

#include <cstring>

namespace nuvlox::clapPresets
{
namespace
{
const clap_preset_discovery_provider_descriptor descriptor {
    CLAP_VERSION, NUVLOX_CLAP_ID ".factory-presets", NUVLOX_PRODUCT_NAME " factory presets", NUVLOX_COMPANY_NAME
};

bool init (const clap_preset_discovery_provider* provider)
{
    // Restores the const that create had to cast away to fit the indexer into provider_data.
    const auto* indexer = static_cast<const clap_preset_discovery_indexer*> (provider->provider_data);
    const clap_preset_discovery_location location {
        CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, NUVLOX_PRODUCT_NAME " factory presets",
        CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr
    };
    return indexer->declare_location (indexer, &location);
}

bool getMetadata (const clap_preset_discovery_provider*, uint32_t kind, const char* location,
                  const clap_preset_discovery_metadata_receiver* receiver)
{
    // Only the location declared above: presets inside the plug-in have no location text.
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || location != nullptr || receiver == nullptr)
        return false;

    const clap_universal_plugin_id plugin { "clap", NUVLOX_CLAP_ID };
    for (const auto& preset : factoryPresets::all)
    {
        // False from the receiver means the host wants no more; stopping early still counts as
        // success below. The calls that follow describe the preset begun here, so they must come
        // after it.
        if (! receiver->begin_preset (receiver, preset.label, preset.id))
            break;
        receiver->add_plugin_id (receiver, &plugin);
        receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
        receiver->add_creator (receiver, NUVLOX_COMPANY_NAME);
    }
    return true;
}

void destroy (const clap_preset_discovery_provider* provider)
{
    // Pairs with the new in create, so the host must not use the provider afterwards.
    delete provider;
}

const void* getExtension (const clap_preset_discovery_provider*, const char*) { return nullptr; }

uint32_t count (const clap_preset_discovery_factory*) { return 1; }

const clap_preset_discovery_provider_descriptor* getDescriptor (const clap_preset_discovery_factory*, uint32_t index)
{
    // Index 0 is the whole range, matching the 1 that count returns.
    return index == 0 ? &descriptor : nullptr;
}

const clap_preset_discovery_provider* create (const clap_preset_discovery_factory*,
                                              const clap_preset_discovery_indexer* indexer, const char* id)
{
    if (indexer == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0)
        return nullptr;
    // The indexer outlives the provider, which keeps nothing else.
    return new clap_preset_discovery_provider { &descriptor, const_cast<clap_preset_discovery_indexer*> (indexer),
                                                init, destroy, getMetadata, getExtension };
}

// Filled by position, so the order must stay that of the CLAP struct.
const clap_preset_discovery_factory factory { count, getDescriptor, create };
} // namespace

const clap_preset_discovery_factory* discoveryFactory() noexcept { return &factory; }
} // namespace nuvlox::clapPresets

const void* JUCE_CALLTYPE clapJuceExtensionCustomFactory (const char* id)
{
    // Hosts asking by the compatibility id get the same factory.
    if (std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return nuvlox::clapPresets::discoveryFactory();
    return nullptr;
}
