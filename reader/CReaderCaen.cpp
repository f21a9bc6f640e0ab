// CAEN readers, reached through the CAEN reader library.
#include "CReader.h"

int CReader::OpenCaenReader(int)
{
    return m_result = READER_NO_REQUEST;
}

void CReader::CloseCaenReader()
{
}

bool CReader::ProbeCaen(int)
{
    return false;
}

void CReader::DisconnectCaen()
{
}

int CReader::InventoryCaen(char*, size_t)
{
    return READER_NO_REQUEST;
}

int CReader::ReadTidCaen(char*, size_t)
{
    return READER_NO_REQUEST;
}

int CReader::ChunkWordsCaen() const
{
    return 32;
}

int CReader::ReadChunkCaen(uint32_t*, size_t, int, int, int)
{
    return READER_NO_REQUEST;
}

int CReader::WriteWordCaen(int, int, uint16_t)
{
    return READER_NO_REQUEST;
}

void CReader::ResetCaen()
{
}

int CReader::RfOffCaen()
{
    return READER_NO_REQUEST;
}

int CReader::RfOnCaen()
{
    return READER_NO_REQUEST;
}
