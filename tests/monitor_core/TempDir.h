// A fresh folder per test, removed at the end; ctest runs cases in parallel.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the
        // folder, so each object gets its own; when it fails, path_ stays empty and ok() returns
        // false.
        std::string pattern = (std::filesystem::temp_directory_path() / "kol_monitor_core_XXXXXX").string();
        if (mkdtemp(&pattern[0]) != nullptr)
            path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload of remove_all keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted so that two objects cannot both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Every name in the folder, hidden ones too, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to compare equal from
        // run to run.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& file, const std::string& bytes)
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

private:
    std::filesystem::path path_;
};
