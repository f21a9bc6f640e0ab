// A simulated device serving one pseudo-terminal from a thread of its own.
//
// Start links a new pseudo-terminal as comN and starts the thread; the thread
// gathers what arrives on the master, drops a torn request after 500 ms of
// silence, logs every whole request at the front of its input and hands it
// to the subclass, which answers through SendAnswer (logged, counted, and
// paced at the line rate when one is set). Each subclass stops the thread in
// its own destructor, before its members go.
#ifndef SIM_PTY_PTYSERVER_H
#define SIM_PTY_PTYSERVER_H

#include "PtyLink.h"
#include "TrafficLog.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kol::sim {

// Requests(), Answers() and WaitForRequests() come from TrafficLog.
class PtyServer : public TrafficLog
{
public:
    // Bytes of the whole requests taken and answers sent (the requests' and
    // the answers' sides of the line).
    struct Traffic
    {
        size_t requestBytes = 0;
        size_t answerBytes = 0;
    };

    virtual ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens a pseudo-terminal linked as com<comNumber> in portFolder (empty:
    // the environment's port folder) and starts serving. False on failure,
    // with the reason in Error().
    bool Start(const std::string& portFolder, int comNumber);
    // Stops serving, removes the link, closes the pseudo-terminal.
    void Stop();
    const std::string& Error() const { return m_error; }

    // Fault switch: reads requests, answers nothing.
    void SetSilent(bool on);
    // Pacing at the wire's rate: each answer waits (request + answer bytes)
    // x bits a byte / baud. 0 (default) answers at once.
    void SetLineRate(int baud);
    Traffic Wire() const;
    // Empties the log and restarts Wire().
    void ClearRequests();

protected:
    // bitsPerByte: what one byte takes on the device's line (start, data,
    // parity and stop bits).
    explicit PtyServer(int bitsPerByte);

    // Takes the first request from the front of `in`: returns the number of
    // bytes to drop from `in` (noise or the request), or 0 while the request
    // is incomplete. `request` receives the request bytes; left empty, the
    // dropped bytes are not handled.
    virtual size_t TakeRequest(const std::vector<uint8_t>& in, std::vector<uint8_t>& request) = 0;
    // Serves one whole request (on the serving thread).
    virtual void Handle(const std::vector<uint8_t>& request) = 0;

    // Logs and counts the answer and writes it, after the time the request
    // of requestSize bytes and the answer take on the line when paced.
    void SendAnswer(const std::vector<uint8_t>& answer, size_t requestSize);

    // Guards the member below and the subclass's own state.
    mutable std::mutex m_mutex;
    bool m_silent = false;

private:
    void Serve();

    const int m_bitsPerByte;
    // Guarded by m_mutex.
    int m_baud = 0;
    Traffic m_wire;
    PtyLink m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_error;
};

}  // namespace kol::sim

#endif
