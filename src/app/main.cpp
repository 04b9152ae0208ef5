// Entry point of both builds: UxaSetup.exe (GUI subsystem) and uxa-setup.
#include "app/modes.h"
#include "os/env.h"

#ifdef _WIN32
// The wide command line is read through the seam; the arguments here are unused.
int wmain(int, wchar_t**) {
    uxa::os::trust_only_system_folders();
    return uxa::run_program(uxa::os::command_line(0, nullptr));
}
#else
int main(int argc, char** argv) {
    uxa::os::trust_only_system_folders();
    return uxa::run_program(uxa::os::command_line(argc, argv));
}
#endif
