#include "engine/bulk_memory.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace orv {

namespace {

// Below this the heap is as fast and wastes less.
constexpr std::size_t bulk_threshold = std::size_t(4) << 20;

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
    void* take(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        expire();
        for (std::size_t i = 0; i < count_; ++i)
            if (blocks_[i].bytes == bytes) {
                void* memory = blocks_[i].memory;
                blocks_[i] = blocks_[--count_];
                return memory;
            }
        return nullptr;
    }
    // Keeps the block, or gives it back to the system when the cache is full.
    void give(void* memory, std::size_t bytes) {
        Block evicted{};
        {
            std::lock_guard lock(mutex_);
            expire();
            if (count_ == capacity) {
                evicted = blocks_[0];
                blocks_[0] = blocks_[--count_];
            }
            blocks_[count_++] = {memory, bytes, std::chrono::steady_clock::now()};
        }
        if (evicted.memory) munmap(evicted.memory, evicted.bytes);
    }

private:
    struct Block {
        void* memory;
        std::size_t bytes;
        std::chrono::steady_clock::time_point released;
    };
    static constexpr std::size_t capacity = 2;
    static constexpr std::chrono::seconds keep{30};

    void expire() {
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count_;)
            if (now - blocks_[i].released > keep) {
                munmap(blocks_[i].memory, blocks_[i].bytes);
                blocks_[i] = blocks_[--count_];
            } else {
                ++i;
            }
    }

    std::mutex mutex_;
    Block blocks_[capacity]{};
    std::size_t count_ = 0;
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
