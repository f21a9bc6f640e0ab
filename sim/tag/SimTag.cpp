/*
 * Simulates the memory of a temperature-logging sensor tag: four word banks behind one mutex, read
 * and written by bank and word. Writing TID's command word starts or stops logging. AdvanceMinutes
 * moves a minute clock, and LogDue writes each due sample into RESERVED from kFirstLogWord,
 * updating the counter, alarm and overflow bits of the TID status word. Status bits held by
 * SetBatteryError or SetMemoryOverflow are ORed back in after every WriteWord and clock step. Out
 * of field, ReadWord, ReadWords and WriteWord fail, while Word and SetWord ignore the field.
 */
#include "SimTag.h"

#include <algorithm>

namespace kol::sim {

namespace {
// Log words that fit behind RESERVED word 9, and what the 9-bit counter holds.
constexpr int kLogRoom = SimTag::kReservedWords - SimTag::kFirstLogWord;
constexpr int kCounterMax = SimTag::kCounterMask;
}  // namespace

SimTag::SimTag()
{
    // PcAndEpc takes the EPC length from the top five bits: 0x3000 >> 11 = 6.
    m_epc[1] = 0x3000;  // PC word: six EPC words
    const uint16_t epc[] = {0xE200, 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x0001};
    std::copy(std::begin(epc), std::end(epc), m_epc + 2);

    m_tid[0] = 0xE200;
    m_tid[1] = 0x3412;
    m_tid[kCalibrationWord] = 0x2832;  // offset 40, slope 0.50
    m_tid[kAlarmCountWord] = 300;
    m_tid[kLogSizeWord] = 7 * 0x1000 + 430;
    m_tid[kStartupWord] = 1;
    m_tid[kIntervalWord] = 5;
    // LogDue reads the high byte, 0x64 (100), as the upper bound and the low byte, 0x46 (70), as
    // the lower bound on raw samples.
    m_tid[kLimitsWord] = 0x6446;  // 10.0 / -5.0 degrees
    // The default raw value of 100 lies inside the band, so out-of-band logging records nothing.
    m_temperature = [](long long) { return uint8_t(100); };
}

int SimTag::BankWords(int bank)
{
    switch (bank) {
    case kReserved: return kReservedWords;
    case kEpc: return kEpcWords;
    case kTid: return kTidWords;
    case kUser: return kUserWords;
    default: return 0;
    }
}

uint16_t* SimTag::Cell(int bank, int word)
{
    // The const_cast only removes the const added one step earlier on this non-const object.
    return const_cast<uint16_t*>(static_cast<const SimTag*>(this)->Cell(bank, word));
}

const uint16_t* SimTag::Cell(int bank, int word) const
{
    // An unknown bank has 0 words, so it returns null here; the default branch is reached only for
    // kUser.
    if (word < 0 || word >= BankWords(bank))
        return nullptr;
    switch (bank) {
    case kReserved: return m_reserved + word;
    case kEpc: return m_epc + word;
    case kTid: return m_tid + word;
    default: return m_user + word;
    }
}

bool SimTag::ReadWord(int bank, int word, uint16_t& value) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint16_t* cell = Cell(bank, word);
    if (!m_inField || !cell)
        return false;
    value = *cell;
    return true;
}

bool SimTag::ReadWords(int bank, int word, int count, std::vector<uint16_t>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Writing the test as word > size − count avoids computing word + count. Out is cleared only
    // after the check passes. Count 0 at word 0 succeeds with an empty result, even for an unknown
    // bank.
    if (!m_inField || count < 0 || word < 0 || word > BankWords(bank) - count)
        return false;
    out.clear();
    for (int i = 0; i < count; ++i)
        out.push_back(*Cell(bank, word + i));
    return true;
}

bool SimTag::WriteWord(int bank, int word, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    uint16_t* cell = Cell(bank, word);
    if (!m_inField || !cell)
        return false;
    *cell = value;
    // The written value stays in the cell, and the command runs under the same lock.
    if (bank == kTid && word == kCommandWord)
        RunCommand(value);
    ApplySwitches();
    return true;
}

uint16_t SimTag::Word(int bank, int word) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint16_t* cell = Cell(bank, word);
    return cell ? *cell : 0;
}

void SimTag::SetWord(int bank, int word, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint16_t* cell = Cell(bank, word))
        *cell = value;
}

std::vector<uint16_t> SimTag::PcAndEpc() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count is capped at the bank minus the two words before the EPC. The default PC gives 6,
    // so 7 words are returned, PC first.
    const int words = std::min<int>(m_epc[1] >> 11, kEpcWords - 2);
    return std::vector<uint16_t>(m_epc + 1, m_epc + 2 + words);
}

