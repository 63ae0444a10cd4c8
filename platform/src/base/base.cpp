// Last error, handles, memory, interlocked operations and modules of the simulated platform.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/handles.h"
#include "nk/sim.h"

namespace {
// Kept per thread, as on Windows: each thread starts at 0 and sees only its own SetLastError.
thread_local DWORD t_dwLastError = 0;
}

DWORD GetLastError() { return t_dwLastError; }
void SetLastError(DWORD dwErrCode) { t_dwLastError = dwErrCode; }

namespace nk::plat {
namespace {
std::mutex g_handleMutex;
// The table is allocated once and never deleted, so it stays usable while static objects are being
// destroyed at exit.
std::unordered_map<HANDLE, std::unique_ptr<HandleObject>>& HandleTable() {
    static auto* pTable = new std::unordered_map<HANDLE, std::unique_ptr<HandleObject>>();
    return *pTable;
}
}  // namespace

HANDLE RegisterHandle(std::unique_ptr<HandleObject> pObject) {
    std::lock_guard lock(g_handleMutex);
    // The handle value is the object's own address, which is unique while the table owns the
    // object.
    HANDLE h = pObject.get();
    HandleTable()[h] = std::move(pObject);
    return h;
}

HandleObject* LookupHandle(HANDLE h) {
    std::lock_guard lock(g_handleMutex);
    auto it = HandleTable().find(h);
    // Answers nullptr for an unknown handle; ownership stays with the table.
    return it == HandleTable().end() ? nullptr : it->second.get();
}

bool CloseRegisteredHandle(HANDLE h) {
    std::unique_ptr<HandleObject> pObject;
    {
        std::lock_guard lock(g_handleMutex);
        auto it = HandleTable().find(h);
        if (it == HandleTable().end()) return false;
        // The object is moved out and destroyed only after the lock is released. A destructor that
        // closes or registers other handles therefore does not block on the non-recursive mutex
        // this thread holds.
        pObject = std::move(it->second);
        HandleTable().erase(it);
    }
    return true;  // destroyed here, outside the lock
}

}  // namespace nk::plat

// ---- memory ------------------------------------------------------------------------------
// Blocks carry a small header with their size so that LocalFree can recognise its own blocks.
namespace {
constexpr uint64_t kLocalMagic = 0x4E4B4C4F43414C31ull;  // "NKLOCAL1"
// Two 8-byte fields padded to 16 bytes, so the block after the header starts 16 bytes past
// malloc's pointer and keeps malloc's alignment.
struct alignas(16) LocalHeader {
    uint64_t ullMagic;
    uint64_t ullSize;
};
}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    nk::sim::Machine* pMachine = nk::sim::CurrentMachine();
    // Fails when the machine's failure injection says so, or for more than 2^40 bytes, which also
    // keeps the size addition below from overflowing.
    if ((pMachine && pMachine->failures.NextAllocationFails()) || uBytes > (SIZE_T{1} << 40)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-byte request still gets one byte, so the result is a distinct non-null block.
    auto* pHeader = static_cast<LocalHeader*>(std::malloc(sizeof(LocalHeader) + (uBytes ? uBytes : 1)));
    if (!pHeader) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pHeader->ullMagic = kLocalMagic;
    pHeader->ullSize = uBytes;
    void* pBlock = pHeader + 1;
    if (uFlags & LMEM_ZEROINIT) std::memset(pBlock, 0, uBytes);
    return pBlock;
}

HLOCAL LocalFree(HLOCAL hMem) {
    if (!hMem) return nullptr;
    auto* pHeader = static_cast<LocalHeader*>(hMem) - 1;
    // LocalFree answers NULL on success and the handle itself on failure, as Windows does.
    if (pHeader->ullMagic != kLocalMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    pHeader->ullMagic = 0;
    std::free(pHeader);
    return nullptr;
}

// ---- interlocked ---------------------------------------------------------------------------
LONG InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
    __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    // The builtin writes the current value into Comparand when it differs and leaves it alone when
    // equal, so Comparand holds the original value either way. With *Destination 5, Comparand 5
    // and Exchange 7, it stores 7 and answers 5; with Comparand 4, nothing is stored and it still
    // answers 5.
    return Comparand;
}

// ---- handles -------------------------------------------------------------------------------
BOOL CloseHandle(HANDLE hObject) {
    // Only handles in the table can be closed; NULL, INVALID_HANDLE_VALUE or an already closed
    // handle fail with ERROR_INVALID_HANDLE.
    if (!nk::plat::CloseRegisteredHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// ---- COM identifiers -------------------------------------------------------------------------
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
