// memblock.cpp - growth of byte blocks. See memblock.h.
#include "memblock.h"

#include <cstring>

BOOL GrowBlock(PBYTE* ppBlock, DWORD* pdwSize, DWORD dwAdd, DWORD* pdwCapacity) {
    if (!ppBlock || !pdwSize) return FALSE;
    // A NULL block counts as size 0 whatever *pdwSize says, and a capacity is used only behind a
    // real block.
    const DWORD dwSize = *ppBlock ? *pdwSize : 0;
    const DWORD dwCapacity = *ppBlock && pdwCapacity && *pdwCapacity > dwSize ? *pdwCapacity : dwSize;
    // Rejects growth past 0xFFFFFFFF before the sum can wrap.
    if (dwAdd > 0xFFFFFFFFu - dwSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const DWORD dwNeeded = dwSize + dwAdd;
    if (!*ppBlock || dwNeeded > dwCapacity) {
        DWORD dwNewCapacity = dwNeeded;
        if (pdwCapacity) {
            // Computed in 64 bits and clamped: needing 100 bytes allocates 150, so the next 50
            // bytes of growth reuse the block.
            const ULONGLONG ullRoomy = static_cast<ULONGLONG>(dwNeeded) + dwNeeded / 2;
            dwNewCapacity = ullRoomy > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(ullRoomy);
        }
        PBYTE pNew = static_cast<PBYTE>(LocalAlloc(LPTR, dwNewCapacity));
        if (!pNew) return FALSE;
        if (*ppBlock) {
            if (dwSize) std::memcpy(pNew, *ppBlock, dwSize);
            LocalFree(*ppBlock);
        }
        *ppBlock = pNew;
        if (pdwCapacity) *pdwCapacity = dwNewCapacity;
    } else if (dwAdd) {
        // Reused capacity is zeroed here because bytes beyond the size are not assumed zero; a new
        // block is already zero from LPTR.
        std::memset(*ppBlock + dwSize, 0, dwAdd);
    }
    *pdwSize = dwNeeded;
    return TRUE;
}
