// FEIG readers, reached through the FEIG libraries.
#include "CReader.h"

#include <cstdio>

bool CReader::CheckLibraryVersions(char* text, size_t room)
{
    if (text && room > 0)
        snprintf(text, room, "%s", "Required Library Versions\n");
    return true;
}

int CReader::FormatFeigProtocol(char* text, size_t room)
{
    if (text && room > 0)
        text[0] = '\0';
    return 0;
}

void CReader::SetAnticollision(bool)
{
}

void CReader::SetRfOutput(int)
{
}

void CReader::ResetConfigEeprom()
{
}

void CReader::ResetConfigRam()
{
}

bool CReader::ProbeFeigCom(int)
{
    return false;
}

bool CReader::ProbeFeigUsb(int)
{
    return false;
}

void CReader::DisconnectFeig()
{
}

int CReader::InventoryFeig(char*, size_t)
{
    return READER_NO_REQUEST;
}

int CReader::ReadTidFeig(char*, size_t)
{
    return READER_NO_REQUEST;
}

int CReader::ChunkWordsFeig() const
{
    return m_feigOverCom == 1 ? 7 : 64;
}

int CReader::ReadChunkFeig(uint32_t*, size_t, int, int, int)
{
    return READER_NO_REQUEST;
}

int CReader::WriteWordFeig(int, int, uint16_t)
{
    return READER_NO_REQUEST;
}

void CReader::ResetFeig()
{
}

int CReader::TriggerOffFeig()
{
    return READER_NO_REQUEST;
}

int CReader::RfOffFeig()
{
    return READER_NO_REQUEST;
}

int CReader::TriggerOnFeig()
{
    return READER_NO_REQUEST;
}

int CReader::TriggerOnWaitFeig()
{
    return READER_NO_REQUEST;
}
