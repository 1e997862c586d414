#include "engine/bulk_memory.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace orv {

namespace {

// Below this the heap is as fast and wastes less.
constexpr std::size_t bulk_threshold = std::size_t(1) << 20;

struct PictureMemory {
    void* memory;
    std::size_t bytes;
};

void release_picture(void* info) {
    auto* memory = static_cast<PictureMemory*>(info);
    bulk_free(memory->memory, memory->bytes);
    delete memory;
}

}  // namespace

#ifndef _WIN32
namespace {

// Recently released blocks, kept for a while and handed out again for the same size: the strength
// mix and the preview ask for pictures of one size again and again, and memory that was written
// before is much cheaper to write than memory the system hands out fresh.
class BlockCache {
public:
    BlockCache() { blocks_.reserve(max_blocks + 1); }  // giving back never allocates

    // A kept block of exactly this size, or null. Without one, every kept block goes back to the
    // system first: the cache never holds memory while new memory is taken, so it never raises
    // the peak a process reaches.
    void* take(std::size_t bytes) {
        std::vector<Block> released;
        {
            std::lock_guard lock(mutex_);
            expire();
            for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block)  // the most recent first
                if (block->bytes == bytes) {
                    void* memory = block->memory;
                    total_ -= bytes;
                    blocks_.erase(std::next(block).base());
                    return memory;
                }
            released.swap(blocks_);
            blocks_.reserve(max_blocks + 1);
            total_ = 0;
        }
        for (const Block& block : released) munmap(block.memory, block.bytes);
        return nullptr;
    }
    // Keeps the block, giving the oldest ones back to the system beyond the cache's limits.
    void give(void* memory, std::size_t bytes) {
        std::vector<Block> evicted;
        {
            std::lock_guard lock(mutex_);
            expire();
            blocks_.push_back({memory, bytes, std::chrono::steady_clock::now()});
            total_ += bytes;
            while (blocks_.size() > max_blocks || total_ > max_bytes) {
                evicted.push_back(blocks_.front());
                total_ -= blocks_.front().bytes;
                blocks_.erase(blocks_.begin());
            }
        }
        for (const Block& block : evicted) munmap(block.memory, block.bytes);
    }

private:
    struct Block {
        void* memory;
        std::size_t bytes;
        std::chrono::steady_clock::time_point released;
    };
    static constexpr std::size_t max_blocks = 8;
    static constexpr std::size_t max_bytes = std::size_t(1) << 30;
    static constexpr std::chrono::seconds keep{30};

    // Called with the mutex held.
    void expire() {
        const auto now = std::chrono::steady_clock::now();
        for (auto block = blocks_.begin(); block != blocks_.end();)
            if (now - block->released > keep) {
                munmap(block->memory, block->bytes);
                total_ -= block->bytes;
                block = blocks_.erase(block);
            } else {
                ++block;
            }
    }

    std::mutex mutex_;
    std::vector<Block> blocks_;  // oldest first
    std::size_t total_ = 0;
};

BlockCache& block_cache() {
    static BlockCache* cache = new BlockCache;  // lives to the end of the process
    return *cache;
}

}  // namespace
#endif

void* bulk_allocate(std::size_t bytes) {
#ifndef _WIN32
    if (bytes >= bulk_threshold) {
        if (void* reused = block_cache().take(bytes)) return reused;
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }
#endif
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void bulk_free(void* memory, std::size_t bytes) noexcept {
    if (!memory) return;
#ifndef _WIN32
    if (bytes >= bulk_threshold) {
        block_cache().give(memory, bytes);
        return;
    }
#else
    (void)bytes;
#endif
    std::free(memory);
}

QImage new_picture(QSize size, QImage::Format format) {
    if (size.isEmpty()) return QImage(size, format);
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Scan lines 32-bit aligned, as QImage requires of memory it is given.
    const qsizetype bytes_per_line = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bytes_per_line) * std::size_t(size.height());
    if (bytes < bulk_threshold) {
        QImage picture(size, format);
        if (picture.isNull()) throw std::bad_alloc();
        return picture;
    }
    auto* memory = new PictureMemory{bulk_allocate(bytes), bytes};
    QImage picture(static_cast<uchar*>(memory->memory), size.width(), size.height(), bytes_per_line, format,
                   release_picture, memory);
    if (picture.isNull()) {
        release_picture(memory);
        throw std::bad_alloc();
    }
    return picture;
}

}  // namespace orv
