#pragma once
// An unchangeable text that copies share: one pointer where a std::wstring takes four, and one
// copy of the characters however many records hold the same text. Records of one scan hold the
// same ProgIDs, commands and program paths many times over; copying one costs a counter increment.
// A holder is changed by giving it another text (assignment or clear), never in place, so a change
// through one holder never shows in another. Copies may be made and dropped on any thread.
#include <atomic>
#include <string>
#include <string_view>

class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(const std::wstring& text) : m_pBlock(Make(std::wstring(text))) {}
    SharedText(std::wstring&& text) : m_pBlock(Make(std::move(text))) {}
    SharedText(const wchar_t* text) : m_pBlock(text && *text ? Make(std::wstring(text)) : nullptr) {}
    explicit SharedText(std::wstring_view text) : m_pBlock(Make(std::wstring(text))) {}
    SharedText(const SharedText& other) noexcept : m_pBlock(other.m_pBlock) { Hold(); }
    SharedText(SharedText&& other) noexcept : m_pBlock(other.m_pBlock) { other.m_pBlock = nullptr; }
    SharedText& operator=(const SharedText& other) noexcept;
    SharedText& operator=(SharedText&& other) noexcept;
    SharedText& operator=(const std::wstring& text) { return *this = SharedText(text); }
    SharedText& operator=(std::wstring&& text) { return *this = SharedText(std::move(text)); }
    SharedText& operator=(const wchar_t* text) { return *this = SharedText(text); }
    ~SharedText() { Release(); }

    const std::wstring& str() const noexcept { return m_pBlock ? m_pBlock->text : Empty(); }
    operator const std::wstring&() const noexcept { return str(); }
    operator std::wstring_view() const noexcept { return str(); }

    // The members the records' users call; anything else goes through str().
    bool empty() const noexcept { return str().empty(); }
    size_t size() const noexcept { return str().size(); }
    const wchar_t* c_str() const noexcept { return str().c_str(); }
    void clear() noexcept { *this = SharedText(); }

    // True when both hold the very same characters (diagnostics and tests).
    bool SharesWith(const SharedText& other) const noexcept { return m_pBlock && m_pBlock == other.m_pBlock; }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
        return a.m_pBlock == b.m_pBlock || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::wstring& b) noexcept { return a.str() == b; }
    friend bool operator==(const SharedText& a, const wchar_t* b) noexcept { return a.str() == b; }
    friend std::wstring operator+(const SharedText& a, const std::wstring& b) { return a.str() + b; }
    friend std::wstring operator+(const std::wstring& a, const SharedText& b) { return a + b.str(); }
    friend std::wstring operator+(const SharedText& a, const wchar_t* b) { return a.str() + b; }
    friend std::wstring operator+(const wchar_t* a, const SharedText& b) { return a + b.str(); }
    friend std::wstring operator+(std::wstring&& a, const SharedText& b) { return std::move(a) + b.str(); }
    friend std::wstring operator+(const SharedText& a, wchar_t b) { return a.str() + b; }
    friend std::wstring operator+(wchar_t a, const SharedText& b) { return a + b.str(); }

private:
    struct Block {
        explicit Block(std::wstring value) : text(std::move(value)) {}
        std::atomic<long> references{1};
        const std::wstring text;
    };
    // An empty text holds no block.
    static Block* Make(std::wstring&& text) { return text.empty() ? nullptr : new Block(std::move(text)); }
    static const std::wstring& Empty() noexcept;
    void Hold() noexcept {
        if (m_pBlock) m_pBlock->references.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept;

    Block* m_pBlock = nullptr;
};
