/*
 * Walks a folder tree depth first and collects the photos in it, recognized by their first bytes,
 * together with the files and folders that could not be read. Walk resolves the root and the
 * results' folder once and records both folder identities in walked_, so neither is entered again
 * through a link or a second mount. run starts folder() on the root. folder() lists and sorts the
 * names, then hands each visible one to entry(). entry() drops links that lead back inside,
 * recurses into folders not yet walked and tests regular files with is_photo_by_content.
 * lies_within resolves two paths the same way and compares them with within().
 */
#include "cli/photo_tree.h"

#include "core/paths.h"
#include "core/safe_files.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orv::cli {

namespace fs = std::filesystem;

namespace {

// Only the first byte of the native name is checked, so ".git" is hidden while an empty name is
// not.
bool hidden(const fs::path& name) {
    const auto& text = name.native();
    return !text.empty() && text[0] == '.';
}

// Whether path is folder or lies inside it; both canonical (folder may be empty: never).
bool within(const fs::path& path, const fs::path& folder) {
    if (folder.empty()) return false;
    // Compares component by component, so "/a/bc" is not within "/a/b" even though its text starts
    // the same way.
    auto inside = path.begin();
    for (const fs::path& part : folder) {
        if (inside == path.end() || *inside != part) return false;
        ++inside;
    }
    return true;
}

// What tells two folders apart: the device and inode where the system has them, so that a folder
// mounted a second time is still the same; otherwise the canonical path.
std::string folder_identity(const fs::path& canonical) {
#ifndef _WIN32
    struct stat info;
    // The device and inode numbers are joined with a colon, e.g. device 2049 and inode 12 give
    // "2049:12".
    if (::stat(canonical.c_str(), &info) == 0) return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
    // Used when stat fails, and always on Windows.
    return path_to_utf8(canonical);
}

std::uint32_t little_endian_32(const QByteArray& bytes, int at) {
    std::uint32_t value = 0;
    // The loop reads from byte at+3 down to byte at, so the last byte ends up most significant: 28
    // 00 00 00 gives 40. The caller must supply four bytes from at.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

class Walk {
public:
    Walk(const fs::path& root, const fs::path& results) {
        std::error_code ec;
        root_ = fs::canonical(root, ec);
        if (ec) throw FileError(path_to_utf8(root) + ": " + ec.message(), ec);
        results_ = fs::canonical(results, ec);  // none yet: nothing to keep apart
        // A results folder that cannot be resolved, for instance one not yet made, leaves results_
        // empty, and within() is then false for every path.
        if (ec) results_.clear();
        // Because the root's identity is seeded here, a link or mount leading back to the root
        // fails the insert in entry() and is not walked again.
        walked_.insert(folder_identity(root_));
        if (!results_.empty()) walked_.insert(folder_identity(results_));
    }

    std::vector<TreeEntry> run(const fs::path& root) {
        folder(root, {});
        // Only folder() failing on the root itself gives an entry with an empty relative path,
        // because every other entry ends in a name. That error is thrown instead of being returned
        // in the list.
        if (found_.size() == 1 && found_.front().relative.empty())
            throw FileError(path_to_utf8(root) + ": " + found_.front().problem);
        return std::move(found_);
    }

private:
    void folder(const fs::path& path, const fs::path& relative) {
        std::error_code ec;
        std::vector<fs::path> names;
        // All names are gathered before any recursion, so the iterator is not held open across the
        // subtree. An error partway through discards the partial list.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename());
        if (ec) {
            // For the root the bare message is kept, because run() puts the root's path in front
            // of it.
            found_.push_back({relative, relative.empty() ? ec.message() : "cannot read this folder: " + ec.message()});
            return;
        }
        // Single names compare by their native characters, which gives every run over the same
        // tree the same order.
        std::sort(names.begin(), names.end());
        for (const fs::path& name : names)
            if (!hidden(name)) entry(path / name, relative / name);
    }

    void entry(const fs::path& path, const fs::path& relative) {
        std::error_code ec;
        // symlink_status describes the entry itself rather than its target, so a link is
        // recognized before it is followed.
        const fs::file_status own = fs::symlink_status(path, ec);
        if (ec) return;  // gone meanwhile
        fs::path real;
        if (fs::is_symlink(own)) {
            real = fs::canonical(path, ec);
            if (ec) return;  // leads nowhere, or into a loop of links
            // A link that leads out of the tree keeps its own name in relative, and its resolved
            // target is reused below.
            if (within(real, root_) || within(real, results_)) return;
        }
        // status follows links, so a link out of the tree counts as what it leads to. FIFOs,
        // sockets and devices match neither branch and are never opened.
        const fs::file_status status = fs::status(path, ec);
        if (ec) return;
        if (fs::is_directory(status)) {
            if (real.empty()) real = fs::canonical(path, ec);
            if (ec) {
                found_.push_back({relative, "cannot read this folder: " + ec.message()});
                return;
            }
            // insert reports false for an identity already walked, so of two paths to one folder
            // only the first reached in sorted order is walked.
            if (walked_.insert(folder_identity(real)).second) folder(path, relative);
        } else if (fs::is_regular_file(status)) {
            try {
                if (is_photo_by_content(path)) found_.push_back({relative, {}});
            } catch (const FileError& e) {
                if (e.code) found_.push_back({relative, "cannot read this file: " + e.code.message()});  // else: became a special file
            }
        }
    }

    // Both are canonical; results_ is empty when the results' folder could not be resolved.
    fs::path root_, results_;
    std::set<std::string> walked_;  // folder identities
    // The photos and problems in walk order, which is path order.
    std::vector<TreeEntry> found_;
};

}  // namespace

// open_regular_file_for_reading supplies the handle, and AutoCloseHandle lets the QFile close it
// when device goes out of scope.
bool is_photo_by_content(const fs::path& file) {
    QFile device;
    if (!device.open(open_regular_file_for_reading(file), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw FileError(path_to_utf8(file) + ": " + device.errorString().toStdString(), std::make_error_code(std::errc::io_error));
    // Eighteen bytes cover the longest check, the BMP one, which reads bytes 14 to 17. A shorter
    // file gives a shorter head, and a startsWith longer than head fails.
    const QByteArray head = device.read(18);
    if (device.error() != QFileDevice::NoError)
        throw FileError(path_to_utf8(file) + ": " + device.errorString().toStdString(), std::make_error_code(std::errc::io_error));
    if (head.startsWith("\x89PNG\r\n\x1a\n")) return true;
    if (head.startsWith("\xff\xd8\xff")) return true;
    // The size guard is what makes mid(8, 4) see the four bytes the WebP test needs.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return true;
    // Each pattern is built with an explicit length of four. That keeps the zero byte inside the
    // "MM" forms, and for "II*" the fourth byte is the literal's terminating zero.
    for (const char* tiff : {"II*", "MM\0*", "II+", "MM\0+"})  // classic and big TIFF
        if (head.startsWith(QByteArray(tiff, 4))) return true;
    // "BM" alone starts plenty of text; a BMP's file header is followed by one of the known sizes
    // of its information header.
    if (head.size() >= 18 && head.startsWith("BM")) {
        // Bytes 14 to 17 are read as little endian, e.g. 28 00 00 00 gives 40, which is in the
        // list below.
        const std::uint32_t info_size = little_endian_32(head, 14);
        for (const std::uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (info_size == known) return true;
    }
    return false;
}

// Any error while resolving either path makes the answer false.
bool lies_within(const fs::path& path, const fs::path& folder) {
    // Absolute, links resolved as far as the path exists, without a trailing separator.
    const auto real = [](const fs::path& given, std::error_code& ec) {
        // absolute() anchors a relative path at the current folder. weakly_canonical resolves
        // links for the part that exists, and lexically_normal removes "." and "..".
        fs::path result = fs::weakly_canonical(fs::absolute(given, ec), ec).lexically_normal();
        // A trailing separator leaves an empty filename: "/data/in/" becomes "/data/in", so it
        // compares like "/data/in". The root "/" has no filename and is kept as it is.
        return result.has_filename() || result == result.root_path() ? result : result.parent_path();
    };
    std::error_code ec;
    const fs::path real_path = real(path, ec);
    if (ec) return false;
    const fs::path real_folder = real(folder, ec);
    return !ec && within(real_path, real_folder);
}

std::vector<TreeEntry> photos_in_tree(const fs::path& root, const fs::path& results) {
    // A fresh Walk is made on each call, so walked_ and found_ start empty. The root is passed
    // again as given so that the thrown message names it as the caller wrote it.
    return Walk(root, results).run(root);
}

}  // namespace orv::cli
