/*
 * Plays a serial reader on the test's end of a pseudo-terminal from a background thread. Serve()
 * gathers incoming bytes, cuts whole requests with the framing callback, records each one and asks
 * the script for a reply. It queues the reply's sends with due times and writes each once its time
 * comes. Replies queue behind each other through busyUntil, so answers leave strictly in request
 * order. Requests() copies the record under the same mutex the serving thread fills it under.
 */
#include "InOrderPeer.h"

#include "FeigFrame.h"

#include <termios.h>

#include <algorithm>
#include <deque>

InOrderPeer::InOrderPeer(kol::sim::PtyLink& pty, Framing framing, Script script)
    : m_pty(pty), m_framing(std::move(framing)), m_script(std::move(script))
{
    m_thread = std::thread([this] { Serve(); });
}

InOrderPeer::~InOrderPeer()
{
    // Serve() checks m_stop on every pass, at most about 10 ms apart, so join returns soon; queued
    // sends that are not yet due are dropped.
    m_stop = true;
    m_thread.join();
}

void InOrderPeer::MarkLine()
{
    termios t{};
    if (tcgetattr(m_pty.SlaveFd(), &t) == 0) {
        t.c_iflag &= ~PARMRK;
        tcsetattr(m_pty.SlaveFd(), TCSANOW, &t);
    }
    m_marking = true;
}

std::vector<InOrderPeer::Bytes> InOrderPeer::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

InOrderPeer::Bytes InOrderPeer::OnLine(const Send& send) const
{
    if (!m_marking)
        return send.bytes;  // the program's side marks (doubles 0xFF) itself
    Bytes out;
    for (size_t i = 0; i < send.bytes.size(); ++i) {
        const uint8_t b = send.bytes[i];
        // A damaged byte goes out as 0xFF 0x00 and then the byte, and a real 0xFF goes out
        // doubled. For example, {0x12, 0xFF} with byte 0 damaged becomes FF 00 12 FF FF.
        if (std::find(send.damaged.begin(), send.damaged.end(), i) != send.damaged.end())
            out.insert(out.end(), {0xFF, 0x00});
        else if (b == 0xFF)
            out.push_back(0xFF);
        out.push_back(b);
    }
    return out;
}

void InOrderPeer::Serve()
{
    Bytes in;
    std::deque<Out> out;
    Clock::time_point busyUntil = Clock::now();
    int index = 0;
    while (!m_stop) {
        int waitMs = 10;
        if (!out.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(out.front().at - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(left, 0, 10));
        }
        uint8_t chunk[512];
        const ssize_t n = m_pty.ReadSome(chunk, sizeof chunk, waitMs);
        if (n > 0)
            in.insert(in.end(), chunk, chunk + n);
        for (size_t length; !in.empty() && (length = m_framing(in)) > 0;) {
            const Bytes request(in.begin(), in.begin() + static_cast<long>(std::min(length, in.size())));
            in.erase(in.begin(), in.begin() + static_cast<long>(request.size()));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request);
            }
            const Reply reply = m_script(index++, request);
            // The answer time counts from the later of now and the end of the previous reply. With
            // answerMs 45 and sends after 0 and 10 ms, they leave at +45 and +55 ms, and the next
            // reply cannot start before +55.
            Clock::time_point at = std::max(Clock::now(), busyUntil) + std::chrono::milliseconds(reply.answerMs);
            for (const Send& send : reply.sends) {
                at += std::chrono::milliseconds(send.afterMs);
                out.push_back({at, OnLine(send)});
            }
            busyUntil = at;
        }
        while (!out.empty() && out.front().at <= Clock::now()) {
            m_pty.WriteAll(out.front().bytes.data(), out.front().bytes.size());
            out.pop_front();
        }
    }
}

uint16_t TagWord(int address)
{
    return static_cast<uint16_t>(0xFF00 ^ (address * 0x1F3B));
}

InOrderPeer::Bytes FeigAnswerTo(const InOrderPeer::Bytes& request)
{
    const uint8_t command = request[2];
    // The frame holds a length byte, the request's address byte, its command and status 0; for the
    // 0xB0 0x23 read, each word is sent as a zero byte and then the word, high byte first.
    InOrderPeer::Bytes frame = {0, request[1], command, 0x00};
    if (command == 0x66) {
        frame.insert(frame.end(), {0x03, 0x02, 0x00, 0x00, 0x5C, 0x00, 0x04, 0x04, 0x00, 0x01, 0x00});
    } else if (command == 0xB0 && request[3] == 0x01) {
        frame.insert(frame.end(), {0x01, 0x84, 0x02, 0x04, 0x30, 0x00, 0xE2, 0x00});
    } else if (command == 0xB0 && request[3] == 0x23) {
        const int address = (request[6] << 8) | request[7];
        const int n = request[8];
        frame.insert(frame.end(), {static_cast<uint8_t>(n), 0x02});
        for (int i = 0; i < n; ++i) {
            const uint16_t w = TagWord(address + i);
            frame.insert(frame.end(), {0x00, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 0xFF)});
        }
    }
    // The length counts the two CRC bytes that are appended low byte first, so a status-only
    // answer has length 4 + 2 = 6.
    frame[0] = static_cast<uint8_t>(frame.size() + 2);
    const uint16_t crc = kol::feig::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

size_t FeigRequestLength(const InOrderPeer::Bytes& in)
{
    // The first byte is the whole frame length. It counts only from 5 up and only once that many
    // bytes are buffered; otherwise 0 keeps the bytes waiting.
    return in[0] >= 5 && in.size() >= in[0] ? in[0] : 0;
}
