#pragma once

#include <clap/clap.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A bare CLAP host: the plug-in file opened with the platform loader and its entry initialised,
// one instance driven as a host's engine drives it, with nothing but the CLAP headers (no JUCE,
// no helpers of the plug-in's own). By default the host offers no extensions of its own, as the
// simplest hosts do, and the plug-in must work without them; an editor needs a host's timers
// and file-descriptor watch to run its event loop, which HostFeatures adds.
class ClapModule final
{
public:
    explicit ClapModule (const std::string& path);
    ~ClapModule();

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    // Null when the file did not open, has no entry, or the entry or its factory refused.
    const clap_plugin_entry* entry() const noexcept { return entryPoint; }
    const clap_plugin_factory* factory() const noexcept { return pluginFactory; }
    // The preset-discovery factory, null where the module has none.
    const clap_preset_discovery_factory* presetDiscovery() const noexcept;
    std::string error() const { return problem; }

private:
    void* handle = nullptr;
    const clap_plugin_entry* entryPoint = nullptr;
    const clap_plugin_factory* pluginFactory = nullptr;
    bool initialised = false;
    std::string problem;
};

struct HostFeatures
{
    // clap.timer-support and clap.posix-fd-support, served by idle().
    bool timersAndFds = false;
    // clap.preset-load, which records what the plug-in reports.
    bool presetLoad = false;
};

// A parameter value event as the host queues it for the next block.
struct ParamEvent
{
    uint32_t time = 0;
    clap_id id = CLAP_INVALID_ID;
    double value = 0.0;
};

class ClapInstance final
{
public:
    static constexpr uint32_t maxBlock = 4096;
    static constexpr size_t maxEvents = 64;

    // Created and initialised, not yet activated.
    ClapInstance (const ClapModule&, const std::string& pluginId, HostFeatures = {});
    ~ClapInstance();

    ClapInstance (const ClapInstance&) = delete;
    ClapInstance& operator= (const ClapInstance&) = delete;

    bool isValid() const noexcept { return plugin != nullptr; }
    const clap_plugin* get() const noexcept { return plugin; }

    // Activation with blocks of 1 to maxBlock frames, then start_processing (as a host does on
    // its audio thread before the first block); deactivate stops processing first.
    bool activate (double sampleRate);
    void deactivate();
    bool isActive() const noexcept { return active; }
    bool startProcessing();
    void stopProcessing();
    void reset();

    // The parameters extension, read on the main thread.
    const clap_plugin_params* params() const noexcept { return paramsExt; }
    std::vector<clap_param_info> paramInfos() const;
    std::optional<clap_id> paramId (const std::string& name) const;
    std::optional<double> paramValue (clap_id) const;
    std::optional<std::string> valueToText (clap_id, double value) const;
    std::optional<double> textToValue (clap_id, const std::string& text) const;
    const clap_plugin_audio_ports* audioPorts() const noexcept { return audioPortsExt; }
    const clap_plugin_gui* gui() const noexcept { return guiExt; }

    // The plug-in's preset-load; false where it has none. What it tells the host comes to
    // presetsLoaded (the load keys) and presetErrors.
    bool loadPreset (uint32_t locationKind, const char* location, const char* loadKey);
    std::vector<std::string> presetsLoaded;
    int presetErrors = 0;
    // Timers the plug-in asked for before the host had its timer extension (during init).
    int timersRefused = 0;

    // One turn of a host's main loop: the plug-in's timers that are due, its file descriptors
    // that are ready, and on_main_thread when it asked for it.
    void idle();

    // Queues a parameter value event for the next block (or flush); queuing never allocates and
    // keeps the events in time order, as CLAP requires. Beyond maxEvents an event is dropped.
    void queue (ParamEvent);
    // Hands queued events to the plug-in outside processing (params.flush), as hosts do while
    // the plug-in is inactive.
    void flush();

    // One block of up to maxBlock frames through separate input and output buffers (planar
    // stereo), with the queued events; the status process() returned.
    clap_process_status process (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                 uint32_t frames);
    // Blocks of `block` frames over a whole signal.
    void processAll (const float* inLeft, const float* inRight, float* outLeft, float* outRight, uint32_t frames,
                     uint32_t block = 512);

    // The state extension, through streams that never hand over more than `chunk` bytes at a time
    // (hosts' streams are often short-winded). Saving gives nothing when the plug-in refused.
    std::optional<std::vector<uint8_t>> saveState (uint32_t chunk = 1u << 20) const;
    bool loadState (const std::vector<uint8_t>&, uint32_t chunk = 1u << 20, bool failAtEnd = false);

    // What the plug-in asked of the host since the last look; it may ask from any thread.
    std::atomic<bool> callbackRequested { false }, restartRequested { false }, processRequested { false };
    int outputEvents = 0;
    // The parameter events the plug-in sent, all of them, by kind.
    int sentValues = 0, sentGestureBegins = 0, sentGestureEnds = 0;
    // The last parameter value events the plug-in sent (an editor's changes), oldest first.
    static constexpr size_t maxSent = 16;
    std::array<ParamEvent, maxSent> sent {};
    size_t sentCount = 0;

private:
    static const void* getExtension (const clap_host*, const char*);
    static void requestRestart (const clap_host*);
    static void requestProcess (const clap_host*);
    static void requestCallback (const clap_host*);
    static void presetError (const clap_host*, uint32_t, const char*, const char*, int32_t, const char*);
    static void presetLoaded (const clap_host*, uint32_t, const char*, const char*);
    static uint32_t inSize (const clap_input_events*);
    static const clap_event_header_t* inGet (const clap_input_events*, uint32_t);
    static bool outTryPush (const clap_output_events*, const clap_event_header_t*);

    void fillInputEvents();

    static bool registerTimer (const clap_host*, uint32_t periodMs, clap_id* timerId);
    static bool unregisterTimer (const clap_host*, clap_id timerId);
    static bool registerFd (const clap_host*, int fd, clap_posix_fd_flags_t);
    static bool modifyFd (const clap_host*, int fd, clap_posix_fd_flags_t);
    static bool unregisterFd (const clap_host*, int fd);

    HostFeatures features;
    clap_host_timer_support hostTimers {};
    clap_host_posix_fd_support hostFds {};
    clap_host_preset_load hostPresetLoad {};
    struct Timer
    {
        clap_id id;
        uint32_t periodMs;
        int64_t dueMs;
    };
    std::vector<Timer> timers;
    clap_id nextTimerId = 1;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds;
    const clap_plugin_gui* guiExt = nullptr;
    const clap_plugin_timer_support* timerExt = nullptr;
    const clap_plugin_posix_fd_support* fdExt = nullptr;

    clap_host host {};
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* paramsExt = nullptr;
    const clap_plugin_state* stateExt = nullptr;
    const clap_plugin_audio_ports* audioPortsExt = nullptr;
    const clap_plugin_preset_load* presetLoadExt = nullptr;
    bool active = false, processing = false;
    double rate = 0.0;
    int64_t steadyTime = 0;

    std::array<ParamEvent, maxEvents> pending {};
    size_t pendingCount = 0;
    std::array<clap_event_param_value, maxEvents> events {};
    size_t eventCount = 0;
    clap_input_events inEvents {};
    clap_output_events outEvents {};
};
