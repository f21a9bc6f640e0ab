// The one object through which the program reaches a UHF reader: connection
// state, the handles of the vendor library or serial port in use, the
// buffers every command and answer passes through, and the row of the
// reader table that names the connected reader.
#ifndef READER_CREADER_H
#define READER_CREADER_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ConsoleSink.h"
#include "KorvanetContract.h"
#include "KorvanetFrame.h"
#include "SerialLine.h"

class wxSerialPort;
struct CaenTagRecord;

enum ReaderVendor : int32_t
{
    VENDOR_NONE = 0,
    VENDOR_FEIG = 1,
    VENDOR_SCEMTEC = 2,
    VENDOR_HARTING = 3,
    VENDOR_CAEN = 4,
    VENDOR_METRATEC = 5,
    VENDOR_DRAVIK = 6
};

// Failure values for the cases no reader, port or library code covers.
enum ReaderResult : int
{
    READER_NO_REPLY = -9001,    // the last attempt got no reply at all
    READER_NO_REQUEST = -9002,  // no reader family set, or nothing to send
    READER_BAD_ANSWER = -9003,  // the answer was cut, damaged or not the request's
    READER_OUT_OF_STEP = -9004  // an answer came that no request waited for
};

struct ReaderDescriptor
{
    ReaderVendor vendor;
    uint8_t model;
    char name[2048];
};

enum
{
    READER_TABLE_ROWS = 17
};
extern const ReaderDescriptor ReaderTable[READER_TABLE_ROWS];

// The ten entry points of the Korvanet library, in binding order.
struct KorvanetFunctions
{
    QRT_Open_t QRT_Open;
    QRT_Close_t QRT_Close;
    QRT_getVersion_t QRT_getVersion;
    QRT_Reset_t QRT_Reset;
    QRT_Inventar_t QRT_Inventar;
    QRT_OnOff_UHF_carrier_t QRT_OnOff_UHF_carrier;
    QRT_Trigger_t QRT_Trigger;
    QRT_readBlock_t QRT_readBlock;
    QRT_writeBlock_t QRT_writeBlock;
    QRT_TagFunction_t QRT_TagFunction;
};

// The device record the library fills, with the room the program reserves.
struct DeviceInfoRoom : DeviceInfo
{
    uint8_t spare[KORVANET_DEVICEINFO_ROOM - sizeof(DeviceInfo)];
};

// Waits and time-outs of the reader links; tests may shorten them.
struct ReaderTimings
{
    int replyTimeoutMs = 1000;      // every serial answer read
    int writeTimeoutMs = 1000;      // every serial write
    int scemtecSettleMs = 5;        // after a SCEMTEC write
    int metratecSettleMs = 50;      // after a METRATEC write
    int triggerNoRequestMs = 2000;  // trigger-on cells without a request
    int feigTriggerWaitMs = 3000;
    int hartingTriggerWaitMs = 300;
    int dravikTriggerWaitMs = 2000;
    // Bringing a serial line back in step (the resync request and its
    // answer) takes at most this many answer waits.
    int resyncAnswerWaits = 3;
    // How the settle and trigger waits are spent; empty: the thread sleeps.
    // Tests set it to see each wait where it happens.
    std::function<void(int ms)> sleep;
};

class CReader
{
public:
    enum
    {
        TEXT_ROOM = 2048,
        BUFFER_ROOM = 2048,
        ATTEMPTS = 10,
        CONTINUOUS_ATTEMPTS = 2
    };
    // COM ports every family's scan covers.
    enum
    {
        COMMON_COM_PORTS = 9
    };

    // The library is looked up by file name through the program's run path.
    static constexpr const char* KORVANET_LIBRARY_FILE = "libKorvanet.so";

    explicit CReader(ConsoleSink* console, const char* korvanetLibraryFile = KORVANET_LIBRARY_FILE);
    ~CReader();
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;

    uint8_t SelectDescriptor(uint8_t model);
    bool IsConnected() const { return m_connected; }
    ReaderVendor GetVendor() const { return m_vendor; }
    void GetReaderName(char* text, size_t room) const;
    template <size_t N> void GetReaderName(char (&text)[N]) const { GetReaderName(text, N); }
    void ReportVbatProblem();

    // Port scan, connect and disconnect.
    // COM ports a scan covers for the families enabled in m_scanEnable.
    int ComPortsToScan() const;
    // Whether a family's reader takes the Korvanet bus addresses.
    static bool TakesBusAddresses(ReaderVendor vendor);
    bool ScanComPort(int port);
    bool ScanUsbPort(int index);
    void Disconnect();

