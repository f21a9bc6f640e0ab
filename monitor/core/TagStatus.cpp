/*
 * Decodes the raw tag words held in a TagImage into TagStatus fields and converts between raw
 * bytes and degrees. Each Decode method reads fixed bit fields of fixed TID, USER or EPC words.
 * DecodeTid runs calibration and geometry, the TID word 2 status, identity and configuration in
 * that order, so the limits in degrees use the slope and offset it has just decoded. DecodeLog
 * turns the RESERVED log words into timed samples from logCounter, the log mode, start-up time and
 * interval, which must be decoded first.
 */
#include "TagStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

void TagImage::Clear()
{
    std::fill(std::begin(epc), std::end(epc), 0u);
    std::fill(std::begin(tid), std::end(tid), 0u);
    std::fill(std::begin(user), std::end(user), 0u);
    std::fill(std::begin(reserved), std::end(reserved), 0u);
}

namespace {

// A default TagStatus has both the raw slope and tempSlope at 0; treating raw 0 as 1.0 here keeps
// conversions from multiplying or dividing by 0 before ApplyCalibration has run.
double EffectiveSlope(const TagStatus& s)
{
    return s.tempSlopeRaw == 0 ? 1.0 : s.tempSlope;
}

}  // namespace

// Example: slope 0.5 and offset 20 turn raw 100 into 0.5 × 100 − 20 = 30 °C.
double TagStatus::TempFromRaw(int raw) const
{
    return EffectiveSlope(*this) * raw - tempOffset;
}

