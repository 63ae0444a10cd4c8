// The uninstaller's traits from its own resource numbers.
#include "setup_fixture.h"
#include "uninstaller/resource.h"

namespace setuptest {
SetupProgramTraits UninstallerTraits() {
    return {SetupProgramKind::Uninstaller, IDS_USB_VID_PID, IDS_USB_ENUM_KEY, IDS_PNP_DIR_1, IDS_PNP_DIR_2};
}
}  // namespace setuptest
