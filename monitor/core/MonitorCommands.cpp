/*
 * Builds the ordered tag writes (WriteStep) that start, stop or hard-reset a monitor, and turns
 * decoded tag state into status texts. StartMonitorSteps chains the config steps, the two date
 * steps and the start command, in that order. The config steps also write the chosen values into
 * the caller's TagStatus, so the same status object must be passed to later decoding and texts.
 * StatusLineTexts runs these builders on sample inputs to collect the texts they can produce.
 */
#include "MonitorCommands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace monitor {

namespace {

constexpr const char* kWritingTid = "Writing TID Bank...";
constexpr const char* kWritingUser = "Writing USER Bank...";
constexpr const char* kDateError = "Writing Date - Error";
constexpr uint16_t kLogSizeWritten = 430;

// The value is cast to 32 bits before masking, so the bits above the mask are dropped: an alarm
// count of 5000 with mask 0xFFF gives 5000 & 4095 = 904, and -1 with mask 0xFFFF gives 0xFFFF.
uint16_t Word(long value, uint32_t mask)
{
    return static_cast<uint16_t>(static_cast<uint32_t>(value) & mask);
}

int ClampToByte(int raw)
{
    return std::clamp(raw, 0, 255);
}

}  // namespace

// Negative times give 0, and minutes above 0xFFFFFFFF are pinned to it; 90 seconds gives 1 minute,
// since the division truncates.
uint32_t StartDateMinutes(int64_t secondsSince1970)
{
    if (secondsSince1970 < 0)
        return 0;
    return static_cast<uint32_t>(std::min<int64_t>(secondsSince1970 / 60, 0xFFFFFFFF));
}

int64_t SystemSecondsSince1970()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::vector<WriteStep> StartMonitorConfigSteps(const ConfigValues& config, uint32_t tidWord3, TagStatus& status)
{
    // The calibration from the TID word is applied before any limit is converted to a raw value
    // below.
    status.ApplyCalibration(tidWord3);
    std::vector<WriteStep> steps;
    if (config.outband) {
        status.tempLimitHigh = config.limitHigh;
        status.tempLimitLow = config.limitLow;
        // A limit outside the byte range is pinned to its end: keeping only
        // the low 8 bits would turn -50 degrees into a high raw value and the
        // alarm band upside down.
        status.tempLimitHighRaw = ClampToByte(status.RawFromTemp(config.limitHigh));
        status.tempLimitLowRaw = ClampToByte(status.RawFromTemp(config.limitLow));
        // The high limit's raw value goes in the upper byte and the low limit's in the lower: raw
        // 200 and 50 give 200 * 256 + 50 = 51250 (0xC832).
        const auto word = static_cast<uint16_t>(status.tempLimitHighRaw * 256 + status.tempLimitLowRaw);
        steps.push_back({{"Process Temp Data...", kWritingTid}, {BANK_TID, 0x0D, word}, "Writing Temlimit - Error", 3});
    }
    status.alarmMonitorCount = static_cast<int>(config.alarmCount);
    steps.push_back({{"Process Alarm Data...", kWritingTid},
                     {BANK_TID, 9, Word(config.alarmCount, 0xFFF)},
                     "Writing AlarmMonCnt - Error",
                     4});
    status.averageExponent = static_cast<int>(config.averageExponent);
    // The exponent times 4096 lands in the top four bits and the log size 430 in the bits below:
    // exponent 3 gives 12288 + 430 = 12718. An exponent of 16 wraps to 0 after the 16-bit mask,
    // leaving just 430.
    const auto average =
        static_cast<uint16_t>(((static_cast<uint32_t>(config.averageExponent) * 4096) & 0xFFFF) + kLogSizeWritten);
    steps.push_back(
        {{"Process Average Data...", kWritingTid}, {BANK_TID, 0x0A, average}, "Writing Average - Error", 5});
    status.startupTime = static_cast<int>(config.startupTime);
    steps.push_back({{"Process Starttime Data...", kWritingTid},
                     {BANK_TID, 0x0B, Word(config.startupTime, 0xFFFF)},
                     "Writing Starttime - Error",
                     6});
    status.logInterval = static_cast<int>(config.logInterval);
    steps.push_back({{"Process Intervalltime Data...", kWritingTid},
                     {BANK_TID, 0x0C, Word(config.logInterval, 0xFFFF)},
                     "Writing Intervalltime - Error",
                     7});
    // Clears word 2 of the USER bank; its failure is reported with the date error text.
    steps.push_back({{"Process delete old STATUS...", kWritingUser}, {BANK_USER, 2, 0}, kDateError, -1});
    return steps;
}

std::vector<WriteStep> StartDateSteps(int64_t secondsSince1970)
{
    const uint32_t minutes = StartDateMinutes(secondsSince1970);
    return {
        {{"Process Actual Date...", kWritingUser}, {BANK_USER, 1, static_cast<uint16_t>(minutes >> 16)}, kDateError, 8},
        {{kWritingUser}, {BANK_USER, 0, static_cast<uint16_t>(minutes & 0xFFFF)}, kDateError, 9},
    };
}

WriteStep StartCommandStep(bool outband)
{
    // The outband flag is added to the start command, so the tag is told whether the temperature
    // limits written earlier apply.
    const auto word = static_cast<uint16_t>(TAG_CMD_START + (outband ? TAG_CMD_OUTBAND : 0));
    return {{"Process CMD Start...", kWritingTid}, {BANK_TID, 0x0E, word}, "Start Monitor - Error", -1};
}

