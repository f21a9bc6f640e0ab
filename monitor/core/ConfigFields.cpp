#include "ConfigFields.h"

#include "TextFormat.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/file.h>
#include <wx/mstream.h>

#include <cmath>

namespace monitor {

const NumberFieldRule kConfigFieldRules[CONFIG_FIELD_COUNT] = {
    {"Startup Time:", "min", 1, 0, 60000, 1, 0, "Value_STARTUP"},
    {"Log Intervall:", "min", 1, 0, 60000, 1, 0, "Value_LOGINTERVALL"},
    {"Temp Limit High:", "\xC2\xB0" "C", 5.0, -50.0, 80.0, 0.1, 1, "Value_TLIMH"},
    {"Temp Limit Low:", "\xC2\xB0" "C", -5.0, -50.0, 80.0, 0.1, 1, "Value_TLIML"},
    {"Arithmetic Average:", "2^AV", 0, 0, 15, 1, 0, "Value_AAV"},
    // The unit label says "0 to 429", yet the tag takes 430.
    {"Alarm Monitor Count:", "0 to 429", 20, 0, 430, 1, 0, "Value_ALCNT"},
};

namespace {

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

double RoundToStep(double value, double step)
{
    // The slack puts values a hair below a half-way point (5.05 is stored as
    // 5.04999...) on the far side as the operator expects.
    if (value >= 0)
        return std::floor(value / step + 0.5 + 1e-10) * step;
    return std::ceil(value / step - 0.5 - 1e-10) * step;
}

}  // namespace

wxString ValidateNumberField(const wxString& text, double defaultValue, double minimum, double maximum,
                             double step, int decimals)
{
    double value = defaultValue;
    if (!ParseDouble(Utf8(text), &value))
        value = defaultValue;
    value = RoundToStep(value, step);
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    if (value == 0)
        value = 0.0;  // never show "-0"
    return wxString::FromAscii(FixedText(value, decimals).c_str());
}

wxString ValidateNumberField(const wxString& text, const NumberFieldRule& rule)
{
    return ValidateNumberField(text, rule.defaultValue, rule.minimum, rule.maximum, rule.step, rule.decimals);
}

ConfigTexts ValidateConfigFields(const ConfigTexts& texts)
{
    ConfigTexts result;
    for (int i = 0; i < CONFIG_FIELD_COUNT; ++i)
        result[i] = ValidateNumberField(texts[i], kConfigFieldRules[i]);
    return result;
}

LimitFieldState LimitFieldStateFor(int logModeSelection)
{
    if (logModeSelection == LOG_MODE_OUTBAND)
        return {true, "WHITE"};
    return {false, "GREY"};
}

ConfigValues ConfigFromTexts(const ConfigTexts& texts, bool outband)
{
    const ConfigTexts valid = ValidateConfigFields(texts);
    double numbers[CONFIG_FIELD_COUNT] = {};
    for (int i = 0; i < CONFIG_FIELD_COUNT; ++i) {
        if (!ParseDouble(Utf8(valid[i]), &numbers[i]))
            numbers[i] = kConfigFieldRules[i].defaultValue;
    }
    ConfigValues values;
    values.startupTime = std::lround(numbers[FIELD_STARTUP]);
    values.logInterval = std::lround(numbers[FIELD_INTERVAL]);
    values.limitHigh = numbers[FIELD_LIMIT_HIGH];
    values.limitLow = numbers[FIELD_LIMIT_LOW];
    values.averageExponent = std::lround(numbers[FIELD_AVERAGE]);
    values.alarmCount = std::lround(numbers[FIELD_ALARM]);
    values.outband = outband;
    return values;
}

ConfigTexts PresetFieldTexts(const ConfigValues& values)
{
    ConfigTexts texts;
    texts[FIELD_STARTUP] = wxString::Format("%ld", values.startupTime);
    texts[FIELD_INTERVAL] = wxString::Format("%ld", values.logInterval);
    texts[FIELD_LIMIT_HIGH] = wxString::FromAscii(FixedText(values.limitHigh, 1).c_str());
    texts[FIELD_LIMIT_LOW] = wxString::FromAscii(FixedText(values.limitLow, 1).c_str());
    texts[FIELD_AVERAGE] = wxString::Format("%ld", values.averageExponent);
    texts[FIELD_ALARM] = wxString::Format("%ld", values.alarmCount);
    return texts;
}

ConfigTexts DecodedFieldTexts(const TagStatus& status)
{
    ConfigTexts texts;
    texts[FIELD_STARTUP] = wxString::Format("%d", status.startupTime);
    texts[FIELD_INTERVAL] = wxString::Format("%d", status.logInterval);
    texts[FIELD_LIMIT_HIGH] = wxString::FromAscii(FixedText(status.tempLimitHigh, 2).c_str());
    texts[FIELD_LIMIT_LOW] = wxString::FromAscii(FixedText(status.tempLimitLow, 2).c_str());
    texts[FIELD_AVERAGE] = wxString::Format("%d", status.averageExponent);
    texts[FIELD_ALARM] = wxString::Format("%d", status.alarmMonitorCount);
    return texts;
}

wxString DefaultPresetFileName(const wxDateTime& now)
{
    return now.Format("ConfigurationData_%Y%m%d_%H%M%S.txt", wxDateTime::Local);
}

namespace {

// A relative path would otherwise be taken relative to the home folder.
wxString AbsolutePath(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

// The configuration class ends its lines the platform's way; preset files
// use CR LF everywhere.
std::string WithCrLf(const char* data, size_t size)
{
    std::string out;
    out.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < size && data[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// The preset file's text as the configuration class can keep it. NUL bytes
// are dropped: the class writes a line back only up to its first NUL, which
// glued the next entry onto it. Entry lines without a name are dropped too:
// the class cannot hold them (it asserts) and wrote them back in front of
// the next line. A '!' before an entry's name is dropped: the class would
// take the entry as one that may not be changed, and a save would keep the
// old value while reporting success. A missing or unreadable file reads as
// empty.
std::string ReadPresetText(const wxString& file)
{
    std::string bytes;
    if (!wxFileExists(file))
        return bytes;
    wxFile in;
    if (!in.Open(file))
        return bytes;
    char block[4096];
    for (;;) {
        const ssize_t n = in.Read(block, sizeof block);
        if (n <= 0)
            break;
        bytes.append(block, static_cast<size_t>(n));
    }
    std::string out;
    out.reserve(bytes.size());
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        end = end == std::string::npos ? bytes.size() : end;
        size_t next = end;  // past CR LF, CR or LF
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            ++next;
        std::string line;
        for (size_t i = start; i < end; ++i)
            if (bytes[i] != '\0')
                line += bytes[i];
        size_t first = line.find_first_not_of(" \t\v\f");
        while (first != std::string::npos && line[first] == '!') {
            // The class would keep such an entry from being replaced.
            line.erase(first, 1);
            first = line.find_first_not_of(" \t\v\f");
        }
        if (first == std::string::npos || line[first] != '=')
            out.append(line).append(bytes, end, next - end);
        start = next;
    }
    return out;
}

// The configuration class checks the shape of what it reads with debug
// assertions (a group named twice trips one, and the program would show it
// as a dialog); a preset file is outside input, so they are off while a
// preset is handled.
class QuietAssertions {
public:
    QuietAssertions() : m_previous(wxSetAssertHandler(nullptr)) {}
    ~QuietAssertions() { wxSetAssertHandler(m_previous); }
    QuietAssertions(const QuietAssertions&) = delete;
    QuietAssertions& operator=(const QuietAssertions&) = delete;

private:
    wxAssertHandler_t m_previous;
};

}  // namespace

bool SavePreset(const wxString& path, const ConfigValues& values)
{
    const wxString file = AbsolutePath(path);
    std::string bytes;
    {
        const QuietAssertions quiet;
        const std::string text = ReadPresetText(file);
        wxMemoryInputStream in(text.data(), text.size());
        wxFileConfig config(in);
        config.Write(kConfigFieldRules[FIELD_STARTUP].presetKey, wxString::Format("%ld", values.startupTime));
        config.Write(kConfigFieldRules[FIELD_INTERVAL].presetKey, wxString::Format("%ld", values.logInterval));
        config.Write(kConfigFieldRules[FIELD_LIMIT_HIGH].presetKey,
                     wxString::FromAscii(ShortDoubleText(values.limitHigh).c_str()));
        config.Write(kConfigFieldRules[FIELD_LIMIT_LOW].presetKey,
                     wxString::FromAscii(ShortDoubleText(values.limitLow).c_str()));
        config.Write(kConfigFieldRules[FIELD_AVERAGE].presetKey, wxString::Format("%ld", values.averageExponent));
        config.Write(kConfigFieldRules[FIELD_ALARM].presetKey, wxString::Format("%ld", values.alarmCount));
        config.Write(kPresetLogModeKey, wxString(values.outband ? "1" : "0"));
        wxMemoryOutputStream stream;
        if (!config.Save(stream))
            return false;
        const size_t size = stream.GetLength();
        std::string raw(size, '\0');
        if (size > 0 && stream.CopyTo(&raw[0], size) != size)
            return false;
        bytes = WithCrLf(raw.data(), raw.size());
    }
    // Written beside the file and renamed over it, so a failed write keeps
    // the old preset.
    wxTempFile out;
    if (!out.Open(file) || !out.Write(bytes.data(), bytes.size()))
        return false;
    return out.Commit();
}

namespace {

long ReadLongEntry(const wxFileConfig& config, const char* key, long fallback)
{
    wxString text;
    long value = 0;
    if (!config.Read(key, &text) || !ParseLong(Utf8(text.Strip(wxString::both)), &value))
        return fallback;
    return value;
}

double ReadDoubleEntry(const wxFileConfig& config, const char* key, double fallback)
{
    wxString text;
    double value = 0;
    if (!config.Read(key, &text) || !ParseDouble(Utf8(text.Strip(wxString::both)), &value))
        return fallback;
    return value;
}

}  // namespace

ConfigValues LoadPreset(const wxString& path)
{
    const ConfigValues defaults;
    ConfigValues values;
    const QuietAssertions quiet;
    const std::string text = ReadPresetText(AbsolutePath(path));
    wxMemoryInputStream in(text.data(), text.size());
    const wxFileConfig config(in);
    values.startupTime = ReadLongEntry(config, kConfigFieldRules[FIELD_STARTUP].presetKey, defaults.startupTime);
    values.logInterval = ReadLongEntry(config, kConfigFieldRules[FIELD_INTERVAL].presetKey, defaults.logInterval);
    values.limitHigh = ReadDoubleEntry(config, kConfigFieldRules[FIELD_LIMIT_HIGH].presetKey, defaults.limitHigh);
    values.limitLow = ReadDoubleEntry(config, kConfigFieldRules[FIELD_LIMIT_LOW].presetKey, defaults.limitLow);
    values.averageExponent =
        ReadLongEntry(config, kConfigFieldRules[FIELD_AVERAGE].presetKey, defaults.averageExponent);
    values.alarmCount = ReadLongEntry(config, kConfigFieldRules[FIELD_ALARM].presetKey, defaults.alarmCount);
    values.outband = ReadLongEntry(config, kPresetLogModeKey, 0) != 0;
    return values;
}

}  // namespace monitor
