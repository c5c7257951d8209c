// What the plug-in does on a host's audio thread, where allocating memory can wait on a lock
// that another thread holds. This program counts the allocations each thread makes: its
// malloc family stands in for the C library's for everything in the process, the loaded
// module included. Sanitizers bring their own allocator, so under one nothing is counted.

#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
 #define TALLYHOARD_COUNTS_ALLOCATIONS 1
#endif

#if TALLYHOARD_COUNTS_ALLOCATIONS
namespace
{
    thread_local bool countingAllocations = false;
    thread_local long allocationsCounted = 0;

    void* counted (void* memory)
    {
        if (countingAllocations)
            ++allocationsCounted;
        return memory;
    }
}

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);

    void* malloc (size_t size)                        { return counted (__libc_malloc (size)); }
    void* calloc (size_t count, size_t size)          { return counted (__libc_calloc (count, size)); }
    void* realloc (void* memory, size_t size)         { return counted (__libc_realloc (memory, size)); }
    void* memalign (size_t alignment, size_t size)    { return counted (__libc_memalign (alignment, size)); }
    void* aligned_alloc (size_t alignment, size_t size) { return counted (__libc_memalign (alignment, size)); }

    int posix_memalign (void** memory, size_t alignment, size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        *memory = counted (__libc_memalign (alignment, size));
        return *memory != nullptr ? 0 : ENOMEM;
    }
}
#endif

using namespace Steinberg;

namespace
{
    /** The allocations the calling thread makes while running a function. */
    template <typename Function>
    long allocationsDuring (Function&& function)
    {
       #if TALLYHOARD_COUNTS_ALLOCATIONS
        allocationsCounted = 0;
        countingAllocations = true;
        function();
        countingAllocations = false;
        return allocationsCounted;
       #else
        function();
        return 0;
       #endif
    }
}

TEST (AudioThread, ProcessingAllocatesNothing)
{
   #if ! TALLYHOARD_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "a sanitizer's allocator replaces the one that counts";
   #endif

    const auto allocateOnce = []
    {
        void* volatile memory = std::malloc (16);   // volatile: the compiler may not leave the call out
        std::free (memory);
    };
    ASSERT_EQ (allocationsDuring (allocateOnce), 1) << "the count sees an allocation";

    vsthost::LoadedModule module (TALLYHOARD_BUNDLE);
    vsthost::PluginInstance instance (module);
    instance.activate (48000.0, 512);

    // Blocks as a script's writes arrive: none, a few, every parameter with several points,
    // and the bypass; each case twice, so that the second changes every value back.
    struct Case
    {
        const char* what;
        int parameters;
        int pointsEach;
    };
    const Case cases[] { { "no changes", 0, 1 }, { "16 changes", 16, 1 }, { "every parameter, 3 points each", 2048, 3 },
                         { "the bypass", -1, 1 } };

    for (auto& c : cases)
    {
        vsthost::ParameterChanges changes[2], output;
        for (int set = 0; set < 2; ++set)
        {
            for (int point = 0; point < c.pointsEach; ++point)
            {
                const auto value = set == 0 ? 0.25 + 0.25 * point : 0.0;
                if (c.parameters < 0)
                    changes[set].add (hosttest::kBypassID, 0, set == 0 ? 1.0 : 0.0);
                for (int i = 0; i < c.parameters; ++i)
                    changes[set].add (instance.parameterInfo (i).id, 100 * point, value);
            }
        }

        instance.process (512, &changes[1], &output);   // whatever a first call sets up
        for (auto& block : changes)
        {
            EXPECT_EQ (allocationsDuring ([&] { ASSERT_EQ (instance.process (512, &block, &output), kResultOk); }), 0)
                << c.what;
        }

        EXPECT_TRUE (output.empty()) << c.what;
    }
}
