// SPDX-License-Identifier: GPL-2.0-or-later
// Faults in the settings file: binary junk, a file too large to be one, and
// a save into a directory that has become unwritable. Loading never fails; a
// save either writes the four keys and keeps every other byte, or is refused
// with the old file exactly as it was and nothing left beside it, or, after
// a load that could not read the file, leaves it alone.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "tests/faults/run_fixture.h"
#include "tests/support/unprivileged.h"

namespace tervolt::faults {
namespace {

using namespace std::chrono_literals;

// Bytes of every value, but never a section line that says "setup".
std::string Junk(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string junk(size, '\0');
    for (auto& c : junk) c = static_cast<char>(random() & 0xFF);
    for (std::size_t i = 0; i + 1 < junk.size(); ++i)
        if (junk[i] == '[')
            junk[i + 1] = '#';
    junk.back() = '\n';
    return junk;
}

tervolt::Setup Chosen() {
    tervolt::Setup setup;
    setup.file = "/home/pic/blink.hex";
    setup.port = "COM2";
    setup.speed = 56000;
    setup.eeprom = 1;
    return setup;
}

void ExpectLoadsAs(const std::string& dir, const tervolt::Setup& expected) {
    tervolt::Setup setup;
    SettingsFile(dir).Load(setup);
    EXPECT_EQ(setup.file, expected.file);
    EXPECT_EQ(setup.port, expected.port);
    EXPECT_EQ(setup.speed, expected.speed);
    EXPECT_EQ(setup.eeprom, expected.eeprom);
}

std::vector<std::string> DirectoryEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    return names;
}

class SettingsFault : public ::testing::Test {
protected:
    std::string Ini() const { return dir.File("tervolt.ini"); }
    std::string ProgramDir() const { return dir.Path().string() + "/"; }
    TempDir dir;
};

// Junk is no settings at all: the start falls back to the defaults, and the
// save appends the section without touching a byte of the junk.
TEST_F(SettingsFault, BinaryJunkFallsBackAndSurvivesTheSave) {
    const std::string junk = Junk(64 << 10, 1);
    WriteFile(Ini(), junk);

    tervolt::Setup setup;
    SettingsFile settings(ProgramDir());
    const tervolt::SetupView view = settings.Load(setup);
    EXPECT_EQ(setup.port, "COM1");
    EXPECT_EQ(setup.speed, Speed(19200));
    EXPECT_EQ(view.portIndex, 0);
    EXPECT_EQ(view.speedIndex, 3);
    EXPECT_FALSE(view.eepromTicked);
    EXPECT_FALSE(view.fileValid);

    settings.Save(Chosen());
    const std::string saved = ReadFile(Ini());
    EXPECT_TRUE(saved.substr(0, junk.size()) == junk) << "the junk was changed";
    ExpectLoadsAs(ProgramDir(), Chosen());
}

// The keys sit between two slabs of junk: they are found, replaced in place
// or added beside them, and the junk around them stays as it was.
TEST_F(SettingsFault, KeysAmidJunkAreReplacedInPlace) {
    const std::string before = Junk(20000, 2);
    const std::string after = Junk(20000, 3);
    WriteFile(Ini(), before + "[setup]\nport=COM3\nSPEED=2400\n[junk]\n" + after);

    tervolt::Setup setup;
    SettingsFile settings(ProgramDir());
    settings.Load(setup);
    EXPECT_EQ(setup.port, "COM3");
    EXPECT_EQ(setup.speed, Speed(2400));

    settings.Save(Chosen());
    const std::string saved = ReadFile(Ini());
    // Compared whole, not printed: the junk would flood the log.
    EXPECT_TRUE(saved.substr(0, before.size()) == before);
    EXPECT_TRUE(saved.substr(saved.size() - after.size()) == after);
    EXPECT_NE(saved.find("[setup]\nport=COM2\nSPEED=56000\n"), std::string::npos);
    ExpectLoadsAs(ProgramDir(), Chosen());
}

// Nearly a megabyte of other lines, some of 100 KB, with the section at the
// end: loaded and saved, and every other line kept.
TEST_F(SettingsFault, LargeFileLoadsAndSavesWhole) {
    const std::string section =
        "[Setup]\r\nFile=/old.hex\r\nPort=COM4\r\nSpeed=9600\r\nEeprom=0\r\n";
    std::string others;
    std::mt19937 random(4);
    for (;;) {
        const std::size_t length = random() % 8 == 0 ? 100000 : random() % 200;
        const std::string line =
            "; " + std::string(length, static_cast<char>('a' + random() % 26)) + "\r\n";
        if (others.size() + line.size() + section.size() > ini::kMaxFileBytes)
            break;
        others += line;
    }
    WriteFile(Ini(), others + section);

    tervolt::Setup setup;
    SettingsFile settings(ProgramDir());
    EXPECT_EQ(settings.Load(setup).problem, LoadProblem::None);
    EXPECT_EQ(setup.file, "/old.hex");
    EXPECT_EQ(setup.port, "COM4");
    settings.Save(Chosen());

    const std::string saved = ReadFile(Ini());
    EXPECT_TRUE(
        saved ==
        others + "[Setup]\r\nFile=/home/pic/blink.hex\r\nPort=COM2\r\nSpeed=56000\r\nEeprom=1\r\n");
}

// A file past the size limit is not read: the start goes on with the
// defaults and says why, and nothing is saved over it, whether the close
// follows that start or the file grew past the limit while the program ran.
// The files are sparse, so even 300 MB cost no disk.
TEST_F(SettingsFault, FileOverTheLimitIsNeitherReadNorSavedOver) {
    struct SizeCase {
        const char* name;
        std::uintmax_t size;
        LoadProblem problem;
    };
    const std::string head = "[Setup]\nPort=COM4\n[Ports]\nCOM4=/tmp/ttyPIC\n";
    const SizeCase cases[] = {
        {.name = "at the limit", .size = ini::kMaxFileBytes, .problem = LoadProblem::None},
        {.name = "one byte over", .size = ini::kMaxFileBytes + 1, .problem = LoadProblem::TooLarge},
        {.name = "300 MB", .size = 300u << 20, .problem = LoadProblem::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Ini(), head);
        std::filesystem::resize_file(Ini(), c.size);
        tervolt::Setup setup;
        SettingsFile settings(ProgramDir());
        const tervolt::SetupView view = settings.Load(setup);
        EXPECT_EQ(view.problem, c.problem);
        const bool read = c.problem == LoadProblem::None;
        EXPECT_EQ(setup.port, read ? "COM4" : "COM1");
        EXPECT_EQ(settings.LoadPorts().Mapped(4).has_value(), read);
        if (read)
            continue;
        EXPECT_NO_THROW(settings.Save(Chosen()));
        EXPECT_EQ(std::filesystem::file_size(Ini()), c.size);
        std::ifstream in(Ini(), std::ios::binary);
        std::string start(head.size(), '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_EQ(start, head);
    }

    // Read at the start, grown by the close: refused, never replaced.
    WriteFile(Ini(), head);
    tervolt::Setup setup;
    SettingsFile settings(ProgramDir());
    settings.Load(setup);
    std::filesystem::resize_file(Ini(), ini::kMaxFileBytes + 1);
    EXPECT_THROW(settings.Save(Chosen()), SaveError);
    EXPECT_EQ(std::filesystem::file_size(Ini()), ini::kMaxFileBytes + 1);
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"tervolt.ini"});
}