    // Serial links.
    int OpenScemtecPort(int port);
    int OpenHartingPort(int port);
    int OpenMetratecPort(int port);
    void CloseScemtecPort();
    void CloseHartingPort();
    void CloseMetratecPort();
    // Each exchange is told the shape of the answer its caller expects and
    // decides once: READER_BAD_ANSWER for an answer that is not whole, fails
    // its check, does not fit the shape or is followed by bytes no request
    // waited for, or when the line could not be brought back in step and the
    // request was not sent (READER_NO_REPLY when nothing came at all). An
    // error answer of the family is an answer, not a doubt.
    // echo: the answer repeats the command's first four characters; a data
    // answer (ACK, 'y') carries at least dataDigits hex digits.
    int ScemtecExchange(const char* command, int length, bool echo = false, size_t dataDigits = 0);
    // hexDigits > 0: an answer other than an error answer must be exactly
    // that many hex digits.
    int MetratecExchange(const char* command, int length, size_t hexDigits = 0);
    // dataBytes >= 0: an answer with a good status must carry exactly that
    // many data bytes, announced at byte 8.
    int KorvanetExchange(const uint8_t* payload, int length, int dataBytes = -1);

    // Library links.
    bool CheckLibraryVersions(char* text, size_t room);
    template <size_t N> bool CheckLibraryVersions(char (&text)[N]) { return CheckLibraryVersions(text, N); }
    int FormatFeigProtocol(char* text, size_t room);
    void SetAnticollision(bool on);
    void SetRfOutput(int antenna);
    void ResetConfigEeprom();
    void ResetConfigRam();
    int OpenCaenReader(int port);
    int OpenDravikReader(int port);
    void CloseCaenReader();
    void CloseDravikReader();

    // Before an operation reports success (a whole read-out across its
    // banks, a TID read, a write sequence): 0 when every answer it took is
    // in step, i.e. nothing put one in doubt and the line then stayed quiet
    // for 1.25 x the operation's slowest answer; else READER_OUT_OF_STEP,
    // and the operation is to be repeated or fail. Starts the next one.
    int ConfirmOperation();

