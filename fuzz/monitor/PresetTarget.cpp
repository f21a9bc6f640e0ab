// Preset files: arbitrary file content read as a preset, its values put
// into the page's fields and validated; then the seven entries saved into
// that same file and read back.
#include "ConfigFields.h"

#include <wx/init.h>
#include <wx/log.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        std::abort();
    const wxString path = wxString::FromUTF8(g_path.c_str());

    const monitor::ConfigValues loaded = monitor::LoadPreset(path);
    const monitor::ConfigTexts texts = monitor::ValidateConfigFields(monitor::PresetFieldTexts(loaded));
    const monitor::ConfigValues page = monitor::ConfigFromTexts(texts, loaded.outband);
    // Whatever the file held, the page's values lie inside the fields' ranges.
    const double values[monitor::CONFIG_FIELD_COUNT] = {
        static_cast<double>(page.startupTime), static_cast<double>(page.logInterval), page.limitHigh,
        page.limitLow, static_cast<double>(page.averageExponent), static_cast<double>(page.alarmCount)};
    for (int i = 0; i < monitor::CONFIG_FIELD_COUNT; ++i) {
        const monitor::NumberFieldRule& rule = monitor::kConfigFieldRules[i];
        if (!std::isfinite(values[i]) || values[i] < rule.minimum || values[i] > rule.maximum)
            std::abort();
    }

    // Saving into the file keeps what else it holds; reading it back gives
    // exactly the values saved.
    monitor::ConfigValues mine;
    mine.startupTime = 7;
    mine.logInterval = 3;
    mine.limitHigh = 12.5;
    mine.limitLow = -3.5;
    mine.averageExponent = 2;
    mine.alarmCount = 11;
    mine.outband = true;
    if (monitor::SavePreset(path, mine) && !SameValues(monitor::LoadPreset(path), mine))
        std::abort();
    return 0;
}
