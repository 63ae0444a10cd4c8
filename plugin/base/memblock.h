// memblock.h - memory blocks and the byte fields in them, for every layer of the plug-in.
//
//   CLocalBlock<T>   owner of one LocalAlloc block, freed with LocalFree when it goes out of scope
//   GrowBlock        grows a byte block whose exact size and allocated capacity sit side by side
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

// Grows the block *ppBlock of *pdwSize bytes by exactly dwAdd zero bytes (*pdwSize += dwAdd).
// With pdwCapacity, *pdwCapacity is the bytes allocated behind the pointer (a capacity below the
// size counts as the size, so a block made elsewhere can be grown too); a new block is then
// allocated only when the capacity is short, half as large again as needed, so that a block
// grown piece by piece costs time in proportion to its final size. Without pdwCapacity the new
// block has exactly the new size. FALSE, with block, size and capacity as they were (and the
// allocation's last error), when it cannot grow (no memory, or the size would pass 4 GiB - 1).
BOOL GrowBlock(PBYTE* ppBlock, DWORD* pdwSize, DWORD dwAdd, DWORD* pdwCapacity = nullptr);