// Ways a directory stops taking files. Each returns false where it does not
// work here (root ignores permission bits; not every file system or
// container allows the immutable flag); `undo` makes the directory normal
// again for the clean-up.
struct Unwritable {
    const char* name;
    std::function<bool(const std::filesystem::path& dir, std::function<void()>& undo)> apply;
    bool byPermissions = false;  // holds only for an ordinary user
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const Unwritable& c, std::ostream* out) {
    *out << c.name;
}

bool DirectoryRefusesNewFiles(const std::filesystem::path& dir) {
    const std::string probe = (dir / "probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

bool ReadOnlyDirectory(const std::filesystem::path& dir, std::function<void()>& undo) {
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    undo = [dir] { std::filesystem::permissions(dir, std::filesystem::perms::owner_all); };
    return DirectoryRefusesNewFiles(dir);
}

bool ImmutableDirectory(const std::filesystem::path& dir, std::function<void()>& undo) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!set)
        return false;
    undo = [dir] {
        const int undoFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int undoFlags = 0;
        if (undoFd >= 0 && ::ioctl(undoFd, FS_IOC_GETFLAGS, &undoFlags) == 0) {
            undoFlags &= ~FS_IMMUTABLE_FL;
            ::ioctl(undoFd, FS_IOC_SETFLAGS, &undoFlags);
        }
        if (undoFd >= 0)
            ::close(undoFd);
    };
    return DirectoryRefusesNewFiles(dir);
}