void SimTag::RunCommand(uint16_t command)
{
    uint16_t& status = m_tid[kStatusWord];
    uint16_t& cmdStatus = m_tid[kCommandStatusWord];
    // The out-of-band flag is masked off so that either start form matches; only start reads the
    // flag.
    switch (command & ~kCmdOutband) {
    case kCmdStart:
        // A new log: counter, overflow and alarm start afresh.
        status = kStarted | kActive | ((command & kCmdOutband) ? kOutband : 0);
        cmdStatus = uint16_t((cmdStatus & 0x0FFF) | (kCmdStatusStarted << 12));
        m_startMinute = m_now;
        m_nextSample = 0;
        // Run at once, so a startup delay of 0 logs sample 0 immediately.
        LogDue();
        break;
    case kCmdStop:
        // An ignored stop leaves both status words as they are.
        if (m_stopIgnored)
            break;
        // The mode bit and the counter stay: the log is read out after a stop.
        status &= uint16_t(~(kStarted | kActive));
        cmdStatus = uint16_t((cmdStatus & 0x0FFF) | (kCmdStatusStopped << 12));
        break;
    default: break;
    }
}

void SimTag::LogDue()
{
    uint16_t& status = m_tid[kStatusWord];
    const long long startup = m_tid[kStartupWord];
    // An interval of 0 would measure forever within one minute.
    const long long interval = std::max<long long>(m_tid[kIntervalWord], 1);
    // The room is the smallest of the log-size field's low 12 bits, the words RESERVED has behind
    // word 9, and the counter maximum.
    const int room = std::min({int(m_tid[kLogSizeWord] & 0x0FFF), kLogRoom, kCounterMax});

    // Every sample whose minute has passed is written. For example, starting at 0 with startup 1,
    // interval 5 and now 12, samples fall at minutes 1, 6 and 11.
    while ((status & kActive) && m_startMinute + startup + m_nextSample * interval <= m_now) {
        const long long sample = m_nextSample++;
        const uint8_t raw = m_temperature(m_startMinute + startup + sample * interval);
        const bool outband = status & kOutband;
        int counter = status & kCounterMask;

        uint16_t word = 0;
        int index = 0;
        bool completes = true;
        if (outband) {
            const int high = m_tid[kLimitsWord] >> 8;
            const int low = m_tid[kLimitsWord] & 0xFF;
            // The sample number is still used up, but the counter does not change.
            if (raw <= high && raw >= low)
                continue;  // inside the band: nothing logged
            index = counter;
            // The high byte is the sample number plus one (modulo 256); the low byte is the raw
            // value.
            word = uint16_t(((sample + 1) & 0xFF) << 8 | raw);
        } else {
            // Two samples a word, the earlier in the low byte; the counter
            // counts finished words only.
            index = counter;
            const bool low = (sample % 2) == 0;
            // For an odd sample, the earlier low byte is kept from the same index; the index stays
            // put because the counter has not moved yet.
            word = low ? raw : uint16_t((m_reserved[kFirstLogWord + index] & 0x00FF) | raw << 8);
            completes = !low;
        }
        // The sample that finds no room sets overflow and clears active, which also ends the while
        // loop.
        if (index >= room) {
            status = uint16_t((status | kOverflow) & ~kActive);
            break;
        }
        m_reserved[kFirstLogWord + index] = word;
        if (completes) {
            ++counter;
            status = uint16_t((status & ~kCounterMask) | counter);
            // With the default 300, the alarm is set on the 301st finished word.
            if (counter > (m_tid[kAlarmCountWord] & 0x0FFF))
                status |= kAlarm;
        }
    }
}

void SimTag::ApplySwitches()
{
    // This only sets bits; held bits are cleared in HoldStatusBit.
    m_tid[kStatusWord] |= m_heldStatus;
}

void SimTag::AdvanceMinutes(int minutes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The clock never moves back.
    if (minutes <= 0)
        return;
    m_now += minutes;
    LogDue();
    ApplySwitches();
}

long long SimTag::Minutes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void SimTag::SetTemperature(std::function<uint8_t(long long)> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty function keeps the previous source.
    if (source)
        m_temperature = std::move(source);
}

void SimTag::SetInField(bool present)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inField = present;
}

bool SimTag::InField() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inField;
}

void SimTag::SetBatteryError(bool on)
{
    HoldStatusBit(kBatteryError, on);
}

void SimTag::SetMemoryOverflow(bool on)
{
    HoldStatusBit(kOverflow, on);
}

void SimTag::HoldStatusBit(uint16_t bit, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on) {
        m_heldStatus |= bit;
    } else {
        m_heldStatus &= uint16_t(~bit);
        // Turning a bit off also clears it from the live status, including an overflow that LogDue
        // set itself.
        m_tid[kStatusWord] &= uint16_t(~bit);
    }
    ApplySwitches();
}

void SimTag::SetStopIgnored(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopIgnored = on;
}

}  // namespace kol::sim
