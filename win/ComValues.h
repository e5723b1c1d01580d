#pragma once
// Owners of the values that cross COM calls: a BSTR freed with SysFreeString and a VARIANT
// cleared with VariantClear.
#include <oleauto.h>

#include <string>
#include <utility>

namespace win {

class Bstr {
public:
    explicit Bstr(const std::wstring& text) : m_bstr(::SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { ::SysFreeString(m_bstr); }
    BSTR get() const { return m_bstr; }
    // Hands the string to a new owner (a VARIANT or a SAFEARRAY element).
    BSTR release() { return std::exchange(m_bstr, nullptr); }

private:
    BSTR m_bstr;
};

class Variant {
public:
    Variant() { ::VariantInit(&m_value); }
    explicit Variant(const std::wstring& text) : Variant() {
        m_value.vt = VT_BSTR;
        m_value.bstrVal = Bstr(text).release();
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { ::VariantClear(&m_value); }
    VARIANT* get() { return &m_value; }

private:
    VARIANT m_value;
};

}  // namespace win
