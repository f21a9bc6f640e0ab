// The Korvanet command exports that the answer targets run, one per input,
// with the checks each result must pass: a failed command leaves the
// caller's record as it was, and no count in a record exceeds its room.
#ifndef FUZZ_KORVANET_COMMANDRUN_H
#define FUZZ_KORVANET_COMMANDRUN_H

#include "Commands.h"
#include "FuzzInput.h"
#include "Korvanet.h"
#include "KorvanetFrame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kolfuzz {

constexpr int kCommandCount = 18;

constexpr int kDevice = 0x22;
constexpr uint8_t kCanary = 0xA5;

// A record the library fills, on the heap at its exact size so that a write
// past it is caught, filled with a canary first.
template <typename T> struct Record
{
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[sizeof(T)]};
    Record() { std::memset(bytes.get(), kCanary, sizeof(T)); }
    T* get() { return reinterpret_cast<T*>(bytes.get()); }
    bool Untouched() const
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            if (bytes[i] != kCanary)
                return false;
        return true;
    }
};

// A failed command leaves the caller's record as it was.
template <typename T> inline void CheckFailure(int rc, const Record<T>& r)
{
    if (rc < 0 && !r.Untouched())
        std::abort();
}

inline void CheckTagRecord(int rc, Record<TagRecord>& r)
{
    CheckFailure(rc, r);
    if (rc >= 0 && !r.Untouched()) {
        const TagRecord* t = r.get();
        if (t->uidLength != kCanary && t->uidLength > sizeof t->uid)
            std::abort();
    }
}

inline int RunCommand(int command, uint8_t parameter)
{
    static const uint8_t kUid[8] = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    static const uint8_t kData[4] = {0x10, 0x00, 0x03, 0x08};
    switch (command) {
    case 0: {
        Record<TagRecord> r;
        const int rc = QRT_Inventar(kDevice, parameter & 1, r.get());
        CheckTagRecord(rc, r);
        return rc;
    }
    case 1: {
        Record<TagRecord> r;
        const int rc = QRT_readBlock(kDevice, parameter & 0x0F, 5, parameter >> 4, kUid, sizeof kUid, r.get());
        CheckTagRecord(rc, r);
        return rc;
    }
    case 2: {
        Record<DeviceInfo> r;
        const int rc = QRT_getActive(kDevice, r.get());
        CheckFailure(rc, r);
        return rc;
    }
    case 3: {
        Record<DeviceInfo> r;
        const int rc = QRT_getVersion(kDevice, parameter & 3, r.get());
        CheckFailure(rc, r);
        return rc;
    }
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: {
        Record<AnswerData> r;
        int rc = 0;
        switch (command) {
        case 4: rc = QRT_getStatus(kDevice, r.get()); break;
        case 5: rc = QRT_RF_Diagnose(kDevice, r.get()); break;
        case 6: rc = QRT_Trigger(kDevice, parameter, r.get()); break;
        case 7: rc = QRT_HiresTimestamp(kDevice, r.get()); break;
        case 8: rc = QRT_TagFunction(kDevice, 5, sizeof kUid, kUid, sizeof kData, kData, r.get()); break;
        default: rc = QRT_readFileOperation(kDevice, parameter, 0, 1, r.get()); break;
        }
        CheckFailure(rc, r);
        if (rc >= 0 && !r.Untouched() && r.get()->length > sizeof r.get()->data)
            std::abort();
        return rc;
    }
    case 10: {
        Record<ConfigAnswer> r;
        const int rc = QRT_configuration(kDevice, parameter, 0, sizeof kData, kData, r.get());
        Record<ConfigAnswer> fresh;
        // Echo and status are stored before the data are checked; the data
        // and their count stay untouched on a failure.
        if (rc < 0) {
            if (std::memcmp(r.get()->data, fresh.get()->data, sizeof r.get()->data) != 0 ||
                std::memcmp(&r.get()->count, &fresh.get()->count, sizeof r.get()->count) != 0)
                std::abort();
        }
        const bool counted = std::memcmp(&r.get()->count, &fresh.get()->count, sizeof r.get()->count) != 0;
        if (rc >= 0 && counted && (r.get()->count < 0 || r.get()->count > static_cast<int>(sizeof r.get()->data)))
            std::abort();
        return rc;
    }
    case 11: {
        Record<BusEvent> r;
        const int rc = QRT_Polling(kDevice, r.get());
        CheckFailure(rc, r);
        if (rc >= 0 && !r.Untouched() && r.get()->uidLength != kCanary && r.get()->uidLength > sizeof r.get()->uid)
            std::abort();
        return rc;
    }
    case 12: {
        Record<uint8_t[6]> r;
        const int rc = QRT_GetTiming(kDevice, *r.get());
        CheckFailure(rc, r);
        return rc;
    }
    case 13: {
        // The result is -1 from the moment the request goes out.
        Record<int32_t> r;
        const int rc = QRT_setSecurity(kDevice, parameter & 1, 5, 0, kData, sizeof kData, r.get());
        if (rc < 0 && !r.Untouched() && *r.get() != -1)
            std::abort();
        return rc;
    }
    case 14: return QRT_writeBlock(kDevice, 1, 5, parameter, 2, kUid, sizeof kUid, kData);
    case 15: return QRT_Reset(kDevice);
    case 16: return QRT_WriteAFI(kDevice, 5, kUid, sizeof kUid, parameter);
    default: return QRT_OnOff_UHF_carrier(kDevice, parameter & 1);
    }
}

// Each body of an input framed with a good CRC, with the given sender.
inline Bytes FrameAnswers(const uint8_t* data, size_t size, uint8_t sender)
{
    std::vector<Bytes> frames;
    for (Bytes body : SplitAnswers(data, size)) {
        if (body.size() >= 2)
            body[1] = sender;
        uint8_t frame[korvanet::kFrameCapacity];
        const size_t n = body.empty() ? 0 : korvanet::BuildFrame(body.data(), body.size(), frame);
        frames.emplace_back(frame, frame + n);
    }
    return JoinAnswers(frames);
}

}  // namespace kolfuzz

#endif
