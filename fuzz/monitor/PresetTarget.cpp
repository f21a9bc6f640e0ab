// Preset files: arbitrary file content read as a preset, its values put
// into the page's fields and validated; then the seven entries saved into
// that same file and read back. An input that starts with 0x7F stands for a
// large file: the rest of it, repeated to a length around the size bound
// that the next byte sets, which must be refused whole when it is over and
// is only loaded when it is not.
#include "ConfigFields.h"

#include <wx/init.h>
#include <wx/log.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

std::string g_path;

// A failed check inside the toolkit would show a dialog in the program.
void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    std::fprintf(stderr, "%s:%d %s: assert %s %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
    std::abort();
}

bool SameValues(const monitor::ConfigValues& a, const monitor::ConfigValues& b)
{
    return a.startupTime == b.startupTime && a.logInterval == b.logInterval && a.limitHigh == b.limitHigh &&
           a.limitLow == b.limitLow && a.averageExponent == b.averageExponent && a.alarmCount == b.alarmCount &&
           a.outband == b.outband;
}

constexpr uint8_t kLargeFileMark = 0x7F;

bool MarksLargeFile(const uint8_t* data, size_t size)
{
    return size >= 3 && data[0] == kLargeFileMark;
}

// The file's content: the input itself, or for a large-file input its rest
// repeated to kPresetMaxBytes - 128 + the byte after the mark.
std::string FileContent(const uint8_t* data, size_t size)
{
    if (!MarksLargeFile(data, size))
        return std::string(reinterpret_cast<const char*>(data), size);
    const std::string unit(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t length = monitor::kPresetMaxBytes - 128 + data[1];
    std::string content;
    content.reserve(length + unit.size());
    while (content.size() < length)
        content += unit;
    content.resize(length);
    return content;
}

std::string ReadBack()
{
    std::string bytes;
    if (FILE* f = std::fopen(g_path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.append(block, n);
        std::fclose(f);
    }
    return bytes;
}

// Flushing each file to the disk would cost more than all the rest of an
// input; what is tested here does not depend on it.
const monitor::FileCalls& UnflushedFiles()
{
    static const monitor::FileCalls calls = [] {
        monitor::FileCalls unflushed;
        unflushed.sync = [](int) { return 0; };
        return unflushed;
    }();
    return calls;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static wxInitializer wx(*argc, *argv);
    wxSetAssertHandler(AbortOnAssert);
    wxLog::EnableLogging(false);  // a malformed line is reported, not fatal
    char folder[] = "/tmp/kol-fuzz-preset-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_path = std::string(folder) + "/ConfigurationData.txt";
    static const std::string created = folder;
    std::atexit([] { std::filesystem::remove_all(created); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string content = FileContent(data, size);
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size() || std::fclose(f) != 0)
        std::abort();
    const wxString path = wxString::FromUTF8(g_path.c_str());

    const std::optional<monitor::ConfigValues> loaded = monitor::LoadPreset(path);
    // A file over the bound is refused, and a save leaves it as it was.
    if (loaded.has_value() != (content.size() <= monitor::kPresetMaxBytes))
        std::abort();
    if (!loaded) {
        const monitor::FileResult saved = monitor::SavePreset(path, monitor::ConfigValues(), UnflushedFiles());
        if (saved.error != EFBIG || ReadBack() != content)
            std::abort();
        return 0;
    }

    const monitor::ConfigTexts texts = monitor::ValidateConfigFields(monitor::PresetFieldTexts(*loaded));
    const monitor::ConfigValues page = monitor::ConfigFromTexts(texts, loaded->outband);
    // Whatever the file held, the page's values lie inside the fields' ranges.
    const double values[monitor::CONFIG_FIELD_COUNT] = {
        static_cast<double>(page.startupTime),     static_cast<double>(page.logInterval), page.limitHigh, page.limitLow,
        static_cast<double>(page.averageExponent), static_cast<double>(page.alarmCount)};
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i) {
        const monitor::NumberFieldRule& rule = monitor::kConfigFieldRules[i];
        if (!std::isfinite(values[i]) || values[i] < rule.minimum || values[i] > rule.maximum)
            std::abort();
    }

    // A large file has shown what it had to: each of its loads costs as much
    // as hundreds of small inputs.
    if (MarksLargeFile(data, size))
        return 0;

    // Saving into the file keeps what else it holds; reading it back gives
    // exactly the values saved. A file near the bound may grow past it.
    monitor::ConfigValues mine;
    mine.startupTime = 7;
    mine.logInterval = 3;
    mine.limitHigh = 12.5;
    mine.limitLow = -3.5;
    mine.averageExponent = 2;
    mine.alarmCount = 11;
    mine.outband = true;
    if (monitor::SavePreset(path, mine, UnflushedFiles())) {
        const std::optional<monitor::ConfigValues> back = monitor::LoadPreset(path);
        if (back ? !SameValues(*back, mine) : ReadBack().size() <= monitor::kPresetMaxBytes)
            std::abort();
    }
    return 0;
}
