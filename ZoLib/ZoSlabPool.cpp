#include "ZoSlabPool.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

void *ZoTakeSlabBlock()
{
    // Twice the size, then the unaligned ends given back: the kernel backs
    // an advised range with huge pages only where they are aligned.
    const std::size_t mapped = 2 * ZoSlabBlockSize;
    void *area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + ZoSlabBlockSize - 1) & ~(std::uintptr_t(ZoSlabBlockSize) - 1);
    if (const std::size_t head = aligned - start; head > 0)
        munmap(area, head);
    if (const std::size_t tail = start + mapped - (aligned + ZoSlabBlockSize); tail > 0)
        munmap(reinterpret_cast<void *>(aligned + ZoSlabBlockSize), tail);
    void *block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, ZoSlabBlockSize, MADV_HUGEPAGE); // only advice: small pages work too
#endif
    return block;
}

TZoSlabPool::TZoSlabPool(std::size_t SlotSize, std::size_t Alignment)
    // At least the alignment the global operator new gives; a size that is a
    // multiple of it keeps every slot of an aligned block aligned.
    : m_slot([&] {
        const std::size_t align = std::max(Alignment, alignof(std::max_align_t));
        return (std::max<std::size_t>(SlotSize, 1) + align - 1) / align * align;
    }())
{
}

void *TZoSlabPool::Take()
{
    const std::lock_guard guard(m_mutex);
    if (m_free.empty())
        Grow();
    void *slot = m_free.back();
    m_free.pop_back();
    return slot;
}

void TZoSlabPool::Give(void *Slot) noexcept
{
    if (!Slot)
        return;
    const std::lock_guard guard(m_mutex);
    m_free.push_back(Slot); // never grows: room was made when the slot was carved
}

void TZoSlabPool::Grow()
{
    const std::size_t slots = ZoSlabBlockSize / m_slot;
    m_free.reserve(m_carved + slots);
    auto *block = static_cast<std::byte *>(ZoTakeSlabBlock());
    // Taken from the back: the first slot of the block goes out first, so
    // objects made in a row lie in a row.
    m_carved += slots;
    for (std::size_t i = slots; i-- > 0;)
        m_free.push_back(block + i * m_slot);
}
