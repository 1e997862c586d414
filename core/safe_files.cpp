#include "core/safe_files.h"

#include "core/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orv {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 20;

// What a temporary name adds to the target's file name: "." before, ".<16 hex>.tmp" after.
constexpr std::size_t TEMPORARY_NAME_EXTRA = 22;
// The longest file name (in bytes on POSIX systems, in UTF-16 units on Windows) where the file
// system does not say: what NTFS, ext4, APFS and most others allow.
constexpr std::size_t USUAL_NAME_MAX = 255;
// A temporary file untouched for this long, and held by no writer, was left by a process that
// ended without cleaning up. Writers touch theirs continuously, so this only guards the moment
// between creating a temporary file and locking it.
constexpr auto ABANDONED_AFTER = std::chrono::minutes(1);

std::string shown(const fs::path& path) { return path_to_utf8(path); }

#ifdef _WIN32
std::error_code last_error() { return std::error_code(int(GetLastError()), std::system_category()); }
#else
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }
#endif

[[noreturn]] void fail(const fs::path& file, std::error_code code) {
    throw FileError(shown(file) + ": " + code.message(), code);
}

#ifndef _WIN32
std::string kind_of(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISDIR(mode)) return "a folder";
    return "not a regular file";
}
#endif

[[noreturn]] void refuse_special(const fs::path& file, const std::string& kind) {
    throw FileError(shown(file) + ": it is " + (kind == "not a regular file" ? kind : kind + ", not a regular file"));
}

// ---- The real calls ----------------------------------------------------------------------------

#ifdef _WIN32
std::error_code win_open(const fs::path& temp, std::intptr_t* handle) {
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    *handle = reinterpret_cast<std::intptr_t>(h);
    return {};
}
std::error_code win_write(std::intptr_t handle, const char* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, chunk, &written, nullptr)) return last_error();
        if (written == 0) return std::make_error_code(std::errc::io_error);
        data += written;
        size -= written;
    }
    return {};
}
std::error_code win_sync(std::intptr_t handle) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) ? std::error_code() : last_error();
}
std::error_code win_close(std::intptr_t handle) {
    return CloseHandle(reinterpret_cast<HANDLE>(handle)) ? std::error_code() : last_error();
}
std::error_code win_rename(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? std::error_code()
               : last_error();
}
std::error_code win_rename_new(const fs::path& from, const fs::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    return std::error_code(int(error), std::system_category());
}
std::error_code win_sync_folder(const fs::path&) { return {}; }  // the renames above are written through
#else
std::error_code posix_open(const fs::path& temp, std::intptr_t* handle) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return last_error();
    // Held until the file is closed (or its process ends), so that a cleaner can tell a file still
    // being written from one whose writer was killed. File systems without locks just don't tell.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    *handle = fd;
    return {};
}
std::error_code posix_write(std::intptr_t handle, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(int(handle), data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (written == 0) return std::make_error_code(std::errc::io_error);
        data += written;
        size -= std::size_t(written);
    }
    return {};
}
std::error_code posix_sync(std::intptr_t handle) { return ::fsync(int(handle)) == 0 ? std::error_code() : last_error(); }
std::error_code posix_close(std::intptr_t handle) { return ::close(int(handle)) == 0 ? std::error_code() : last_error(); }
std::error_code posix_rename(const fs::path& from, const fs::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error();
}
std::error_code posix_rename_new(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_error();
    // File systems without that rename: a hard link fails as well when the name exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    return last_error();
}
std::error_code posix_sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code code;
    // Some file systems cannot flush a folder; the file itself is already on the disk then.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) code = last_error();
    ::close(fd);
    return code;
}
#endif

const FileCalls& real_calls() {
#ifdef _WIN32
    static const FileCalls calls{win_open, win_write, win_sync, win_close, win_rename, win_sync_folder, win_rename_new};
#else
    static const FileCalls calls{posix_open,   posix_write,       posix_sync,     posix_close,
                                 posix_rename, posix_sync_folder, posix_rename_new};
#endif
    return calls;
}

std::atomic<const FileCalls*> g_calls{nullptr};

const FileCalls& current_calls() {
    const FileCalls* calls = g_calls.load();
    return calls ? *calls : real_calls();
}

