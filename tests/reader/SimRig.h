// A reader object on a private port folder with one simulated reader linked
// as com3, and helpers to read back what the simulator received.
#ifndef TESTS_READER_SIMRIG_H
#define TESTS_READER_SIMRIG_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CReader.h"
#include "CaptureSink.h"
#include "PtyLink.h"
#include "ReaderChecks.h"
#include "SimReaders.h"
#include "SimTag.h"

namespace rig {

const int kPort = 3;

// The command text of a SCEMTEC frame (STX text ETX BCC).
inline std::string ScemtecCommand(const kol::sim::Bytes& frame)
{
    if (frame.size() < 3)
        return std::string();
    return std::string(frame.begin() + 1, frame.end() - 2);
}

// The command line of a METRATEC request, without its CR.
inline std::string MetratecCommand(const kol::sim::Bytes& frame)
{
    if (frame.empty())
        return std::string();
    return std::string(frame.begin(), frame.end() - 1);
}

// The payload of a HARTING request: unstuffed body without addresses and CRC.
inline kol::sim::Bytes HartingPayload(const kol::sim::Bytes& frame)
{
    if (frame.size() < 4)
        return {};
    kol::sim::Bytes body = kol::sim::SimHartingReader::Unstuff(kol::sim::Bytes(frame.begin() + 3, frame.end() - 1));
    if (body.size() < 4)
        return {};
    return kol::sim::Bytes(body.begin() + 2, body.end() - 2);
}

inline std::string CommandOf(const kol::sim::SimScemtecReader&, const kol::sim::Bytes& frame)
{
    return ScemtecCommand(frame);
}

inline std::string CommandOf(const kol::sim::SimMetratecReader&, const kol::sim::Bytes& frame)
{
    return MetratecCommand(frame);
}

inline kol::sim::Bytes Hex(const char* text)
{
    uint8_t bytes[256];
    int n = CReader::HexTextToBytes(bytes, sizeof bytes, text, 1024);
    return kol::sim::Bytes(bytes, bytes + n);
}

// One answer of a table: what it stands for, its bytes, and whether the
// read takes it.
struct AnswerCase
{
    const char* what;
    kol::sim::Bytes answer;
    bool good;
};

// The bytes of front followed by those of back.
inline kol::sim::Bytes Joined(kol::sim::Bytes front, const kol::sim::Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

template <typename Sim, ReaderVendor Vendor> class SimFamily : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ports.Ok());
        ASSERT_TRUE(sim.Start(ports.Ports(), kPort)) << sim.Error();
        reader.m_scanEnable[Vendor - 1] = true;
        reader.m_deviceAddress = 63;
        reader.m_pcAddress = 17;
        reader.m_timing.triggerNoRequestMs = 1;
        reader.m_timing.hartingTriggerWaitMs = 1;
        // The tag's banks carry their own addresses, so a word out of place shows.
        for (int bank = 0; bank < 4; ++bank) {
            for (int word = 0; word < kol::sim::SimTag::BankWords(bank); ++word) {
                if (bank == kol::sim::SimTag::kEpc || (bank == kol::sim::SimTag::kTid && word < 4))
                    continue;
                tag.SetWord(bank, word, Pattern(bank, word));
            }
        }
    }

    static uint16_t Pattern(int bank, int word) { return static_cast<uint16_t>(bank << 12 | word); }

    void Connect()
    {
        ASSERT_TRUE(reader.ScanComPort(kPort)) << sink.All();
        sink.Clear();
        sim.ClearLog();
    }

    // The command text of every request a SCEMTEC or METRATEC simulator
    // received.
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (const kol::sim::Bytes& frame : sim.Requests())
            commands.push_back(CommandOf(sim, frame));
        return commands;
    }

    // A reply that never comes costs only this much.
    void ShortTimeout() { reader.m_timing.replyTimeoutMs = 150; }

    // A scan of the port connects the family's reader, named `name`, after
    // one request: `probe`.
    void ExpectScanFinds(const char* name, const kol::sim::Bytes& probe)
    {
        EXPECT_TRUE(reader.ScanComPort(kPort));
        EXPECT_EQ(reader.GetVendor(), Vendor);
        EXPECT_STREQ(reader.m_descriptor.name, name);
        ASSERT_EQ(sim.Requests().size(), 1u);
        EXPECT_EQ(sim.Requests()[0], probe);
    }

    // The simulator answers nothing from now on.
    void Silence()
    {
        kol::sim::ReaderOptions silent;
        silent.silent = true;
        sim.SetOptions(silent);
    }

    // `exchange` sends one request whose answer comes only after the reply
    // time-out; that answer must not be taken for the one `next` waits for
    // (by default a read of the first two user words).
    void ExpectLateAnswerIgnored(const std::function<int()>& exchange, const std::function<void()>& next = nullptr)
    {
        kol::sim::ReaderOptions late;
        late.delayMs = 400;
        late.delayCount = 1;
        sim.SetOptions(late);
        sim.ClearLog();
        EXPECT_EQ(exchange(), 0);
        ASSERT_TRUE(sim.WaitForRequests(1, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        if (next) {
            next();
            return;
        }
        uint32_t user[2] = {};
        EXPECT_EQ(reader.ReadBank(user, 3, 0, 2), 0);
        EXPECT_EQ(user[0], tag.Word(kol::sim::SimTag::kUser, 0));
        EXPECT_EQ(user[1], tag.Word(kol::sim::SimTag::kUser, 1));
    }

    // A read of the 47 user words (several chunks) whose first `answers`
    // answers come `lateMs` after the reply time-out, while the reader goes
    // on answering in order: the read yields exactly the tag's words.
    void ExpectLateAnswerShiftsNothing(int lateMs, int answers = 1)
    {
        kol::sim::ReaderOptions late;
        late.delayMs = reader.m_timing.replyTimeoutMs + lateMs;
        late.delayCount = answers;
        sim.SetOptions(late);
        std::vector<uint32_t> user(kol::sim::SimTag::BankWords(kol::sim::SimTag::kUser), 0xBEEF);
        EXPECT_EQ(reader.ReadBank(user.data(), user.size(), 3, 0, 47), 0);
        for (int i = 0; i < 47; ++i)
            ASSERT_EQ(user[i], tag.Word(kol::sim::SimTag::kUser, i)) << "word " << i;
        sim.SetOptions(kol::sim::ReaderOptions());
    }

    // Words an answer carries beyond the request are not stored: a read of
    // TID words 4 to 6 leaves word 7 as it was.
    void ExpectExtraWordsDropped(int extraWords)
    {
        kol::sim::ReaderOptions extra;
        extra.extraWords = extraWords;
        sim.SetOptions(extra);
        std::vector<uint32_t> cells(16, 0xBEEF);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), 2, 4, 3), 0);
        EXPECT_EQ(cells[6], tag.Word(kol::sim::SimTag::kTid, 6));
        EXPECT_EQ(cells[7], 0xBEEFu);
    }

    // A read of TID words 4 to 7 whose first answer is `first` instead of
    // the reader's own: a bad answer fails its attempt and, once the line is
    // back in step, the next one, answered by the reader, stores exactly its
    // words; a good one is taken at once.
    // Only read requests count where isRead tells them from others.
    void ExpectFirstAnswer(const kol::sim::Bytes& first, bool good,
                           const std::function<bool(const kol::sim::Bytes&)>& isRead = nullptr)
    {
        auto calls = std::make_shared<std::atomic<int>>(0);
        sim.SetResponder([calls, first, isRead](const kol::sim::Bytes& request) {
            if (isRead && !isRead(request))
                return std::optional<kol::sim::Bytes>();
            return calls->fetch_add(1) == 0 ? std::optional<kol::sim::Bytes>(first) : std::nullopt;
        });
        sim.ClearLog();
        std::vector<uint32_t> cells(16, 0xBEEF);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), 2, 4, 4), 0);
        size_t reads = 0;
        for (const kol::sim::Bytes& request : sim.Requests())
            reads += !isRead || isRead(request);
        // A bad answer is followed by the family's resync request, then the
        // read again.
        EXPECT_EQ(reads, good ? 1u : isRead ? 2u : 3u);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(cells[i], i >= 4 && i < 8 ? tag.Word(kol::sim::SimTag::kTid, i) : 0xBEEFu) << "cell " << i;
        sim.SetResponder(nullptr);
    }

    void ExpectFirstAnswers(const std::vector<AnswerCase>& cases,
                            const std::function<bool(const kol::sim::Bytes&)>& isRead = nullptr)
    {
        for (const AnswerCase& c : cases) {
            SCOPED_TRACE(c.what);
            ExpectFirstAnswer(c.answer, c.good, isRead);
        }
    }

    // A read of count TID words from address fails with result and stores
    // nothing.
    void ExpectTidReadFails(int address, int count, int result)
    {
        std::vector<uint32_t> cells(16, 0xBEEF);
        EXPECT_EQ(reader.ReadBank(cells.data(), cells.size(), 2, address, count), result);
        for (uint32_t c : cells)
            EXPECT_EQ(c, 0xBEEFu);
    }

    // The four TID words 4 to 7 as hex text.
    std::string TidHex() const
    {
        std::string text;
        char hex[8];
        for (int i = 4; i < 8; ++i) {
            std::snprintf(hex, sizeof hex, "%04X", tag.Word(kol::sim::SimTag::kTid, i));
            text += hex;
        }
        return text;
    }

    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    Sim sim{tag};
    CaptureSink sink;
    CReader reader{&sink, nullptr};
};

}  // namespace rig

#endif
