// SPDX-License-Identifier: GPL-2.0-or-later
// The appended file on POSIX: a FIFO or a device is never opened (a FIFO
// with no reader would hold the open forever), and a write the system cuts
// short leaves a line that the next text does not join.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>

#include "base/append_file.h"
#include "base/unique_fd.h"
#include "tests/settings/temp_dir.h"

namespace tervolt {
namespace {

TEST(AppendFilePosix, AFifoOrADeviceIsRefusedWithoutBeingOpened) {
    test::TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "to-fifo");
    for (const std::string& path :
         {fifo, dir / "to-fifo", std::string("/dev/null"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        base::AppendFile file;
        EXPECT_EQ(file.Open(path), base::kNotRegularFile);  // and returns: no reader needed
        EXPECT_FALSE(file.IsOpen());
    }
    // With a reader waiting, nothing reaches it either: the FIFO is refused,
    // not written.
    const base::UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader);
    base::AppendFile file;
    EXPECT_EQ(file.Open(fifo), base::kNotRegularFile);
    EXPECT_NE(file.Append("record\n"), 0);
    char byte = 0;
    EXPECT_EQ(::read(reader.Get(), &byte, 1), 0) << "the FIFO was written to";
}

// This process's file-size limit for as long as it lives: past it a write
// is cut short, then fails, as on a disk that runs full.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        Set(bytes);
        // The write is to fail, not to end the test.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    void Set(rlim_t bytes) {
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

TEST(AppendFilePosix, ALineCutShortIsEndedBeforeTheNextText) {
    test::TempDir dir;
    const std::string path = dir / "r.log";
    test::WriteFile(path, "first\n");
    base::AppendFile file;
    ASSERT_EQ(file.Open(path), 0);
    {
        FileSizeLimit limit(9);
        EXPECT_EQ(file.Append("second\n"), EFBIG);
        EXPECT_EQ(test::ReadFile(path), "first\nsec");
        // No room even for the line break that ends the cut line.
        EXPECT_EQ(file.Append("third\n"), EFBIG);
        EXPECT_EQ(test::ReadFile(path), "first\nsec");
        limit.Lift();
        EXPECT_EQ(file.Append("fourth\n"), 0);
    }
    EXPECT_EQ(test::ReadFile(path), "first\nsec\nfourth\n");
    EXPECT_EQ(base::AppendErrorText(EFBIG), "File too large");
}

}  // namespace
}  // namespace tervolt
