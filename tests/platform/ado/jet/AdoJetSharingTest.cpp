// An Access company database shared with links, killed writers and other writers: the copy
// lies beside the real file, what a killed writer leaves goes with the next run, and two
// writers are never inside a transaction on one file at once. The writers are real processes
// (jet_write_helper) stopped and let go at chosen operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include "JetWriteSupport.h"

namespace {

using adotest::kMdb;
using namespace jettest;

// A jet_write_helper process, its standard error kept for the test to read once it has ended.
class Writer {
  public:
    Writer(const fs::path& file, const fs::path& source, std::vector<std::string> stops = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {JET_WRITE_HELPER, file.string(), source.string()};
        args.insert(args.end(), stops.begin(), stops.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(JET_WRITE_HELPER, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        errors_ = fds[0];
    }
    ~Writer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        ::close(errors_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Waits until it stops itself at one of its stops; false when it ended instead.
    bool Stopped() {
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        pid_ = -1;
        status_ = status;
        return false;
    }
    void Continue() const { ::kill(pid_, SIGCONT); }
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Its exit code once it has ended (-1 when killed), and what it wrote on standard error.
    int Ended() {
        while (pid_ > 0)
            if (Stopped()) Continue();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string Errors() {
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::read(errors_, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
    int errors_ = -1;
};

std::vector<std::string> Listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

dev_t DeviceOf(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// A folder on another file system than the temporary directory: a tmpfs mounted in a mount
// namespace of this process (and its children) alone when it may, else /dev/shm when that
// is another file system. Empty when neither can be had.
class OtherFileSystem {
  public:
    OtherFileSystem() {
        if (::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("tmpfs", mountPoint_.Path().c_str(), "tmpfs", 0, "size=64m") == 0) {
            path_ = mountPoint_.Path();
            mounted_ = true;
            return;
        }
        if (fs::is_directory("/dev/shm") &&
            DeviceOf("/dev/shm") != DeviceOf(fs::temp_directory_path())) {
            shm_.emplace("/dev/shm/ado-test");
            path_ = shm_->Path();
        }
    }
    ~OtherFileSystem() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    const fs::path& Path() const { return path_; }

  private:
    TempDir mountPoint_;
    std::optional<testing_support::TempDir> shm_;
    fs::path path_;
    bool mounted_ = false;
};

TEST(JetLinks, ADatabaseReachedThroughALinkIsWrittenBesideTheRealFileOnTheSameOrAnother) {
    TempDir dir;
    OtherFileSystem other;
    for (const bool otherFileSystem : {false, true}) {
        SCOPED_TRACE(otherFileSystem ? "another file system" : "the same file system");
        if (otherFileSystem && other.Path().empty()) {
            GTEST_SKIP() << "no other file system: no tmpfs may be mounted and /dev/shm is "
                            "the temporary directory's";
        }
        const fs::path realDir = (otherFileSystem ? other.Path() : dir.Path()) / "real";
        const fs::path linkDir = dir.Path() / "profilo";
        fs::create_directories(realDir);
        fs::create_directories(linkDir);
        const fs::path file = CopyOf(kMdb / "company-jet.mdb", realDir);
        fs::permissions(file,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const fs::path link = linkDir / "ditta.mdb";
        fs::create_symlink(file, link);

        // A writer killed inside its transaction leaves its copy beside the real file and
        // its .ldb beside the name it was given.
        {
            Writer killed(link, kMdb / "taric-sample.mdb", {"copy@1+"});
            ASSERT_TRUE(killed.Stopped());
            EXPECT_EQ(Listing(realDir).size(), 2u);
            EXPECT_EQ(Listing(linkDir), (std::vector<std::string>{"ditta.ldb", "ditta.mdb"}));
            killed.Kill();
        }
        // And earlier versions left theirs beside the link, under its name.
        { std::ofstream(linkDir / ".ditta.mdb.0ld3r1") << "copia"; }
        // The next run through the link replaces the real file and removes them all.
        Replace(link, kMdb / "taric-three.mdb");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), file);
        EXPECT_EQ(Export(file, "taric"), Export(kMdb / "taric-three.mdb", "taric"));
        EXPECT_EQ(fs::status(file).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(Listing(realDir), std::vector<std::string>{"ditta.mdb"});
        EXPECT_EQ(Listing(linkDir), std::vector<std::string>{"ditta.mdb"});
        fs::remove_all(realDir);
        fs::remove_all(linkDir);
    }
}

// B has opened the .ldb and the database of A's transaction when A ends: A renames its copy
// over the database and removes the .ldb, and B's locks land on two files that no name leads
// to any more. B must take them again from the names; else a third writer, C, finds neither
// locked, enters a transaction beside B's and removes B's copy as a killed writer's.
TEST(JetSharing, LocksOnFilesTheNamesNoLongerLeadToAreTakenAgain) {
    TempDir dir;
    const fs::path file = CopyOf(kMdb / "company-jet.mdb", dir.Path());
    Writer a(file, kMdb / "taric-three.mdb", {"copy@1+"});
    ASSERT_TRUE(a.Stopped());  // inside its transaction
    Writer b(file, kMdb / "taric-sample.mdb", {"lock@1", "copy@1+"});
    ASSERT_TRUE(b.Stopped());  // both files open, nothing locked yet
    a.Continue();
    ASSERT_EQ(a.Ended(), 0) << a.Errors();
    b.Continue();
    ASSERT_TRUE(b.Stopped());  // inside its transaction

    Writer c(file, kMdb / "taric-one.mdb");
    EXPECT_EQ(c.Ended(), 3);
    EXPECT_NE(c.Errors().find("il database è in uso"), std::string::npos);

    b.Continue();
    EXPECT_EQ(b.Ended(), 0) << b.Errors();
    EXPECT_EQ(Export(file, "taric"), Export(kMdb / "taric-sample.mdb", "taric"));
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"ditta.mdb"});
}

// Writers started together, again and again: each completes or finds the database in use,
// the file holds the rows of one that completed, and nothing is left beside it.
TEST(JetSharing, WritersRacingOnOneFileCompleteOneAtATimeOrFindItInUse) {
    TempDir dir;
    const fs::path file = CopyOf(kMdb / "company-jet.mdb", dir.Path());
    const std::vector<fs::path> sources = {kMdb / "taric-one.mdb", kMdb / "taric-three.mdb",
                                           kMdb / "taric-sample.mdb",
                                           kMdb / "taric-extra-columns.mdb"};
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<std::unique_ptr<Writer>> writers;
        for (const fs::path& source : sources)
            writers.push_back(std::make_unique<Writer>(file, source));
        std::set<std::vector<std::string>> completed;  // the rows, as statements
        for (std::size_t i = 0; i < writers.size(); ++i) {
            const int code = writers[i]->Ended();
            const std::string errors = writers[i]->Errors();
            if (code == 0) {
                completed.insert(ReplacementStatements(sources[i]));
            } else {
                EXPECT_EQ(code, 3);
                EXPECT_NE(errors.find("il database è in uso"), std::string::npos) << errors;
            }
        }
        ASSERT_FALSE(completed.empty());
        EXPECT_EQ(completed.count(ReplacementStatements(file)), 1u);
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"ditta.mdb"});
    }
}

}  // namespace
