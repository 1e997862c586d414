// Memory for large pictures and working arrays, committed in one step and reused. Touching fresh
// memory page by page costs one page fault per 4 kB, which on some (virtual) machines adds a
// second or more to every 80-megapixel picture; committing it in bulk costs a fraction of that,
// and memory written before costs nothing of the kind. Released blocks are therefore kept for a
// while (at most 8 blocks and 1 GiB, each for 30 seconds at most: a thread of the cache gives it
// back when its time is up, also when no other request comes) and handed out again for requests
// of the same size; a request of another size first gives every kept block back, so keeping
// never raises the peak. Blocks are kept on POSIX systems only; small requests use the ordinary
// heap. Any thread; failures throw std::bad_alloc.
#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orv {

void* bulk_allocate(std::size_t bytes);
void bulk_free(void* memory, std::size_t bytes) noexcept;

// A new picture with uninitialised pixels, backed by bulk memory that is released when the last
// copy of the picture goes away. Behaves like any QImage (copies share, writes detach).
QImage new_picture(QSize size, QImage::Format format = QImage::Format_RGB888);

// A fixed-size array of trivially copyable values with uninitialised contents. Move-only.
template <typename T>
class BulkArray {
public:
    BulkArray() = default;
    explicit BulkArray(std::size_t count)
        : data_(static_cast<T*>(bulk_allocate(count * sizeof(T)))), size_(count) {}
    BulkArray(BulkArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    BulkArray& operator=(BulkArray&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~BulkArray() { bulk_free(data_, size_ * sizeof(T)); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// Released blocks kept for reuse, the part of bulk memory that decides what is kept and for how
// long; `release` gives a block back to the system. The process has one (with the limits above);
// tests make their own with a release that records. Any thread.
class BulkBlockCache {
public:
    using Release = std::function<void(void* memory, std::size_t bytes)>;
    BulkBlockCache(std::chrono::milliseconds keep, std::size_t max_blocks, std::size_t max_bytes, Release release);
    // Stops the thread and gives every kept block back.
    ~BulkBlockCache();
    BulkBlockCache(const BulkBlockCache&) = delete;
    BulkBlockCache& operator=(const BulkBlockCache&) = delete;

    // The most recently kept block of exactly this size, or null. Without one, every kept block
    // is given back first.
    void* take(std::size_t bytes);
    // Keeps the block, giving the oldest back beyond the limits.
    void give(void* memory, std::size_t bytes);
    std::size_t kept_bytes() const;
    // Returns once nothing is kept and every block that was kept has been given back (their time
    // ran out, or take gave them back).
    void wait_until_empty() const;

private:
    struct Block {
        void* memory;
        std::size_t bytes;
        std::chrono::steady_clock::time_point released;
    };
    // Removes the blocks whose time is up (all of them with `everything`) and answers them; they
    // count as being given back until release_all has given them back.
    std::vector<Block> expired(bool everything);  // mutex_ held
    void release_all(const std::vector<Block>& blocks);  // mutex_ not held
    void expire_in_time(std::stop_token stop);  // the thread's loop

    // Constant after construction.
    const std::chrono::milliseconds keep_;
    const std::size_t max_blocks_;
    const std::size_t max_bytes_;
    const Release release_;
    // Guarded by mutex_.
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<Block> blocks_;  // oldest first
    std::size_t total_ = 0;
    std::size_t releasing_ = 0;  // blocks taken out of blocks_ and not yet given back
    // Last, so that it starts after and stops before everything it uses.
    std::jthread expirer_;
};

// A standard allocator over bulk memory, for vectors of large working arrays.
template <typename T>
struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <typename U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(bulk_allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { bulk_free(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BulkAllocator<U>&) const noexcept { return true; }
};

}  // namespace orv
