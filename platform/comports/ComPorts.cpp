/*
 * Maps the program's COM numbers to device paths. PortFolder finds the configuration folder,
 * ComPortLinkPath names a comN entry in it, and ComPortDevice prefers that entry and otherwise
 * indexes ListSerialDevices. ListSerialDevices asks libserialport for the ports and hands them to
 * OrderSerialDevices, which sorts them by Group and then NaturalLess and drops repeated paths.
 * Every public function catches bad_alloc and returns an empty result instead.
 */
#include "ComPorts.h"

#include <libserialport.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

namespace kol {
namespace {

std::string HomeFolder()
{
    // HOME counts only when it is absolute; otherwise the password entry of the real user id is
    // used, and when neither gives an absolute path the result is empty.
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    // When this buffer is too small for the password entry, getpwuid_r fails and the home is
    // treated as unknown.
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string BaseName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lower groups sort first: 0 for USB-like devices, 1 for others, 2 for built-in ttyS ports.
int Group(const SerialDeviceEntry& e)
{
    const std::string base = BaseName(e.path);
    if (e.usb || StartsWith(e.path, "/dev/serial/by-id/") || StartsWith(base, "ttyACM") || StartsWith(base, "ttyUSB"))
        return 0;
    if (StartsWith(base, "ttyS"))
        return 2;
    return 1;
}

// Name order with runs of digits compared by value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    std::string::size_type i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (da && db) {
            std::string::size_type ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie])))
                ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je])))
                ++je;
            // Skip leading zeros, then the longer run is the larger number.
            std::string::size_type is = i, js = j;
            // Zeros are skipped only up to the run's last digit, so "000" still compares as "0".
            // For "ttyS02" and "ttyS10" the runs become "2" and "10", and the shorter run sorts
            // first.
            while (is + 1 < ie && a[is] == '0')
                ++is;
            while (js + 1 < je && b[js] == '0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js;
            // Runs of equal length compare as text, which for digits matches their numeric order.
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Names that differ only in leading zeros, such as "a01" and "a1", fall back to plain
    // comparison here, so the order stays strict and the same on every run.
    return a < b;
}

}  // namespace

std::string PortFolder()
{
    try {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        std::string base;
        if (xdg && xdg[0] == '/') {
            base = xdg;
        } else {
            const std::string home = HomeFolder();
            if (home.empty())
                return std::string();
            base = home + "/.config";
        }
        // Trailing slashes go, so "/x/" gives "/x/kol7702/ports"; the size check keeps a lone "/".
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        return base + "/kol7702/ports";
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

std::string ComPortLinkPath(int n)
{
    if (n < 1)
        return std::string();
    try {
        const std::string folder = PortFolder();
        if (folder.empty())
            return std::string();
        return folder + "/com" + std::to_string(n);
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

std::string ComPortDevice(int n)
{
    if (n < 1)
        return std::string();
    try {
        const std::string link = ComPortLinkPath(n);
        struct stat st;
        // lstat, not stat: a comN link whose target is missing still counts as the chosen device.
        if (!link.empty() && lstat(link.c_str(), &st) == 0)
            return link;
        const std::vector<std::string> devices = ListSerialDevices();
        // COM numbers are 1-based, so COM1 is devices[0]; a number past the list gives an empty
        // path.
        if (static_cast<std::size_t>(n) <= devices.size())
            return devices[static_cast<std::size_t>(n) - 1];
        return std::string();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

std::vector<std::string> OrderSerialDevices(std::vector<SerialDeviceEntry> entries)
{
    std::vector<std::string> out;
    try {
        std::sort(entries.begin(), entries.end(), [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) {
            const int ga = Group(a), gb = Group(b);
            if (ga != gb)
                return ga < gb;
            return NaturalLess(a.path, b.path);
        });
        out.reserve(entries.size());
        // Each path equal to the one just kept is dropped. Entries with the same path and the same
        // USB flag sort next to each other, so such a repeat appears once.
        for (const SerialDeviceEntry& e : entries)
            if (out.empty() || out.back() != e.path)
                out.push_back(e.path);
    } catch (const std::bad_alloc&) {
        out.clear();
    }
    return out;
}

std::vector<std::string> ListSerialDevices()
{
    struct sp_port** ports = nullptr;
    // A failed listing gives an empty list, never a partial one.
    if (sp_list_ports(&ports) != SP_OK || !ports)
        return std::vector<std::string>();
    std::vector<SerialDeviceEntry> entries;
    try {
        for (struct sp_port** p = ports; *p; ++p) {
            const char* name = sp_get_port_name(*p);
            // Ports without a name are skipped.
            if (!name || !name[0])
                continue;
            SerialDeviceEntry e;
            e.path = name;
            e.usb = sp_get_port_transport(*p) == SP_TRANSPORT_USB;
            entries.push_back(std::move(e));
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
    }
    // The port list is freed even after bad_alloc, since the catch falls through to here with an
    // empty entry list.
    sp_free_port_list(ports);
    return OrderSerialDevices(std::move(entries));
}

}  // namespace kol