void remove_quietly(const fs::path& file) noexcept {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// The longest file name the folder's file system takes.
std::size_t name_max(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
    return USUAL_NAME_MAX;
#else
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? std::size_t(max) : USUAL_NAME_MAX;
#endif
}

// The first `units` code units of name, not cutting a character in two (UTF-8 on POSIX systems,
// UTF-16 on Windows).
fs::path::string_type cut_name(const fs::path::string_type& name, std::size_t units) {
    if (name.size() <= units) return name;
#ifdef _WIN32
    if (units > 0 && name[units - 1] >= 0xD800 && name[units - 1] <= 0xDBFF) --units;  // a surrogate pair's first half
#else
    while (units > 0 && (static_cast<unsigned char>(name[units]) & 0xC0) == 0x80) --units;  // a continuation byte
#endif
    return name.substr(0, units);
}

// A name in the target's folder that no other writer picks: hidden, with a random part, the
// target's name shortened where the whole would be longer than the file system allows.
fs::path temporary_name(const fs::path& destination) {
    static std::atomic<unsigned> counter{0};
    std::mt19937_64 random(std::random_device{}() ^
                           std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ counter++);
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
    const std::size_t room = std::max<std::size_t>(name_max(destination.parent_path()), TEMPORARY_NAME_EXTRA + 8) -
                             TEMPORARY_NAME_EXTRA;
    fs::path name = fs::path(u8".");
    name += fs::path(cut_name(destination.filename().native(), room));
    name += fs::path(std::string(".") + tag + ".tmp");
    return destination.parent_path() / name;
}

bool is_temporary_name(const fs::path& name) {
    static const std::regex pattern(R"(^\..+\.[0-9a-f]{16}\.tmp$)");
    const std::u8string text = name.u8string();
    return std::regex_match(std::string(text.begin(), text.end()), pattern);
}

// Removes file when no writer holds it. Never throws.
bool remove_if_unheld(const fs::path& file) noexcept {
#ifdef _WIN32
    // Writers open their temporary files without sharing: deleting one in use fails.
    return DeleteFileW(file.c_str()) != 0;
#else
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {}, named {};
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(file.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        removed = ::unlink(file.c_str()) == 0;
    ::close(fd);
    return removed;
#endif
}

// The file a write replaces: the target itself, or the regular file its symbolic link names.
fs::path destination_of(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

}  // namespace

std::string special_file_kind(const fs::path& file) {
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return {};
    if (fs::is_directory(status)) return "a folder";
    return "not a regular file";
#else
    struct stat info;
    if (::stat(file.c_str(), &info) != 0) return {};
    return kind_of(info.st_mode);
#endif
}

int open_regular_file_for_reading(const fs::path& file) {
    // Looking first has no side effects; opening a device may have some.
    if (const std::string kind = special_file_kind(file); !kind.empty()) refuse_special(file, kind);
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) fail(file, std::error_code(errno, std::generic_category()));
    return fd;
#else
    // Not blocking on open, in case the file was swapped for a FIFO after the look above.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(file, last_error());
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        const std::error_code code = last_error();
        ::close(fd);
        fail(file, code);
    }
    if (const std::string kind = kind_of(info.st_mode); !kind.empty()) {
        ::close(fd);
        refuse_special(file, kind);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
#endif
}

void check_file_name_length(const fs::path& target) {
    const fs::path folder = target.parent_path();
    if (target.filename().native().size() > name_max(folder))
        fail(target, std::make_error_code(std::errc::filename_too_long));
}

int remove_abandoned_temporaries(const fs::path& folder) noexcept {
    int removed = 0;
    try {
        std::error_code ec;
        const auto now = fs::file_time_type::clock::now();
        for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code entry_ec;
            if (!is_temporary_name(it->path().filename()) || !it->is_regular_file(entry_ec) || it->is_symlink(entry_ec))
                continue;
            const auto modified = fs::last_write_time(it->path(), entry_ec);
            if (entry_ec || now - modified < ABANDONED_AFTER) continue;
            removed += remove_if_unheld(it->path());
        }
    } catch (...) {  // a name that cannot be converted or memory running out: clean-up is optional
    }
    return removed;
}

void close_file_descriptor(int fd) noexcept {
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
}

