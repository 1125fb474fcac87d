// A writer process for the crash tests: replaces `taric` in DESTINATION with the rows of
// SOURCE through the Jet provider. With STOP = n it stops itself (SIGSTOP) just before the
// file operation n / 2 (counted from 1) when n is even, just after it when n is odd, so the
// test can kill it exactly there. Exits 0 when the replacement is complete, 3 on an error.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "JetWriteSupport.h"
#include "platform/ado/jet/JetProvider.h"
#include "platform/runtime/Error.h"

namespace {

class StoppingFileSystem final : public ado::jet::FileSystem {
  public:
    explicit StoppingFileSystem(long stop) : stop_(stop) {}
    ssize_t Write(int fd, const void* data, std::size_t size, off_t offset) override {
        Before();
        const ssize_t result = FileSystem::Write(fd, data, size, offset);
        After();
        return result;
    }
    ssize_t Copy(int from, int to, std::size_t size, off_t offset) override {
        Before();
        const ssize_t result = FileSystem::Copy(from, to, size, offset);
        After();
        return result;
    }
    int Sync(int fd) override {
        Before();
        const int result = FileSystem::Sync(fd);
        After();
        return result;
    }
    int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Before();
        const int result = FileSystem::Rename(from, to);
        After();
        return result;
    }

  private:
    void Before() {
        ++count_;
        if (stop_ == 2 * count_) ::raise(SIGSTOP);
    }
    void After() {
        if (stop_ == 2 * count_ + 1) ::raise(SIGSTOP);
    }
    long stop_;
    long count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: jet_write_helper DESTINATION SOURCE [STOP]\n");
        return 2;
    }
    const long stop = argc > 3 ? std::atol(argv[3]) : 0;
    try {
        const auto statements = jettest::ReplacementStatements(argv[2]);
        ado::detail::JetProvider provider("Microsoft.Jet.OLEDB.4.0", argv[1], argv[1], "",
                                          std::make_unique<StoppingFileSystem>(stop));
        provider.BeginTrans();
        for (const std::string& statement : statements) provider.Execute(statement);
        provider.CommitTrans();
    } catch (const runtime::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    return 0;
}
