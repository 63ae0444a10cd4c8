// The machine of a program started from the command line (see ProgramMachine in nk/sim.h).
#include <cstdlib>
#include <iostream>

#include "nk/sim.h"

namespace nk::sim {

ProgramMachine::ProgramMachine(const char* pszProgram) : m_pszProgram(pszProgram) {
    const char* pszFolder = std::getenv("NRPK70_MACHINE");
    m_bKept = pszFolder && *pszFolder;
    m_pMachine = m_bKept ? std::make_unique<ScopedMachine>(pszFolder) : std::make_unique<ScopedMachine>();
}

bool ProgramMachine::Open() {
    if (!m_bKept) {
        std::cerr << "NRPK70_MACHINE is not set: a fresh machine is used and thrown away." << std::endl;
        return true;
    }
    std::string error;
    if ((*m_pMachine)->Load(&error)) return true;
    std::cerr << m_pszProgram << ": cannot load the machine: " << error << std::endl;
    return false;
}

int ProgramMachine::Close(int nResult) {
    std::string error;
    if (m_bKept && !(*m_pMachine)->Save(&error)) {
        std::cerr << m_pszProgram << ": cannot save the machine: " << error << std::endl;
        return 2;
    }
    return nResult;
}

}  // namespace nk::sim
