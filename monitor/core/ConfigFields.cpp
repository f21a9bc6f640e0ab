#include "ConfigFields.h"

#include "TextFormat.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cerrno>
#include <cmath>

namespace monitor {

const NumberFieldRule kConfigFieldRules[CONFIG_FIELD_COUNT] = {
    {"Startup Time:", "min", 1, 0, 60000, 1, 0, "Value_STARTUP"},
    {"Log Intervall:", "min", 1, 0, 60000, 1, 0, "Value_LOGINTERVALL"},
    {"Temp Limit High:", "\302\260C", 5.0, -50.0, 80.0, 0.1, 1, "Value_TLIMH"},
    {"Temp Limit Low:", "\302\260C", -5.0, -50.0, 80.0, 0.1, 1, "Value_TLIML"},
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

wxString ValidateNumberField(const wxString& text, double defaultValue, double minimum, double maximum, double step,
                             int decimals)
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

namespace {

// The six field texts: whole numbers as they are, the limits with `decimals` places.
ConfigTexts FieldTexts(long startup, long interval, double high, double low, int decimals, long average, long alarm)
{
    ConfigTexts texts;
    texts[FIELD_STARTUP] = wxString::Format("%ld", startup);
    texts[FIELD_INTERVAL] = wxString::Format("%ld", interval);
    texts[FIELD_LIMIT_HIGH] = wxString::FromAscii(FixedText(high, decimals).c_str());
    texts[FIELD_LIMIT_LOW] = wxString::FromAscii(FixedText(low, decimals).c_str());
    texts[FIELD_AVERAGE] = wxString::Format("%ld", average);
    texts[FIELD_ALARM] = wxString::Format("%ld", alarm);
    return texts;
}

}  // namespace

ConfigTexts PresetFieldTexts(const ConfigValues& values)
{
    return FieldTexts(values.startupTime, values.logInterval, values.limitHigh, values.limitLow, 1,
                      values.averageExponent, values.alarmCount);
}

ConfigTexts DecodedFieldTexts(const TagStatus& status)
{
    return FieldTexts(status.startupTime, status.logInterval, status.tempLimitHigh, status.tempLimitLow, 2,
                      status.averageExponent, status.alarmMonitorCount);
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

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The preset file's text as the configuration class can keep it. NUL bytes
// are dropped: the class writes a line back only up to its first NUL, which
// glued the next entry onto it. Entry lines without a name are dropped too:
// the class cannot hold them (it asserts) and wrote them back in front of
// the next line. A '!' before an entry's name is dropped: the class would
// take the entry as one that may not be changed, and a save would keep the
// old value while reporting success. One pass over the bytes.
std::string KeepableText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::string line;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", start);
        end = end == std::string::npos ? bytes.size() : end;
        size_t next = end;  // past CR LF, CR or LF
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n')
            ++next;
        line.clear();
        size_t i = start;
        // Blanks before the name stay, every '!' among them goes.
        for (; i < end && (IsBlank(bytes[i]) || bytes[i] == '!' || bytes[i] == '\0'); ++i) {
            if (IsBlank(bytes[i]))
                line += bytes[i];
        }
        const bool nameless = i < end && bytes[i] == '=';
        for (; i < end; ++i) {
            if (bytes[i] != '\0')
                line += bytes[i];
        }
        if (!nameless)
            out.append(line).append(bytes, end, next - end);
        start = next;
    }
    return out;
}

// The preset's bytes; a missing or unreadable file reads as empty. Fails
// only for a file larger than a preset and for what is no file at all.
FileResult ReadPresetBytes(const wxString& file, std::string* bytes)
{
    const FileResult read = ReadFileAtMost(file, kPresetMaxBytes, bytes);
    if (read.error == EFBIG || read.cause == FileResult::Cause::NotRegular)
        return read;
    return {};
}

// Preset text is 8-bit: each byte is one character both ways, so every
// line the program does not write comes back byte for byte, whatever
// encoding it was written in.
const wxMBConv& PresetConv()
{
    return wxConvISO8859_1;
}

// A UTF-8 byte order mark is kept aside: read as 8-bit text it would be
// taken as part of the first line's name.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

std::string WithoutMark(const std::string& bytes, bool* marked)
{
    *marked = bytes.compare(0, 3, kUtf8Mark) == 0;
    return *marked ? bytes.substr(3) : bytes;
}

// The configuration class checks the shape of what it reads with debug
// assertions (a group named twice trips one, and the program would show it
// as a dialog) and logs what it thinks of each odd line; a preset file is
// outside input, so both are off while a preset is handled and the caller
// reports what matters with one message of its own.
class QuietParsing
{
public:
    QuietParsing() : m_previous(wxSetAssertHandler(nullptr)) {}
    ~QuietParsing() { wxSetAssertHandler(m_previous); }
    QuietParsing(const QuietParsing&) = delete;
    QuietParsing& operator=(const QuietParsing&) = delete;

private:
    wxAssertHandler_t m_previous;
    wxLogNull m_log;
};

}  // namespace

FileResult SavePreset(const wxString& path, const ConfigValues& values, const FileCalls& calls)
{
    const wxString file = AbsolutePath(path);
    std::string bytes;
    {
        std::string existing;
        if (const FileResult read = ReadPresetBytes(file, &existing); !read)
            return read;
        const QuietParsing quiet;
        bool marked = false;
        const std::string text = KeepableText(WithoutMark(existing, &marked));
        wxMemoryInputStream in(text.data(), text.size());
        wxFileConfig config(in, PresetConv());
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
        if (!config.Save(stream, PresetConv()))
            return {EIO};
        const size_t size = stream.GetLength();
        std::string raw(size, '\0');
        if (size > 0 && stream.CopyTo(&raw[0], size) != size)
            return {EIO};
        bytes = (marked ? kUtf8Mark : "") + WithCrLf(raw.data(), raw.size());
    }
    return ReplaceFile(file, bytes, calls);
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

std::optional<ConfigValues> LoadPreset(const wxString& path, FileResult* refused)
{
    std::string bytes;
    if (const FileResult read = ReadPresetBytes(AbsolutePath(path), &bytes); !read) {
        if (refused)
            *refused = read;
        return std::nullopt;
    }
    const ConfigValues defaults;
    ConfigValues values;
    const QuietParsing quiet;
    bool marked = false;
    const std::string text = KeepableText(WithoutMark(bytes, &marked));
    wxMemoryInputStream in(text.data(), text.size());
    const wxFileConfig config(in, PresetConv());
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

wxString PresetFileMessage(const char* firstLine, const wxString& path, const FileResult& result)
{
    if (result.error == EFBIG && result.cause == FileResult::Cause::File)
        return FileMessage(firstLine, path,
                           wxString::Format("File too large: a preset has at most %zu bytes", kPresetMaxBytes));
    return FileMessage(firstLine, path, result);
}

}  // namespace monitor
