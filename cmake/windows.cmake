# The Windows build, made with one of the mingw-w64 toolchain files beside this one:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Both architectures build the plug-in NKUNI70.dll, the replay program nrpk70-replay.exe, the
# platform conformance tests that use Win32 calls only and the setup programs with their dialog
# driver. The setup programs ship as 32-bit programs (they are on every Windows); their x64
# builds, from the same sources, are what the dialog driver runs under 64-bit wine where this
# machine cannot run 32-bit programs (scripts/run-dialog-driver.sh).
# The system code runs on the real Win32 here; the platform layer keeps only its own portable
# helpers. Every binary carries its C and C++ runtime statically, so that it depends on the
# system's DLLs only.
set(NK_PACKAGE_VERSION 1.0.8.0)  # the package version of the setup programs' string tables

add_compile_definitions(UNICODE _UNICODE)
# GCC 12 reports false overlaps in libstdc++'s own string copies at -O2 on x86 (GCC bug 105329).
add_compile_options(-Wno-restrict)
add_link_options(-static -static-libgcc -static-libstdc++)
# x86: floating point in SSE2 registers, each value rounded to its own precision as on x64 and on
# this machine. With the x87 unit's default, intermediate results keep 80 bits, and the x86
# plug-in printed other bytes than the x64 one for grey and 8-bit pictures (the replay under
# 32-bit wine shows it). Every x86 processor that runs Windows 8 or later has SSE2.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL X86)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# nk_add_windows_resources(TARGET NAME DESCRIPTION [SCRIPT file.rc] [MANIFEST]): compiles the
# target's resources with windres: its resource script, if any, a version resource with the
# package version, and for programs that ask for administrator rights the setup manifest.
function(nk_add_windows_resources target name description)
  cmake_parse_arguments(R "MANIFEST" "SCRIPT" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  string(REPLACE "." "," NK_RC_VERSION_COMMAS ${NK_PACKAGE_VERSION})
  set(NK_RC_VERSION ${NK_PACKAGE_VERSION})
  set(NK_RC_NAME ${name})
  set(NK_RC_DESCRIPTION ${description})
  if(type STREQUAL "EXECUTABLE")
    set(NK_RC_FILENAME ${name}.exe)
    set(NK_RC_FILETYPE VFT_APP)
  else()
    set(NK_RC_FILENAME ${name}.dll)
    set(NK_RC_FILETYPE VFT_DLL)
  endif()
  set(NK_RC_SCRIPT "")
  if(R_SCRIPT)
    set(NK_RC_SCRIPT "#include \"${R_SCRIPT}\"")
    get_filename_component(scriptdir ${R_SCRIPT} DIRECTORY)
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${name}_windows.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${R_SCRIPT} ${scriptdir}/resource.h)
  endif()
  set(NK_RC_MANIFEST "")
  if(R_MANIFEST)
    set(NK_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${CMAKE_SOURCE_DIR}/resources/setup.manifest\"")
    set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${name}_windows.rc APPEND PROPERTY OBJECT_DEPENDS
                 ${CMAKE_SOURCE_DIR}/resources/setup.manifest)
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/resources/windows.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}_windows.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_windows.rc)
endfunction()

add_subdirectory(platform)
add_subdirectory(plugin)
add_subdirectory(replay)
add_subdirectory(setup)
add_subdirectory(tests/windows/dialogdriver)
add_subdirectory(tests/windows/wow64probe)

enable_testing()
# GoogleTest, built from Debian's sources with the cross compiler (the Debian package holds
# Linux libraries only), for the conformance tests under tests/.
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main gmock gmock_main)
  target_compile_options(${target} PRIVATE -w)  # its own warnings are not this project's
endforeach()
add_subdirectory(tests)

# The built files checked (tests/windows/check-binaries.sh): exports, imports from system DLLs
# only, subsystem, manifest and version resource.
function(nk_check_windows_binary target kind)
  add_test(NAME windows_binary.${target}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows/check-binaries.sh ${NK_MINGW_TRIPLET} $<TARGET_FILE:${target}> ${kind})
endfunction()
nk_check_windows_binary(NKUNI70 dll)
nk_check_windows_binary(NRPK70_Installer program)
nk_check_windows_binary(NRPK70_Uninstaller program)

