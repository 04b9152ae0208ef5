# UxaSetup.exe: GUI subsystem, static, with manifest, icon and version resource through windres.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/uxa.ico
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/make_icon.py ${CMAKE_BINARY_DIR}/generated/uxa.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_icon.py
  COMMENT "Drawing the icon")
configure_file(${CMAKE_SOURCE_DIR}/resources/UxaSetup.manifest.in ${CMAKE_BINARY_DIR}/generated/UxaSetup.manifest @ONLY)
include(${CMAKE_SOURCE_DIR}/cmake/release_label.cmake)
set_source_files_properties(resources/uxa.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/generated/uxa.ico;${CMAKE_BINARY_DIR}/generated/UxaSetup.manifest;${CMAKE_BINARY_DIR}/generated/version_resource.h")
add_executable(UxaSetup WIN32 src/app/main.cpp resources/uxa.rc)
target_include_directories(UxaSetup PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(UxaSetup PRIVATE uxa_core)
# Stripped: the debug sections are for uxa-tests.exe, not for a person's download.
target_link_options(UxaSetup PRIVATE -municode -mwindows -s)
