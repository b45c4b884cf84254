#pragma once
// Objects made by the hundred thousand and walked in the order they were
// made (a journal's posts, a list's rows) are kept apart from everything
// else: in slots of one size, carved in a row from blocks that the kernel
// may back with huge pages. A walk over them then meets one page in
// thousands of objects instead of one in a few, and the address
// translations a walk of 100,000 objects waited on most of its time are
// gone.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

//! The size of a block, and its alignment: one huge page.
inline constexpr std::size_t ZoSlabBlockSize = std::size_t(2) << 20;

//! A fresh block of ZoSlabBlockSize bytes aligned to its size, advised for
//! huge pages. Never given back. Throws std::bad_alloc.
void *ZoTakeSlabBlock();

//! The address sanitizer sees every object on its own instead: no pooling.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ZoSlabPooling = false;
#else
inline constexpr bool ZoSlabPooling = true;
#endif

//! Slots of one size for any thread. Freed slots are reused at once; the
//! blocks stay for the process's life.
class TZoSlabPool final
{
public:
    //! Every slot is aligned to Alignment (a power of two, at most a block).
    explicit TZoSlabPool(std::size_t SlotSize, std::size_t Alignment = alignof(std::max_align_t));
    TZoSlabPool(const TZoSlabPool &) = delete;
    TZoSlabPool &operator=(const TZoSlabPool &) = delete;

    //! Throws std::bad_alloc.
    void *Take();
    void Give(void *Slot) noexcept;
    std::size_t SlotSize() const { return m_slot; }

private:
    void Grow();

    const std::size_t m_slot;
    std::mutex m_mutex;
    // The free slots' addresses, apart from the slots: taking one reads no
    // slot. Room for every slot carved, so that giving one back never grows
    // the list (a delete must not throw).
    std::vector<void *> m_free;
    std::size_t m_carved = 0;
};

//! The pool for objects of type T (one per type, made on first use and
//! never destroyed: an object may outlive any order of destruction at exit).
template <class T> TZoSlabPool &ZoSlabPoolOf()
{
    static TZoSlabPool *pool = new TZoSlabPool(sizeof(T), alignof(T));
    return *pool;
}

//! Allocates single objects from their type's pool (for std::allocate_shared);
//! arrays and a sanitized build go to the global operator new.
template <class T> struct TZoSlabAllocator
{
    using value_type = T;
    TZoSlabAllocator() noexcept = default;
    template <class U> TZoSlabAllocator(const TZoSlabAllocator<U> &) noexcept {}

    T *allocate(std::size_t N)
    {
        if (ZoSlabPooling && N == 1)
            return static_cast<T *>(ZoSlabPoolOf<T>().Take());
        return static_cast<T *>(::operator new(N * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T *P, std::size_t N) noexcept
    {
        if (ZoSlabPooling && N == 1)
            ZoSlabPoolOf<T>().Give(P);
        else
            ::operator delete(P, std::align_val_t(alignof(T)));
    }
    template <class U> bool operator==(const TZoSlabAllocator<U> &) const noexcept { return true; }
};
