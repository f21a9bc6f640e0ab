/*
 * Maps between the bus's code bytes and the small indices the exports use. Tag and device types
 * come from two fixed tables: they are read by bounds-checked index one way and found by linear
 * search the other, where the first matching entry wins. Memory kinds are a fixed switch over four
 * codes. Every lookup returns -1 for anything unknown, and the command files turn that into an
 * error.
 */
#include "Tables.h"

namespace korvanet {

namespace {

const uint8_t kTagTypeCodes[kTagTypeCount] = {
    0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x10, 0x12, 0x00, 0x14, 0x15,  // 0..9
    0x16, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x18,  // 10..19
    0x1D, 0x1B, 0x1A, 0x1C, 0x19, 0x20, 0x53, 0x54, 0x42, 0x62,  // 20..29
    0x56, 0x57, 0x5A, 0x59, 0x40, 0x4D, 0x4E, 0x5C, 0x17,        // 30..38
};

const uint8_t kDeviceTypeCodes[kDeviceTypeCount] = {
    0x3F, 0x66, 0x63, 0x72, 0x73, 0x8B, 0x9A, 0xAC,  // 0..7
    0x89, 0xA6, 0x2F, 0x2D, 0x29, 0x2C, 0x61, 0x25,  // 8..15
    0x46, 0xC5, 0xD2, 0xB3, 0xB5, 0xB1, 0x99, 0xB2,  // 16..23
};

}  // namespace

int TagTypeCode(int index)
{
    return index >= 0 && index < kTagTypeCount ? kTagTypeCodes[index] : -1;
}

int TagTypeIndex(uint8_t code)
{
    for (int i = 0; i < kTagTypeCount; ++i)
        if (kTagTypeCodes[i] == code)
            return i;
    return -1;
}

int MemoryKindIndex(uint8_t code)
{
    switch (code) {
    case 0x00: return 0;
    case 0x01: return 1;
    case 0x02: return 2;
    case 0x80: return 3;
    default: return -1;
    }
}

int DeviceTypeCode(int index)
{
    return index >= 0 && index < kDeviceTypeCount ? kDeviceTypeCodes[index] : -1;
}

int DeviceTypeIndex(uint8_t code, uint8_t second)
{
    // Only the pair that QRT_setAddress builds, a type code followed by 0x20, can match.
    if (second != 0x20)
        return -1;
    for (int i = 0; i < kDeviceTypeCount; ++i)
        if (kDeviceTypeCodes[i] == code)
            return i;
    return -1;
}

}  // namespace korvanet
