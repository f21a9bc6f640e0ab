// The shared library as a program sees it: exactly the 47 names exported,
// the program's calls working through a run-time binding, and a clean
// unload.
#include "Korvanet.h"
#include "KorvanetLibrary.h"
#include "ProcessState.h"
#include "PtyLink.h"
#include "SimDravikReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

using korvtest::CountThreads;
using korvtest::DescriptorsFor;
using korvtest::KorvanetLibrary;

namespace {

// The exact set of names the shared library must export, no more and no fewer.
const std::set<std::string> kExports = {
    "QRT_BaudRateChange",
    "QRT_Close",
    "QRT_CloseNetwork",
    "QRT_GetTiming",
    "QRT_HiresTimestamp",
    "QRT_Inventar",
    "QRT_IsOpen",
    "QRT_Listener",
    "QRT_MessageSwitch",
    "QRT_Mode",
    "QRT_ModeSet",
    "QRT_OnOff_UHF_carrier",
    "QRT_Open",
    "QRT_OpenNetwork",
    "QRT_Polling",
    "QRT_RF_Diagnose",
    "QRT_Reset",
    "QRT_ResetStatus",
    "QRT_RoutingOFF",
    "QRT_RoutingON",
    "QRT_TagFunction",
    "QRT_Trigger",
    "QRT_WriteAFI",
    "QRT_attachedRadios",
    "QRT_changeMifareKeys",
    "QRT_closeFileOperation",
    "QRT_closeRadio",
    "QRT_configuration",
    "QRT_getActive",
    "QRT_getSourceAddress",
    "QRT_getStatus",
    "QRT_getTimeout",
    "QRT_getVersion",
    "QRT_openFileOperation",
    "QRT_readBlock",
    "QRT_readFileOperation",
    "QRT_selRadio",
    "QRT_setAddress",
    "QRT_setOutputs",
    "QRT_setSecurity",
    "QRT_setSourceAddress",
    "QRT_setTimeout",
    "QRT_setTimer",
    "QRT_startListener",
    "QRT_stopListener",
    "QRT_writeBlock",
    "QRT_writeFileOperation",
};

}  // namespace

// nm lists the dynamic symbols the library defines, and the set read from it must match kExports
// exactly.
TEST(KorvanetExports, ExactlyTheFortySevenNames)
{
    ASSERT_EQ(47u, kExports.size());
    const std::string command = std::string(KORVANET_NM) + " -D --defined-only " + KORVANET_SO;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[256];
        // Lines that do not parse into address, type and name are skipped; only the third field
        // counts.
        if (sscanf(line, "%63s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    // A non-zero close status means nm failed, so an empty or partial name set is not compared.
    ASSERT_EQ(0, pclose(pipe));
    EXPECT_EQ(kExports, names);

    KorvanetLibrary lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(nullptr, lib.Symbol(name.c_str())) << name;
    // The C++ function korvanet::Context() must not be reachable by dlsym, which shows internal
    // symbols stay hidden.
    EXPECT_EQ(nullptr, lib.Symbol("_ZN8korvanet7ContextEv"));
}

// Binds entry points at run time, exercises them against the simulator on port 4, then unloads
// while the port and listener are live to check that every thread and descriptor is released.
TEST(KorvanetExports, ProgramCallsThroughTheBindingAndUnloadStopsEverything)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    kol::sim::SimDravikReader reader;
    ASSERT_TRUE(reader.Start(ports.Ports(), 4)) << reader.Error();
    // Counted before loading, so the listener's thread and its later exit can be told apart from
    // test threads.
    const int threadsBefore = CountThreads();

    KorvanetLibrary lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    QRT_Open_t open;
    QRT_getVersion_t version;
    QRT_readBlock_t readBlock;
    QRT_writeBlock_t writeBlock;
    QRT_TagFunction_t tagFunction;
    QRT_Reset_t reset;
    decltype(&QRT_startListener) startListener;
    ASSERT_TRUE(lib.Bind("QRT_Open", open) && lib.Bind("QRT_getVersion", version) &&
                lib.Bind("QRT_readBlock", readBlock) && lib.Bind("QRT_writeBlock", writeBlock) &&
                lib.Bind("QRT_TagFunction", tagFunction) && lib.Bind("QRT_Reset", reset) &&
                lib.Bind("QRT_startListener", startListener));

    // Only the low byte of the open result is compared with 1.
    ASSERT_EQ(1, open(4, 115200) & 0xFF);
    DeviceInfo info{};
    ASSERT_EQ(0, version(0x3F, 0, &info));
    EXPECT_EQ(3, info.deviceType);
    const uint8_t uid[12] = {};
    TagRecord record{};
    ASSERT_EQ(0, readBlock(0x3F, 2, 5, 0x80, uid, 12, &record));
    const uint8_t word[2] = {0x12, 0x34};
    // Block 0xC0 is USER word 0, so the tag function read below starts at byte address 0 and finds
    // 0x12 0x34 after the two leading answer bytes.
    ASSERT_EQ(0, writeBlock(0x3F, 1, 5, 0xC0, 2, uid, 12, word));
    const uint8_t read[5] = {0x10, 0, 0, 3, 2};
    AnswerData answer{};
    ASSERT_EQ(0, tagFunction(0x3F, 5, 12, uid, 5, read, &answer));
    EXPECT_EQ(4, answer.length);
    EXPECT_EQ(0x12, answer.data[2]);
    EXPECT_EQ(0x34, answer.data[3]);
    EXPECT_EQ(0, reset(0x3F));

    // Unloading with the port open and the listener running.
    ASSERT_EQ(0, startListener());
    // Starting the listener adds exactly one thread.
    EXPECT_EQ(threadsBefore + 1, CountThreads());
    char slave[PATH_MAX] = {};
    ASSERT_GT(readlink((ports.Ports() + "/com4").c_str(), slave, sizeof slave - 1), 0);
    // While open, the pty slave has two descriptors: the library's port and the simulator's own.
    EXPECT_EQ(2, DescriptorsFor(slave));
    // Unload has to close the port and stop the listener itself, since the test calls neither
    // close nor stopListener.
    ASSERT_EQ(0, lib.Unload());
    EXPECT_FALSE(KorvanetLibrary::Mapped());
    EXPECT_EQ(threadsBefore, CountThreads());
    // Only the simulator's own slave descriptor is left.
    EXPECT_EQ(1, DescriptorsFor(slave));
}
