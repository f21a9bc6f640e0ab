// Code tables of the bus: tag types, memory kinds and device types.
#ifndef KORVANET_TABLES_H
#define KORVANET_TABLES_H

#include <cstdint>

namespace korvanet {

constexpr int kTagTypeCount = 39;
constexpr int kDeviceTypeCount = 24;

// Code byte of a tag-type index, or -1 outside 0..38.
int TagTypeCode(int index);
// Index of a tag-type code, or -1 when the code has none.
int TagTypeIndex(uint8_t code);
// Index of a memory-kind code (0x00, 0x01, 0x02, 0x80), or -1.
int MemoryKindIndex(uint8_t code);
// Code byte of a device-type index, or -1 outside 0..23.
int DeviceTypeCode(int index);
// Index of the pair (code, 0x20), or -1.
int DeviceTypeIndex(uint8_t code, uint8_t second);

}  // namespace korvanet

#endif
