// The operations every reader family offers: port scan, disconnect, tag
// reads and writes, reset, RF and trigger. Each dispatches to the member
// functions of the connected family.
#include "CReaderFamily.h"

#include <wx/utils.h>

#include <algorithm>

// Searches the six drivers in turn; VENDOR_NONE or any vendor without a driver gives nullptr, and
// every caller checks for it.
const CReader::FamilyDriver* CReader::DriverOf(ReaderVendor vendor)
{
    // In probe order.
    static const FamilyDriver* const drivers[] = {&FeigDriver, &ScemtecDriver,  &HartingDriver,
                                                  &CaenDriver, &MetratecDriver, &DravikDriver};
    for (const FamilyDriver* driver : drivers) {
        if (driver->vendor == vendor)
            return driver;
    }
    return nullptr;
}

int CReader::ComPortsToScan() const
{
    // The result is the widest port range of any enabled family, and never less than
    // COMMON_COM_PORTS. m_scanEnable is indexed from 0, so each vendor uses vendor - 1.
    int ports = COMMON_COM_PORTS;
    for (int vendor = VENDOR_FEIG; vendor <= VENDOR_DRAVIK; ++vendor) {
        if (m_scanEnable[vendor - 1])
            ports = std::max(ports, DriverOf(static_cast<ReaderVendor>(vendor))->comPorts);
    }
    return ports;
}

bool CReader::TakesBusAddresses(ReaderVendor vendor)
{
    const FamilyDriver* driver = DriverOf(vendor);
    return driver && driver->busAddresses;
}

bool CReader::UsesReadEpc() const
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    return driver && driver->readEpc;
}

int CReader::AnswerWaitMs() const
{
    // Three families take their wait from their own link; every other family uses the common reply
    // timeout.
    switch (m_vendor) {
    case VENDOR_SCEMTEC: return LinkAnswerWaitMs(ScemtecLink);
    case VENDOR_METRATEC: return LinkAnswerWaitMs(MetratecLink);
    case VENDOR_HARTING: return LinkAnswerWaitMs(HartingLink);
    default: return m_timing.replyTimeoutMs;
    }
}

int CReader::Attempts() const
{
    // Only Inventory uses this count; the other operations always try ATTEMPTS times.
    return m_continuousInventory ? CONTINUOUS_ATTEMPTS : ATTEMPTS;
}

void CReader::Sleep(int ms)
{
    // A zero or negative wait returns at once. A sleep hook in m_timing, when one is set, replaces
    // wxMilliSleep.
    if (ms <= 0)
        return;
    if (m_timing.sleep)
        m_timing.sleep(ms);
    else
        wxMilliSleep(static_cast<unsigned long>(ms));
}

void CReader::ResetProbeFields()
{
    // These are the fields a failed COM probe may have set; m_feusbDevice is cleared only by the
    // USB scan and by Disconnect.
    m_fecomPort = 0;
    m_feiscReader = 0;
    m_feigOverCom = 0;
    m_vendor = VENDOR_NONE;
    m_connected = false;
}

bool CReader::ScanComPort(int port)
{
    Print("Scan COM Port %02d\n", port);
    for (int vendor = VENDOR_FEIG; vendor <= VENDOR_DRAVIK; ++vendor) {
        // A successful probe leaves m_vendor set, so every later family is skipped. A failed probe
        // is reset to VENDOR_NONE, so the next enabled family still gets its turn.
        if (!m_scanEnable[vendor - 1] || m_vendor != VENDOR_NONE)
            continue;
        const FamilyDriver* driver = DriverOf(static_cast<ReaderVendor>(vendor));
        if (!(this->*driver->probe)(port))
            ResetProbeFields();
    }
    return m_connected;
}

bool CReader::ScanUsbPort(int index)
{
    Print("Scan USB Port %02d\n", index);
    // Only FEIG readers are probed over USB.
    if (m_scanEnable[VENDOR_FEIG - 1] && !m_connected) {
        if (!ProbeFeigUsb(index)) {
            m_feusbDevice = 0;
            m_feiscReader = 0;
            m_vendor = VENDOR_NONE;
            m_connected = false;
        }
    }
    return m_connected;
}