// The disk is full, as far as this process can tell: no file may grow past
// a few bytes (the signal that would end the process is ignored, so the
// write fails with EFBIG instead).
bool DiskFull(const std::filesystem::path&, std::function<void()>& undo) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 16;
    if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0)
        return false;
    undo = [old, previous] {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
    };
    return true;
}

class UnwritableDirectory : public SettingsFault,
                            public ::testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableDirectory, SaveIsRefusedAndTheOldFileKept) {
    if (GetParam().byPermissions && test::RanUnprivilegedElsewhere())
        return;
    const std::string old =
        "; kept\r\n[Ports]\r\nCOM1=/tmp/ttyPIC\r\n[Setup]\r\nFile=/old.hex\r\nPort=COM4\r\n";
    WriteFile(Ini(), old);
    tervolt::Setup setup;
    SettingsFile settings(ProgramDir());
    settings.Load(setup);

    std::function<void()> undo = [] {};
    const bool effective = GetParam().apply(dir.Path(), undo);
    struct Undo {
        std::function<void()>& undo;
        ~Undo() { undo(); }
    } restore{undo};
    if (!effective)
        GTEST_SKIP() << GetParam().name << " has no effect for this user or file system";

    try {
        settings.Save(Chosen());
        ADD_FAILURE() << "the save was not refused";
    } catch (const SaveError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + Ini());
    }
    undo();
    undo = [] {};
    EXPECT_EQ(ReadFile(Ini()), old);
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"tervolt.ini"})
        << "left behind";

    // Once the directory takes files again, the next close saves.
    settings.Save(Chosen());
    ExpectLoadsAs(ProgramDir(), Chosen());
}

INSTANTIATE_TEST_SUITE_P(Ways, UnwritableDirectory,
                         ::testing::Values(Unwritable{.name = "ReadOnly",
                                                      .apply = ReadOnlyDirectory,
                                                      .byPermissions = true},
                                           Unwritable{.name = "Immutable",
                                                      .apply = ImmutableDirectory},
                                           Unwritable{.name = "DiskFull", .apply = DiskFull}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The directory is taken away (renamed) between the load and the save: the
// save is refused, and the file, wherever it went, is untouched.
TEST_F(SettingsFault, DirectoryGoneBeforeTheSave) {
    const std::filesystem::path inner = dir.Path() / "work";
    std::filesystem::create_directory(inner);
    WriteFile((inner / "tervolt.ini").string(), "[Setup]\nPort=COM5\n");
    tervolt::Setup setup;
    SettingsFile settings(inner.string() + "/");
    settings.Load(setup);
    std::filesystem::rename(inner, dir.Path() / "moved");

    EXPECT_THROW(settings.Save(Chosen()), SaveError);
    EXPECT_EQ(ReadFile((dir.Path() / "moved" / "tervolt.ini").string()), "[Setup]\nPort=COM5\n");
    EXPECT_FALSE(std::filesystem::exists(inner));
}

}  // namespace
}  // namespace tervolt::faults
