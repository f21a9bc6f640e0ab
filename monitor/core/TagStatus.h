// The sensor tag's memory as the main window keeps it (TagImage) and its
// decoded view (TagStatus). Plain code: no reader, no controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The maker's own 12-bit manufacturer ID; reports print kMakerName after it.
constexpr int MAKER_TAG_MID = 0x0C7;
constexpr const char* kMakerName = "Veltrix GmbH";

// Command words of TID word 14.
constexpr uint16_t TAG_CMD_START = 0x1000;
constexpr uint16_t TAG_CMD_STOP = 0x2000;
constexpr uint16_t TAG_CMD_OUTBAND = 0x0100;

// Memory banks as the reader numbers them.
enum TagBank
{
    BANK_RESERVED = 0,
    BANK_EPC = 1,
    BANK_TID = 2,
    BANK_USER = 3
};

// One 32-bit cell per 16-bit tag word, indexed by word address. Only the low
// 16 bits of a cell carry data.
struct TagImage
{
    static constexpr int kEpcWords = 8;
    static constexpr int kTidWords = 16;
    static constexpr int kUserWords = 477;
    static constexpr int kReservedWords = 487;
    // Log word k lives in RESERVED word kFirstLogWord + k.
    static constexpr int kFirstLogWord = 9;
    static constexpr int kMaxLogWords = kReservedWords - kFirstLogWord;  // 478

    uint32_t epc[kEpcWords] = {};
    uint32_t tid[kTidWords] = {};
    uint32_t user[kUserWords] = {};
    uint32_t reserved[kReservedWords] = {};

    void Clear();
};

// One decoded log entry. The offset is in minutes from the start date.
struct LogSample
{
    int64_t offset = 0;
    int raw = 0;
    double temperature = 0.0;
};

struct TagVersion
{
    int majorNo = 0;
    int minorNo = 0;
};

// The decoded view of the tag. Every field keeps its value until a later
// decode (or Start Monitor) sets it again; nothing here fails.
struct TagStatus
{
    int logSize = 0;
    int userWords = 0;    // 477 - logSize, may be 0 or negative
    int reservedEnd = 0;  // min(logSize + 10, 487)
    int tagAci = 0;
    int epcWordCount = 0;
    int tagMid = 0;
    TagVersion tagVersion;
    int tagRevision = 0;
    bool logStarted = false;
    bool memoryOverflow = false;
    bool loggingActive = false;
    bool logModeOutband = false;
    bool alarm = false;
    bool batteryError = false;
    int logCounter = 0;
    int startupTime = 0;
    int logInterval = 0;
    int tempSlopeRaw = 0;
    int tempOffsetRaw = 0;
    double tempSlope = 0.0;
    double tempOffset = 0.0;
    double tempLimitHigh = 0.0;
    double tempLimitLow = 0.0;
    int tempLimitHighRaw = 0;
    int tempLimitLowRaw = 0;
    int averageExponent = 0;
    int alarmMonitorCount = 0;
    int cmdStatus = 0;
    // Minutes since 1970-01-01 00:00 UTC; the two USER words hold 32 bits,
    // which do not fit a signed int.
    int64_t startDate = 0;

    // Raw byte -> degrees Celsius; a raw slope of 0 counts as 1.0 per step.
    double TempFromRaw(int raw) const;
    // Degrees Celsius -> raw value, truncated toward zero, not yet limited
    // to a byte. Saturates at the int range; a NaN gives 0.
    int RawFromTemp(double celsius) const;

    // Slope and offset from TID word 3.
    void ApplyCalibration(uint32_t tidWord3);
    // Calibration, log size with the derived read lengths, log counter
    // (TID word 2) and command status (TID word 15).
    void DecodeCalibrationAndGeometry(const TagImage& image);
    // The six flags and the log counter of a status word.
    void DecodeStatusWord(uint32_t word);
    // Calibration and geometry, the status word TID 2, identity and
    // configuration (start-up time, interval, limits, average, alarm count).
    void DecodeTid(const TagImage& image);
    // Identity: ACI, manufacturer ID, version and revision.
    void DecodeIdentity(const TagImage& image);
    // Start-up time, log interval, limits in degrees, average exponent and
    // alarm monitor count.
    void DecodeConfiguration(const TagImage& image);
    // Log mode bit of TID word 2 and the command status only.
    void DecodeModeAndCmdStatus(const TagImage& image);
    // The start date from USER words 0 and 1.
    void DecodeStartDate(const TagImage& image);
    // The EPC word count from EPC word 1; returns the EPC text.
    std::string DecodeEpcText(const TagImage& image);
    // The samples of log words 0 .. logCounter - 1 in log order; stops at the
    // end of the RESERVED image.
    std::vector<LogSample> DecodeLog(const TagImage& image) const;

    // Number of log words that DecodeLog reads: logCounter bounded by the
    // RESERVED image.
    int LogWordsInImage() const;

    // Report texts of the flags and the battery state.
    const char* LogStatusText() const;
    const char* ActivityText() const;
    const char* MemoryText() const;
    const char* AlarmText() const;
    const char* LogModeText() const;
    const char* BatteryText() const;
};

// Texts that a TID decode gives the main window (the window keeps them in its
// 2048-character buffers; both are far shorter).
// The TID text: TID words 0 and 1 as "%04X %04X".
std::string TidText(const TagImage& image);
// The EPC text: EPC words 2 on, "%04X" each, one blank between; the word
// count (EPC word 1 bits 13..11) gives 1 to 5 words, 0, 6 and 7 give six.
std::string EpcText(const TagImage& image);

// Copies a text into a fixed character buffer of room bytes: cut to room - 1
// characters, always terminated; nothing is written when room is 0.
void CopyText(const std::string& text, char* buffer, size_t room);
template <size_t N> void CopyText(const std::string& text, char (&buffer)[N])
{
    CopyText(text, buffer, N);
}
