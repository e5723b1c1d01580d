/*
 * Implements copy assignment, move assignment and release for the shared text. Each block counts
 * its holders, and the holder that brings the count to zero deletes the block.
 */
#include "assoc/SharedText.h"

#include <utility>

// Copies into a temporary and then swaps, so the old block is released when the temporary leaves
// scope. Equal blocks, including self-assignment, skip both count changes.
SharedText& SharedText::operator=(const SharedText& other) noexcept {
    if (m_pBlock != other.m_pBlock) {
        SharedText copy(other);
        std::swap(m_pBlock, copy.m_pBlock);
    }
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
    if (this != &other) {
        Release();
        m_pBlock = std::exchange(other.m_pBlock, nullptr);
    }
    return *this;
}

const std::wstring& SharedText::Empty() noexcept {
    static const std::wstring empty;
    return empty;
}

void SharedText::Release() noexcept {
    Block* block = std::exchange(m_pBlock, nullptr);
    // The last holder deletes; every earlier holder's use happens before that.
    if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}
