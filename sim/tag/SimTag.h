// One simulated battery-assisted sensor tag: the four memory banks, the
// command word that starts and stops its temperature log, and a virtual clock
// that a test (or the readersim front end) advances by hand. Every simulated
// reader serves the same object from its own thread, so all members lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace kol::sim {

class SimTag
{
public:
    // Bank numbers as the readers send them.
    enum Bank : int
    {
        kReserved = 0,
        kEpc = 1,
        kTid = 2,
        kUser = 3
    };

    // Bank sizes in 16-bit words.
    static constexpr int kEpcWords = 8;
    static constexpr int kTidWords = 16;
    static constexpr int kUserWords = 477;
    static constexpr int kReservedWords = 487;

    // TID word addresses.
    static constexpr int kStatusWord = 2;       // started, active, flags, log counter
    static constexpr int kCalibrationWord = 3;  // offset (15..8), slope (7..0)
    static constexpr int kAlarmCountWord = 9;   // alarm monitor count (11..0)
    static constexpr int kLogSizeWord = 10;     // averaging (15..12), log size (11..0)
    static constexpr int kStartupWord = 11;     // minutes before the first sample
    static constexpr int kIntervalWord = 12;    // minutes between samples
    static constexpr int kLimitsWord = 13;      // outband limits: high (15..8), low (7..0)
    static constexpr int kCommandWord = 14;
    static constexpr int kCommandStatusWord = 15;  // bits 15..12

    // RESERVED word of log word 0.
    static constexpr int kFirstLogWord = 9;

    // Command word values.
    static constexpr uint16_t kCmdStart = 0x1000;
    static constexpr uint16_t kCmdStop = 0x2000;
    static constexpr uint16_t kCmdOutband = 0x0100;

    // Status word bits.
    static constexpr uint16_t kStarted = 0x8000;
    static constexpr uint16_t kActive = 0x4000;
    static constexpr uint16_t kOverflow = 0x2000;
    static constexpr uint16_t kBatteryError = 0x0800;
    static constexpr uint16_t kAlarm = 0x0400;
    static constexpr uint16_t kOutband = 0x0200;
    static constexpr uint16_t kCounterMask = 0x01FF;

    // Command status (TID 15 bits 15..12) after an accepted start or stop.
    static constexpr int kCmdStatusStarted = 1;
    static constexpr int kCmdStatusStopped = 2;

    // A tag with a default identity (TID E200 3412, PC 0x3000 and a six-word
    // EPC beginning E200), calibration slope 0.5 / offset 40, log size 430,
    // stopped, in the field.
    SimTag();

    // Access over the air: fails (false) when no tag is in the field or the
    // word lies outside its bank. A write of the command word runs the
    // command.
    bool ReadWord(int bank, int word, uint16_t& value) const;
    bool WriteWord(int bank, int word, uint16_t value);
    // All `count` words or nothing.
    bool ReadWords(int bank, int word, int count, std::vector<uint16_t>& out) const;

    // Direct access for tests and set-up: no field check, no command, no
    // side effect. Word() gives 0 and SetWord() does nothing out of bounds.
    uint16_t Word(int bank, int word) const;
    void SetWord(int bank, int word, uint16_t value);

    // Words in the bank, or 0 for an unknown bank.
    static int BankWords(int bank);

    // The EPC identifier as an inventory reports it: the PC word (EPC 1)
    // followed by the EPC words its length field (bits 15..11) names.
    std::vector<uint16_t> PcAndEpc() const;

    // Virtual clock in whole minutes; nothing runs in real time.
    void AdvanceMinutes(int minutes);
    long long Minutes() const;

    // Raw temperature byte measured at a clock minute (default: 100 always).
    // Called with the tag locked: the source must not call back into it.
    void SetTemperature(std::function<uint8_t(long long minute)> source);

    // Fault switches.
    void SetInField(bool present);    // false: every over-the-air access fails
    void SetBatteryError(bool on);    // status bit 11 held set
    void SetMemoryOverflow(bool on);  // status bit 13 held set
    void SetStopIgnored(bool on);     // stop leaves the log started (hard-reset case)
    bool InField() const;

private:
    void RunCommand(uint16_t command);
    void LogDue();         // writes every sample whose time has come
    void ApplySwitches();  // sets the status bits the fault switches hold
    void HoldStatusBit(uint16_t bit, bool on);
    uint16_t* Cell(int bank, int word);
    const uint16_t* Cell(int bank, int word) const;

    mutable std::mutex m_mutex;
    uint16_t m_epc[kEpcWords] = {};
    uint16_t m_tid[kTidWords] = {};
    uint16_t m_user[kUserWords] = {};
    uint16_t m_reserved[kReservedWords] = {};

    long long m_now = 0;          // virtual minutes
    long long m_startMinute = 0;  // clock at the start command
    long long m_nextSample = 0;   // index of the next measurement
    std::function<uint8_t(long long)> m_temperature;

    bool m_inField = true;
    uint16_t m_heldStatus = 0;  // status bits held set by the fault switches
    bool m_stopIgnored = false;
};

}  // namespace kol::sim
