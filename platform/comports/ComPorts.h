// COM port numbers as the program knows them, mapped to device paths.
//
// A link (or file) named "comN" in the port folder wins, much like a drive
// letter folder maps DOS names; simulators and tests point such links at
// pseudo-terminals. Without one, COM port n is the n-th serial device the
// machine has, USB adapters first, then built-in ports.
//
// No exceptions leave these functions; failures give empty results.
#ifndef PLATFORM_COMPORTS_H
#define PLATFORM_COMPORTS_H

#include <string>
#include <vector>

namespace kol {

// "$XDG_CONFIG_HOME/kol7702/ports" (an absolute XDG_CONFIG_HOME only), else
// "$HOME/.config/kol7702/ports"; empty when no home is known. Not created.
std::string PortFolder();

// PortFolder() + "/com<n>"; empty for n < 1 or when there is no folder.
std::string ComPortLinkPath(int n);

// Device path of COM port n (1-based): the comN entry of the port folder
// when one exists (even a dangling link: the operator chose it), otherwise
// the n-th entry of ListSerialDevices(); empty when there is none.
std::string ComPortDevice(int n);

// One serial device as the port lister reports it.
struct SerialDeviceEntry
{
    std::string path;  // e.g. "/dev/ttyUSB0"
    bool usb = false;  // a USB adapter by the lister's transport type
};

// Sorts into the stable COM order: USB adapters (USB transport, ttyACM*,
// ttyUSB*, or a path under /dev/serial/by-id) first, other ports next,
// built-in ttyS* last; within a group by name, numbers compared as numbers
// (ttyS2 before ttyS10).
std::vector<std::string> OrderSerialDevices(std::vector<SerialDeviceEntry> entries);

// The machine's serial devices in COM order (empty when none or on error).
std::vector<std::string> ListSerialDevices();

}  // namespace kol

#endif
