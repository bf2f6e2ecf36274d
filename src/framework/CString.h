// A byte string: bytes in, bytes out, no encoding assumed. Lengths count bytes and the
// string may hold NUL bytes; GetString() is always NUL-terminated after the last byte.
#pragma once

#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(const char* pch, int nLength) : m_str(pch, static_cast<size_t>(nLength)) {}
    explicit CString(std::string str) noexcept : m_str(std::move(str)) {}
    explicit CString(std::string_view str) : m_str(str) {}

    int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const noexcept { return m_str.empty(); }
    void Empty() noexcept { m_str.clear(); }
    const char* GetString() const noexcept { return m_str.c_str(); }
    char operator[](int i) const { return m_str[static_cast<size_t>(i)]; }

    CString Left(int nCount) const { return CString(m_str.substr(0, Clamp(nCount))); }
    void Truncate(int nLength) { m_str.resize(Clamp(nLength)); }
    void Preallocate(int nLength) { m_str.reserve(static_cast<size_t>(nLength)); }

    void Append(const char* pch, int nLength) { m_str.append(pch, static_cast<size_t>(nLength)); }
    CString& operator+=(const CString& s) { m_str += s.m_str; return *this; }
    CString& operator+=(const char* psz) { m_str += psz; return *this; }
    CString& operator+=(char ch) { m_str += ch; return *this; }

    friend CString operator+(CString a, const CString& b) { a += b; return a; }
    friend CString operator+(CString a, const char* b) { a += b; return a; }
    friend bool operator==(const CString& a, const CString& b) noexcept { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == b; }

    // Interop with the standard library for code outside the MFC-shaped classes.
    const std::string& Str() const noexcept { return m_str; }
    std::string_view View() const noexcept { return m_str; }

private:
    size_t Clamp(int n) const noexcept
    {
        if (n < 0)
            return 0;
        return static_cast<size_t>(n) < m_str.size() ? static_cast<size_t>(n) : m_str.size();
    }

    std::string m_str;
};
