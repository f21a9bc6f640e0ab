// The FEIG reader calls the program makes: reader protocol (FEISC_), COM
// ports (FECOM_) and USB devices (FEUSB_). Handles are ints, valid above 0.
//
// Over a COM port the calls speak the reader's serial host protocol:
//   request  [len][bus address][command][data...][crc lo][crc hi]
//   answer   [len][bus address][command][status][data...][crc lo][crc hi]
// `len` counts the whole frame. A frame longer than 255 bytes comes in the
// long form [0x02][len hi][len lo][bus address][command]... with a 16-bit
// whole-frame length. The CRC-16 (reflected polynomial 0x8408, preset
// 0xFFFF, no final XOR) covers every byte before it.
//
// Results: 0 for answer status 0, the status byte for another status, a
// negative FEIG_ERR_ code for a port or framing failure. No call writes more
// than FEIG_MAX_DATA bytes into a caller's answer or protocol buffer.
#ifndef PLATFORM_FEIGAPI_H
#define PLATFORM_FEIGAPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define FEIG_MAX_DATA 2048

#define FEIG_ERR_UNKNOWN_HANDLE (-10)
#define FEIG_ERR_BAD_ARGUMENT (-11)
#define FEIG_ERR_NO_PORT (-12)   /* no device for that COM number */
#define FEIG_ERR_PORT_OPEN (-13) /* device missing, busy or refused */
#define FEIG_ERR_PORT_IO (-14)   /* write failed */
#define FEIG_ERR_NO_ANSWER (-15) /* nothing (or too little) before the time-out */
#define FEIG_ERR_CRC (-16)
#define FEIG_ERR_FRAME (-17)     /* impossible length or wrong command echo */
#define FEIG_ERR_NO_DEVICE (-18) /* no USB device */

/* Version texts "aa.bb.cc" of the three layers; buffer of 16 characters. */
int FEISC_GetDLLVersion(char* version);
int FECOM_GetDLLVersion(char* version);
int FEUSB_GetDLLVersion(char* version);

/* Port number as decimal text ("03"); returns the port handle or < 0.
   A new port runs at 38400 baud, 8E1, 1000 ms answer time-out. */
int FECOM_OpenPort(const char* portNumber);
/* "Baud" (e.g. "38400"), "Frame" (e.g. "8E1"), "Timeout" (ms). */
int FECOM_SetPortPara(int port, const char* name, const char* value);
int FECOM_ClosePort(int port);

/* No USB driver on this platform: finds no device. */
int FEUSB_ScanAndOpen(int scanOption, const char* searchValue);
int FEUSB_CloseDevice(int device);

/* A reader on a port handle; its handle or < 0. */
int FEISC_NewReader(int portOrDevice);
int FEISC_DeleteReader(int reader);

/* Reader information, mode 0: copies the answer data into `answer`
   (byte 4 reader type, 7-8 receive and 9-10 transmit buffer sizes). */
int FEISC_0x66_ReaderInfo(int reader, unsigned char busAddress, unsigned char mode, unsigned char* answer,
                          int dataFormat);
/* ISO command: sends `requestLength` request bytes; the answer data go to
   `answer` (which may be the request buffer), their number to *answerLength. */
int FEISC_0xB0_ISOCmd(int reader, unsigned char busAddress, const unsigned char* request, int requestLength,
                      unsigned char* answer, int* answerLength, int dataFormat);
int FEISC_0x63_CPUReset(int reader, unsigned char busAddress);
/* 0 switches the RF field off, another value on (antenna number). */
int FEISC_0x6A_RFOnOff(int reader, unsigned char busAddress, unsigned char flags);
/* Writes one 14-byte configuration block. */
int FEISC_0x81_WriteConfBlock(int reader, unsigned char busAddress, unsigned char block, const unsigned char* data,
                              int dataFormat);
/* Resets configuration: 0xC0 EEPROM, 0x40 RAM (block bits below). */
int FEISC_0x83_ResetConfBlock(int reader, unsigned char busAddress, unsigned char mode);

/* The bytes of the last request sent / answer received on this reader
   (dataFormat 0: binary), at most FEIG_MAX_DATA; returns their number. */
int FEISC_GetLastSendProt(int reader, unsigned char* protocol, int dataFormat);
int FEISC_GetLastRecProt(int reader, unsigned char* protocol, int dataFormat);

#ifdef __cplusplus
}
#endif

#endif