std::vector<WriteStep> StartMonitorSteps(const ConfigValues& config, uint32_t tidWord3, int64_t secondsSince1970,
                                         TagStatus& status)
{
    std::vector<WriteStep> steps = StartMonitorConfigSteps(config, tidWord3, status);
    for (auto& step : StartDateSteps(secondsSince1970))
        steps.push_back(step);
    steps.push_back(StartCommandStep(config.outband));
    return steps;
}

const char* StartMonitorResultText(const TagStatus& status)
{
    return status.logStarted ? "Logging Started ..." : kLoggingStopped;
}

namespace {

// A battery remark outranks an alarm remark, and neither is shown for a stopped log: started,
// counter 511, alarm set and no battery remark gives "Started with Count: 511 Alarm set".
std::string CountText(const TagStatus& status, bool batteryRemark)
{
    char text[64];
    const char* remark = "";
    if (status.logStarted && batteryRemark)
        remark = " Batt error";
    else if (status.logStarted && status.alarm)
        remark = " Alarm set";
    std::snprintf(text, sizeof text, "%s with Count: %d%s", status.logStarted ? "Started" : "Stopped",
                  status.logCounter, remark);
    return text;
}

}  // namespace

void DecodeMonitorStatus(TagStatus& status, const TagImage& image)
{
    status.DecodeStatusWord(image.tid[2]);
    // The command status is the top four bits of TID word 15.
    status.cmdStatus = static_cast<int>((image.tid[15] >> 12) & 0xF);
}

std::string MonitorStatusText(const TagStatus& status)
{
    // Here a command status of 0 also earns the battery remark; the read-out text below looks at
    // the battery flag alone.
    return CountText(status, status.batteryError || status.cmdStatus == 0);
}

uint16_t StopCommandWord(uint32_t tidWord2)
{
    // Bit 0x0200 of TID word 2 selects the outband form of the stop command, mirroring how the
    // start command was chosen.
    return static_cast<uint16_t>(TAG_CMD_STOP + ((tidWord2 & 0x0200) != 0 ? TAG_CMD_OUTBAND : 0));
}

WriteStep StopCommandStep(uint32_t tidWord2)
{
    return {
        {"Process CMD Stop...", kWritingTid}, {BANK_TID, 0x0E, StopCommandWord(tidWord2)}, "Stop Monitor - Error", 5};
}

uint16_t HardResetStatusWord(uint32_t tidWord2)
{
    // Only the low 14 bits are kept, so the top two are cleared: 0xC123 becomes 0x0123.
    return static_cast<uint16_t>(tidWord2 & 0x3FFF);
}

std::vector<WriteStep> HardResetSteps(uint32_t tidWord2)
{
    const uint16_t saved = HardResetStatusWord(tidWord2);
    // The same saved word is written to USER word 2 first, then back to TID word 2.
    return {
        {{"Save old STATUS Date..."}, {BANK_USER, 2, saved}, kDateError, -1},
        // A failure here would leave the tag reporting a running log that
        // never stops; it must not pass unnoticed.
        {{"Writing TID Bank delete Startlog"}, {BANK_TID, 2, saved}, "Writing TID Bank - Error", -1},
    };
}

std::string ReadOutStatusText(const TagStatus& status)
{
    return CountText(status, status.batteryError);
}

int ReadOutReservedCount(const TagStatus& status)
{
    // The count is reservedEnd less 8, held between 0 and kReservedWords - 8: a reservedEnd of 5
    // gives 0.
    return std::clamp(status.reservedEnd - 8, 0, TagImage::kReservedWords - 8);
}

void DecodeReadOut(TagStatus& status, const TagImage& image, std::string* epcText, std::string* tidText)
{
    status.DecodeTid(image);
    const std::string epc = status.DecodeEpcText(image);
    // Either pointer may be null; only that text is skipped, and the status is decoded either way.
    if (epcText)
        *epcText = epc;
    if (tidText)
        *tidText = TidText(image);
    status.DecodeStartDate(image);
}

std::vector<std::string> StatusLineTexts()
{
    std::vector<std::string> texts = {kNoReader,        kInventoryError,       kReadingEpc,    kReadingEpcError,
                                      kReadingTid,      kReadingTidError,      kReadingUser,   kReadingUserError,
                                      kReadingReserved, kReadingReservedError, kHardResetText, kLoggingStopped};
    std::vector<WriteStep> steps;
    // Both outband settings are run, because only the outband start adds the temperature limit
    // step.
    for (const bool outband : {false, true}) {
        ConfigValues config;
        config.outband = outband;
        TagStatus status;
        for (const WriteStep& step : StartMonitorSteps(config, 0, 0, status))
            steps.push_back(step);
        steps.push_back(StopCommandStep(outband ? 0x0200 : 0));
    }
    for (const WriteStep& step : HardResetSteps(0))
        steps.push_back(step);
    for (const WriteStep& step : steps) {
        texts.insert(texts.end(), step.texts.begin(), step.texts.end());
        texts.push_back(step.errorText);
    }
    TagStatus status;
    for (const bool started : {false, true}) {
        status.logStarted = started;
        texts.push_back(StartMonitorResultText(status));
        for (const bool battery : {false, true})
            for (const bool alarm : {false, true}) {
                // Every remark case is covered for started and stopped logs; a command status of 1
                // leaves the monitor text's remark to the battery flag alone.
                status.logCounter = 0x1FF;
                status.batteryError = battery;
                status.alarm = alarm;
                status.cmdStatus = 1;
                texts.push_back(MonitorStatusText(status));
                texts.push_back(ReadOutStatusText(status));
            }
    }
    // Many steps share texts, so the list is sorted and repeats are dropped, leaving each text
    // once.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

}  // namespace monitor
