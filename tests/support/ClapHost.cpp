/*
 * Loads a CLAP module and plays the host for one plug-in instance in a test. ClapModule opens the
 * library and fetches its factory; ClapInstance creates the plug-in from it, hands it a table of
 * host callbacks and looks up its extensions. Parameter changes wait in a time-ordered queue until
 * process or flush passes them over, and what the plug-in sends back is counted and partly kept.
 * Requests, timers and file descriptors are only recorded when the plug-in asks; they are acted on
 * when the test calls idle. The module must stay loaded for as long as an instance made from it
 * lives.
 */
#include "ClapHost.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>

#ifndef _WIN32
#include <poll.h>
#endif

namespace
{
#ifdef _WIN32
void* openLibrary (const std::string& path) { return (void*) LoadLibraryA (path.c_str()); }
void* symbol (void* library, const char* name) { return (void*) GetProcAddress ((HMODULE) library, name); }
void closeLibrary (void* library) { FreeLibrary ((HMODULE) library); }
std::string openError() { return "LoadLibrary failed with error " + std::to_string (GetLastError()); }
#else
// RTLD_NOW makes a module with unresolved functions fail here rather than at a later call;
// RTLD_LOCAL keeps its symbols from satisfying those of other modules.
void* openLibrary (const std::string& path) { return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbol (void* library, const char* name) { return dlsym (library, name); }
void closeLibrary (void* library) { dlclose (library); }
std::string openError()
{
    // dlerror clears the message as it returns it, so it is called once and its result kept.
    const char* why = dlerror();
    return why != nullptr ? why : "dlopen failed";
}
#endif
} // namespace

// Stops at the first step that fails and leaves the reason in problem instead of throwing. The
// library handle is kept even then, for the destructor to close.
ClapModule::ClapModule (const std::string& path)
{
    handle = openLibrary (path);
    if (handle == nullptr)
    {
        problem = openError();
        return;
    }
    entryPoint = static_cast<const clap_plugin_entry*> (symbol (handle, "clap_entry"));
    if (entryPoint == nullptr)
    {
        problem = "no clap_entry";
        return;
    }
    if (! clap_version_is_compatible (entryPoint->clap_version))
    {
        problem = "incompatible CLAP version";
        // Cleared so that presetDiscovery cannot ask an entry that was never initialised for a
        // factory.
        entryPoint = nullptr;
        return;
    }
    // The entry's init has to succeed before get_factory may be called; it is given the path the
    // module was loaded from.
    initialised = entryPoint->init (path.c_str());
    if (! initialised)
    {
        problem = "clap_entry.init refused";
        entryPoint = nullptr;
        return;
    }
    // A module without this factory stays initialised: entryPoint is kept, so presetDiscovery
    // still works and the destructor still calls deinit.
    pluginFactory = static_cast<const clap_plugin_factory*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (pluginFactory == nullptr)
        problem = "no plug-in factory";
}

const clap_preset_discovery_factory* ClapModule::presetDiscovery() const noexcept
{
    return entryPoint != nullptr
               ? static_cast<const clap_preset_discovery_factory*> (entryPoint->get_factory (CLAP_PRESET_DISCOVERY_FACTORY_ID))
               : nullptr;
}

ClapModule::~ClapModule()
{
    // deinit is code inside the library, so it has to run before the library is closed.
    if (initialised)
        entryPoint->deinit();
    if (handle != nullptr)
        closeLibrary (handle);
}

//==============================================================================
namespace
{
// Valid for any callback the plug-in makes, since the constructor sets host_data before the
// plug-in is created.
ClapInstance& instanceOf (const clap_host* host) { return *static_cast<ClapInstance*> (host->host_data); }

// Streams over a vector, handing over at most `chunk` bytes per call.
struct WriteStream
{
    std::vector<uint8_t> bytes;
    uint32_t chunk;
    clap_ostream stream {};