const FileCalls& system_file_calls() { return real_calls(); }

ScopedFileCalls::ScopedFileCalls(FileCalls calls) : previous_(g_calls.load()), calls_(std::move(calls)) {
    g_calls.store(&calls_);
}

ScopedFileCalls::~ScopedFileCalls() { g_calls.store(previous_); }

AtomicFile::AtomicFile(fs::path target, Replace replace) : calls_(current_calls()), replace_(replace) {
    if (target.empty() || !target.has_filename()) throw FileError("\"" + shown(target) + "\" names no file");
    destination_ = replace == Replace::never ? target : destination_of(target);
    if (const std::string kind = special_file_kind(destination_); !kind.empty()) refuse_special(destination_, kind);
    std::error_code ec;
    if (replace == Replace::never && fs::exists(fs::symlink_status(destination_, ec)))
        fail(destination_, std::make_error_code(std::errc::file_exists));
    check_file_name_length(destination_);
    temporary_ = temporary_name(destination_);
    if (const std::error_code code = calls_.open(temporary_, &handle_)) fail(destination_, code);
    open_ = true;
#ifndef _WIN32
    // A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
    struct stat existing;
    if (::stat(destination_.c_str(), &existing) == 0 && handle_ >= 0) ::fchmod(int(handle_), existing.st_mode & 07777);
#endif
    buffer_.reserve(BUFFER_BYTES);
}

AtomicFile::~AtomicFile() {
    if (!committed_) discard();
}

void AtomicFile::discard() noexcept {
    if (open_) {
        try {
            (void)calls_.close(handle_);
        } catch (...) {
            // A close that fails (a test's seam may throw) still leaves the handle given up.
        }
        open_ = false;
    }
    remove_quietly(temporary_);
}

void AtomicFile::flush_buffer() {
    if (buffer_.empty()) return;
    const std::error_code code = calls_.write(handle_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (code) fail(destination_, code);
}

void AtomicFile::write(const char* data, std::size_t size) {
    if (committed_ || !open_) throw std::logic_error("AtomicFile::write after commit");
    while (size > 0) {
        const std::size_t room = BUFFER_BYTES - buffer_.size();
        const std::size_t take = std::min(room, size);
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        size -= take;
        if (buffer_.size() == BUFFER_BYTES) flush_buffer();
    }
}

void AtomicFile::commit(const std::function<void(const fs::path& complete)>& verify) {
    if (committed_ || !open_) throw std::logic_error("AtomicFile::commit twice");
    try {
        flush_buffer();
        if (const std::error_code code = calls_.sync(handle_)) fail(destination_, code);
        open_ = false;
        if (const std::error_code code = calls_.close(handle_)) fail(destination_, code);
        if (verify) verify(temporary_);
        const auto& rename = replace_ == Replace::never ? calls_.rename_new : calls_.rename;
        if (const std::error_code code = rename(temporary_, destination_)) fail(destination_, code);
    } catch (...) {
        discard();
        throw;
    }
    committed_ = true;
    // The new file is complete and in place; a folder that cannot be flushed does not undo that
    // (some file systems have no way to), so it is not reported as a failed write.
    (void)calls_.sync_folder(destination_.parent_path());
}

ScratchFile::ScratchFile(const fs::path& name) : calls_(current_calls()) {
    if (name.empty() || !name.has_filename()) throw FileError("\"" + shown(name) + "\" names no file");
    path_ = temporary_name(name);
    if (const std::error_code code = calls_.open(path_, &handle_)) fail(name.parent_path(), code);
    open_ = true;
}

ScratchFile::~ScratchFile() {
    if (open_) {
        try {
            (void)calls_.close(handle_);
        } catch (...) {
            // A close that fails (a test's seam may throw) still leaves the handle given up.
        }
    }
    remove_quietly(path_);
}

void ScratchFile::write(const char* data, std::size_t size) {
    if (!open_) throw std::logic_error("ScratchFile::write after close");
    if (const std::error_code code = calls_.write(handle_, data, size)) fail(path_.parent_path(), code);
}

void ScratchFile::close() {
    if (!open_) return;
    open_ = false;
    if (const std::error_code code = calls_.close(handle_)) fail(path_.parent_path(), code);
}

}  // namespace orv
