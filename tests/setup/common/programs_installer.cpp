// The installer's traits from its own resource numbers.
#include "installer/resource.h"
#include "setup_fixture.h"

namespace setuptest {
SetupProgramTraits InstallerTraits() {
    return {SetupProgramKind::Installer, IDS_USB_VID_PID, IDS_USB_ENUM_KEY, IDS_PNP_DIR_1, IDS_PNP_DIR_2};
}
}  // namespace setuptest
