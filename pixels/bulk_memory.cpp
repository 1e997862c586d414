/*
 * Allocates large memory blocks and the pixel memory of large pictures. Outside Windows, a request
 * of a megabyte or more is mapped with mmap, and on release it goes to a process-wide
 * BulkBlockCache instead of straight back to the system. A later request of exactly the same size
 * takes it from there, and a background thread unmaps blocks left unused for 30 seconds. Smaller
 * requests, and all requests on Windows, use malloc. new_picture puts pictures of a megabyte or
 * more in such memory, and QImage's cleanup function hands it back through bulk_free.
 */
#include "pixels/bulk_memory.h"

#include <cstdlib>
#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace orv {

namespace {

// Below this the heap is as fast and wastes less.
constexpr std::size_t bulk_threshold = std::size_t(1) << 20;

// Passed to QImage as the cleanup info, so the block and its size can be freed when the last copy
// of the picture goes. bulk_free needs the size to choose the same path as bulk_allocate.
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

// One slot more than max_blocks_, because give appends a block before it evicts any.
BulkBlockCache::BulkBlockCache(std::chrono::milliseconds keep, std::size_t max_blocks, std::size_t max_bytes,
                               Release release)
    : keep_(keep), max_blocks_(max_blocks), max_bytes_(max_bytes), release_(std::move(release)) {
    blocks_.reserve(max_blocks_ + 1);  // keeping a block never allocates
    expirer_ = std::jthread([this](std::stop_token stop) { expire_in_time(stop); });
}

// The expirer is stopped first so that it cannot release blocks at the same time. Whatever is
// still kept is then unmapped outside the lock.
BulkBlockCache::~BulkBlockCache() {
    expirer_.request_stop();
    expirer_.join();
    std::vector<Block> kept;
    {
        std::lock_guard lock(mutex_);
        kept = expired(true);
    }
    release_all(kept);
}

// Only a block of exactly bytes is reused. On a miss, every kept block is released and nullptr is
// returned, so the caller maps new memory.
void* BulkBlockCache::take(std::size_t bytes) {
    std::vector<Block> released;
    {
        std::lock_guard lock(mutex_);
        for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block)  // the most recent first
            if (block->bytes == bytes) {
                void* memory = block->memory;
                total_ -= bytes;
                // std::next(block).base() is the forward iterator to the element that block points
                // at.
                blocks_.erase(std::next(block).base());
                // Wakes the expirer, whose wait is on the count of blocks, and anyone in
                // wait_until_empty.
                changed_.notify_all();
                return memory;
            }
        // The cache never holds memory while new memory is taken, so it never raises the peak
        // a process reaches.
        released = expired(true);
    }
    release_all(released);
    return nullptr;
}

void BulkBlockCache::give(void* memory, std::size_t bytes) {
    std::vector<Block> evicted;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back({memory, bytes, std::chrono::steady_clock::now()});
        total_ += bytes;
        // Evicts the oldest blocks first. For example, the ninth block kept with a limit of 8
        // pushes out the front one. releasing_ counts blocks on their way out until release_all
        // has unmapped them.
        while (blocks_.size() > max_blocks_ || total_ > max_bytes_) {
            evicted.push_back(blocks_.front());
            total_ -= blocks_.front().bytes;
            blocks_.erase(blocks_.begin());
            ++releasing_;
        }
        changed_.notify_all();  // the thread now waits for this block's time too
    }
    release_all(evicted);
}

std::size_t BulkBlockCache::kept_bytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

// Returns only once no block is kept and no release is still running outside the lock.
void BulkBlockCache::wait_until_empty() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return blocks_.empty() && releasing_ == 0; });
}

// The caller must pass the result to release_all, which undoes the releasing_ count added here.
std::vector<BulkBlockCache::Block> BulkBlockCache::expired(bool everything) {
    std::vector<Block> out;
    const auto now = std::chrono::steady_clock::now();
    for (auto block = blocks_.begin(); block != blocks_.end();)
        if (everything || now - block->released >= keep_) {
            out.push_back(*block);
            total_ -= block->bytes;
            block = blocks_.erase(block);
        } else {
            ++block;
        }
    releasing_ += out.size();
    return out;
}

void BulkBlockCache::release_all(const std::vector<Block>& blocks) {
    if (blocks.empty()) return;
    for (const Block& block : blocks) release_(block.memory, block.bytes);
    std::lock_guard lock(mutex_);
    releasing_ -= blocks.size();
    changed_.notify_all();
}

// The lock is held except while waiting and while unmapping.
void BulkBlockCache::expire_in_time(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (blocks_.empty()) {
            changed_.wait(lock, stop, [this] { return !blocks_.empty(); });
            continue;
        }
        // The oldest block's time runs out first; a block kept meanwhile wakes the wait, which
        // then looks again.
        const auto due = blocks_.front().released + keep_;
        const std::size_t count = blocks_.size();
        changed_.wait_until(lock, stop, due, [this, count] { return blocks_.size() != count; });
        std::vector<Block> released = expired(false);
        // Woken early by a change in the blocks, or nothing is old enough yet: the due time is
        // worked out again.
        if (released.empty()) continue;
        lock.unlock();
        release_all(released);
        lock.lock();
    }
}

#ifndef _WIN32
namespace {

BulkBlockCache& block_cache() {
    // Lives to the end of the process: memory may be released from any thread until then.
    static BulkBlockCache* cache = new BulkBlockCache(std::chrono::seconds(30), 8, std::size_t(1) << 30,
                                                      [](void* memory, std::size_t bytes) { munmap(memory, bytes); });
    return *cache;
}

}  // namespace
#endif

void* bulk_allocate(std::size_t bytes) {
#ifndef _WIN32
    if (bytes >= bulk_threshold) {
        if (void* reused = block_cache().take(bytes)) return reused;
        // MAP_POPULATE maps the pages in at once, so the first writes do not fault.
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        return memory;
    }
#endif
    // Zero bytes still get a real allocation, so success always returns a non-null pointer.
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
    // If bulk_allocate throws, the new-expression frees the record.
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
