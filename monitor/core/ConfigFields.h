// The logging configuration of the "Data Monitor" page as plain values:
// validation of the six number fields, the log-mode rules and preset files.
#pragma once

#include "FileIo.h"
#include "TagStatus.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <array>
#include <cstddef>
#include <optional>

namespace monitor {

// The six fields in page order.
enum ConfigField
{
    FIELD_STARTUP,
    FIELD_INTERVAL,
    FIELD_LIMIT_HIGH,
    FIELD_LIMIT_LOW,
    FIELD_AVERAGE,
    FIELD_ALARM,
    CONFIG_FIELD_COUNT
};

struct NumberFieldRule
{
    const char* label;
    const char* unit;  // UTF-8
    double defaultValue;
    double minimum;
    double maximum;
    double step;
    int decimals;
    const char* presetKey;
};

extern const NumberFieldRule kConfigFieldRules[CONFIG_FIELD_COUNT];
constexpr const char* kPresetLogModeKey = "LogMode";
constexpr const char* kPresetAppName = "KOL7702";
constexpr const char* kPresetVendorName = "Veltrix GmbH";

using ConfigTexts = std::array<wxString, CONFIG_FIELD_COUNT>;

// Validates one field text: a text that is not a plain finite decimal number
// takes the default; the value is rounded half away from zero to the step,
// clamped to the range and written with the given decimals.
wxString ValidateNumberField(const wxString& text, double defaultValue, double minimum, double maximum, double step,
                             int decimals);
wxString ValidateNumberField(const wxString& text, const NumberFieldRule& rule);
// All six fields with their rows.
ConfigTexts ValidateConfigFields(const ConfigTexts& texts);

// "Log Mode" radio box: selection 0 Continuous, 1 Outband.
enum LogModeSelection
{
    LOG_MODE_CONTINUOUS = 0,
    LOG_MODE_OUTBAND = 1
};

// State of both temperature-limit fields for a log-mode selection. The fields
// stay enabled in both states.
struct LimitFieldState
{
    bool editable;
    const char* colour;  // colour name for the background
};
LimitFieldState LimitFieldStateFor(int logModeSelection);

// The configuration as numbers, as Start Monitor writes it and as a preset
// file holds it. Integer entries of a preset file may lie far outside the
// fields' ranges until the fields are validated, hence long.
struct ConfigValues
{
    long startupTime = 1;
    long logInterval = 1;
    double limitHigh = 5.0;
    double limitLow = -5.0;
    long averageExponent = 0;
    long alarmCount = 20;
    bool outband = false;
};

// Validates the six texts and takes their values.
ConfigValues ConfigFromTexts(const ConfigTexts& texts, bool outband);
// Field texts of a loaded preset: integers as "%d", limits as "%.1f"
// (validate them afterwards).
ConfigTexts PresetFieldTexts(const ConfigValues& values);
// Field texts of decoded tag values: integers as "%d", limits as "%.2f".
ConfigTexts DecodedFieldTexts(const TagStatus& status);

// "ConfigurationData_%Y%m%d_%H%M%S.txt" in local time.
wxString DefaultPresetFileName(const wxDateTime& now);

// A preset is seven short lines; a file beyond this bound is not one, and
// is neither read whole nor saved into.
constexpr size_t kPresetMaxBytes = 64 * 1024;

// Writes the seven entries into the preset file at path. An existing file is
// read first and written back whole as 8-bit text: its other entries,
// groups and comments stay byte for byte (a UTF-8 byte order mark too) and
// the seven entries are replaced in place. Lines end in CR LF. The file is
// written as ReplaceFile does, so a failed save keeps the old one. EFBIG
// when the existing file is larger than kPresetMaxBytes, Cause::NotRegular
// when it is no regular file (both are left alone).
FileResult SavePreset(const wxString& path, const ConfigValues& values, const FileCalls& calls = FileCalls());
// Reads the seven entries; a missing file, a missing entry or a value that
// does not parse gives that entry's default. Either line end is read. No
// values for a file larger than kPresetMaxBytes, of which no more than the
// bound and one byte is read, nor for what is no regular file (a pipe is
// not waited for); refused then says why.
std::optional<ConfigValues> LoadPreset(const wxString& path, FileResult* refused = nullptr);

// A message of firstLine (kCannotRead, kCannotWrite), the preset's path and
// the reason the result gives; EFBIG names the bound.
wxString PresetFileMessage(const char* firstLine, const wxString& path, const FileResult& result);

}  // namespace monitor
