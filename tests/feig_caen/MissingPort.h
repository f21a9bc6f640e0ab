// A COM port whose link points at no device, so a test of a missing port
// does not depend on the serial devices the machine happens to have.
#ifndef TESTS_FEIG_CAEN_MISSINGPORT_H
#define TESTS_FEIG_CAEN_MISSINGPORT_H

#include <string>
#include <unistd.h>

inline bool LinkMissingDevice(const std::string& portFolder, int comNumber)
{
    std::string link = portFolder + "/com" + std::to_string(comNumber);
    ::unlink(link.c_str());
    return ::symlink("/nonexistent/kol-no-device", link.c_str()) == 0;
}

#endif
