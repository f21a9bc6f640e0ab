// One reader family's row: the member functions the shared operations
// dispatch to, and what the windows ask of the family. Each family defines
// its row at the end of its own file; CReaderOps.cpp only dispatches.
#ifndef READER_CREADERFAMILY_H
#define READER_CREADERFAMILY_H

#include "CReader.h"

struct CReader::FamilyDriver
{
    ReaderVendor vendor;
    int comPorts;       // COM ports a scan for this family covers
    bool busAddresses;  // the reader sits on the Korvanet bus and takes its two addresses
    bool (CReader::*probe)(int port);
    void (CReader::*disconnect)();
    int (CReader::*inventory)(char* text, size_t room);
    int (CReader::*readTid)(char* text, size_t room);
    int (CReader::*readEpc)(uint32_t* words, size_t room);  // null: the EPC is read as a bank
    int (CReader::*chunkWords)() const;
    int (CReader::*readChunk)(uint32_t* words, size_t room, int bank, int wordAddress, int wordCount);
    int (CReader::*writeWord)(int bank, int wordAddress, uint16_t value);
    void (CReader::*bankBegin)(int bank);  // null: nothing around bank operations
    void (CReader::*bankEnd)();
    void (CReader::*reset)();
    int (CReader::*triggerOff)();  // null: no request
    int (CReader::*rfOff)();
    int (CReader::*rfOn)();  // null: no request
    int (CReader::*triggerOn)();
    int (CReader::*triggerOnWait)();
    // The line's closing quiet wait before an operation reports success.
    int (CReader::*confirmQuiet)();  // null: nothing to confirm
};

// An attempt's value when a serial exchange brought no answer to test: its
// own negative value (an error answer, or one cut, damaged or not the
// request's), or no reply when nothing came.
inline int Unanswered(int result)
{
    return result < 0 ? result : READER_NO_REPLY;
}

#endif