    explicit WriteStream (uint32_t c) : chunk (c)
    {
        // The stream points back at this object, so it must not be copied or moved while the
        // plug-in uses it. The lambda captures nothing, as a C function pointer requires, and
        // finds the object through ctx.
        stream.ctx = this;
        stream.write = [] (const clap_ostream* s, const void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<WriteStream*> (s->ctx);
            // Taking less than offered makes the plug-in loop: with a chunk of 4, a write of 10
            // bytes takes three calls, returning 4, 4 and 2.
            const auto n = std::min<uint64_t> (size, self.chunk);
            const auto* p = static_cast<const uint8_t*> (data);
            self.bytes.insert (self.bytes.end(), p, p + n);
            return (int64_t) n;
        };
    }
};

struct ReadStream
{
    // A reference, not a copy: the caller's vector has to outlive the stream.
    const std::vector<uint8_t>& bytes;
    uint32_t chunk;
    bool failAtEnd;
    size_t position = 0;
    clap_istream stream {};

    ReadStream (const std::vector<uint8_t>& b, uint32_t c, bool fail) : bytes (b), chunk (c), failAtEnd (fail)
    {
        stream.ctx = this;
        stream.read = [] (const clap_istream* s, void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<ReadStream*> (s->ctx);
            const auto left = self.bytes.size() - self.position;
            // The end is normally reported as 0; failAtEnd reports it as a read error instead,
            // after all the bytes have been delivered.
            if (left == 0)
                return self.failAtEnd ? -1 : 0;
            const auto n = std::min<uint64_t> ({ size, (uint64_t) self.chunk, (uint64_t) left });
            std::memcpy (buffer, self.bytes.data() + self.position, (size_t) n);
            self.position += (size_t) n;
            return (int64_t) n;
        };
    }
};
} // namespace

namespace
{
int64_t nowMs()
{
    // The steady clock never goes back, so changes to the system time cannot fire or stall timers.
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Leaves plugin null if the factory is missing, creation fails or init refuses; most methods test
// for that or for an extension that is looked up only after init.
ClapInstance::ClapInstance (const ClapModule& module, const std::string& pluginId, HostFeatures hostFeatures)
    : features (hostFeatures)
{
    // The callback tables are filled before create_plugin, because the plug-in may call the host
    // from within its creation or init.
    hostTimers.register_timer = registerTimer;
    hostTimers.unregister_timer = unregisterTimer;
    hostFds.register_fd = registerFd;
    hostFds.modify_fd = modifyFd;
    hostFds.unregister_fd = unregisterFd;
    hostPresetLoad.on_error = presetError;
    hostPresetLoad.loaded = presetLoaded;

    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Nuvlox test host";
    host.vendor = "Nuvlox tests";
    host.url = "";
    host.version = "1.0";
    host.get_extension = getExtension;
    host.request_restart = requestRestart;
    host.request_process = requestProcess;
    host.request_callback = requestCallback;

    inEvents.ctx = this;
    inEvents.size = inSize;
    inEvents.get = inGet;
    outEvents.ctx = this;
    outEvents.try_push = outTryPush;

    if (module.factory() == nullptr)
        return;
    plugin = module.factory()->create_plugin (module.factory(), &host, pluginId.c_str());
    if (plugin == nullptr)
        return;
    if (! plugin->init (plugin))
    {
        // A plug-in whose init fails must still be destroyed; clearing the pointer keeps the
        // destructor from doing it twice.
        plugin->destroy (plugin);
        plugin = nullptr;
        return;
    }
    // Extensions may be queried only once init has been called. Any that the plug-in lacks stay
    // null, and the methods that need them then report failure or do nothing.
    paramsExt = static_cast<const clap_plugin_params*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
    stateExt = static_cast<const clap_plugin_state*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    audioPortsExt = static_cast<const clap_plugin_audio_ports*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
    presetLoadExt = static_cast<const clap_plugin_preset_load*> (plugin->get_extension (plugin, CLAP_EXT_PRESET_LOAD));
    guiExt = static_cast<const clap_plugin_gui*> (plugin->get_extension (plugin, CLAP_EXT_GUI));
    timerExt = static_cast<const clap_plugin_timer_support*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
    fdExt = static_cast<const clap_plugin_posix_fd_support*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
}

void ClapInstance::idle()
{
    if (plugin == nullptr)
        return;
    // The flag is cleared before the call, so a request made from inside on_main_thread is kept
    // for the next idle.
    if (callbackRequested.exchange (false))
    {
        plugin->on_main_thread (plugin);
    }
    const auto now = nowMs();
    // Walks by index and rereads the size, because on_timer may register or remove timers and so
    // invalidate iterators.
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].dueMs <= now && timerExt != nullptr)
        {
            // Rescheduled before the call, as the entry may be gone afterwards. Counting from now
            // means a late timer fires once, not in a burst: a period of 50 due at 100 and seen at
            // 180 is next due at 230.
            timers[i].dueMs = now + timers[i].periodMs;
            const auto id = timers[i].id;
            timerExt->on_timer (plugin, id); // may change the list
        }
#ifndef _WIN32
    if (fdExt != nullptr && ! fds.empty())
    {
        // A separate list, so on_fd can register or unregister descriptors without disturbing the
        // loop that reports them.
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : fds)
            watched.push_back ({ fd, (short) (((flags & CLAP_POSIX_FD_READ) != 0 ? POLLIN : 0) | ((flags & CLAP_POSIX_FD_WRITE) != 0 ? POLLOUT : 0)), 0 });
        // A timeout of 0 makes poll return at once. It reports errors and hang-ups without being
        // asked, and both reach the plug-in as the CLAP error flag.
        if (poll (watched.data(), (nfds_t) watched.size(), 0) > 0)
            for (const auto& w : watched)
                if (w.revents != 0)
                    fdExt->on_fd (plugin, w.fd, ((w.revents & POLLIN) != 0 ? CLAP_POSIX_FD_READ : 0) | ((w.revents & POLLOUT) != 0 ? CLAP_POSIX_FD_WRITE : 0) | ((w.revents & (POLLERR | POLLHUP)) != 0 ? CLAP_POSIX_FD_ERROR : 0));
    }
#endif
}