    // Tag operations: 0 on success, else the last attempt's value.
    int Inventory(char* text, size_t room);
    template <size_t N> int Inventory(char (&text)[N]) { return Inventory(text, N); }
    int ReadTid(char* text, size_t room);
    template <size_t N> int ReadTid(char (&text)[N]) { return ReadTid(text, N); }
    // Whether the connected family reads the EPC through ReadEpc rather
    // than as a bank.
    bool UsesReadEpc() const;
    int ReadEpc(uint32_t* words, size_t room);
    template <size_t N> int ReadEpc(uint32_t (&words)[N]) { return ReadEpc(words, N); }
    // Word i of the run lands in cell wordAddress + i; room counts the cells.
    int ReadBank(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    template <size_t N> int ReadBank(uint32_t (&words)[N], int bank, int wordAddress, int wordCount)
    {
        return ReadBank(words, N, bank, wordAddress, wordCount);
    }
    int WriteBank(int bank, int wordAddress, int value);

    // Reader reset, RF and trigger.
    void ResetReader();
    int TagTriggerOff();
    int TagRfOff();
    int TagRfOn();
    int TagTriggerOn();
    int TagTriggerOnWait();

    // Byte and text helpers. Each takes the room of its destination and of
    // its source: nothing is read past the source, a group that crosses its
    // end takes the missing bytes as 0, and nothing is written past the
    // destination (texts keep their terminator and end at a whole item).
    static int HexTextToBytes(uint8_t* out, size_t outRoom, const char* text, size_t textRoom);
    void UpdateCrc(uint8_t byte);
    int FormatControlChars(char* text, size_t room, size_t length);
    static int FormatCrText(char* out, size_t outRoom, const uint8_t* in, size_t length);
    static int FormatBracketedBytes(char* out, size_t outRoom, const uint8_t* in, size_t length);

    static int GroupsToWords(uint32_t* words, size_t wordRoom, const uint8_t* bytes, size_t length, size_t byteRoom);
    static int BytesToWordsBE(uint32_t* words, size_t wordRoom, const uint8_t* bytes, size_t length, size_t byteRoom);
    static int HexWordsToWords(uint32_t* words, size_t wordRoom, const char* chars, size_t length, size_t charRoom);
    static int FormatHexBytes(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom);
    static int FormatHexWords(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom);
    static int FormatHexGroups(char* text, size_t textRoom, const uint8_t* bytes, size_t length, size_t byteRoom);
    static int FormatHexQuads(char* text, size_t textRoom, const char* chars, size_t length, size_t charRoom);
    static int CopyCommand(uint8_t* dest, size_t destRoom, const char* text, size_t textRoom);
    static int CopyBytes(uint8_t* dest, size_t destRoom, const uint8_t* src, size_t length);

    // Data model, in declaration order.
    int32_t m_deviceAddress = 0;
    int32_t m_pcAddress = 0;
    int32_t m_caenHandle = 0;
    CaenTagRecord* m_caenTag = nullptr;
    // The record made at the CAEN open: the reader object's own, the only one
    // it frees. m_caenTag may instead borrow a record of the CAEN layer.
    CaenTagRecord* m_caenOwnTag = nullptr;
    bool m_scanEnable[6] = {};
    bool m_continuousInventory = false;
    bool m_metratecRfOn = false;
    void* m_korvanetLibrary = nullptr;
    DeviceInfoRoom m_deviceInfo = {};
    AnswerData m_triggerReply = {};
    TagRecord m_blockRecord = {};
    AnswerData m_tagFunctionReply = {};
    KorvanetFunctions m_korvanetFunctions = {};
    ReaderDescriptor m_descriptor = {};
    ConsoleSink* m_console = nullptr;
    char m_message[TEXT_ROOM] = {};
    int32_t m_fecomPort = 0;
    int32_t m_feusbDevice = 0;
    int32_t m_feiscReader = 0;
    ReaderVendor m_vendor = VENDOR_NONE;
    int32_t m_feigOverCom = 0;
    bool m_connected = false;
    int32_t m_result = 0;
    int32_t m_length = 0;
    int32_t m_tagHandle = 0x35;
    uint8_t m_buffer[BUFFER_ROOM] = {};
    char m_trace[TEXT_ROOM] = {};
    wxSerialPort* m_scemtecPort = nullptr;
    wxSerialPort* m_hartingPort = nullptr;
    wxSerialPort* m_metratecPort = nullptr;
    korvanet::CrcAccumulator m_crc;  // CRC of the last HARTING frame: low, high
    // Keeps the serial family's answers in step with its requests; every
    // serial exchange reports to it, and the operations watch its doubts.
    kol::AnswerGuard m_answerGuard;
    char m_caenAddress[25] = {};
    char m_bankName[4] = {};
    uint8_t m_tagId[12] = {};

    ReaderTimings m_timing;

    // Console output: every text is formatted into m_message first.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintText(const char* text);
    // Sends the first length characters of m_message.
    void EmitMessage(size_t length);
    // One console line of bytes as <XX> items.
    void TraceBytesLine(const uint8_t* bytes, size_t length);

private:
    int Attempts() const;
    void ResetProbeFields();
    void Sleep(int ms);

    // One step of the COM probe per family: open, identify, and either
    // connect or close again. True when the reader is connected.
    bool ProbeFeigCom(int port);
    bool ProbeScemtec(int port);
    bool ProbeHarting(int port);
    bool ProbeCaen(int port);
    bool ProbeMetratec(int port);
    bool ProbeDravik(int port);
    bool ProbeFeigUsb(int index);

    // Closing a connected reader, per family.
    void DisconnectFeig();
    void DisconnectScemtec();
    void DisconnectHarting();
    void DisconnectCaen();
    void DisconnectMetratec();
    void DisconnectDravik();

    // One attempt of each tag operation, per family: 0 passes, any other
    // value fails the attempt and is its value.
    int InventoryFeig(char* text, size_t room);
    int InventoryScemtec(char* text, size_t room);
    int InventoryHarting(char* text, size_t room);
    int InventoryCaen(char* text, size_t room);
    int InventoryMetratec(char* text, size_t room);
    int InventoryDravik(char* text, size_t room);

    int ReadTidFeig(char* text, size_t room);
    int ReadTidScemtec(char* text, size_t room);
    int ReadTidHarting(char* text, size_t room);
    int ReadTidCaen(char* text, size_t room);
    int ReadTidMetratec(char* text, size_t room);
    int ReadTidDravik(char* text, size_t room);

    int ReadEpcHarting(uint32_t* words, size_t room);
    int ReadEpcDravik(uint32_t* words, size_t room);

    // Words one read request may carry.
    int ChunkWordsFeig() const;
    int ChunkWordsScemtec() const;
    int ChunkWordsHarting() const;
    int ChunkWordsCaen() const;
    int ChunkWordsMetratec() const;
    int ChunkWordsDravik() const;

    // One read request of wordCount words from wordAddress; words and room
    // describe the caller's whole array.
    int ReadChunkFeig(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int ReadChunkScemtec(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int ReadChunkHarting(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int ReadChunkCaen(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int ReadChunkMetratec(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int ReadChunkDravik(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);

    int WriteWordFeig(int bank, int wordAddress, uint16_t value);
    int WriteWordScemtec(int bank, int wordAddress, uint16_t value);
    int WriteWordHarting(int bank, int wordAddress, uint16_t value);
    int WriteWordCaen(int bank, int wordAddress, uint16_t value);
    int WriteWordMetratec(int bank, int wordAddress, uint16_t value);
    int WriteWordDravik(int bank, int wordAddress, uint16_t value);

    // METRATEC switches its RF field around every bank operation.
    void MetratecBankBegin(int bank);
    void MetratecBankEnd();

    void ResetFeig();
    void ResetScemtec();
    void ResetHarting();
    void ResetCaen();
    void ResetMetratec();
    void ResetDravik();

    int TriggerOffFeig();
    int TriggerOffHarting();
    int TriggerOffDravik();
    int RfOffFeig();
    int RfOffScemtec();
    int RfOffHarting();
    int RfOffCaen();
    int RfOffMetratec();
    int RfOffDravik();
    int RfOnScemtec();
    int RfOnHarting();
    int RfOnCaen();
    int RfOnMetratec();
    int RfOnDravik();
    int TriggerOnFeig();
    int TriggerOnHarting();
    int TriggerOnDravik();
    int TriggerOnWaitFeig();
    int TriggerOnWaitHarting();
    int TriggerOnWaitDravik();
    int TriggerOnWithoutRequest();
    int FeigRfAttempt(unsigned char flags, int waitMs);
    // The closing quiet wait of an operation (FamilyDriver::confirmQuiet).
    int ConfirmQuietFeig();
    int ConfirmQuietCaen();

    // Shared pieces of the family drivers.
    bool IdentifyFeig();
    int OpenSerialPort(wxSerialPort*& field, int port, int baud, const char* powerOffMessage);
    void CloseSerialPort(wxSerialPort*& field);
    int HartingExchangeHex(const char* hexText);
    int HartingStatusAttempt(const char* hexText);
    int ScemtecAckAttempt(const char* command, size_t flagByte, size_t dataDigits = 0);
    int ScemtecTextAttempt(const char* command, char* text, size_t room);
    int HartingReadAttempt(int bank, int byteAddress, int byteCount);

    // Each family's row, defined in that family's file (CReaderFamily.h).
    struct FamilyDriver;
    static const FamilyDriver FeigDriver;
    static const FamilyDriver ScemtecDriver;
    static const FamilyDriver HartingDriver;
    static const FamilyDriver CaenDriver;
    static const FamilyDriver MetratecDriver;
    static const FamilyDriver DravikDriver;
    static const FamilyDriver* DriverOf(ReaderVendor vendor);

    // The program's own serial links, in step (CReaderSerial.cpp).
    struct SerialLink;
    static const SerialLink ScemtecLink;
    static const SerialLink MetratecLink;
    static const SerialLink HartingLink;
    // Sends a frame once the line is in step and reads its answer into
    // m_buffer: the answer's bytes (0: nothing came), or, when the line
    // could not be brought back in step, READER_NO_REPLY (the reader sent
    // nothing) or READER_BAD_ANSWER. unasked: bytes other than padding
    // followed the answer, or the line marked a byte as damaged.
    int LinkExchange(const SerialLink& link, const uint8_t* frame, size_t frameLength, bool& unasked);
    // 0 when the line is in step, else as LinkExchange.
    int KeepInStep(const SerialLink& link);
    int Resync(const SerialLink& link);
    // Reports the exchange's value to the guard: an answer (value > 0, or an
    // error answer) or a doubt.
    int Settle(int value, bool answer);
    int ConfirmQuietOn(const SerialLink& link);
    int ConfirmQuietScemtec();
    int ConfirmQuietMetratec();
    int ConfirmQuietHarting();
    int LinkAnswerWaitMs(const SerialLink& link) const;
    // How long the connected family's answer may take.
    int AnswerWaitMs() const;
    void TraceScemtec(const char* prefix, const uint8_t* bytes, size_t length);
    void TraceScemtecTx(const uint8_t* bytes, size_t length);
    void TraceScemtecRx(const uint8_t* bytes, size_t length);
    void TraceMetratec(const char* prefix, const uint8_t* bytes, size_t length);
    void TraceMetratecTx(const uint8_t* bytes, size_t length);
    void TraceMetratecRx(const uint8_t* bytes, size_t length);
    void TraceKorvanet(const uint8_t* bytes, size_t length);
    size_t ScemtecResyncRequest(uint8_t* frame, size_t room);
    size_t MetratecResyncRequest(uint8_t* frame, size_t room);
    size_t HartingResyncRequest(uint8_t* frame, size_t room);
    size_t ScemtecResyncEnd(const uint8_t* bytes, size_t length);
    size_t MetratecResyncEnd(const uint8_t* bytes, size_t length);
    size_t HartingResyncEnd(const uint8_t* bytes, size_t length);
    // Whether an answer taken since the count was doubts may be out of step.
    bool DoubtedSince(unsigned doubts) const { return m_answerGuard.Doubts() != doubts; }
    int RunAttempts(const char* title, int (CReader::*attempt)());
};

#endif
