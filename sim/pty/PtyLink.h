// A pseudo-terminal that stands in for a serial device.
//
// The simulator serves the master side; the program opens the slave side
// through a "comN" link in the port folder, exactly as it opens a real port.
// The link keeps its own slave descriptor open, so the master never sees a
// hang-up while the program opens and closes the port.
//
// Usage in a test (each ctest case runs in its own process):
//
//     kol::sim::TempPortFolder ports;        // sets XDG_CONFIG_HOME
//     kol::sim::PtyLink pty;
//     ASSERT_TRUE(pty.Open(3)) << pty.Error(); // com3 -> /dev/pts/N
//     // ... the program opens "com3"; the test or simulator answers on
//     // pty.MasterFd(), or with pty.WriteAll / pty.ReadSome.
//
// A simulator that runs for a user passes no folder: the link then goes into
// the port folder of the current environment (~/.config/kol7702/ports).
#ifndef SIM_PTY_PTYLINK_H
#define SIM_PTY_PTYLINK_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace kol {
namespace sim {

class PtyLink
{
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens a new pair, both sides raw. With comNumber > 0 it also links
    // <folder>/com<comNumber> to the slave (folder created). Only a stale
    // simulator's link of that name is replaced; any other entry is left
    // alone and Open fails with LinkRefusal()'s reason. An empty folder means
    // kol::PortFolder(). False on failure, with the reason in Error().
    bool Open(int comNumber = 0, const std::string& folder = std::string());

    // Removes the link (if it still points at this slave) and closes both sides.
    void Close();

    // Closes the master only: the program's side then sees a hang-up.
    void HangUp();

    bool IsOpen() const { return m_master >= 0; }
    int MasterFd() const { return m_master; }
    // The link's own slave descriptor (opened before the program's open, so
    // it stays usable when the program locks the port): lets a simulator or
    // test look at the line settings the program applied.
    int SlaveFd() const { return m_slave; }
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_linkPath; }
    const std::string& Error() const { return m_error; }

    // Writes every byte to the master (non-blocking descriptor; waits while
    // the pty is full, up to timeoutMs per stall). False on error or stall.
    bool WriteAll(const void* data, std::size_t len, int timeoutMs = 2000);

    // Waits up to timeoutMs (-1: no limit) for bytes on the master and reads
    // what is there, at most cap. Returns the count, 0 on time-out, -1 on error.
    ssize_t ReadSome(void* buf, std::size_t cap, int timeoutMs);

    // Reads until exactly len bytes arrived or timeoutMs passed without a
    // byte; returns the count read.
    std::size_t ReadExactly(void* buf, std::size_t len, int timeoutMs);

private:
    void Fail(const char* what);

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
    std::string m_linkPath;
    std::string m_error;
};

// Why a simulator must not link itself as `link` (a comN path): an entry
// that is not a simulator's ("com5 is /dev/ttyS0, not a simulator's", "com5
// is a folder, ..."), or a simulator's link whose pseudo-terminal is still
// there ("<link> is held by process 12 (readersim) on /dev/pts/3"). Empty when
// there is no entry, or a stale simulator's link (its pseudo-terminal gone or
// its number given to a newer one), which a new link may replace.
std::string LinkRefusal(const std::string& link);

// Whether the terminal at a device path is held exclusively (TIOCEXCL): 1
// yes, 0 no, -1 when it cannot be told. The same for any user: where the flag
// refuses the open (everybody but root), that refusal is the answer.
int ExclusiveFlag(const std::string& device);

// A private port folder for one test process: creates a fresh temporary
// folder, points XDG_CONFIG_HOME at it and creates its kol7702/ports folder.
// The destructor restores XDG_CONFIG_HOME and removes the whole tree.
class TempPortFolder
{
public:
    TempPortFolder();
    ~TempPortFolder();
    TempPortFolder(const TempPortFolder&) = delete;
    TempPortFolder& operator=(const TempPortFolder&) = delete;

    bool Ok() const { return !m_ports.empty(); }
    const std::string& Root() const { return m_root; }    // the new XDG_CONFIG_HOME
    const std::string& Ports() const { return m_ports; }  // Root()/kol7702/ports

private:
    std::string m_root;
    std::string m_ports;
    std::string m_oldXdg;
    bool m_hadXdg = false;
};

}  // namespace sim
}  // namespace kol

#endif
