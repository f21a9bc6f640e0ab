/*
 * Implements the SCEMTEC side of the simulated reader. TakeRequest cuts one STX … ETX plus
 * check-byte frame from the front of the received bytes. Answer verifies the check byte and maps
 * the command text to an answer frame built by Frame; read and write commands go to the shared
 * SimTag. The probe ident is shared by SetProbeIdent and Answer under its own mutex.
 */
#include "SimReaders.h"

#include <algorithm>
#include <cstdio>

namespace kol::sim {

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Upper-case hex digits only, as the program formats them.
bool ParseHex(const std::string& text, std::size_t pos, std::size_t len, unsigned& value)
{
    // Rejects a field that runs past the end of the text; value is then left untouched.
    if (pos + len > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            value = value * 16 + unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + unsigned(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

}  // namespace

void SimScemtecReader::SetProbeIdent(const std::string& ident)
{
    std::lock_guard<std::mutex> lock(m_identMutex);
    m_ident = ident;
}

Bytes SimScemtecReader::Frame(const std::string& text, uint8_t first)
{
    Bytes frame{first, kStx};
    // The check covers STX through ETX but not the leading ACK/NAK byte. Starting from STX^ETX
    // gives that, since XOR does not depend on order; Frame("") ends 02 03 01.
    uint8_t bcc = kStx ^ kEtx;
    for (char c : text) {
        frame.push_back(uint8_t(c));
        bcc ^= uint8_t(c);
    }
    frame.push_back(kEtx);
    frame.push_back(bcc);
    return frame;
}

std::size_t SimScemtecReader::TakeRequest(const Bytes& in, Bytes& request)
{
    // Bytes before the first STX are dropped as noise; with no STX at all, the whole buffer is
    // dropped.
    const auto stx = std::find(in.begin(), in.end(), kStx);
    if (stx != in.begin())
        return std::size_t(stx - in.begin());  // noise before the frame
    const auto etx = std::find(in.begin() + 1, in.end(), kEtx);
    // An ETX as the last byte still waits: for example 02 '1' '0' '0' '1' 03 is held until its
    // check byte makes it 7 bytes.
    if (etx == in.end() || etx + 1 == in.end())
        return 0;  // the check byte after ETX is still to come
    request.assign(in.begin(), etx + 2);
    return request.size();
}

std::optional<Bytes> SimScemtecReader::Answer(const Bytes& request)
{
    uint8_t bcc = 0;
    for (std::size_t i = 0; i + 1 < request.size(); ++i)
        bcc ^= request[i];
    // The XOR of every byte but the last must equal the last. Four bytes is the shortest frame:
    // STX, one command character, ETX, BCC.
    if (request.size() < 4 || bcc != request.back())
        return Frame("", kNak);
    // The command text lies between STX and ETX.
    const std::string cmd(request.begin() + 1, request.end() - 2);

    if (cmd == "1001") {
        std::lock_guard<std::mutex> lock(m_identMutex);
        return Frame(m_ident);
    }
    if (cmd == "1000")
        return Frame(cmd);
    if (cmd == "F00000" || cmd == "F00001")
        return Frame(cmd.substr(0, 5) + "y");

    unsigned bank = 0, word = 0, arg = 0;
    // The form is "4F38n", a bank digit, four word digits and two count digits. A count below 8
    // reads count+1 words. For example, "4F38n3000A01" reads two words from bank 3 at word 10 and
    // answers "4F38ny" followed by eight hex digits.
    if (cmd.size() == 12 && cmd.compare(0, 5, "4F38n") == 0 && ParseHex(cmd, 5, 1, bank) && ParseHex(cmd, 6, 4, word) &&
        ParseHex(cmd, 10, 2, arg) && arg < 8) {
        std::vector<uint16_t> words;
        if (!Tag().ReadWords(int(bank), int(word), int(arg) + 1, words))
            return Frame("4F38nn");
        // Filler words 0xEEEE follow the real ones, four more hex digits each.
        words.insert(words.end(), std::size_t(ExtraWords()), 0xEEEE);
        std::string text = "4F38ny";
        char hex[8];
        for (uint16_t w : words) {
            std::snprintf(hex, sizeof hex, "%04X", unsigned(w));
            text += hex;
        }
        return Frame(text);
    }
    // The form is "5F38n", a bank digit, four word digits and a four-digit value. The answer is
    // "5F380" on success, otherwise "5F381".
    if (cmd.size() == 14 && cmd.compare(0, 5, "5F38n") == 0 && ParseHex(cmd, 5, 1, bank) && ParseHex(cmd, 6, 4, word) &&
        ParseHex(cmd, 10, 4, arg)) {
        const bool ok = Tag().WriteWord(int(bank), int(word), uint16_t(arg));
        return Frame(ok ? "5F380" : "5F381");
    }
    return Frame("", kNak);
}

}  // namespace kol::sim
