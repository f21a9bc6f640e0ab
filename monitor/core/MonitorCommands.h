// What the monitor commands write into the tag and show, as plain data: the
// handlers of the main window only run the steps against the reader.
#pragma once

#include "ConfigFields.h"
#include "TagStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

// Texts of the "Data Monitor" status line.
constexpr const char* kNoReader = "No Reader connected";
constexpr const char* kInventoryError = "Reading Inventory - Error";
constexpr const char* kReadingEpc = "Reading EPC Bank...";
constexpr const char* kReadingEpcError = "Reading EPC Bank - Error";
constexpr const char* kReadingTid = "Reading TID Bank...";
constexpr const char* kReadingTidError = "Reading TID Bank - Error";
constexpr const char* kReadingUser = "Reading USER Bank...";
constexpr const char* kReadingUserError = "Reading USER Bank - Error";
constexpr const char* kReadingReserved = "Reading RESERVED Bank...";
constexpr const char* kReadingReservedError = "Reading RESERVED Bank - Error";
constexpr const char* kHardResetText = "Logging Started, hard reset STARTLOG";
constexpr const char* kLoggingStopped = "Logging Stopped";

// One word that a command writes.
struct TagWrite
{
    int bank;
    int address;
    uint16_t value;
};

// One write of a command: the step texts to show (in order) before it, the
// word, the error text that ends the command when the write fails and the
// gauge value after it succeeds (-1 leaves the gauge).
struct WriteStep
{
    std::vector<const char*> texts;
    TagWrite write;
    const char* errorText;
    int gauge;
};

// Start Monitor ------------------------------------------------------------

// Minutes since 1970-01-01 00:00 UTC for a clock reading in seconds: before
// 1970 gives 0, later dates stay exact (as far as 32 bits reach).
uint32_t StartDateMinutes(int64_t secondsSince1970);
// The clock that Start Monitor uses by default: seconds since 1970 (UTC).
int64_t SystemSecondsSince1970();

// The limit word (Outband only), alarm count, average/log size, start-up time,
// log interval and the cleared saved status, in write order. Also stores the
// configuration and the calibration of TID word 3 into status, as the command
// holds them while it runs. Raw limits are clamped to 0..255.
std::vector<WriteStep> StartMonitorConfigSteps(const ConfigValues& config, uint32_t tidWord3, TagStatus& status);
// The two start-date words (USER 1, then USER 0) for a clock reading.
std::vector<WriteStep> StartDateSteps(int64_t secondsSince1970);
// The start command word.
WriteStep StartCommandStep(bool outband);
// Every write of Start Monitor in order.
std::vector<WriteStep> StartMonitorSteps(const ConfigValues& config, uint32_t tidWord3, int64_t secondsSince1970,
                                         TagStatus& status);
// The status line after the read-back.
const char* StartMonitorResultText(const TagStatus& status);

// Get Monitor Status and Stop Monitor --------------------------------------

// What Get Monitor Status decodes: the status word TID 2 and the command
// status, nothing else.
void DecodeMonitorStatus(TagStatus& status, const TagImage& image);
// "Stopped with Count: %d", or "Started with Count: %d" with the remark
// " Batt error" (battery flag or command status 0) or " Alarm set".
std::string MonitorStatusText(const TagStatus& status);
// The stop command word: the tag's own mode bit (TID word 2 bit 9) decides.
uint16_t StopCommandWord(uint32_t tidWord2);
WriteStep StopCommandStep(uint32_t tidWord2);
// The saved status after a hard reset: TID word 2 without bits 15 and 14.
uint16_t HardResetStatusWord(uint32_t tidWord2);
// Saving the status into USER word 2, then clearing the start flags in TID
// word 2. Both writes are checked.
std::vector<WriteStep> HardResetSteps(uint32_t tidWord2);

// Read-out ------------------------------------------------------------------

// Status line after a full read-out; here the battery remark follows the
// battery flag alone.
std::string ReadOutStatusText(const TagStatus& status);
// Words of the RESERVED read from word 8: reservedEnd - 8, within the image.
int ReadOutReservedCount(const TagStatus& status);
// Decodes a complete read-out: calibration, geometry, status word TID 2,
// identity, configuration, EPC and TID texts, start date.
void DecodeReadOut(TagStatus& status, const TagImage& image, std::string* epcText, std::string* tidText);

// Every text the status line can show, each once; counts at their largest
// (the log counter has 9 bits). The line is made wide enough for the widest.
std::vector<std::string> StatusLineTexts();

}  // namespace monitor
