/*
 * Tests the file helpers. AtomicFile writes into a temporary in the target's folder and renames it
 * over the target only on commit. ScratchFile is a locked temporary that is deleted when it goes.
 * remove_abandoned_temporaries deletes old, unlocked temporaries that match its pattern, and
 * open_regular_file_for_reading refuses special files. System calls go through a FileCalls table
 * that ScopedFileCalls replaces for one scope, so a test can make any single step fail.
 */
#include "core/safe_files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace orv {
namespace {
namespace fs = std::filesystem;

// Counts regular files only, so a leftover temporary shows up, while the folders, links and
// special files a test creates do not.
int regular_files_in(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file();
    return count;
}

// Two buffers' worth and a bit: the data leaves in a full buffer and then in the final flush.
std::string big_content() { return std::string((1 << 21) + 77, 'x'); }

// Runs a full AtomicFile cycle. Until commit, the target keeps its old content.
void write_all(const fs::path& target, const std::string& content) {
    AtomicFile file(target);
    file.write(content.data(), content.size());
    file.commit();
}

TEST(AtomicFile, EveryFailingStepLeavesTheOldFileAndNoTemporaryFile) {
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    const struct {
        const char* step;
        int failing_write;  // which write fails, for the write steps (1 = the first full buffer)
    } cases[] = {{"open", 0}, {"write", 1}, {"flush", 3}, {"sync", 0}, {"close", 0}, {"rename", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        test::TempDir dir;
        test::write_file(dir / "keep.png", "the old bytes");
        // real keeps the system table, so each override can pass the calls it does not fail on to
        // it.
        const FileCalls& real = system_file_calls();
        FileCalls calls = real;
        const std::string step = c.step;
        int writes = 0;
        if (step == "open") calls.open = [&](const fs::path&, std::intptr_t*) { return full; };
        if (step == "write" || step == "flush")
            calls.write = [&](std::intptr_t handle, const char* data, std::size_t size) {
                return ++writes == c.failing_write ? full : real.write(handle, data, size);
            };
        if (step == "sync") calls.sync = [&](std::intptr_t) { return full; };
        if (step == "close")
            calls.close = [&](std::intptr_t handle) {
                (void)real.close(handle);  // the descriptor is gone, as after a real failing close
                return full;
            };
        if (step == "rename") calls.rename = [&](const fs::path&, const fs::path&) { return full; };
        // The replaced table stays in place until this loop iteration ends.
        const ScopedFileCalls scoped(calls);
        try {
            write_all(dir / "keep.png", big_content());
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            // The error message must contain both the system's message and the target's name.
            EXPECT_NE(std::string(e.what()).find(full.message()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("keep.png"), std::string::npos) << e.what();
        }
        if (step == "flush") {
            EXPECT_EQ(writes, 3);  // two full buffers went out before the last one failed
        }
        // After every failure the target keeps its old bytes, and the only regular file left is
        // the target itself.
        EXPECT_EQ(test::read_file(dir / "keep.png"), "the old bytes");
        EXPECT_EQ(regular_files_in(dir.path()), 1);
    }
}

TEST(AtomicFile, ReplacesWholeAndUnfinishedWritesLeaveNothing) {
    test::TempDir dir;
    write_all(dir / "new.bin", big_content());
    EXPECT_EQ(test::read_file(dir / "new.bin"), big_content());
    // A shorter write replaces the whole file, leaving no tail of the earlier 2 MiB.
    write_all(dir / "new.bin", "short");
    EXPECT_EQ(test::read_file(dir / "new.bin"), "short");
    {
        AtomicFile abandoned(dir / "new.bin");  // e.g. the encoder failed: never committed
        abandoned.write("half", 4);
        // The temporary exists before commit and sits in the target's own folder, so the final
        // rename stays within one file system.
        EXPECT_TRUE(fs::exists(abandoned.temporary()));
        EXPECT_EQ(abandoned.temporary().parent_path(), dir.path());
    }
    // Destroying the uncommitted file removed its temporary and left the target unchanged.
    EXPECT_EQ(test::read_file(dir / "new.bin"), "short");
    EXPECT_EQ(regular_files_in(dir.path()), 1);
    // The constructor refuses a missing folder or an empty path at once.
    EXPECT_THROW(AtomicFile(dir / "no" / "folder.bin"), FileError);
    EXPECT_THROW(AtomicFile(""), FileError);
}

#ifndef _WIN32
TEST(AtomicFile, WritesThroughALinkAndKeepsThePermissions) {
    test::TempDir dir;
    test::write_file(dir / "real.png", "old");
    ::chmod((dir / "real.png").c_str(), 0640);
    fs::create_symlink("real.png", dir / "link.png");
    // Writing through the link replaces the file it points to and keeps the link. The 0640 mode
    // (owner read and write, group read) carries over to the new file.
    write_all(dir / "link.png", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(test::read_file(dir / "real.png"), "new");
    EXPECT_EQ(fs::status(dir / "real.png").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A FIFO, a device, a socket and a folder under the target's name, made where the system lets us.
std::vector<std::pair<std::string, fs::path>> special_files(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::path>> made;
    if (::mkfifo((dir / "fifo.png").c_str(), 0644) == 0) made.push_back({"a FIFO", dir / "fifo.png"});
    if (::mknod((dir / "device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)  // like /dev/null
        made.push_back({"a device", dir / "device.png"});
    else
        made.push_back({"a device", "/dev/null"});
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "socket.png").string();
    // sun_path has a fixed size, so a path too long for it cannot be bound and the socket case is
    // skipped.
    if (sock >= 0 && socket_path.size() < sizeof address.sun_path) {
        std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
        if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            made.push_back({"a socket", dir / "socket.png"});
    }
    // Closing the descriptor leaves the bound socket file in place, which is all these tests need.
    if (sock >= 0) ::close(sock);
    fs::create_directory(dir / "folder.png");
    made.push_back({"a folder", dir / "folder.png"});
    return made;
}

TEST(AtomicFile, RefusesToReplaceAnythingButARegularFile) {
    test::TempDir dir;
    const auto specials = special_files(dir.path());
    // The device and the folder are always present, so at least one of the FIFO and the socket
    // must have been made too.
    ASSERT_GE(specials.size(), 3u);
    for (const auto& [kind, file] : specials) {
        SCOPED_TRACE(file.string());
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        try {
            AtomicFile refused(file);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            // The message must contain the label special_files gave, followed by ", not a regular
            // file".
            EXPECT_NE(std::string(e.what()).find(kind + ", not a regular file"), std::string::npos) << e.what();
        }
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        // The same file type and inode before and after show that the special file was neither
        // replaced nor recreated.
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);  // still what it was
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    // A link to a device is refused like the device.
    fs::create_symlink("/dev/null", dir / "null-link.png");
    EXPECT_THROW(AtomicFile(dir / "null-link.png"), FileError);
    // The refusals left no temporaries behind.
    EXPECT_EQ(regular_files_in(dir.path()), 0);
}

TEST(AtomicFile, ANewFileNeverReplacesOneThatAppearedMeanwhile) {
    test::TempDir dir;
    {
        // With Replace::never the target must be free both when the file is opened and when it is
        // committed.
        AtomicFile late(dir / "result.png", AtomicFile::Replace::never);
        late.write("mine", 4);
        test::write_file(dir / "result.png", "theirs");  // a rival writer finished first
        try {
            late.commit();
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            // commit fails with file_exists and leaves the rival's content in place.
            EXPECT_EQ(e.code, std::make_error_code(std::errc::file_exists)) << e.what();
        }
    }
    EXPECT_EQ(test::read_file(dir / "result.png"), "theirs");
    EXPECT_EQ(regular_files_in(dir.path()), 1);
    // An existing name is refused at once, and a free one is written as usual.
    try {
        AtomicFile refused(dir / "result.png", AtomicFile::Replace::never);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code, std::make_error_code(std::errc::file_exists)) << e.what();
    }
    AtomicFile fresh(dir / "other.png", AtomicFile::Replace::never);
    fresh.write("new", 3);
    fresh.commit();
    EXPECT_EQ(test::read_file(dir / "other.png"), "new");
}

TEST(AtomicFile, NamesUpToTheFileSystemsLimitAndNoLonger) {
    test::TempDir dir;
    // 255 bytes, the most ext4 and tmpfs take: the temporary name beside it must be shorter.
    const std::string longest = std::string(100, 'a') + "\u00e4\u00f6\u00fc" + std::string(145, 'b') + ".png";
    // 100 bytes, plus three two-byte letters (6), plus 145, plus 4 for ".png", makes 255 bytes.
    ASSERT_EQ(longest.size(), 255u);
    // The name is built from a u8string, so its bytes are taken as UTF-8 whatever the locale.
    const fs::path target = dir / fs::path(std::u8string(longest.begin(), longest.end()));
    write_all(target, "whole");
    EXPECT_EQ(test::read_file(target), "whole");
    {
        AtomicFile file(target);
        // Even for the longest allowed target, the temporary's name must stay within the 255-byte
        // limit.
        EXPECT_LE(file.temporary().filename().string().size(), 255u);
    }
    // 252 + 4 = 256 bytes, one over the limit.
    const fs::path too_long = dir / (std::string(252, 'c') + ".png");
    EXPECT_THROW(check_file_name_length(too_long), FileError);
    try {
        AtomicFile refused(too_long);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code, std::make_error_code(std::errc::filename_too_long)) << e.what();
    }
    EXPECT_NO_THROW(check_file_name_length(target));
    // The refused name created nothing. Only the long-named target remains.
    EXPECT_EQ(regular_files_in(dir.path()), 1);
}

TEST(AbandonedTemporaries, OnlyOldUnheldFilesOfTheOwnPatternAreRemoved) {
    test::TempDir dir;
    const auto make = [&](const std::string& name, bool old) {
        test::write_file(dir / name, "x");
        // Setting the time five minutes back makes the file old enough to remove; the young file
        // keeps the current time.
        if (old) fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        return dir / name;
    };
    // Only this one matches the pattern seen here (a leading dot, a name, 16 hex digits, then
    // ".tmp") and is also old and unlocked. The others fail on age, lock, a trailing suffix, a
    // 4-digit tag, a missing dot, or not being a regular file.
    const fs::path abandoned = make(".photo_upscaled.png.0123456789abcdef.tmp", true);
    const fs::path young = make(".photo.png.fedcba9876543210.tmp", false);
    const fs::path held = make(".model.onnx.00000000000000aa.tmp", true);
    const fs::path other = make(".notes.0123456789abcdef.tmp.bak", true);
    const fs::path short_tag = make(".notes.0123.tmp", true);
    const fs::path visible = make("photo.png.0123456789abcdef.tmp", true);
    fs::create_directory(dir / ".folder.0123456789abcdef.tmp");
    fs::create_symlink(abandoned.filename(), dir / ".link.0123456789abcdef.tmp");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);  // a writer still at work
    ASSERT_GE(holder, 0);
    // An exclusive lock marks a temporary that a writer still holds; the cleaner must skip it.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    // The return value counts the files removed: only the abandoned one.
    EXPECT_EQ(remove_abandoned_temporaries(dir.path()), 1);
    ::close(holder);
    EXPECT_FALSE(fs::exists(abandoned));
    for (const fs::path& kept : {young, held, other, short_tag, visible}) EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_directory(dir / ".folder.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::is_symlink(dir / ".link.0123456789abcdef.tmp"));
    // Once its writer is gone, the held one goes too; a folder that cannot be read removes nothing.
    EXPECT_EQ(remove_abandoned_temporaries(dir.path()), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_EQ(remove_abandoned_temporaries(dir / "missing"), 0);
}

TEST(ScratchFile, HoldsItsDataUntilItGoesAndIsAnAbandonedTemporaryOnceItsWriterIsGone) {
    test::TempDir dir;
    fs::path path;
    {
        // The scratch file is created in the folder of the given path.
        ScratchFile file(dir / "model.download");
        path = file.path();
        EXPECT_EQ(path.parent_path(), dir.path());
        file.write("half ", 5);
        file.write("a model", 7);
        // Held while it is written: the cleaner leaves it even when it looks old.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(5));
        // While the file is open it is held, so the cleaner skips it even though it is five
        // minutes old.
        EXPECT_EQ(remove_abandoned_temporaries(dir.path()), 0);
        // close releases the hold but keeps the file and its data.
        file.close();
        EXPECT_EQ(test::read_file(path), "half a model");
        // Closed, it is what a killed process would have left: the cleaner's pattern, unheld.
        EXPECT_EQ(remove_abandoned_temporaries(dir.path()), 1);
        // The file is written again after the cleaner removed it; the destructor then deletes it.
        test::write_file(path, "again");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(ScratchFile, AFailingWriteNamesTheFolderAndLeavesNothing) {
    test::TempDir dir;
    const std::error_code full = std::make_error_code(std::errc::no_space_on_device);
    FileCalls calls = system_file_calls();
    calls.write = [&](std::intptr_t, const char*, std::size_t) { return full; };
    const ScopedFileCalls scoped(calls);
    try {
        ScratchFile file(dir / "model.download");
        file.write("x", 1);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        // The message is exactly the folder, then ": ", then the system message. The error code
        // stays the one the write returned.
        EXPECT_EQ(std::string(e.what()), dir.path().string() + ": " + full.message());
        EXPECT_EQ(e.code, full);
    }
    // The failed scratch file was deleted at once.
    EXPECT_EQ(regular_files_in(dir.path()), 0);
    EXPECT_THROW(ScratchFile(dir / "missing" / "model.download"), FileError);
}

TEST(OpenRegularFileForReading, RefusesSpecialFilesWithoutWaiting) {
    test::TempDir dir;
    // A FIFO nobody writes to: a plain open would wait for a writer forever.
    for (const auto& [kind, file] : special_files(dir.path())) {
        SCOPED_TRACE(file.string());
        try {
            ::close(open_regular_file_for_reading(file));
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(kind), std::string::npos) << e.what();
        }
    }
    test::write_file(dir / "photo.png", "bytes");
    fs::create_symlink("photo.png", dir / "link.png");
    // Both the plain file and a link to it are accepted.
    for (const fs::path& file : {dir / "photo.png", dir / "link.png"}) {
        const int fd = open_regular_file_for_reading(file);
        char got[5] = {};
        EXPECT_EQ(::read(fd, got, 5), 5);
        EXPECT_EQ(std::string(got, 5), "bytes");
        // Reads block again as usual: the descriptor is not left non-blocking.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        ::close(fd);
    }
    try {
        open_regular_file_for_reading(dir / "missing.png");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        // A missing file keeps the system's own error code.
        EXPECT_EQ(e.code, std::make_error_code(std::errc::no_such_file_or_directory));
    }
}
#endif

}  // namespace
}  // namespace orv
