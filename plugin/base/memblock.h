// memblock.h - memory blocks and the byte fields in them, for every layer of the plug-in.
//
//   CLocalBlock<T>   owner of one LocalAlloc block, freed with LocalFree when it goes out of scope
//   GetLE16/PutLE16  16-bit little-endian fields of records and commands
#pragma once

#include "nkplatform.h"

template <typename T>
class CLocalBlock {
public:
    CLocalBlock() = default;
    explicit CLocalBlock(T* p) : m_p(p) {}
    ~CLocalBlock() { Reset(); }
    CLocalBlock(const CLocalBlock&) = delete;
    CLocalBlock& operator=(const CLocalBlock&) = delete;
    CLocalBlock(CLocalBlock&& other) noexcept : m_p(other.Release()) {}
    CLocalBlock& operator=(CLocalBlock&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    // A zero-filled block of cb bytes; false (and empty) when the allocation fails.
    bool Allocate(SIZE_T cb) {
        Reset(static_cast<T*>(LocalAlloc(LPTR, cb)));
        return m_p != nullptr;
    }
    void Reset(T* p = nullptr) {
        if (m_p) LocalFree(m_p);
        m_p = p;
    }
    T* Release() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* Get() const { return m_p; }
    T** Out() {
        Reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

inline WORD GetLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline void PutLE16(BYTE* p, DWORD dwValue) {
    p[0] = static_cast<BYTE>(dwValue & 0xFF);
    p[1] = static_cast<BYTE>((dwValue >> 8) & 0xFF);
}
