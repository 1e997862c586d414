// Reading and replacing files without surprises.
//
// open_regular_file_for_reading never blocks: a FIFO, device, socket or folder is refused before
// anything waits on it. AtomicFile writes a file so that it is either complete or not there at
// all: the data goes to a temporary file beside the target, is flushed to the disk, and only then
// renamed over the target; every step is checked, and on any failure the temporary file is
// removed and an existing target keeps its bytes. Only regular files are replaced; a symbolic link
// is followed to the file it names, which is replaced in place of the link. A file that must not
// replace anything (Replace::never) is put in place only if no file of its name exists by then,
// checked and done by the system in one step, so that two writers racing for one name never
// overwrite each other.
//
// Temporary files are named ".<name>.<16 hex digits>.tmp" (the name shortened where the whole would
// be too long for the file system) and are held locked while they are written;
// remove_abandoned_temporaries removes those that a killed process left behind. A ScratchFile is
// such a file for data that only passes through a folder and is never put in place.
//
// Failures throw FileError whose message is the system's reason ("No space left on device").
// An AtomicFile belongs to one thread at a time; the functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orv {

class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, std::error_code code = {}) : std::runtime_error(what), code(code) {}
    std::error_code code;  // empty when the refusal is ours, not the system's
};

// Opens file for reading and returns a file descriptor that the caller owns (close it, or hand it
// to something that does). Refuses, without blocking, anything that is not a regular file or a
// symbolic link to one. Throws FileError.
int open_regular_file_for_reading(const std::filesystem::path& file);

// Closes a descriptor from open_regular_file_for_reading that was not handed on. Never throws.
void close_file_descriptor(int fd) noexcept;

// "a FIFO", "a device", "a socket", "a folder" or "not a regular file" for a file of that kind
// that exists; empty for a regular file (links followed) or a file that does not exist.
std::string special_file_kind(const std::filesystem::path& file);

// Throws FileError ("File name too long") when the file name of target is longer than its folder's
// file system allows; does nothing for a name that fits. Touches nothing.
void check_file_name_length(const std::filesystem::path& target);

// Removes the temporary files in folder that an AtomicFile of a process that no longer runs left
// behind: names of the AtomicFile pattern, regular files, not modified for a minute and not held
// by a writer. Anything else stays, and nothing here fails: it returns how many were removed.
int remove_abandoned_temporaries(const std::filesystem::path& folder) noexcept;

// The system calls an AtomicFile makes, replaceable in tests to make any one of them fail.
// Each returns an empty error code on success. write writes all of size bytes.
struct FileCalls {
    std::function<std::error_code(const std::filesystem::path& temp, std::intptr_t* handle)> open;
    std::function<std::error_code(std::intptr_t handle, const char* data, std::size_t size)> write;
    std::function<std::error_code(std::intptr_t handle)> sync;
    std::function<std::error_code(std::intptr_t handle)> close;
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    std::function<std::error_code(const std::filesystem::path& folder)> sync_folder;
    // Like rename, but fails with errc::file_exists instead of replacing an existing file.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename_new;
};

// The real calls of this platform.
const FileCalls& system_file_calls();

// Replaces the calls every AtomicFile uses while it lives; for tests, which create no AtomicFile
// on other threads meanwhile.
class ScopedFileCalls {
public:
    explicit ScopedFileCalls(FileCalls calls);
    ~ScopedFileCalls();
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

private:
    const FileCalls* previous_;
    FileCalls calls_;
};

class AtomicFile {
public:
    enum class Replace { existing, never };

    // Checks the target and creates the temporary file in the target's folder, which must exist.
    // Throws FileError when the target exists but is not a regular file (or exists at all, with
    // Replace::never), its name is too long, or the temporary file cannot be created.
    explicit AtomicFile(std::filesystem::path target, Replace replace = Replace::existing);
    // Without a successful commit the temporary file is removed; the target is untouched.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Buffers data; writes it out when the buffer is full. Throws FileError.
    void write(const char* data, std::size_t size);
    // Writes what is buffered, flushes it to the disk, closes, renames over the target and (where
    // the platform allows) flushes the folder entry. Throws FileError; the target then keeps its
    // old bytes and the temporary file is gone. With Replace::never, a file that appeared under the
    // target's name meanwhile stays as it is and the FileError's code is errc::file_exists.
    // verify, when given, is called with the complete, closed temporary file just before it is
    // put in place; whatever it throws abandons the write the same way.
    void commit(const std::function<void(const std::filesystem::path& complete)>& verify = {});

    // The file that is replaced: the target, or what its symbolic link names.
    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& temporary() const { return temporary_; }

private:
    void flush_buffer();
    void discard() noexcept;

    const FileCalls& calls_;
    Replace replace_;
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    std::intptr_t handle_ = -1;
    bool open_ = false;
    bool committed_ = false;
    std::vector<char> buffer_;
};

// A hidden temporary file for data on its way through a folder (a download, before it is checked
// and installed from there): named and held like AtomicFile's temporary files, so that
// remove_abandoned_temporaries removes one that a killed process left, and removed when it goes.
// Written through the same FileCalls, unbuffered. One thread at a time.
class ScratchFile {
public:
    // Creates the file in the folder of `name`, which must exist, named after name's file name.
    // Throws FileError.
    explicit ScratchFile(const std::filesystem::path& name);
    // Closes the file if it is open and removes it.
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Writes all of data to the file. Throws FileError naming the folder and the system's reason.
    void write(const char* data, std::size_t size);
    // Closes the file, which can then be read at path(). Throws FileError.
    void close();

    const std::filesystem::path& path() const { return path_; }

private:
    const FileCalls& calls_;
    std::filesystem::path path_;
    std::intptr_t handle_ = -1;
    bool open_ = false;
};

}  // namespace orv
