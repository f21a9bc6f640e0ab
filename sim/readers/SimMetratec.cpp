/*
 * Simulates a reader driven by text commands that end in a carriage return. TakeRequest cuts at
 * each CR, Answer strips it and any line feeds, and Reply maps the command to a reply that goes
 * back with a CR. The revision, error reply and RF flag sit behind m_stateMutex, while tag access
 * goes through the shared SimTag outside it.
 */
#include "SimReaders.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace kol::sim {

namespace {

constexpr uint8_t kCr = 0x0D;

// Maps a bank name to its SimTag bank, or -1, which Reply answers with kUnknown.
int BankOf(const std::string& name)
{
    if (name == "RES")
        return SimTag::kReserved;
    if (name == "EPC")
        return SimTag::kEpc;
    if (name == "TID")
        return SimTag::kTid;
    if (name == "USR")
        return SimTag::kUser;
    return -1;
}

bool ParseHex(const std::string& text, unsigned long limit, unsigned& value)
{
    // At most eight digits keeps v within 32 bits before the limit check.
    if (text.empty() || text.size() > 8)
        return false;
    unsigned long v = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        v = v * 16 + unsigned(digit);
    }
    if (v > limit)
        return false;
    value = unsigned(v);
    return true;
}

std::string HexWords(const std::vector<uint16_t>& words)
{
    std::string text;
    char hex[8];
    for (uint16_t w : words) {
        // Each word becomes four uppercase hex digits, e.g. 0x3000 gives "3000"; the buffer holds
        // those and the terminator.
        std::snprintf(hex, sizeof hex, "%04X", unsigned(w));
        text += hex;
    }
    return text;
}

}  // namespace

void SimMetratecReader::SetRevision(const std::string& revision)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_revision = revision;
}

void SimMetratecReader::SetErrorReply(const std::string& reply)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_errorReply = reply;
}

bool SimMetratecReader::RfOn() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_rfOn;
}

std::size_t SimMetratecReader::TakeRequest(const Bytes& in, Bytes& request)
{
    const auto cr = std::find(in.begin(), in.end(), kCr);
    if (cr == in.end())
        return 0;
    request.assign(in.begin(), cr + 1);
    return request.size();
}

std::optional<Bytes> SimMetratecReader::Answer(const Bytes& request)
{
    std::string command(request.begin(), request.end() - 1);
    command.erase(std::remove(command.begin(), command.end(), '\n'), command.end());
    std::string reply = Reply(command);
    reply.push_back(char(kCr));
    return Bytes(reply.begin(), reply.end());
}

std::string SimMetratecReader::Reply(const std::string& command)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // A set error reply answers every command, REV included, and changes no state.
        if (!m_errorReply.empty())
            return m_errorReply;
        if (command == "REV")
            return m_revision;
        if (command == "SRI ON" || command == "SRI OFF") {
            m_rfOn = command == "SRI ON";
            return "OK";
        }
        if (command == "RST") {
            m_rfOn = false;
            return "OK";
        }
    }
    if (command == "MOD STD ETSI")
        return "OK";

    SimTag& tag = Tag();
    if (command == "INV SSL") {
        uint16_t pc = 0;
        std::vector<uint16_t> epc;
        if (!tag.ReadWord(SimTag::kEpc, 1, pc) ||
            !tag.ReadWords(SimTag::kEpc, 2, std::min(pc >> 11, SimTag::kEpcWords - 2), epc))
            return kNoTag;
        return HexWords(epc);
    }

    std::istringstream in(command);
    std::string verb, mode, bankName, first, second, rest;
    in >> verb >> mode >> bankName >> first >> second;
    // Exactly five tokens: verb, SSL, bank, a hex word address and a hex value that is the count
    // for RDT and the data for WDT, e.g. "RDT SSL EPC 2 6". An extra token makes it unknown.
    if (!in || (in >> rest) || mode != "SSL" || (verb != "RDT" && verb != "WDT"))
        return kUnknown;
    const int bank = BankOf(bankName);
    unsigned word = 0, arg = 0;
    if (bank < 0 || !ParseHex(first, 0xFFFF, word) || !ParseHex(second, 0xFFFF, arg))
        return kUnknown;
    if (!tag.InField())
        return kNoTag;

    if (verb == "RDT") {
        std::vector<uint16_t> words;
        // Reads take 1 to 32 words; a count outside that, or a range the tag refuses, answers
        // kBadRange.
        if (arg < 1 || arg > 32 || !tag.ReadWords(bank, int(word), int(arg), words))
            return kBadRange;
        words.insert(words.end(), std::size_t(ExtraWords()), 0xEEEE);
        return HexWords(words);
    }
    // WDT writes a single word.
    if (!tag.WriteWord(bank, int(word), uint16_t(arg)))
        return kBadRange;
    return "OK";
}

}  // namespace kol::sim