int TagStatus::RawFromTemp(double celsius) const
{
    // Inverse of TempFromRaw: with the same slope 0.5 and offset 20, 30 °C gives (30 + 20) / 0.5 =
    // 100.
    const double raw = (celsius + tempOffset) / EffectiveSlope(*this);
    if (std::isnan(raw))
        return 0;
    if (raw >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (raw <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(raw);  // truncates toward zero
}

void TagStatus::ApplyCalibration(uint32_t tidWord3)
{
    // The low byte is the slope in hundredths and the next byte the offset in whole degrees; a low
    // byte of 50 gives slope 0.5.
    tempSlopeRaw = static_cast<int>(tidWord3 & 0xFF);
    tempOffsetRaw = static_cast<int>((tidWord3 >> 8) & 0xFF);
    // A slope of 0 would make every temperature the offset; the tag means 1.0.
    tempSlope = tempSlopeRaw == 0 ? 1.0 : tempSlopeRaw / 100.0;
    tempOffset = tempOffsetRaw;
}

void TagStatus::DecodeCalibrationAndGeometry(const TagImage& image)
{
    ApplyCalibration(image.tid[3]);
    logSize = static_cast<int>(image.tid[10] & 0x0FFF);
    userWords = TagImage::kUserWords - logSize;
    // Same as min(logSize + 10, 487): logSize 476 gives 486, while 477 and above give 487.
    reservedEnd = logSize + 10 <= TagImage::kReservedWords - 1 ? logSize + 10 : TagImage::kReservedWords;
    // Only the low 9 bits form the counter, so it ranges 0..511; DecodeStatusWord later sets the
    // same field from the same bits.
    logCounter = static_cast<int>(image.tid[2] & 0x1FF);
    cmdStatus = static_cast<int>((image.tid[15] >> 12) & 0xF);
}

void TagStatus::DecodeStatusWord(uint32_t word)
{
    logStarted = (word & 0x8000) != 0;
    loggingActive = (word & 0x4000) != 0;
    memoryOverflow = (word & 0x2000) != 0;
    batteryError = (word & 0x0800) != 0;
    alarm = (word & 0x0400) != 0;
    logModeOutband = (word & 0x0200) != 0;
    logCounter = static_cast<int>(word & 0x1FF);
}

void TagStatus::DecodeIdentity(const TagImage& image)
{
    const uint32_t w0 = image.tid[0];
    const uint32_t w1 = image.tid[1];
    tagAci = static_cast<int>((w0 >> 8) & 0xFF);
    // The manufacturer ID has 12 bits: the low byte of TID word 0 gives the high eight and the top
    // nibble of TID word 1 the low four, so 0x12 and 0x3 give 0x123.
    tagMid = static_cast<int>((w0 & 0xFF) * 16 + ((w1 >> 12) & 0xF));
    tagVersion.majorNo = static_cast<int>((w1 >> 8) & 0xF);
    tagVersion.minorNo = static_cast<int>((w1 >> 4) & 0xF);
    tagRevision = static_cast<int>(w1 & 0xF);
}

void TagStatus::DecodeConfiguration(const TagImage& image)
{
    startupTime = static_cast<int>(image.tid[11] & 0xFFFF);
    logInterval = static_cast<int>(image.tid[12] & 0xFFFF);
    tempLimitHigh = TempFromRaw(static_cast<int>((image.tid[13] >> 8) & 0xFF));
    tempLimitLow = TempFromRaw(static_cast<int>(image.tid[13] & 0xFF));
    averageExponent = static_cast<int>((image.tid[10] >> 12) & 0xF);
    alarmMonitorCount = static_cast<int>(image.tid[9] & 0x0FFF);
}

void TagStatus::DecodeTid(const TagImage& image)
{
    DecodeCalibrationAndGeometry(image);
    DecodeStatusWord(image.tid[2]);
    DecodeIdentity(image);
    DecodeConfiguration(image);
}

// Unlike DecodeStatusWord, this changes only the mode flag and leaves the other flags and the
// counter as they were.
void TagStatus::DecodeModeAndCmdStatus(const TagImage& image)
{
    logModeOutband = (image.tid[2] & 0x0200) != 0;
    cmdStatus = static_cast<int>((image.tid[15] >> 12) & 0xF);
}

void TagStatus::DecodeStartDate(const TagImage& image)
{
    // USER word 1 is the high half: 1 in USER 1 and 2 in USER 0 give 65538 minutes.
    startDate = static_cast<int64_t>(image.user[1] & 0xFFFF) * 65536 + (image.user[0] & 0xFFFF);
}

std::string TagStatus::DecodeEpcText(const TagImage& image)
{
    // Stores the raw 3-bit count (0..7); only EpcText maps 0, 6 and 7 to six words.
    epcWordCount = static_cast<int>((image.epc[1] >> 11) & 0x7);
    return EpcText(image);
}

int TagStatus::LogWordsInImage() const
{
    // A counter above 478 would index past the RESERVED image, so it is capped there, and a
    // negative one becomes 0.
    return std::clamp(logCounter, 0, TagImage::kMaxLogWords);
}

std::vector<LogSample> TagStatus::DecodeLog(const TagImage& image) const
{
    const int words = LogWordsInImage();
    const int64_t startup = startupTime;
    const int64_t interval = logInterval;
    std::vector<LogSample> samples;
    // Continuous mode: each log word holds two samples, low byte first, one interval apart; with
    // start-up 10 and interval 5, log word 1 gives offsets 20 and 25.
    if (!logModeOutband) {
        samples.reserve(static_cast<size_t>(words) * 2);
        for (int k = 0; k < words; ++k) {
            const uint32_t w = image.reserved[TagImage::kFirstLogWord + k];
            const int low = static_cast<int>(w & 0xFF);
            const int high = static_cast<int>((w >> 8) & 0xFF);
            samples.push_back({startup + 2 * k * interval, low, TempFromRaw(low)});
            samples.push_back({startup + (2 * k + 1) * interval, high, TempFromRaw(high)});
        }
        return samples;
    }
    samples.reserve(static_cast<size_t>(words));
    int64_t wraps = 0;
    for (int k = 0; k < words; ++k) {
        const uint32_t w = image.reserved[TagImage::kFirstLogWord + k];
        const int raw = static_cast<int>(w & 0xFF);
        const int sequence = static_cast<int>((w >> 8) & 0xFF);
        // The sequence byte counts measurements from 1, modulo 256: 0 is the
        // 256th of its round, and the next word starts a new round.
        const int64_t index = sequence == 0 ? 255 : sequence - 1;
        // Example: sequences 1, 2, …, 255, 0, 1 give indices 0..254, then 255, then 256 after the
        // wrap; the offset is start-up plus index times interval.
        samples.push_back({startup + (wraps * 256 + index) * interval, raw, TempFromRaw(raw)});
        if (sequence == 0)
            ++wraps;
    }
    return samples;
}

const char* TagStatus::LogStatusText() const
{
    return logStarted ? "Logging Started" : "Logging Stopped";
}

const char* TagStatus::ActivityText() const
{
    return loggingActive ? "Logging is Active" : "Logging not Active";
}

const char* TagStatus::MemoryText() const
{
    return memoryOverflow ? "Memory Overflow" : "Memory OK";
}

const char* TagStatus::AlarmText() const
{
    return alarm ? "Alarm Overflow" : "Alarm not set";
}

const char* TagStatus::LogModeText() const
{
    return logModeOutband ? "Outband" : "Continuous";
}

const char* TagStatus::BatteryText() const
{
    // A started log with command status 0 is reported as a VBAT error, whatever the battery flag
    // says.
    if (logStarted && cmdStatus == 0)
        return "Batt Error on VBAT";
    return batteryError ? "Batt Error" : "Batt OK";
}

std::string TidText(const TagImage& image)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X %04X", static_cast<unsigned>(image.tid[0] & 0xFFFF),
                  static_cast<unsigned>(image.tid[1] & 0xFFFF));
    return text;
}

std::string EpcText(const TagImage& image)
{
    int count = static_cast<int>((image.epc[1] >> 11) & 0x7);
    if (count == 0 || count > 5)
        count = 6;
    std::string text;
    for (int i = 0; i < count; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X", static_cast<unsigned>(image.epc[2 + i] & 0xFFFF));
        if (i > 0)
            text += ' ';
        text += word;
    }
    return text;
}

void CopyText(const std::string& text, char* buffer, size_t room)
{
    if (buffer == nullptr || room == 0)
        return;
    // At most room − 1 bytes are copied so the terminator always fits; with room 4, "ABCDEF"
    // becomes "ABC".
    const size_t length = std::min(text.size(), room - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}
