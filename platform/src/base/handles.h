// handles.h - the layer's kernel handle table (internal to platform/src).
//
// Every handle the layer gives out (files, finds, printers, and the handle kinds other areas
// add) points to a HandleObject registered here, so that a stale or foreign handle is detected
// (ERROR_INVALID_HANDLE) instead of being dereferenced.
#pragma once

#include <memory>

#include "nkplatform.h"

namespace nk::plat {

class HandleObject {
public:
    virtual ~HandleObject() = default;
};

// Registers the object and answers its handle.
HANDLE RegisterHandle(std::unique_ptr<HandleObject> pObject);
// The object behind h if it is of type T and still open, else nullptr.
HandleObject* LookupHandle(HANDLE h);
template <typename T>
T* LookupHandleAs(HANDLE h) {
    return dynamic_cast<T*>(LookupHandle(h));
}
// Removes and destroys the object; false when h is not a live handle.
bool CloseRegisteredHandle(HANDLE h);

}  // namespace nk::plat
