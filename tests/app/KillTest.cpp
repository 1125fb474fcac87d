// The program killed outright (SIGKILL) at random moments of the insertions: each time the
// company database is sound and holds exactly the old codes, and a last run to completion
// then gives exactly the source's codes. The window is driven in a process of its own, on a
// real installation (a Wine prefix and its SQLite company database) and a 20 000-row source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/AccessSource.h"
#include "tests/support/DemoInstallation.h"
#include "tests/support/HiveWriter.h"
#include "tests/support/SqliteFile.h"

namespace fs = std::filesystem;
using testing_support::SourceRows;
using testing_support::SqliteFile;
using testing_support::SqliteRow;

namespace {

constexpr long kSourceRows = 20000;

// The driver of the window in a child process, its output read line by line through a pipe.
class Driver {
  public:
    explicit Driver(const fs::path& programDirectory) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // A small pipe keeps the child within a few hundred rows of what has been read.
        fcntl(fds[1], F_SETPIPE_SZ, 4096);
        pid_ = fork();
        if (pid_ == 0) {
            // A child that hangs ends by itself (the alarm outlives exec), and the test fails
            // on the end of its output instead of waiting for ever.
            alarm(120);
            dup2(fds[1], STDOUT_FILENO);
            execl(REPLACEMENT_DRIVER, REPLACEMENT_DRIVER, programDirectory.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        output_ = fdopen(fds[0], "r");
    }
    ~Driver() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (output_) fclose(output_);
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The next line without its end; false at the end of the output.
    bool NextLine(std::string& line) {
        char* buffer = nullptr;
        size_t size = 0;
        const ssize_t length = getline(&buffer, &size, output_);
        if (length > 0) line.assign(buffer, buffer[length - 1] == '\n' ? length - 1 : length);
        free(buffer);
        return length > 0;
    }
    void Kill() { kill(pid_, SIGKILL); }
    // The child's status once it has ended.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

// "row 1234 di 20000) in corso..." gives 1234; any other line gives -1.
long RowReached(const std::string& line) {
    if (line.rfind("row ", 0) != 0) return -1;
    return std::strtol(line.c_str() + 4, nullptr, 10);
}

TEST(KillDuringTheReplacement, EveryKillLeavesTheOldCodesAndTheLastRunTheNewOnes) {
    testing_support::TemporaryDirectory directory;
    const auto demo = testing_support::MakeDemoInstallation(directory.Path() / "demo");
    testing_support::ScopedWinePrefix prefix(demo.prefix);
    const fs::path program = directory.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(QUARVELO_TEST_DATA) / "mdb" / "taric-20k.mdb", program / "Taric.mdb");

    // Old codes over many pages, and a small cache, so that the run is writing changed pages
    // into the file itself, over the old ones, for most of the insertions.
    const SqliteFile db(demo.database);
    db.Exec(
        "PRAGMA default_cache_size = 50;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
        "INSERT INTO taric SELECT printf('OLD%05d', i), 'vecchio codice ' || i, "
        "CASE WHEN i % 3 THEN 'kg' END FROM n;");
    const std::vector<SqliteRow> oldRows = db.Rows();
    ASSERT_EQ(oldRows.size(), 3003u);
    const fs::path journal = demo.database.string() + "-journal";

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> target(kSourceRows / 20, kSourceRows * 17 / 20);
    for (int round = 0; round < 5; ++round) {
        const long killAt = target(random);
        SCOPED_TRACE("killed at row " + std::to_string(killAt));
        Driver driver(program);
        std::string line;
        long reached = -1;
        while (reached < killAt && driver.NextLine(line)) reached = RowReached(line);
        ASSERT_GE(reached, killAt) << "the run ended first; last line: " << line;
        driver.Kill();
        const int status = driver.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // The transaction was under way: its journal is left beside the file. Once changed
        // pages have reached the file, the next connection (here the check) puts the old ones
        // back from it.
        EXPECT_TRUE(fs::exists(journal));
        EXPECT_EQ(db.IntegrityCheck(), "ok");
        EXPECT_EQ(db.Rows(), oldRows);
    }

    Driver driver(program);
    std::string line, last;
    while (driver.NextLine(line)) last = line;
    const int status = driver.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << last;
    EXPECT_EQ(last, "box 64 Aggiornamento codici di nomenclatura combinata completato.");
    EXPECT_EQ(db.IntegrityCheck(), "ok");
    EXPECT_EQ(db.Rows(), SourceRows(program / "Taric.mdb"));
}

}  // namespace
