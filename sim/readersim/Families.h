// The reader families the readersim command can start, by name. Each entry
// starts one simulated reader in front of a tag on a pseudo-terminal linked
// as comN; a new family is one more entry in Families.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimTag.h"

namespace kol::sim {

// A started simulated reader; destroying it stops the reader and removes
// its comN link.
class RunningReader
{
public:
    virtual ~RunningReader() = default;
};

struct ReaderStart
{
    std::string portFolder;  // empty: the user's port folder
    int com = 1;
    bool pace = false;  // answers at the family's line rate
};

struct ReaderFamily
{
    std::string name;
    int baud;  // the family's line rate
    // Null with a reason in `error` when the reader could not start.
    std::function<std::unique_ptr<RunningReader>(SimTag& tag, const ReaderStart& start, std::string& error)> start;
};

// Every family built into this program, in a fixed order.
const std::vector<ReaderFamily>& ReaderFamilies();
const ReaderFamily* FindReaderFamily(const std::string& name);

}  // namespace kol::sim
