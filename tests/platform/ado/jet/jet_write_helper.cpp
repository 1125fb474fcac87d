// A writer process for the crash and sharing tests: replaces `taric` in DESTINATION with the
// rows of SOURCE through the Jet provider, in one transaction. Each STOP makes it stop itself
// (SIGSTOP) at one point, so that the test can kill it or let another writer run there:
//   n          just before the file operation n / 2 (counted from 1) when n is even, just
//              after it when n is odd
//   KIND@n     just before the n-th operation of KIND (lock, copy, write, sync, rename)
//   KIND@n+    just after it
// Exits 0 when the replacement is complete, 3 on an error: on standard error, the step of the
// code replacement it would be reported at (670 the transaction's start and the deletion,
// 800 an insertion, 870 the commit), then its text.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "JetWriteSupport.h"
#include "platform/ado/jet/JetProvider.h"
#include "platform/runtime/Error.h"

namespace {

struct Stop {
    std::string kind;  // empty: any operation
    long n = 0;
    bool after = false;
};

Stop ParseStop(const std::string& text) {
    Stop stop;
    const auto at = text.find('@');
    if (at == std::string::npos) {
        const long n = std::atol(text.c_str());
        stop.n = n / 2;
        stop.after = n % 2 == 1;
        return stop;
    }
    stop.kind = text.substr(0, at);
    stop.n = std::atol(text.c_str() + at + 1);
    stop.after = text.back() == '+';
    return stop;
}

class StoppingFileSystem final : public ado::jet::FileSystem {
  public:
    explicit StoppingFileSystem(std::vector<Stop> stops) : stops_(std::move(stops)) {}
    ssize_t Write(int fd, const void* data, std::size_t size, off_t offset) override {
        Before("write");
        const ssize_t result = FileSystem::Write(fd, data, size, offset);
        After("write");
        return result;
    }
    ssize_t Copy(int from, int to, std::size_t size, off_t offset) override {
        Before("copy");
        const ssize_t result = FileSystem::Copy(from, to, size, offset);
        After("copy");
        return result;
    }
    int Sync(int fd) override {
        Before("sync");
        const int result = FileSystem::Sync(fd);
        After("sync");
        return result;
    }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Before("rename");
        const int result = FileSystem::Rename(from, to);
        After("rename");
        return result;
    }
    int Lock(int fd) override {
        Before("lock");
        const int result = FileSystem::Lock(fd);
        const int error = errno;
        After("lock");
        errno = error;
        return result;
    }

  private:
    void Before(const std::string& kind) {
        ++count_[""];
        ++count_[kind];
        StopAt(kind, false);
    }
    void After(const std::string& kind) { StopAt(kind, true); }
    void StopAt(const std::string& kind, bool after) {
        for (const Stop& stop : stops_) {
            if ((stop.kind.empty() || stop.kind == kind) && stop.after == after &&
                stop.n == count_[stop.kind])
                ::raise(SIGSTOP);
        }
    }
    std::vector<Stop> stops_;
    std::map<std::string, long> count_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jet_write_helper DESTINATION SOURCE [STOP...]\n");
        return 2;
    }
    std::vector<Stop> stops;
    for (int i = 3; i < argc; ++i) stops.push_back(ParseStop(argv[i]));
    int step = 670;
    try {
        const auto statements = jettest::ReplacementStatements(argv[2]);
        ado::detail::JetProvider provider("Microsoft.Jet.OLEDB.4.0", argv[1], argv[1], "",
                                          std::make_unique<StoppingFileSystem>(std::move(stops)));
        provider.BeginTrans();
        for (const std::string& statement : statements) {
            provider.Execute(statement);
            step = 800;
        }
        step = 870;
        provider.CommitTrans();
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "passo %d: %s\n", step, e.what());
        return 3;
    }
    return 0;
}
