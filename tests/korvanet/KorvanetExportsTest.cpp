// The shared library as a program sees it: exactly the 47 names exported,
// the program's calls working through a run-time binding, and a clean
// unload.
#include "Korvanet.h"
#include "PtyLink.h"
#include "SimDravikReader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

const std::set<std::string> kExports = {
    "QRT_BaudRateChange", "QRT_Close", "QRT_CloseNetwork", "QRT_GetTiming", "QRT_HiresTimestamp",
    "QRT_Inventar", "QRT_IsOpen", "QRT_Listener", "QRT_MessageSwitch", "QRT_Mode", "QRT_ModeSet",
    "QRT_OnOff_UHF_carrier", "QRT_Open", "QRT_OpenNetwork", "QRT_Polling", "QRT_RF_Diagnose", "QRT_Reset",
    "QRT_ResetStatus", "QRT_RoutingOFF", "QRT_RoutingON", "QRT_TagFunction", "QRT_Trigger", "QRT_WriteAFI",
    "QRT_attachedRadios", "QRT_changeMifareKeys", "QRT_closeFileOperation", "QRT_closeRadio",
    "QRT_configuration", "QRT_getActive", "QRT_getSourceAddress", "QRT_getStatus", "QRT_getTimeout",
    "QRT_getVersion", "QRT_openFileOperation", "QRT_readBlock", "QRT_readFileOperation", "QRT_selRadio",
    "QRT_setAddress", "QRT_setOutputs", "QRT_setSecurity", "QRT_setSourceAddress", "QRT_setTimeout",
    "QRT_setTimer", "QRT_startListener", "QRT_stopListener", "QRT_writeBlock", "QRT_writeFileOperation",
};

int CountThreads()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

bool HoldsDescriptorFor(const std::string &path)
{
    bool found = false;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char target[PATH_MAX] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            found = found || (n > 0 && path == target);
        }
        closedir(d);
    }
    return found;
}

template <typename Fn>
Fn Bind(void *lib, const char *name)
{
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

}  // namespace

TEST(KorvanetExports, ExactlyTheFortySevenNames)
{
    ASSERT_EQ(47u, kExports.size());
    const std::string command = std::string(KORVANET_NM) + " -D --defined-only " + KORVANET_SO;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[256];
        if (sscanf(line, "%63s %7s %255s", address, type, name) == 3)
            names.insert(name);
    }
    ASSERT_EQ(0, pclose(pipe));
    EXPECT_EQ(kExports, names);

    void *lib = dlopen(KORVANET_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    for (const std::string &name : kExports)
        EXPECT_NE(nullptr, dlsym(lib, name.c_str())) << name;
    EXPECT_EQ(nullptr, dlsym(lib, "_ZN8korvanet7ContextEv"));
    dlclose(lib);
}

TEST(KorvanetExports, ProgramCallsThroughTheBindingAndUnloadStopsEverything)
{
    kol::sim::TempPortFolder ports;
    ASSERT_TRUE(ports.Ok());
    kol::sim::SimDravikReader reader;
    ASSERT_TRUE(reader.Start(ports.Ports(), 4)) << reader.Error();
    const int threadsBefore = CountThreads();

    void *lib = dlopen(KORVANET_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    auto open = Bind<QRT_Open_t>(lib, "QRT_Open");
    auto version = Bind<QRT_getVersion_t>(lib, "QRT_getVersion");
    auto readBlock = Bind<QRT_readBlock_t>(lib, "QRT_readBlock");
    auto writeBlock = Bind<QRT_writeBlock_t>(lib, "QRT_writeBlock");
    auto tagFunction = Bind<QRT_TagFunction_t>(lib, "QRT_TagFunction");
    auto reset = Bind<QRT_Reset_t>(lib, "QRT_Reset");
    auto startListener = reinterpret_cast<int (*)()>(dlsym(lib, "QRT_startListener"));
    ASSERT_TRUE(open && version && readBlock && writeBlock && tagFunction && reset && startListener);

    ASSERT_EQ(1, open(4, 115200) & 0xFF);
    DeviceInfo info {};
    ASSERT_EQ(0, version(0x3F, 0, &info));
    EXPECT_EQ(3, info.deviceType);
    const uint8_t uid[12] = {};
    TagRecord record {};
    ASSERT_EQ(0, readBlock(0x3F, 2, 5, 0x80, uid, 12, &record));
    const uint8_t word[2] = {0x12, 0x34};
    ASSERT_EQ(0, writeBlock(0x3F, 1, 5, 0xC0, 2, uid, 12, word));
    const uint8_t read[5] = {0x10, 0, 0, 3, 2};
    AnswerData answer {};
    ASSERT_EQ(0, tagFunction(0x3F, 5, 12, uid, 5, read, &answer));
    EXPECT_EQ(4, answer.length);
    EXPECT_EQ(0x12, answer.data[2]);
    EXPECT_EQ(0x34, answer.data[3]);
    EXPECT_EQ(0, reset(0x3F));

    // Unloading with the port open and the listener running.
    ASSERT_EQ(0, startListener());
    EXPECT_EQ(threadsBefore + 1, CountThreads());
    char slave[PATH_MAX] = {};
    ASSERT_GT(readlink((ports.Ports() + "/com4").c_str(), slave, sizeof slave - 1), 0);
    EXPECT_TRUE(HoldsDescriptorFor(slave));
    ASSERT_EQ(0, dlclose(lib));
    EXPECT_EQ(nullptr, dlopen(KORVANET_SO, RTLD_NOW | RTLD_NOLOAD));
    EXPECT_EQ(threadsBefore, CountThreads());
    // Only the simulator's own slave descriptor is left.
    int held = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            char target[PATH_MAX] = {};
            const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
            held += n > 0 && std::string(target) == slave;
        }
        closedir(d);
    }
    EXPECT_EQ(1, held);
}
