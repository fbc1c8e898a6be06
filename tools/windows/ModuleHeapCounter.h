// Counts a Windows module's heap calls on one thread, for the probes that run under wine.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

// The module's heap calls on one thread. The module imports the C runtime's allocator from
// msvcrt.dll (its static C++ runtime's operator new included); its import slots for malloc,
// calloc, realloc and free are pointed at forwarders that count the calls made on the thread
// being counted and pass everything on.
namespace heap
{
inline std::atomic<DWORD> countedThread { 0 };
inline std::atomic<long> allocations { 0 }, releases { 0 };
inline void* (*realMalloc) (size_t) = nullptr;
inline void* (*realCalloc) (size_t, size_t) = nullptr;
inline void* (*realRealloc) (void*, size_t) = nullptr;
inline void (*realFree) (void*) = nullptr;

inline bool counting() { return countedThread.load (std::memory_order_relaxed) == GetCurrentThreadId(); }

inline void* countingMalloc (size_t n)
{
    if (counting())
        ++allocations;
    return realMalloc (n);
}

inline void* countingCalloc (size_t count, size_t n)
{
    if (counting())
        ++allocations;
    return realCalloc (count, n);
}

inline void* countingRealloc (void* p, size_t n)
{
    if (counting())
    {
        if (p != nullptr)
            ++releases;
        if (n != 0)
            ++allocations;
    }
    return realRealloc (p, n);
}

inline void countingFree (void* p)
{
    if (p != nullptr && counting())
        ++releases;
    realFree (p);
}

// The number of the four import slots redirected (4 when the module imports them all).
inline int redirect (HMODULE module)
{
    auto* base = reinterpret_cast<BYTE*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;

    struct Slot
    {
        const char* name;
        void* forwarder;
        void** original;
    };
    const Slot wanted[] = {
        { "malloc", reinterpret_cast<void*> (&countingMalloc), reinterpret_cast<void**> (&realMalloc) },
        { "calloc", reinterpret_cast<void*> (&countingCalloc), reinterpret_cast<void**> (&realCalloc) },
        { "realloc", reinterpret_cast<void*> (&countingRealloc), reinterpret_cast<void**> (&realRealloc) },
        { "free", reinterpret_cast<void*> (&countingFree), reinterpret_cast<void**> (&realFree) },
    };

    int redirected = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); d->Name != 0; ++d)
    {
        if (_stricmp (reinterpret_cast<const char*> (base + d->Name), "msvcrt.dll") != 0 || d->OriginalFirstThunk == 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*> (base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*> (base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL (names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*> (base + names->u1.AddressOfData);
            for (const auto& slot : wanted)
            {
                if (std::strcmp (reinterpret_cast<const char*> (byName->Name), slot.name) != 0)
                    continue;
                DWORD protection = 0;
                if (! VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), PAGE_READWRITE, &protection))
                    break;
                *slot.original = reinterpret_cast<void*> (slots->u1.Function);
                slots->u1.Function = reinterpret_cast<ULONG_PTR> (slot.forwarder);
                VirtualProtect (&slots->u1.Function, sizeof (slots->u1.Function), protection, &protection);
                ++redirected;
            }
        }
    }
    return redirected;
}

// Runs block (i) on an audio thread of its own, counting that thread's heap calls over `counted`
// blocks, after two that are not counted: a thread's first block costs once (thread-local storage).
template <typename Block>
void countBlocksOnAThread (int counted, Block&& block)
{
    allocations = 0;
    releases = 0;
    std::thread audio ([&]
    {
        for (int i = 0; i < 2; ++i)
            block (i);
        countedThread = GetCurrentThreadId();
        for (int i = 0; i < counted; ++i)
            block (i);
        countedThread = 0;
    });
    audio.join();
}
} // namespace heap