void CReader::Disconnect()
{
    if (!m_connected)
        return;
    PrintText("Disconnect Reader\n");
    // The family's disconnect runs before m_vendor is cleared, because the dispatch depends on
    // m_vendor.
    if (const FamilyDriver* driver = DriverOf(m_vendor))
        (this->*driver->disconnect)();
    m_fecomPort = 0;
    m_feusbDevice = 0;
    m_feiscReader = 0;
    m_vendor = VENDOR_NONE;
    m_feigOverCom = 0;
    m_connected = false;
    SelectDescriptor(0);
    // A later session of another family starts from the defaults.
    m_metratecRfOn = false;
    m_tagHandle = 0x35;
}

int CReader::Inventory(char* text, size_t room)
{
    PrintText("Tag Inventory\n");
    const FamilyDriver* driver = DriverOf(m_vendor);
    int result = READER_NO_REQUEST;
    if (driver) {
        // A result of 0 or READER_NO_REQUEST ends the loop; any other result is tried again, up to
        // Attempts() times.
        for (int attempt = 0, n = Attempts(); attempt < n; ++attempt) {
            result = (this->*driver->inventory)(text, room);
            if (result == 0 || result == READER_NO_REQUEST)
                break;
        }
    }
    // The answer guard records a step only for a success, as every operation below does.
    if (result == 0)
        m_answerGuard.StepDone();
    return m_result = result;
}

int CReader::ReadTid(char* text, size_t room)
{
    PrintText("Tag Read TID\n");
    const FamilyDriver* driver = DriverOf(m_vendor);
    int result = READER_NO_REQUEST;
    if (driver) {
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            result = (this->*driver->readTid)(text, room);
            if (result == 0 || result == READER_NO_REQUEST)
                break;
        }
    }
    if (result == 0)
        m_answerGuard.StepDone();
    return m_result = result;
}

int CReader::ReadEpc(uint32_t* words, size_t room)
{
    PrintText("Tag Read EPC\n");
    const FamilyDriver* driver = DriverOf(m_vendor);
    int result = READER_NO_REQUEST;
    // A family without readEpc returns READER_NO_REQUEST and sends nothing.
    if (driver && driver->readEpc) {
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            result = (this->*driver->readEpc)(words, room);
            if (result == 0 || result == READER_NO_REQUEST)
                break;
        }
    }
    if (result == 0)
        m_answerGuard.StepDone();
    return m_result = result;
}

int CReader::ReadBank(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount)
{
    Print("Tag Read Bank %02X, Adr %03X\n", static_cast<unsigned>(bank), static_cast<unsigned>(wordAddress));
    const FamilyDriver* driver = DriverOf(m_vendor);
    if (!driver)
        return m_result = READER_NO_REQUEST;
    if (driver->bankBegin)
        (this->*driver->bankBegin)(bank);
    // After a doubt the answers taken before it may have been shifted too:
    // the read starts again from its first chunk, within a count and a time
    // (a line that trickles bytes would use up a count in no time).
    const kol::SerialLine::Deadline restartsEnd = kol::SerialLine::After((ATTEMPTS + 1) * AnswerWaitMs());
    int restarts = 0;
    // This is a snapshot of the guard's doubt count; DoubtedSince compares later counts against
    // it.
    unsigned doubts = m_answerGuard.Doubts();
    int result = 0;
    int address = wordAddress;
    int left = wordCount;
    const int limit = (this->*driver->chunkWords)();
    while (left > 0) {
        // With 40 words and a limit of 32, the first chunk reads 32 words at wordAddress and the
        // second reads 8 words at wordAddress + 32.
        int chunk = left < limit ? left : limit;
        // The cells of this chunk that the caller's array really has.
        uint32_t* cells = words;
        size_t cellRoom = 0;
        // Words are stored at their bank address and not at an offset from wordAddress. With room
        // 16, an 8-word chunk at address 12 gets 4 cells; a chunk at 16 or beyond gets none, and
        // its words are read but not kept.
        if (words && address >= 0 && static_cast<size_t>(address) < room) {
            cells = words + address;
            cellRoom = room - static_cast<size_t>(address);
            if (cellRoom > static_cast<size_t>(chunk))
                cellRoom = static_cast<size_t>(chunk);
        }
        bool restart = false;
        for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
            result = (this->*driver->readChunk)(cells, cellRoom, bank, address, chunk);
            // The doubt is checked before the result, so even a chunk that succeeded is thrown
            // away.
            if (DoubtedSince(doubts)) {
                restart = true;
                break;
            }
            if (result == 0 || result == READER_NO_REQUEST)
                break;
        }
        if (restart) {
            // A success is replaced by READER_OUT_OF_STEP so that data read during a doubt is
            // never reported as good.
            if (++restarts >= ATTEMPTS || kol::SerialLine::MsLeft(restartsEnd) == 0) {
                if (result == 0)
                    result = READER_OUT_OF_STEP;
                break;
            }
            // Takes a new snapshot so that the same doubt does not trigger another restart.
            doubts = m_answerGuard.Doubts();
            address = wordAddress;
            left = wordCount;
            continue;
        }
        // A failed chunk ends the read, and the words after it are left unread.
        if (result != 0)
            break;
        address += chunk;
        left -= chunk;
    }
    // bankEnd runs after every bankBegin, whether the read succeeded or not.
    if (driver->bankEnd)
        (this->*driver->bankEnd)();
    if (result == 0)
        m_answerGuard.StepDone();
    return m_result = result;
}

