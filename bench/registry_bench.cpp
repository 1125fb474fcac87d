// Reading the six installation settings of a profile from a full-size hive: the first read
// parses the file, every later one should cost only a stat and a few look-ups. Prints figures.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "settings/InstallationSettings.h"
#include "settings/SettingsReader.h"
#include "tests/support/HiveWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A system.reg the size of a real prefix's (~1.7 MB): class registrations of every kind, then
// the product's keys.
void FillHive(testing_support::HivePrefix& prefix) {
    char guid[64];
    for (int i = 0; i < 6800; ++i) {
        std::snprintf(guid, sizeof guid, "{%08X-1A2B-4C3D-8E9F-%012X}", i * 7919, i);
        prefix.Machine(std::string("Software\\Classes\\CLSID\\") + guid + "\\InprocServer32")
            .String("", "C:\\windows\\system32\\component" + std::to_string(i) + ".dll")
            .String("ThreadingModel", "Both");
        if (i % 3 == 0)
            prefix
                .Machine(std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                         guid)
                .Dword("Version", static_cast<std::uint32_t>(i))
                .Raw("\"Blob\"=hex:00,01,02,03,04,05,06,07");
    }
    prefix.Machine("Software\\ZAF\\QUARVELO").String("SystemInst", "-1");
    prefix.Machine("Software\\ZAF\\QUARVELO\\Quarvelo")
        .String("PrcSubDataType", "(Nessuno)")
        .String("PrcAdoConnect", "")
        .String("PrcAdoProvider", "SQLite")
        .String("PrcExt", ".sqlite")
        .String("PrcDir", "C:\\Quarvelo\\Dati")
        .String("Server", "S");
}

// The six reads GetVarGlobali makes, without its error report.
void ReadSix() {
    for (const char* key :
         {"PrcSubDataType", "PrcAdoConnect", "PrcAdoProvider", "PrcExt", "PrcDir", "Server"})
        settings::LeggiImpostazione("QUARVELO", "Quarvelo", key, "");
}

double Microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main() {
    testing_support::TemporaryPrefix prefix;
    FillHive(prefix);
    prefix.Write();
    const auto size = std::filesystem::file_size(prefix.Directory() / "system.reg");

    const auto first = Clock::now();
    ReadSix();
    const auto afterFirst = Clock::now();

    constexpr int kRounds = 20000;
    for (int i = 0; i < kRounds; ++i) ReadSix();
    const auto done = Clock::now();

    std::printf("system.reg: %.2f MB\n", static_cast<double>(size) / 1e6);
    std::printf("first read of the six settings (parse included): %.1f ms\n",
                Microseconds(afterFirst - first) / 1000.0);
    std::printf("later reads of the six settings: %.2f us each (mean of %d)\n",
                Microseconds(done - afterFirst) / kRounds, kRounds);
    std::printf("one setting (flag read + setting read): %.2f us\n",
                Microseconds(done - afterFirst) / kRounds / 6);
    return 0;
}
