// The photos of a folder tree, for orv-upscale SRC_FOLDER DEST_FOLDER: every file below the
// folder whose first bytes are those of a photo the program reads (PNG, JPEG, WebP, TIFF, BMP),
// whatever its name; other files are passed over. So are hidden files and folders (names starting
// with a dot), FIFOs, devices and sockets (never opened), links that lead back into the tree or
// into the results' folder, links that lead nowhere, and the results' folder itself when it lies
// inside the tree. A folder is walked once, however many links or mounts lead to it, so a loop of
// links ends. Links that lead out of the tree are followed, and what they lead to counts as part
// of the tree under the link's name.
//
// The walk takes each folder's entries in the order of their names (bytes, as the system stores
// them), so the list comes out sorted by path and is the same on every run over the same tree.
// Any thread; touches nothing but reads.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orv::cli {

struct TreeEntry {
    std::filesystem::path relative;  // below the tree's root, by the names the walk went through
    std::string problem;             // not empty: this file or folder could not be read, and why
};

// The photos below root, and the files and folders that could not be read (a photo among them
// would otherwise be missed without a word). results is the folder the results go to; it need
// not exist. Throws FileError (core/safe_files.h) when root itself cannot be read.
std::vector<TreeEntry> photos_in_tree(const std::filesystem::path& root, const std::filesystem::path& results);

// Whether path is folder or lies inside it, links resolved (neither need exist).
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// Whether the first bytes of file are those of a PNG, JPEG, WebP, TIFF or BMP picture. Throws
// FileError when it cannot be read; a special file is refused without being opened (the error's
// code is then empty).
bool is_photo_by_content(const std::filesystem::path& file);

}  // namespace orv::cli
