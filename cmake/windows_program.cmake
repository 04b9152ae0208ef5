# UxaSetup.exe: GUI subsystem, static, with manifest and icon through windres.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/generated/uxa.ico
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/scripts/make_icon.py ${CMAKE_BINARY_DIR}/generated/uxa.ico
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_icon.py
  COMMENT "Drawing the icon")
set_source_files_properties(resources/uxa.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/generated/uxa.ico;${CMAKE_SOURCE_DIR}/resources/UxaSetup.manifest")
add_executable(UxaSetup WIN32 src/app/main.cpp resources/uxa.rc)
target_include_directories(UxaSetup PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(UxaSetup PRIVATE uxa_core)
target_link_options(UxaSetup PRIVATE -municode -mwindows)