bool ClapInstance::registerTimer (const clap_host* h, uint32_t periodMs, clap_id* timerId)
{
    auto& self = instanceOf (h);
    // As strict hosts (free-audio's clap-host) are: a timer needs the plug-in's timer extension,
    // which a host looks up once init has returned.
    if (self.timerExt == nullptr)
    {
        ++self.timersRefused;
        return false;
    }
    *timerId = self.nextTimerId++;
    // The first tick comes one full period after registration.
    self.timers.push_back ({ *timerId, periodMs, nowMs() + periodMs });
    return true;
}

bool ClapInstance::unregisterTimer (const clap_host* h, clap_id timerId)
{
    auto& timers = instanceOf (h).timers;
    const auto before = timers.size();
    timers.erase (std::remove_if (timers.begin(), timers.end(), [&] (const Timer& t) { return t.id == timerId; }), timers.end());
    // True only if something was removed, which tells the plug-in whether the id was known.
    return timers.size() != before;
}

// A descriptor can be registered once; a second attempt is refused and leaves the first flags as
// they were, which only modifyFd changes.
bool ClapInstance::registerFd (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
{
    auto& fds = instanceOf (h).fds;
    for (const auto& entry : fds)
        if (entry.first == fd)
            return false;
    fds.emplace_back (fd, flags);
    return true;
}

bool ClapInstance::modifyFd (const clap_host* h, int fd, clap_posix_fd_flags_t flags)
{
    for (auto& entry : instanceOf (h).fds)
        if (entry.first == fd)
        {
            entry.second = flags;
            return true;
        }
    return false;
}

bool ClapInstance::unregisterFd (const clap_host* h, int fd)
{
    auto& fds = instanceOf (h).fds;
    const auto before = fds.size();
    fds.erase (std::remove_if (fds.begin(), fds.end(), [&] (const auto& e) { return e.first == fd; }), fds.end());
    return fds.size() != before;
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    // CLAP requires a plug-in to be deactivated before it is destroyed.
    deactivate();
    plugin->destroy (plugin);
}

bool ClapInstance::activate (double sampleRate)
{
    if (plugin == nullptr || active)
        return false;
    // Promises the plug-in blocks of 1 to maxBlock frames, so process must not be given more.
    active = plugin->activate (plugin, sampleRate, 1, maxBlock);
    rate = sampleRate;
    // If activation works but processing does not start, this returns false with active still set;
    // deactivate, or the destructor, then undoes the activation.
    return active && startProcessing();
}

void ClapInstance::deactivate()
{
    if (! active)
        return;
    // Processing has to stop before deactivation, the reverse of the order in activate.
    stopProcessing();
    plugin->deactivate (plugin);
    active = false;
}

bool ClapInstance::startProcessing()
{
    // Returns the present state: true if already processing, so that repeated calls do not start
    // the plug-in twice.
    if (! active || processing)
        return processing;
    processing = plugin->start_processing (plugin);
    return processing;
}

void ClapInstance::stopProcessing()
{
    if (! processing)
        return;
    plugin->stop_processing (plugin);
    processing = false;
}

void ClapInstance::reset()
{
    if (active)
        plugin->reset (plugin);
}

std::vector<clap_param_info> ClapInstance::paramInfos() const
{
    std::vector<clap_param_info> infos;
    if (paramsExt == nullptr)
        return infos;
    for (uint32_t i = 0; i < paramsExt->count (plugin); ++i)
    {
        clap_param_info info {};
        // Parameters whose info the plug-in refuses are left out, so a position in the result need
        // not be the plug-in's own index.
        if (paramsExt->get_info (plugin, i, &info))
            infos.push_back (info);
    }
    return infos;
}

std::optional<clap_id> ClapInstance::paramId (const std::string& name) const
{
    for (const auto& info : paramInfos())
        if (name == info.name)
            return info.id;
    return std::nullopt;
}

std::optional<double> ClapInstance::paramValue (clap_id id) const
{
    double value = 0.0;
    if (paramsExt == nullptr || ! paramsExt->get_value (plugin, id, &value))
        return std::nullopt;
    return value;
}

std::optional<std::string> ClapInstance::valueToText (clap_id id, double value) const
{
    char text[256] {};
    if (paramsExt == nullptr || ! paramsExt->value_to_text (plugin, id, value, text, sizeof (text)))
        return std::nullopt;
    // Bounded by the buffer, so text that fills it without a terminator is not read past its end.
    return std::string (text, strnlen (text, sizeof (text)));
}

std::optional<double> ClapInstance::textToValue (clap_id id, const std::string& text) const
{
    double value = 0.0;
    if (paramsExt == nullptr || ! paramsExt->text_to_value (plugin, id, text.c_str(), &value))
        return std::nullopt;
    return value;
}

void ClapInstance::queue (ParamEvent event)
{
    // A full queue drops the new event without telling the caller.
    if (pendingCount == maxEvents)
        return;
    // Insertion keeps the time order; equal times keep the order they were queued in.
    size_t at = pendingCount;
    // With times 0, 64 and 128 queued, another 64 moves only the 128 up and lands behind the first
    // 64.
    while (at > 0 && pending[at - 1].time > event.time)
    {
        pending[at] = pending[at - 1];
        --at;
    }
    pending[at] = event;
    ++pendingCount;
}

// Turns the queue into the CLAP events that inSize and inGet serve during the next plug-in call,
// and empties it, so each change is delivered once.
void ClapInstance::fillInputEvents()
{
    eventCount = 0;
    for (size_t i = 0; i < pendingCount; ++i)
    {
        auto& e = events[eventCount++];
        e = {};
        e.header.size = sizeof (clap_event_param_value);
        e.header.time = pending[i].time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.header.flags = 0;
        e.param_id = pending[i].id;
        e.cookie = nullptr;
        // -1 is CLAP's wildcard: the value applies to the whole parameter, not to one note, port,
        // channel or key. With a null cookie the plug-in has to find the parameter by its id.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = pending[i].value;
    }
    pendingCount = 0;
}

void ClapInstance::flush()
{
    fillInputEvents();
    if (paramsExt != nullptr)
        paramsExt->flush (plugin, &inEvents, &outEvents);
    // The list counts as empty again once the call is over, so the plug-in cannot be served the
    // same events later.
    eventCount = 0;
}

// Needs a plug-in that was created, activated and started. Event times are offsets in frames into
// this one block.
clap_process_status ClapInstance::process (const float* inLeft, const float* inRight, float* outLeft,
                                           float* outRight, uint32_t frames)
{
    fillInputEvents();

    // CLAP hands the plug-in non-const input pointers; the plug-in must not write them.
    float* inputs[2] = { const_cast<float*> (inLeft), const_cast<float*> (inRight) };
    float* outputs[2] = { outLeft, outRight };
    clap_audio_buffer input {}, output {};
    input.data32 = inputs;
    input.channel_count = 2;
    output.data32 = outputs;
    output.channel_count = 2;

    clap_process p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    // Tells the plug-in that the host runs freely, with no tempo or song position.
    p.transport = nullptr;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &inEvents;
    p.out_events = &outEvents;

    const auto status = plugin->process (plugin, &p);
    // Carries on across calls, so consecutive blocks look like one unbroken stream.
    steadyTime += frames;
    eventCount = 0;
    return status;
}

void ClapInstance::processAll (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                               uint32_t frames, uint32_t block)
{
    // 1000 frames in blocks of 256 become 256, 256, 256 and 232. The block size must be above 0
    // for the loop to advance. Everything queued beforehand goes to the first block, so its times
    // must fall within that one.
    for (uint32_t at = 0; at < frames; at += block)
    {
        const auto n = std::min (block, frames - at);
        process (inLeft + at, inRight + at, outLeft + at, outRight + at, n);
    }
}

std::optional<std::vector<uint8_t>> ClapInstance::saveState (uint32_t chunk) const
{
    if (stateExt == nullptr)
        return std::nullopt;
    WriteStream stream (chunk);
    // A small chunk tests whether the plug-in keeps writing after a partial write.
    if (! stateExt->save (plugin, &stream.stream))
        return std::nullopt;
    return stream.bytes;
}

bool ClapInstance::loadState (const std::vector<uint8_t>& bytes, uint32_t chunk, bool failAtEnd)
{
    if (stateExt == nullptr)
        return false;
    ReadStream stream (bytes, chunk, failAtEnd);
    return stateExt->load (plugin, &stream.stream);
}

const void* ClapInstance::getExtension (const clap_host* h, const char* id)
{
    auto& self = instanceOf (h);
    // Tested before the timer and descriptor features, because preset loading is switched on
    // independently of them.
    if (self.features.presetLoad && std::strcmp (id, CLAP_EXT_PRESET_LOAD) == 0)
        return &self.hostPresetLoad;
    if (! self.features.timersAndFds)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &self.hostTimers;
#ifndef _WIN32
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &self.hostFds;
#endif
    return nullptr;
}
// These requests only set flags, so the plug-in is never re-entered from its own call; idle later
// answers the callback request.
void ClapInstance::requestRestart (const clap_host* h) { instanceOf (h).restartRequested = true; }
void ClapInstance::requestProcess (const clap_host* h) { instanceOf (h).processRequested = true; }
void ClapInstance::requestCallback (const clap_host* h) { instanceOf (h).callbackRequested = true; }
void ClapInstance::presetError (const clap_host* h, uint32_t, const char*, const char*, int32_t, const char*)
{
    ++instanceOf (h).presetErrors;
}
void ClapInstance::presetLoaded (const clap_host* h, uint32_t, const char*, const char* key)
{
    // A null key is stored as an empty string, so every reported load adds one entry.
    instanceOf (h).presetsLoaded.emplace_back (key != nullptr ? key : "");
}

bool ClapInstance::loadPreset (uint32_t locationKind, const char* location, const char* loadKey)
{
    return presetLoadExt != nullptr && presetLoadExt->from_location (plugin, locationKind, location, loadKey);
}

uint32_t ClapInstance::inSize (const clap_input_events* list)
{
    return (uint32_t) static_cast<ClapInstance*> (list->ctx)->eventCount;
}

const clap_event_header_t* ClapInstance::inGet (const clap_input_events* list, uint32_t index)
{
    auto& self = *static_cast<ClapInstance*> (list->ctx);
    // An index past the end gives null. The header is handed out as part of the full event, which
    // the plug-in reaches by casting back after checking the type.
    return index < self.eventCount ? &self.events[index].header : nullptr;
}

bool ClapInstance::outTryPush (const clap_output_events* list, const clap_event_header_t* event)
{
    auto& self = *static_cast<ClapInstance*> (list->ctx);
    ++self.outputEvents;
    // Type numbers have meaning only within their own event space, so events from others are
    // accepted and counted but not interpreted.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;
    self.sentGestureBegins += event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : 0;
    self.sentGestureEnds += event->type == CLAP_EVENT_PARAM_GESTURE_END ? 1 : 0;
    // The size is checked before the cast, so a truncated event is not read as a full value.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value))
    {
        ++self.sentValues;
        const auto& value = *reinterpret_cast<const clap_event_param_value*> (event);
        if (self.sentCount == maxSent)
        {
            // When full, the oldest value is dropped by shifting the rest down one place: A, B, C
            // followed by D leaves B, C, D. sentValues still counts them all.
            std::move (self.sent.begin() + 1, self.sent.end(), self.sent.begin());
            --self.sentCount;
        }
        self.sent[self.sentCount++] = { event->time, value.param_id, value.value };
    }
    return true;
}
