/*
 * Builds the table of reader families that readersim can start. Each entry holds a name, a line
 * rate and a start function. That function constructs the simulator on the tag, turns pacing on
 * when asked, starts it on the comN link and wraps it in a RunningReader whose destruction calls
 * Stop. The three families from SimReaders.h are always listed; the others appear only when their
 * KOL_HAVE_SIM_* macro is defined, each with its own pacing call. The table is built once, on
 * first use.
 */
#include "Families.h"

#include "SimReaders.h"
#ifdef KOL_HAVE_SIM_KORVANET
#include "SimDravikReader.h"
#endif
#ifdef KOL_HAVE_SIM_FEIG
#include "SimFeigReader.h"
#endif
#ifdef KOL_HAVE_SIM_CAEN
#include "SimCaenReader.h"
#endif

namespace kol::sim {

namespace {

// Keeps one reader of any simulator class that offers Start(folder, com),
// Stop() and Error().
template <class Reader> class Running : public RunningReader
{
public:
    explicit Running(std::unique_ptr<Reader> reader) : m_reader(std::move(reader)) {}
    // The wrapper owns the reader and stops it before the unique_ptr destroys it.
    ~Running() override { m_reader->Stop(); }

private:
    std::unique_ptr<Reader> m_reader;
};

template <class Reader, class Pace>
std::unique_ptr<RunningReader> StartReader(std::unique_ptr<Reader> reader, const ReaderStart& start, std::string& error,
                                           Pace pace)
{
    // Pacing is set before Start, so the first request is already paced.
    if (start.pace)
        pace(*reader);
    if (!reader->Start(start.portFolder, start.com)) {
        // Without a wrapper, nothing is returned and the reader goes with its unique_ptr.
        error = reader->Error();
        return nullptr;
    }
    return std::make_unique<Running<Reader>>(std::move(reader));
}

template <class Reader> ReaderFamily SerialFamily(const char* name, int baud)
{
    return {name, baud, [](SimTag& tag, const ReaderStart& start, std::string& error) {
                return StartReader(std::make_unique<Reader>(tag), start, error, [](Reader& r) {
                    // Only pace changes; the other options keep the reader's current values,
                    // including baud 0 (the family's own rate).
                    ReaderOptions options = r.Options();
                    options.pace = true;
                    r.SetOptions(options);
                });
            }};
}

std::vector<ReaderFamily> MakeFamilies()
{
    std::vector<ReaderFamily> families;
    // The baud given here is only what the table reports; the pace lambda does not pass it to the
    // reader.
    families.push_back(SerialFamily<SimScemtecReader>("scemtec", 230400));
    families.push_back(SerialFamily<SimMetratecReader>("metratec", 460800));
    families.push_back(SerialFamily<SimHartingReader>("harting", 115200));
#ifdef KOL_HAVE_SIM_KORVANET
    families.push_back({"dravik", 115200, [](SimTag& tag, const ReaderStart& start, std::string& error) {
                            return StartReader(std::make_unique<SimDravikReader>(&tag), start, error,
                                               [](SimDravikReader& r) { r.SetPacing(true); });
                        }});
#endif
#ifdef KOL_HAVE_SIM_FEIG
    families.push_back({"feig", 38400, [](SimTag& tag, const ReaderStart& start, std::string& error) {
                            return StartReader(std::make_unique<SimFeigReader>(tag), start, error,
                                               [](SimFeigReader& r) { r.SetLineRate(38400); });
                        }});
#endif
#ifdef KOL_HAVE_SIM_CAEN
    families.push_back({"caen", 115200, [](SimTag& tag, const ReaderStart& start, std::string& error) {
                            return StartReader(std::make_unique<SimCaenReader>(tag), start, error,
                                               [](SimCaenReader& r) { r.SetLineRate(115200); });
                        }});
#endif
    return families;
}

}  // namespace

const std::vector<ReaderFamily>& ReaderFamilies()
{
    // A function-local static is initialised once, so pointers from FindReaderFamily stay valid
    // until the program ends.
    static const std::vector<ReaderFamily> families = MakeFamilies();
    return families;
}

const ReaderFamily* FindReaderFamily(const std::string& name)
{
    // Exact name match, first hit. An empty name matches no built-in entry.
    for (const ReaderFamily& family : ReaderFamilies())
        if (family.name == name)
            return &family;
    return nullptr;
}

}  // namespace kol::sim
