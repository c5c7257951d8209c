// Prints what a VST3 host sees of a plug-in bundle: the factory, its classes and
// the parameters an instance publishes.
//
//   tallyhoard-inspect [path/to/Plugin.vst3]      (default: the installed bundle)
//   tallyhoard-inspect --version

#include "VstHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

using namespace Steinberg;

// Where the plug-in is installed for every user on Windows, and by scripts/install.sh on Linux.
static std::string defaultBundlePath()
{
   #if SMTG_OS_WINDOWS
    // getenv gives null for an unset variable, and building a std::string from null is undefined,
    // hence the fixed folder as fallback.
    const char* commonFiles = std::getenv ("CommonProgramFiles");
    return std::string (commonFiles != nullptr ? commonFiles : "C:\\Program Files\\Common Files")
         + "\\VST3\\Tallyhoard.vst3";
   #else
    // Without HOME the path becomes relative, ./.vst3/Tallyhoard.vst3, and so depends on the
    // working directory.
    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr ? home : ".") + "/.vst3/Tallyhoard.vst3";
   #endif
}

// index must lie between 0 and parameterCount() - 1; nothing is checked here, so the caller guards
// it. The identifier is printed in decimal and in hexadecimal: 1000 shows as 1000 (0x000003E8).
static void printParameter (const vsthost::PluginInstance& instance, int index)
{
    const auto info = instance.parameterInfo (index);
    std::printf ("  index %4d  identifier %10u (0x%08X)  name \"%s\"\n",
                 index, info.id, info.id, vsthost::toUtf8 (info.title).c_str());
}

int main (int argc, char** argv)
{
    // Asking for help exits with 0, while more than one argument prints the same usage but exits
    // with 2.
    if (argc > 2 || (argc == 2 && (std::strcmp (argv[1], "--help") == 0 || std::strcmp (argv[1], "-h") == 0)))
    {
        std::printf ("usage: tallyhoard-inspect [path/to/Plugin.vst3]   (default: %s)\n", defaultBundlePath().c_str());
        return argc > 2 ? 2 : 0;
    }
    if (argc == 2 && std::strcmp (argv[1], "--version") == 0)
    {
        std::printf ("tallyhoard-inspect %s\n", TALLYHOARD_VERSION);
        return 0;
    }

    // Any other single argument lands here, even a misspelt option, and is taken as a bundle path.
    const std::string bundlePath = argc > 1 ? argv[1] : defaultBundlePath();

    try
    {
        vsthost::LoadedModule module (bundlePath);

        const auto factoryInfo = module.factory().info();
        std::printf ("Bundle:  %s\n", bundlePath.c_str());
        std::printf ("Vendor:  \"%s\"  URL \"%s\"  e-mail \"%s\"\n",
                     factoryInfo.vendor().c_str(), factoryInfo.url().c_str(), factoryInfo.email().c_str());

        std::printf ("Classes:\n");
        for (auto& info : module.factory().classInfos())
            std::printf ("  %-28s \"%s\"  [%s]  version %s  SDK \"%s\"  ID %s\n",
                         info.category().c_str(), info.name().c_str(), info.subCategoriesString().c_str(),
                         info.version().c_str(), info.sdkVersion().c_str(), info.ID().toString (false).c_str());

        // Declared after module, so it is destroyed first, while the module it was made from still
        // exists. The factory and class lines are already printed by now, so they still appear if
        // creating the instance throws.
        vsthost::PluginInstance instance (module);
        const auto count = instance.parameterCount();
        std::printf ("Parameters: %d\n", count);

        // Prints the first parameter and the last two, none of them twice: a count of 1 gives
        // index 0, 2 gives 0 and 1, 3 gives 0, 1 and 2, and 10 gives 0, 8 and 9.
        if (count > 0)
            printParameter (instance, 0);
        if (count > 2)
            printParameter (instance, count - 2);
        if (count > 1)
            printParameter (instance, count - 1);
    }
    catch (const std::exception& e)
    {
        // Goes to stderr, so redirected output holds just the report, which may be partial when
        // the status is 1.
        std::fprintf (stderr, "tallyhoard-inspect: %s\n", e.what());
        return 1;
    }

    return 0;
}
