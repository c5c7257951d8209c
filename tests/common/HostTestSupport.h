#pragma once

// What the host-level tests and the benchmarks share: the bank's size as the plug-in
// defines it, the framework's bypass parameter, and a copy of the built bundle that a
// name file can be put into.

#include "PluginProcessor.h"
#include "VstHost.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace hosttest
{
    constexpr int kNumParameters = tallyhoard::kNumParameters;

    /** The bypass parameter that the framework publishes after the bank: "byps" read as a
        big-endian number.
    */
    constexpr Steinberg::Vst::ParamID kBypassID = 0x62797073;

    /** Where the plug-in in a bundle reads its name file on this machine, by the plug-in's own
        rule for the module folder.
    */
    inline std::filesystem::path nameFileIn (const std::filesystem::path& bundle)
    {
        using NameFile = TallyhoardNameFile;
        constexpr auto layout = NameFile::thisPlatformsLayout;

        const auto module = bundle / "Contents"
                                   / std::filesystem::u8path (NameFile::moduleFolderNames (layout)[0].toStdString())
                                   / std::filesystem::u8path (NameFile::moduleFileName (layout).toStdString());
        return std::filesystem::u8path (NameFile::nameFilePath (juce::String::fromUTF8 (module.u8string().c_str()),
                                                                layout).toStdString());
    }

    /** A fresh temporary folder, removed with everything in it when the object goes. */
    struct TemporaryFolder
    {
        TemporaryFolder()
            : path (std::filesystem::temp_directory_path() / ("tallyhoard-" + std::to_string (std::random_device{}())))
        {
            std::filesystem::create_directories (path);
        }

        ~TemporaryFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all (path, ignored);
        }

        TemporaryFolder (const TemporaryFolder&) = delete;
        TemporaryFolder& operator= (const TemporaryFolder&) = delete;

        std::filesystem::path path;
    };

    /** The built bundle (or another), copied into a temporary folder so that a name file can
        be put beside its module without touching the build tree.
    */
    struct BundleCopy
    {
        explicit BundleCopy (const std::filesystem::path& source = TALLYHOARD_BUNDLE)
        {
            std::filesystem::copy (source, bundle, std::filesystem::copy_options::recursive);
        }

        void writeNames (const std::string& bytes) const
        {
            std::ofstream (nameFile, std::ios::binary | std::ios::trunc) << bytes;
        }

        TemporaryFolder folder;
        std::filesystem::path bundle = folder.path / "Tallyhoard.vst3";
        std::filesystem::path nameFile = nameFileIn (bundle);
    };
}
