/*
 * Tests how port numbers map to device paths. The port folder comes from an absolute, non-empty
 * XDG_CONFIG_HOME, otherwise from HOME/.config. A comN link or file in that folder takes number N.
 * Without one, numbers count through the ordered list of serial devices. EnvGuard puts each
 * environment variable back after a case, so one case's settings never leak into the next.
 */
#include "ComPorts.h"
#include "PtyLink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets (or unsets) one environment variable for the scope.
class EnvGuard
{
public:
    // The old value is saved before anything changes; a null value unsets the variable rather than
    // setting it to an empty string.
    EnvGuard(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was unset before the guard, so later
    // tests see the environment they started with.
    ~EnvGuard()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    // Empty when the variable was unset, which is not the same as having been set to an empty
    // string.
    std::optional<std::string> m_old;
};

// One environment, given by its XDG_CONFIG_HOME and HOME, and the port folder it must yield.
struct FolderCase
{
    const char* name;
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class SerialComPortsFolder : public ::testing::TestWithParam<FolderCase>
{};

TEST_P(SerialComPortsFolder, FollowsXdgThenHome)
{
    const FolderCase& c = GetParam();
    EnvGuard xdg("XDG_CONFIG_HOME", c.xdg);
    EnvGuard home("HOME", c.home);
    EXPECT_EQ(kol::PortFolder(), c.expected);
    EXPECT_EQ(kol::ComPortLinkPath(12), std::string(c.expected) + "/com12");
    // Port number 0 names no port, so it has no link path.
    EXPECT_EQ(kol::ComPortLinkPath(0), "");
}

// A trailing slash on XDG_CONFIG_HOME is dropped; a relative or empty value counts as unset and
// falls back to HOME plus .config.
INSTANTIATE_TEST_SUITE_P(Cases, SerialComPortsFolder,
                         ::testing::Values(FolderCase{"xdg", "/x/conf", "/h", "/x/conf/kol7702/ports"},
                                           FolderCase{"xdg_trailing_slash", "/x/conf/", "/h", "/x/conf/kol7702/ports"},
                                           FolderCase{"relative_xdg_ignored", "relative/conf", "/h",
                                                      "/h/.config/kol7702/ports"},
                                           FolderCase{"empty_xdg", "", "/h", "/h/.config/kol7702/ports"},
                                           FolderCase{"no_xdg", nullptr, "/home/op", "/home/op/.config/kol7702/ports"}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(SerialComPorts, LinkOrFileInPortFolderWins)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    const std::string folder = ports.Ports();
    // Makes sure the folder the code under test looks in is the temporary one the test fills.
    ASSERT_EQ(kol::PortFolder(), folder);

    // com1 links to a real device, com2 is a plain file and com3 links to a path that does not
    // exist.
    ASSERT_EQ(symlink("/dev/null", (folder + "/com1").c_str()), 0);
    std::ofstream(folder + "/com2") << "x";
    ASSERT_EQ(symlink("/nowhere/ttyX", (folder + "/com3").c_str()), 0);

    EXPECT_EQ(kol::ComPortDevice(1), folder + "/com1");
    EXPECT_EQ(kol::ComPortDevice(2), folder + "/com2");
    // A dangling link is still the operator's choice: it does not fall
    // through to some other device.
    EXPECT_EQ(kol::ComPortDevice(3), folder + "/com3");
}

TEST(SerialComPorts, WithoutLinkCountsListedDevices)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    // The port folder is empty here, so every number must come from the listed devices: 1 is the
    // first, n is the last.
    const std::vector<std::string> devices = kol::ListSerialDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(kol::ComPortDevice(static_cast<int>(i) + 1), devices[i]);
    // One past the list, zero and negative numbers all give an empty path.
    EXPECT_EQ(kol::ComPortDevice(static_cast<int>(devices.size()) + 1), "");
    EXPECT_EQ(kol::ComPortDevice(0), "");
    EXPECT_EQ(kol::ComPortDevice(-4), "");
    // A link given later takes the number over.
    kol::sim::PtyLink pty;
    // Opening the simulator as port 1 creates com1 in the port folder.
    ASSERT_TRUE(pty.Open(1)) << pty.Error();
    EXPECT_EQ(kol::ComPortDevice(1), ports.Ports() + "/com1");
}

TEST(SerialComPorts, UsbAdaptersFirstThenOthersThenBuiltIn)
{
    // The list holds a duplicate /dev/ttyS2, which must appear only once in the result; ttyS2
    // sorts before ttyS10 by number, not by text.
    const std::vector<kol::SerialDeviceEntry> listed = {
        {"/dev/ttyS10", false},  {"/dev/ttyS2", false}, {"/dev/ttyAMA0", false},
        {"/dev/ttyUSB1", false}, {"/dev/ttyS0", false}, {"/dev/ttyACM0", false},
        {"/dev/ttyUSB0", false}, {"/dev/ttyXR7", true}, {"/dev/serial/by-id/usb-A-if00", false},
        {"/dev/ttyS2", false},
    };
    const std::vector<std::string> expected = {
        "/dev/serial/by-id/usb-A-if00",
        "/dev/ttyACM0",
        "/dev/ttyUSB0",
        "/dev/ttyUSB1",
        "/dev/ttyXR7",
        "/dev/ttyAMA0",
        "/dev/ttyS0",
        "/dev/ttyS2",
        "/dev/ttyS10",
    };
    EXPECT_EQ(kol::OrderSerialDevices(listed), expected);

    // The order does not depend on the order the lister reports.
    std::vector<kol::SerialDeviceEntry> reversed(listed.rbegin(), listed.rend());
    EXPECT_EQ(kol::OrderSerialDevices(reversed), expected);
    // An empty list orders to an empty list.
    EXPECT_TRUE(kol::OrderSerialDevices({}).empty());
}

}  // namespace
