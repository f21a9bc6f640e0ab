// Writes the seed inputs of the fuzz corpora from the simulators: the reader
// object runs each operation against the simulated reader of its family and
// the answers the simulator gave become one input; the Korvanet commands do
// the same against the simulated Dravik reader through the recording radio;
// listener frames, preset files and tag images come from the simulators'
// own framing, the preset writer and the simulated tag.
//   kol_fuzz_seeds <corpus folder>
#include "CReader.h"
#include "ConfigFields.h"
#include "FuzzInput.h"
#include "PtyLink.h"
#include "RadioControl.h"
#include "ReaderOperation.h"
#include "SimCaenReader.h"
#include "SimFeigReader.h"
#include "VendorFraming.h"
#include "VendorPeer.h"
#include "VendorConnect.h"
#include "SerialPort.h"
#include "SimDravikReader.h"
#include "SimReaders.h"
#include "SimTag.h"
#include "SerialFraming.h"

#include <wx/init.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

using kolfuzz::Bytes;

namespace {

// Corpus root from the command line, set once in main before any seed is written; Save puts every
// target's folder under it.
std::string g_root;

// Writes one seed as <root>/<target>/seed-<name>, making the target's folder on first use; mkdir's
// result is ignored, so a folder made by an earlier call or run is reused, and a seed of the same
// name is overwritten.
void Save(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const std::string folder = g_root + "/" + target;
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/seed-" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One operation of the reader targets: the name becomes the seed's file name, and the five bytes
// are the header the targets decode with ReadOperation.
struct Op
{
    const char* name;
    // Operation byte, p1, p2, then p3 as two bytes with the high byte first (see RunOp).
    uint8_t bytes[5];
};

// The operations of the reader targets with their parameter bytes.
const Op kOps[] = {
    {"inventory", {0, 0x80, 0, 0, 0}}, {"tid", {1, 0x80, 0, 0, 0}},        {"epc", {2, 0, 0, 0, 0}},
    {"reserved", {3, 0, 0, 0, 20}},    {"epcbank", {3, 1, 0, 0, 8}},       {"tidbank", {3, 2, 0, 0, 16}},
    {"user", {3, 3, 0, 0, 40}},        {"write", {4, 3, 2, 0x12, 0x34}},   {"trigger-on", {5, 0, 0, 0, 0}},
    {"trigger-off", {6, 0, 0, 0, 0}},  {"rf-on", {7, 0, 0, 0, 0}},         {"rf-off", {8, 0, 0, 0, 0}},
    {"reset", {9, 0, 0, 0, 0}},        {"trigger-wait", {10, 0, 0, 0, 0}},
};

// Decodes the header as the targets would and runs it, so a seed's answers are the ones the
// operation's requests drew. Example: "write" {4, 3, 2, 0x12, 0x34} gives p3 = 0x1234 and runs
// WriteBank(3, 2, 0x1234).
void RunOp(CReader& reader, const Op& op)
{
    kolfuzz::Operation o;
    o.op = op.bytes[0];
    o.p1 = op.bytes[1];
    o.p2 = op.bytes[2];
    o.p3 = static_cast<uint16_t>(op.bytes[3] << 8 | op.bytes[4]);
    kolfuzz::RunOperation(reader, o);
}

// The reader target's layout: the five operation bytes, then the piece-size byte, which
// ReaderTarget turns into 1 + (byte % 8) * 61 bytes per piece.
Bytes Header(const Op& op, uint8_t chunk)
{
    Bytes h(op.bytes, op.bytes + 5);
    h.push_back(chunk);
    return h;
}

// Same addresses and zero pauses as the targets, plus a 300 ms reply time-out for the simulator's
// real answers.
void Prepare(CReader& reader)
{
    kolfuzz::PrepareReader(reader);
    reader.m_timing.replyTimeoutMs = 300;
}

// The simulated serial readers take the tag by reference.
template <typename Sim> struct ByReference : Sim
{
    // Bench builds its simulator from a pointer to the tag; this adapter hands the tag on as the
    // reference the serial simulators' constructors take.
    explicit ByReference(kol::sim::SimTag* tag) : Sim(*tag) {}
};

// One operation's bench: a port folder of its own and a simulated reader
// serving a tag of its own.
template <typename Sim> struct Bench
{
    // Members are built in declaration order: the port folder and the tag exist before sim, which
    // is given the tag's address, and sim is destroyed first.
    kol::sim::TempPortFolder ports;
    kol::sim::SimTag tag;
    Sim sim{&tag};

    // Fails without starting the simulator when the port folder could not be made.
    bool Start(int comNumber) { return ports.Ok() && sim.Start(ports.Ports(), comNumber); }
};

// Seeds one serial family's reader target: for each operation a fresh bench on com3, a reader
// object opened on it through `open`, then the simulator's answers to that operation alone.
template <typename Sim>
void SerialFamily(const char* target, ReaderVendor vendor, uint8_t model, wxSerialPort* CReader::*field,
                  int (CReader::*open)(int))
{
    for (const Op& op : kOps) {
        Bench<ByReference<Sim>> bench;
        // A failed start ends the whole family, leaving the remaining operations without seeds.
        if (!bench.Start(3)) {
            std::fprintf(stderr, "%s: simulator did not start\n", target);
            return;
        }
        CReader reader(nullptr, nullptr);
        Prepare(reader);
        reader.m_vendor = vendor;
        reader.SelectDescriptor(model);
        if ((reader.*open)(3) < 0) {
            std::fprintf(stderr, "%s: port did not open\n", target);
            return;
        }
        (void)field;
        // The answers given while the port was opened are dropped: ReaderTarget hands the reader
        // an already set-up scripted port, so its answers must begin with the operation's first
        // request.
        bench.sim.ClearLog();
        RunOp(reader, op);
        std::vector<Bytes> answers;
        for (const auto& a : bench.sim.Answers())
            answers.emplace_back(a.begin(), a.end());
        // The number of answers, modulo 8, doubles as the piece-size byte: three answers give 1 +
        // 3 * 61 = 184-byte pieces in the target.
        Bytes input = Header(op, static_cast<uint8_t>(answers.size() % 8));
        // The target splits what follows the header back into answers with SplitAnswers.
        const Bytes joined = kolfuzz::JoinAnswers(answers);
        input.insert(input.end(), joined.begin(), joined.end());
        Save(target, op.name, input);
    }
}

// The relay's side of the simulated reader's port (com8), raw, and at the
// rate the reader object's link sets on its own side unless that is B0;
// -1 when it does not open.
int OpenSimulator(const kol::sim::TempPortFolder& ports, speed_t rate)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
    const int fd = open((ports.Ports() + "/com8").c_str(), O_RDWR | O_NOCTTY);
    struct termios raw;
    // When tcgetattr fails the descriptor is still returned, with its settings untouched.
    if (fd >= 0 && tcgetattr(fd, &raw) == 0) {
        // Raw mode turns off echo and line editing, so frames pass byte for byte.
        cfmakeraw(&raw);
        if (rate != B0)
            cfsetspeed(&raw, rate);
        tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// Runs `drive` on a reader object on its own pseudo-terminal (com7), whose
// far end passes each request on to the simulated reader serving com8 (its
// side opened at `rate`), and gives the simulator's answers, joined; false
// when the ports did not open.
bool Relayed(const kol::sim::TempPortFolder& ports, speed_t rate, kolfuzz::FrameLength frameLength, Bytes& answers,
             const std::function<void(CReader&)>& drive)
{
    const int simulator = OpenSimulator(ports, rate);
    kol::sim::PtyLink link;
    // The simulator's side is opened first; when com7 then fails it is closed here, so no
    // descriptor outlives a false return.
    if (simulator < 0 || !link.Open(7)) {
        if (simulator >= 0)
            close(simulator);
        return false;
    }
    // frameLength tells the peer where each of the reader's requests ends.
    kolfuzz::VendorPeer peer(link, frameLength, simulator);
    {
        CReader reader(nullptr, nullptr);
        Prepare(reader);
        drive(reader);
        // The peer stops while the reader object still exists; the block then destroys the reader,
        // closing its port, before the simulator's side is closed, the same order VendorTarget
        // keeps.
        peer.Stop();
    }
    close(simulator);
    // The recording is read only after the peer has stopped.
    answers = kolfuzz::JoinAnswers(peer.Recorded());
    return true;
}

// FEIG and CAEN: the reader object connects through the relay, or finds the
// reader with a scan.
template <typename Sim> void VendorFamily(const char* target, bool feig)
{
    // Every shared operation plus a scan variant, whose set bit 7 sends VendorTarget down its scan
    // path.
    std::vector<Op> ops(std::begin(kOps), std::end(kOps));
    ops.push_back({"scan-inventory", {0x84, 0x80, 0, 0, 0}});  // 0x84 % 11: inventory
    for (const Op& op : ops) {
        Bench<ByReference<Sim>> bench;
        if (!bench.Start(8)) {
            std::fprintf(stderr, "%s: simulator did not start\n", target);
            return;
        }
        Bytes answers;
        // B0 leaves the simulator side's speed as it is.
        const bool relayed = Relayed(bench.ports, B0, feig ? kolfuzz::FeigFrameLength : kolfuzz::CaenFrameLength,
                                     answers, [&](CReader& reader) {
                                         // As in VendorTarget, bit 7 marks the reader unconnected
                                         // and enables only this family's probe; here RunOp
                                         // follows whether or not the scan connected.
                                         if (op.bytes[0] & 0x80) {
                                             reader.m_connected = false;
                                             reader.m_scanEnable[(feig ? VENDOR_FEIG : VENDOR_CAEN) - 1] = true;
                                             reader.ScanComPort(7);
                                         } else {
                                             kolfuzz::ConnectVendor(reader, feig, 7);
                                         }
                                         RunOp(reader, op);
                                     });
        if (!relayed) {
            std::fprintf(stderr, "%s: ports did not open\n", target);
            return;
        }
        // No piece-size byte: VendorTarget reads the answers straight after the five operation
        // bytes.
        Bytes input(op.bytes, op.bytes + 5);
        input.insert(input.end(), answers.begin(), answers.end());
        Save(target, op.name, input);
    }
}

Bytes Recorded(const kolfuzz::RadioControl& radio)
{
    // The recording is copied into a 64 KiB buffer, then trimmed to the byte count recorded()
    // returns.
    Bytes out(64 * 1024);
    out.resize(radio.recorded(out.data(), out.size()));
    return out;
}

// Dravik reader target seeds: per operation a fresh simulated reader on the TCP port StartTcp(0)
// reports, recorded through the radio, with the reader object set up as ReaderTarget sets it.
void Dravik(const kolfuzz::RadioControl& radio)
{
    for (const Op& op : kOps) {
        kol::sim::SimDravikReader sim;
        // 63 is the device address PrepareReader gives the reader object.
        sim.SetAddress(63);
        const int port = sim.StartTcp(0);
        // A port of 0 or less, or a failed record call, ends all Dravik seeds.
        if (port <= 0 || radio.record(port) != 0) {
            std::fprintf(stderr, "dravik: simulator did not start\n");
            return;
        }
        CReader reader(nullptr, nullptr);
        Prepare(reader);
        reader.m_vendor = VENDOR_DRAVIK;
        reader.SelectDescriptor(0xB1);
        reader.m_korvanetFunctions = KorvanetFunctions{
            QRT_Open,    QRT_Close,     QRT_getVersion, QRT_Reset,      QRT_Inventar, QRT_OnOff_UHF_carrier,
            QRT_Trigger, QRT_readBlock, QRT_writeBlock, QRT_TagFunction};
        // ReaderTarget clears the same slot, after its run.
        reader.m_korvanetFunctions.QRT_Close = nullptr;
        RunOp(reader, op);
        // Piece-size byte 7 gives the largest pieces, 1 + 7 * 61 = 428 bytes.
        Bytes input = Header(op, 7);
        const Bytes rec = Recorded(radio);
        input.insert(input.end(), rec.begin(), rec.end());
        Save("reader_dravik", op.name, input);
        // record(0) closes each iteration here and in KorvanetAnswers, before the next simulator
        // starts.
        radio.record(0);
    }
}

// The simulated Dravik reader answers the reader object's device address.
template <typename Sim> void Configure(Sim&) {}
// Overload resolution prefers this non-template for SimDravikReader; every other simulator gets
// the empty template.
void Configure(kol::sim::SimDravikReader& sim)
{
    sim.SetAddress(63);
}

// The COM port scan of one serial family (or Dravik) on com7, whose far end
// passes each request on to the simulated reader on com8; a few operations
// follow the probe.
template <typename Sim>
void ProbeFamily(const char* name, uint8_t family, kolfuzz::FrameLength frameLength, speed_t rate)
{
    // Three operations follow each probe: an inventory, a user-bank read and a write.
    const Op ops[] = {{"inventory", {0, 0x80, 0, 0, 0}}, {"user", {3, 3, 0, 0, 40}}, {"write", {4, 3, 2, 0x12, 0x34}}};
    for (const Op& op : ops) {
        Bench<Sim> bench;
        // The address is set before the simulator starts.
        Configure(bench.sim);
        if (!bench.Start(8)) {
            std::fprintf(stderr, "probe %s: simulator did not start\n", name);
            return;
        }
        Bytes answers;
        const bool relayed = Relayed(bench.ports, rate, frameLength, answers, [&](CReader& reader) {
            reader.m_connected = false;
            reader.m_korvanetFunctions = KorvanetFunctions{
                QRT_Open,    QRT_Close,     QRT_getVersion, QRT_Reset,      QRT_Inventar, QRT_OnOff_UHF_carrier,
                QRT_Trigger, QRT_readBlock, QRT_writeBlock, QRT_TagFunction};
            // The order fixes the family numbers main passes (0 SCEMTEC, 1 HARTING, 2 METRATEC, 3
            // DRAVIK); family must be 0 to 3.
            const ReaderVendor vendors[] = {VENDOR_SCEMTEC, VENDOR_HARTING, VENDOR_METRATEC, VENDOR_DRAVIK};
            // Only the probed family's scan is enabled; the index is the vendor minus one, as in
            // VendorTarget.
            reader.m_scanEnable[vendors[family] - 1] = true;
            if (reader.ScanComPort(7))
                RunOp(reader, op);
            else
                std::fprintf(stderr, "probe %s: the scan found no reader\n", name);
        });
        if (!relayed) {
            std::fprintf(stderr, "probe %s: ports did not open\n", name);
            return;
        }
        // The first byte is a mask with the family's bit, so Metratec (2) gives 0x04; then the
        // five operation bytes and the recorded answers.
        Bytes input = {static_cast<uint8_t>(1u << family)};
        input.insert(input.end(), op.bytes, op.bytes + 5);
        input.insert(input.end(), answers.begin(), answers.end());
        Save("reader_probe", std::string(name) + "-" + op.name, input);
    }
}

// The Korvanet command exports of the answer target, by its command numbers.
void KorvanetAnswers(const kolfuzz::RadioControl& radio)
{
    // Fixed arguments shared by the commands that take a tag identifier or data.
    static const uint8_t kUid[8] = {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    static const uint8_t kData[4] = {0x10, 0x00, 0x03, 0x08};
    // Each call and its simulator use this address, so the simulator answers every command.
    const int device = 0x22;
    using Call = std::function<void()>;
    // Out-parameters reused by every call; their contents are never read.
    TagRecord tr;
    DeviceInfo di;
    AnswerData ad;
    ConfigAnswer ca;
    BusEvent be;
    uint8_t timing[6];
    int32_t result;
    // Each pair is the command number written into the seed and the call that draws the
    // simulator's answers to it.
    const std::vector<std::pair<uint8_t, Call>> calls = {
        {0, [&] { QRT_Inventar(device, 0, &tr); }},
        {1, [&] { QRT_readBlock(device, 4, 5, 0, kUid, sizeof kUid, &tr); }},
        {2, [&] { QRT_getActive(device, &di); }},
        {3, [&] { QRT_getVersion(device, 0, &di); }},
        {4, [&] { QRT_getStatus(device, &ad); }},
        {5, [&] { QRT_RF_Diagnose(device, &ad); }},
        {6, [&] { QRT_Trigger(device, 0, &ad); }},
        {7, [&] { QRT_HiresTimestamp(device, &ad); }},
        {8, [&] { QRT_TagFunction(device, 5, sizeof kUid, kUid, sizeof kData, kData, &ad); }},
        {9, [&] { QRT_readFileOperation(device, 0, 0, 1, &ad); }},
        {10, [&] { QRT_configuration(device, 0, 0, sizeof kData, kData, &ca); }},
        {11, [&] { QRT_Polling(device, &be); }},
        {12, [&] { QRT_GetTiming(device, timing); }},
        {13, [&] { QRT_setSecurity(device, 0, 5, 0, kData, sizeof kData, &result); }},
        {14, [&] { QRT_writeBlock(device, 1, 5, 0, 2, kUid, sizeof kUid, kData); }},
        {15, [&] { QRT_Reset(device); }},
        {16, [&] { QRT_WriteAFI(device, 5, kUid, sizeof kUid, 0); }},
        {17, [&] { QRT_OnOff_UHF_carrier(device, 0); }},
    };
    // A fresh simulator per command, so no state carries from one command's answers to the next.
    for (const auto& c : calls) {
        kol::sim::SimDravikReader sim;
        sim.SetAddress(device);
        const int port = sim.StartTcp(0);
        if (port <= 0 || radio.record(port) != 0) {
            std::fprintf(stderr, "korvanet: simulator did not start\n");
            return;
        }
        c.second();
        Bytes input = {c.first, 0, 0x1C};  // raw answers, large pieces
        const Bytes rec = Recorded(radio);
        input.insert(input.end(), rec.begin(), rec.end());
        Save("korvanet_answer", std::to_string(c.first), input);
        // The same answers over the COM port and over TCP (large pieces).
        for (const uint8_t flags : {uint8_t{0x00}, uint8_t{0x39}}) {
            // Stream layout: the flags byte, the command number, a zero byte, then the same
            // recording.
            Bytes stream = {flags, c.first, 0};
            stream.insert(stream.end(), rec.begin(), rec.end());
            // Any non-zero flags byte marks the TCP variant in the name.
            Save("korvanet_stream", (flags ? "tcp-" : "com-") + std::to_string(c.first), stream);
        }
        radio.record(0);
    }
}

// Unsolicited frames as the simulated reader frames them.
void ListenerFrames()
{
    using kol::sim::SimDravikReader;
    const Bytes tagReport = {0x11, 0x22, 0x41, 0x00, 0x01, 0x02, 0x03, 0x15, 0x01, 0x00, 0x08,
                             0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78, 0x02, 0x15, 0x01,
                             0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Bytes noTag = {0x11, 0x22, 0x41, 0x80};
    const Bytes shortReport = {0x11, 0x22, 0x40, 0x00, 0x01, 0x02, 0x15, 0x01, 0x00,
                               0x40, 0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    const Bytes status = {0x11, 0x22, 0x0D, 0x00, 0x01, 0x02, 0x03, 0x04};
    // "mixed" joins all four frames in one input, in the order listed.
    const std::vector<std::pair<const char*, std::vector<Bytes>>> inputs = {
        {"tag-report", {tagReport}},
        {"no-tag", {noTag}},
        {"short-report", {shortReport}},
        {"status", {status}},
        {"mixed", {status, tagReport, noTag, shortReport}},
    };
    for (const auto& in : inputs) {
        Bytes input = {0x0E};  // raw frames, large pieces
        for (const Bytes& body : in.second) {
            // Each body goes through the simulator's own framing.
            const std::vector<uint8_t> frame = SimDravikReader::Frame(body);
            input.insert(input.end(), frame.begin(), frame.end());
        }
        Save("korvanet_listener", in.first, input);
        // The listener over the COM port and over TCP (large pieces).
        for (const uint8_t flags : {uint8_t{0x02}, uint8_t{0x3B}}) {
            Bytes stream = {flags};
            // Skipping the leading 0x0E leaves only the frames, after the stream's own flags byte.
            stream.insert(stream.end(), input.begin() + 1, input.end());
            // Bit 0 picks the name: 0x02 is the COM variant, 0x3B the TCP one.
            Save("korvanet_stream", std::string(flags & 1 ? "listen-tcp-" : "listen-com-") + in.first, stream);
        }
    }
}

void Presets()
{
    // mkdtemp rewrites the Xs in place, so the name must be a writable array; on failure no preset
    // seeds are written.
    char folder[] = "/tmp/kol-fuzz-seeds-XXXXXX";
    if (!mkdtemp(folder))
        return;
    const std::string path = std::string(folder) + "/preset.txt";
    // Default ConfigValues give the "default" seed; three fields are then changed for "outband".
    monitor::ConfigValues v;
    monitor::SavePreset(wxString::FromUTF8(path.c_str()), v);
    std::ifstream in(path, std::ios::binary);
    // The whole file is read as raw bytes, line endings as the writer wrote them.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Save("preset", "default", bytes);
    v.outband = true;
    v.limitHigh = -12.5;
    v.startupTime = 60000;
    monitor::SavePreset(wxString::FromUTF8(path.c_str()), v);
    std::ifstream in2(path, std::ios::binary);
    Bytes bytes2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    Save("preset", "outband", bytes2);
    // Large files: the saved preset repeated to exactly the size bound, and
    // comment lines to 127 bytes past it (the preset target's 0x7F mark).
    Bytes atBound = {0x7F, 0x80};
    atBound.insert(atBound.end(), bytes2.begin(), bytes2.end());
    Save("preset", "large-at-bound", atBound);
    const std::string comment = "; comment\r\n";
    Bytes overBound = {0x7F, 0xFF};
    overBound.insert(overBound.end(), comment.begin(), comment.end());
    Save("preset", "large-over-bound", overBound);
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

// The simulated tag's banks in the tag-image target's order.
void TagImages()
{
    // Two images: a fresh tag, and one whose TID command word holds kCmdStart.
    for (int started = 0; started < 2; ++started) {
        kol::sim::SimTag tag;
        if (started)
            tag.WriteWord(kol::sim::SimTag::kTid, kol::sim::SimTag::kCommandWord, kol::sim::SimTag::kCmdStart);
        // A leading zero byte, then every word of the four banks.
        Bytes input = {0};
        const int banks[4] = {kol::sim::SimTag::kTid, kol::sim::SimTag::kEpc, kol::sim::SimTag::kUser,
                              kol::sim::SimTag::kReserved};
        // The counts of kBankCells in this order: index 2 (TID) 16, 1 (EPC) 8, 3 (user) 477, 0
        // (reserved) 487; each image is 1 + 2 * 988 = 1977 bytes.
        const int counts[4] = {16, 8, 477, 487};
        for (int b = 0; b < 4; ++b) {
            for (int w = 0; w < counts[b]; ++w) {
                // value starts at 0 and ReadWord's result is not looked at, so a word it leaves
                // unset is written as 0.
                uint16_t value = 0;
                tag.ReadWord(banks[b], w, value);
                // High byte first.
                input.push_back(static_cast<uint8_t>(value >> 8));
                input.push_back(static_cast<uint8_t>(value));
            }
        }
        Save("tag_image", started ? "started" : "fresh", input);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the corpus folder; anything else exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // wxWidgets is initialised before any reader object or wxString is made.
    wxInitializer wx(argc, argv);
    g_root = argv[1];
    // One radio binding serves both the Dravik and the Korvanet seeds.
    kolfuzz::RadioControl radio = kolfuzz::BindRadio();
    // The radio's receive wait matches the 300 ms reply time-out Prepare sets.
    korvanet::Context().timings.radioReceiveMs = 300;

    // The descriptor bytes are the ones ReaderTarget selects for each family, so the seeds run the
    // same model's code.
    SerialFamily<kol::sim::SimScemtecReader>("reader_scemtec", VENDOR_SCEMTEC, 0x67, &CReader::m_scemtecPort,
                                             &CReader::OpenScemtecPort);
    SerialFamily<kol::sim::SimMetratecReader>("reader_metratec", VENDOR_METRATEC, 0xA1, &CReader::m_metratecPort,
                                              &CReader::OpenMetratecPort);
    SerialFamily<kol::sim::SimHartingReader>("reader_harting", VENDOR_HARTING, 0x88, &CReader::m_hartingPort,
                                             &CReader::OpenHartingPort);
    VendorFamily<kol::sim::SimFeigReader>("reader_feig", true);
    VendorFamily<kol::sim::SimCaenReader>("reader_caen", false);
    Dravik(radio);
    KorvanetAnswers(radio);
    // The family numbers index ProbeFamily's vendor list; each rate is set on the simulator's side
    // of the relay.
    ProbeFamily<ByReference<kol::sim::SimScemtecReader>>("scemtec", 0, kolfuzz::ScemtecFrameLength, B230400);
    ProbeFamily<ByReference<kol::sim::SimHartingReader>>("harting", 1, kolfuzz::KorvanetFrameLength, B115200);
    ProbeFamily<ByReference<kol::sim::SimMetratecReader>>("metratec", 2, kolfuzz::MetratecFrameLength, B460800);
    ProbeFamily<kol::sim::SimDravikReader>("dravik", 3, kolfuzz::KorvanetFrameLength, B115200);
    ListenerFrames();
    Presets();
    TagImages();
    return 0;
}
