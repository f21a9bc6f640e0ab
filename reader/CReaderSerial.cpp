// The serial links of the program's own: SCEMTEC, METRATEC and HARTING.
#include "CReader.h"

int CReader::OpenScemtecPort(int) { return m_result = READER_NO_REQUEST; }
int CReader::OpenHartingPort(int) { return m_result = READER_NO_REQUEST; }
int CReader::OpenMetratecPort(int) { return m_result = READER_NO_REQUEST; }
void CReader::CloseScemtecPort() {}
void CReader::CloseHartingPort() {}
void CReader::CloseMetratecPort() {}
int CReader::ScemtecExchange(const char*, int) { return m_result = 0; }
int CReader::MetratecExchange(const char*, int) { return m_result = 0; }
int CReader::KorvanetExchange(const uint8_t*, int) { return m_result = 0; }

bool CReader::ProbeScemtec(int) { return false; }
bool CReader::ProbeHarting(int) { return false; }
bool CReader::ProbeMetratec(int) { return false; }
void CReader::DisconnectScemtec() {}
void CReader::DisconnectHarting() {}
void CReader::DisconnectMetratec() {}
int CReader::InventoryScemtec(char*, size_t) { return READER_NO_REQUEST; }
int CReader::InventoryHarting(char*, size_t) { return READER_NO_REQUEST; }
int CReader::InventoryMetratec(char*, size_t) { return READER_NO_REQUEST; }
int CReader::ReadTidScemtec(char*, size_t) { return READER_NO_REQUEST; }
int CReader::ReadTidHarting(char*, size_t) { return READER_NO_REQUEST; }
int CReader::ReadTidMetratec(char*, size_t) { return READER_NO_REQUEST; }
int CReader::ReadEpcHarting(uint32_t*, size_t) { return READER_NO_REQUEST; }
int CReader::ChunkWordsScemtec() const { return 8; }
int CReader::ChunkWordsHarting() const { return 8; }
int CReader::ChunkWordsMetratec() const { return 32; }
int CReader::ReadChunkScemtec(uint32_t*, size_t, int, int, int) { return READER_NO_REQUEST; }
int CReader::ReadChunkHarting(uint32_t*, size_t, int, int, int) { return READER_NO_REQUEST; }
int CReader::ReadChunkMetratec(uint32_t*, size_t, int, int, int) { return READER_NO_REQUEST; }
int CReader::WriteWordScemtec(int, int, uint16_t) { return READER_NO_REQUEST; }
int CReader::WriteWordHarting(int, int, uint16_t) { return READER_NO_REQUEST; }
int CReader::WriteWordMetratec(int, int, uint16_t) { return READER_NO_REQUEST; }
void CReader::MetratecBankBegin(int) {}
void CReader::MetratecBankEnd() {}
void CReader::ResetScemtec() {}
void CReader::ResetHarting() {}
void CReader::ResetMetratec() {}
int CReader::TriggerOffHarting() { return READER_NO_REQUEST; }
int CReader::RfOffScemtec() { return READER_NO_REQUEST; }
int CReader::RfOffHarting() { return READER_NO_REQUEST; }
int CReader::RfOffMetratec() { return READER_NO_REQUEST; }
int CReader::RfOnScemtec() { return READER_NO_REQUEST; }
int CReader::RfOnHarting() { return READER_NO_REQUEST; }
int CReader::RfOnMetratec() { return READER_NO_REQUEST; }
int CReader::TriggerOnHarting() { return READER_NO_REQUEST; }
int CReader::TriggerOnWaitHarting() { return READER_NO_REQUEST; }