int CReader::WriteBank(int bank, int wordAddress, int value)
{
    Print("Tag Write Bank %02X, Adr %03X\n", static_cast<unsigned>(bank), static_cast<unsigned>(wordAddress));
    const FamilyDriver* driver = DriverOf(m_vendor);
    if (!driver)
        return m_result = READER_NO_REQUEST;
    if (driver->bankBegin)
        (this->*driver->bankBegin)(bank);
    int result = READER_NO_REQUEST;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // Only the low 16 bits of value are written: 0x12345 writes 0x2345.
        result = (this->*driver->writeWord)(bank, wordAddress, static_cast<uint16_t>(value & 0xFFFF));
        if (result == 0 || result == READER_NO_REQUEST)
            break;
    }
    if (driver->bankEnd)
        (this->*driver->bankEnd)();
    if (result == 0)
        m_answerGuard.StepDone();
    return m_result = result;
}

int CReader::ConfirmOperation()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    // A family without confirmQuiet counts as confirmed.
    if (!driver || !driver->confirmQuiet)
        return 0;
    return (this->*driver->confirmQuiet)();
}

void CReader::ResetReader()
{
    PrintText("Reset Reader\n");
    // The reset is not retried and reports no result.
    if (const FamilyDriver* driver = DriverOf(m_vendor))
        (this->*driver->reset)();
}

int CReader::RunAttempts(const char* title, int (CReader::*attempt)())
{
    PrintText(title);
    int result = READER_NO_REQUEST;
    if (attempt) {
        // Only 0 ends the loop here, so READER_NO_REQUEST is tried again as well. A null cell
        // gives READER_NO_REQUEST without any call.
        for (int n = 0; n < ATTEMPTS && result != 0; ++n)
            result = (this->*attempt)();
    }
    return m_result = result;
}

int CReader::TagTriggerOff()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    return RunAttempts("Tag Trigger Off\n", driver ? driver->triggerOff : nullptr);
}

int CReader::TagRfOff()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    return RunAttempts("Tag RF Off\n", driver ? driver->rfOff : nullptr);
}

int CReader::TagRfOn()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    return RunAttempts("Tag RF On\n", driver ? driver->rfOn : nullptr);
}

int CReader::TagTriggerOn()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    return RunAttempts("Tag Trigger On\n", driver ? driver->triggerOn : nullptr);
}

int CReader::TagTriggerOnWait()
{
    const FamilyDriver* driver = DriverOf(m_vendor);
    // This prints the same title as TagTriggerOn; only the cell called differs.
    return RunAttempts("Tag Trigger On\n", driver ? driver->triggerOnWait : nullptr);
}

// The trigger-on cells without a request only wait, in every attempt.
int CReader::TriggerOnWithoutRequest()
{
    // Under RunAttempts the total wait is ATTEMPTS times triggerNoRequestMs.
    Sleep(m_timing.triggerNoRequestMs);
    return READER_NO_REQUEST;
}
