// The reader on the cable for GUI fixtures: one simulated reader of any
// family in front of one tag, linked as comN in a private port folder. Only
// the member of the started family is set.
#ifndef TESTS_GUI_FAMILYSIMS_H
#define TESTS_GUI_FAMILYSIMS_H

#include "CReader.h"
#include "PtyLink.h"
#include "SimCaenReader.h"
#include "SimDravikReader.h"
#include "SimFeigReader.h"
#include "SimReaders.h"
#include "SimTag.h"

#include <memory>
#include <string>

class FamilySims
{
protected:
    // Starts the family's simulator as COM `com`; false with the reason in
    // `error` when it did not start.
    bool StartSim(ReaderVendor vendor, int com, std::string& error)
    {
        switch (vendor) {
        case VENDOR_SCEMTEC: m_serial = std::make_unique<kol::sim::SimScemtecReader>(m_tag); break;
        case VENDOR_METRATEC: m_serial = std::make_unique<kol::sim::SimMetratecReader>(m_tag); break;
        case VENDOR_HARTING: m_serial = std::make_unique<kol::sim::SimHartingReader>(m_tag); break;
        case VENDOR_FEIG:
            m_feig = std::make_unique<kol::sim::SimFeigReader>(m_tag);
            return Started(*m_feig, com, error);
        case VENDOR_CAEN:
            m_caen = std::make_unique<kol::sim::SimCaenReader>(m_tag);
            return Started(*m_caen, com, error);
        case VENDOR_DRAVIK:
            m_dravik = std::make_unique<kol::sim::SimDravikReader>(&m_tag);
            return Started(*m_dravik, com, error);
        default: error = "no simulator for vendor " + std::to_string(vendor); return false;
        }
        return Started(*m_serial, com, error);
    }

    // Stops whichever simulator runs; its link goes with it.
    void StopSims()
    {
        m_serial.reset();
        m_feig.reset();
        m_caen.reset();
        m_dravik.reset();
    }

    kol::sim::TempPortFolder m_ports;
    kol::sim::SimTag m_tag;
    std::unique_ptr<kol::sim::SimReader> m_serial;
    std::unique_ptr<kol::sim::SimFeigReader> m_feig;
    std::unique_ptr<kol::sim::SimCaenReader> m_caen;
    std::unique_ptr<kol::sim::SimDravikReader> m_dravik;

private:
    template <class Sim> bool Started(Sim& sim, int com, std::string& error)
    {
        if (sim.Start(m_ports.Ports(), com))
            return true;
        error = sim.Error();
        return false;
    }
};

#endif
