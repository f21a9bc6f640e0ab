// readersim: starts one simulated reader in front of a simulated sensor tag
// on a pseudo-terminal, links it as comN in the port folder and serves it
// until SIGINT or SIGTERM; then the link is removed again. Only a stale
// simulator's comN is taken over: one another simulator holds, or the
// operator's own (a link to a real port, a file), is refused and left alone.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ComPorts.h"
#include "Families.h"
#include "PtyLink.h"

namespace {

void Usage(FILE* out)
{
    std::string names;
    // Names are joined in table order, for example "scemtec|metratec|harting" followed by any
    // compiled-in families.
    for (const kol::sim::ReaderFamily& f : kol::sim::ReaderFamilies())
        names += (names.empty() ? "" : "|") + f.name;
    std::fprintf(out,
                 "usage: readersim --family %s [--com N] [--pace] [--speed N]\n"
                 "                 [--no-tag] [--battery-error] [--stop-ignored] [--overflow]\n"
                 "       readersim --list-ports\n"
                 "  --com N          link the reader as comN (1 to 255, default 1)\n"
                 "  --pace           answer at the family's line rate\n"
                 "  --speed N        tag clock minutes per real minute (default 1, 0 stops it)\n"
                 "  --no-tag         no tag in the reader's field\n"
                 "  --battery-error  the tag reports a battery error\n"
                 "  --stop-ignored   the tag's log stays started after a stop command\n"
                 "  --overflow       the tag reports a memory overflow\n"
                 "  --list-ports     the device behind each COM port number, as the program finds it\n",
                 names.c_str());
}

// Every COM number that leads somewhere: a comN link (shown with its target)
// or the n-th serial device of the machine.
void ListPorts()
{
    // Numbers for which ComPortDevice returns an empty string are skipped.
    for (int n = 1; n <= 255; ++n) {
        const std::string device = kol::ComPortDevice(n);
        if (device.empty())
            continue;
        std::string shown = device;
        char target[PATH_MAX] = {};
        // The target is shown only when the device is the comN link itself. readlink does not
        // terminate its result, so the zeroed buffer, one byte shorter, ends the string.
        if (device == kol::ComPortLinkPath(n) && readlink(device.c_str(), target, sizeof target - 1) > 0)
            shown += std::string(" -> ") + target;
        std::printf("COM%-3d %s\n", n, shown.c_str());
    }
}

bool ParseInt(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    // errno is cleared so that an ERANGE from strtol can be told apart. The end checks reject ""
    // and trailing text such as "12x", and the range is tested on the long before it is narrowed.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    value = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string family;
    kol::sim::ReaderStart start;
    int speed = 1;
    bool noTag = false, batteryError = false, stopIgnored = false, overflow = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A value option as the last argument is rejected before argv[++i] would read past argv.
        if ((arg == "--family" || arg == "--com" || arg == "--speed") && i + 1 == argc) {
            std::fprintf(stderr, "readersim: %s needs a value\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
        if (arg == "--family") {
            family = argv[++i];
        } else if (arg == "--com") {
            if (!ParseInt(argv[++i], 1, 255, start.com)) {
                std::fprintf(stderr, "readersim: bad port number \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--speed") {
            if (!ParseInt(argv[++i], 0, 1000000, speed)) {
                std::fprintf(stderr, "readersim: bad speed \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--pace") {
            start.pace = true;
        } else if (arg == "--no-tag") {
            noTag = true;
        } else if (arg == "--battery-error") {
            batteryError = true;
        } else if (arg == "--stop-ignored") {
            stopIgnored = true;
        } else if (arg == "--overflow") {
            overflow = true;
        } else if (arg == "--list-ports") {
            // --list-ports must be the only argument, so argc is exactly 2.
            if (argc != 2) {
                std::fprintf(stderr, "readersim: --list-ports takes no other arguments\n");
                Usage(stderr);
                return 2;
            }
            ListPorts();
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "readersim: unknown argument \"%s\"\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    const kol::sim::ReaderFamily* entry = kol::sim::FindReaderFamily(family);
    // With no --family, the name is empty and only the usage is printed.
    if (!entry) {
        if (!family.empty())
            std::fprintf(stderr, "readersim: unknown family \"%s\"\n", family.c_str());
        Usage(stderr);
        return 2;
    }

    // Blocked before any reader thread exists, so only sigtimedwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    kol::sim::SimTag tag;
    // The tag is configured before the reader starts, so the first request already sees these
    // settings.
    tag.SetInField(!noTag);
    tag.SetBatteryError(batteryError);
    tag.SetStopIgnored(stopIgnored);
    tag.SetMemoryOverflow(overflow);

    // An entry the simulator may not take is left as it is, whoever made it.
    const std::string refusal = kol::sim::LinkRefusal(kol::ComPortLinkPath(start.com));
    if (!refusal.empty()) {
        std::fprintf(stderr, "readersim: %s: choose another --com\n", refusal.c_str());
        // Exit code 1 is for a port or start failure; 2 is for a usage error.
        return 1;
    }
    std::string error;
    std::unique_ptr<kol::sim::RunningReader> reader = entry->start(tag, start, error);
    if (!reader) {
        std::fprintf(stderr, "readersim: cannot start the %s reader on com%d: %s\n", entry->name.c_str(), start.com,
                     error.c_str());
        return 1;
    }
    const std::string link = kol::ComPortLinkPath(start.com);
    char target[PATH_MAX] = {};
    // The link points at the pseudo-terminal's slave path; "?" is printed if it cannot be read.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // The rate shown is the table's baud, printed only with --pace.
    std::printf("readersim: %s reader on %s, linked as com%d (%s)%s\n", entry->name.c_str(), n > 0 ? target : "?",
                start.com, link.c_str(),
                start.pace ? (", paced at " + std::to_string(entry->baud) + " baud").c_str() : "");
    std::printf("readersim: tag clock at %d minute(s) per minute; stop with Ctrl+C\n", speed);
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    long long advanced = 0;
    int signal = 0;
    // sigtimedwait returns the signal number, or -1 on its one-second timeout or an interruption,
    // so the loop runs until SIGINT or SIGTERM arrives.
    while (signal <= 0) {
        timespec tick{1, 0};
        signal = sigtimedwait(&stopSignals, nullptr, &tick);
        const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
        // The due minutes come from the total elapsed time, so rounding does not build up. For
        // example, 150 s at speed 1 gives 2 minutes and at speed 60 gives 150; speed 0 never
        // advances the clock.
        const long long due = seconds * speed / 60;
        if (due > advanced) {
            // The clamp keeps the step within AdvanceMinutes' int parameter.
            tag.AdvanceMinutes(int(std::min<long long>(due - advanced, INT_MAX)));
            advanced = due;
        }
    }
    // Destroying the RunningReader stops the reader and removes the link before the final message.
    reader.reset();
    std::printf("readersim: %s, com%d removed\n", strsignal(signal), start.com);
    return 0;
}
