// Memory for large pictures and working arrays, committed in one step and reused. Touching fresh
// memory page by page costs one page fault per 4 kB, which on some (virtual) machines adds a
// second or more to every 80-megapixel picture; committing it in bulk costs a fraction of that,
// and memory written before costs nothing of the kind. Released blocks are therefore kept for a
// while (a few, for 30 seconds at most) and handed out again for requests of the same size; a
// request of another size first gives every kept block back, so keeping never raises the peak.
// Small requests use the ordinary heap. Any thread; failures throw std::bad_alloc.
#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <utility>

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
