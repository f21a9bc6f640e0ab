// The CAEN reader calls the program makes, over a COM port with the reader's
// message protocol (see CaenMessage.h). A connection is an int handle; every
// call returns an int: 0 for success, the reader's result code (> 0) when it
// refused, or a negative CAEN_ERR_ code.
//
// Tag records: CaenInventory hands back a pointer to records that the layer
// owns. They stay valid until the next inventory of that connection that
// finds a tag, or until CaenClose; an inventory that fails or finds nothing
// leaves them (and the caller's pointer) alone. Callers never free them.
#ifndef PLATFORM_CAENAPI_H
#define PLATFORM_CAENAPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define CAEN_ERR_BAD_ARGUMENT (-1) /* unknown handle, bad argument, unsupported port type */
#define CAEN_ERR_NO_READER (-2)    /* port missing, or no answer before the time-out */
#define CAEN_ERR_BAD_ANSWER (-3)   /* header, vendor, id, command echo or attribute layout wrong */
#define CAEN_ERR_PORT_IO (-4)      /* the request could not be written */

#define CAEN_PORT_RS232 0
#define CAEN_PROTOCOL_EPC_C1G2 3
#define CAEN_TEXT_ROOM 10 /* model and serial-number buffers */

/* One tag as an inventory reports it: 54 bytes. */
typedef struct CaenTagRecord
{
    unsigned char id[16]; /* bytes 0-15: identifier */
    short length;         /* bytes 16-17: identifier length, 0..16 */
    short type;           /* bytes 18-19: tag type the reader reported */
    char source[18];      /* logical source name, terminated */
    char readPoint[16];   /* antenna name, terminated */
} CaenTagRecord;

/* address: "COM<n>:<baud>:<parity N|E|O>:<data bits>:<stop bits>". Checks
   that a reader answers; *protocol (when not null) receives its current air
   protocol. -2 when the port is missing or nobody answers. */
int CaenOpen(int portType, const char* address, int* handle, int* protocol);
int CaenClose(int handle);
/* source may be null ("Source_0"). On success *count is the number of tags
   and, when above 0, *tags points to the first of them. */
int CaenInventory(int handle, const char* source, CaenTagRecord** tags, int* count);
int CaenSetProtocol(int handle, int protocol);
/* RF power in mW. */
int CaenRfPower(int handle, int power);
/* Byte address and byte count (1..64) in the tag's bank; the tag is chosen
   by the record's identifier (none when its length is 0). */
int CaenReadData(int handle, const CaenTagRecord* tag, short bank, short address, short count, unsigned char* data);
int CaenWriteData(int handle, const CaenTagRecord* tag, short bank, short address, short count,
                  const unsigned char* data);
/* Model and serial-number texts from the reader's one information text,
   split at its first blank; each cut to fit CAEN_TEXT_ROOM characters with
   the terminating zero. CAEN_ERR_BAD_ANSWER when the answer lacks the text. */
int CaenReaderInfo(int handle, char* model, char* serial);

#ifdef __cplusplus
}
#endif

#endif
