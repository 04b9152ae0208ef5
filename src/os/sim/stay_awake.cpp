// The simulated PC records each process that keeps it awake as a file
// "<pc>/awake/<process id>"; Windows drops a request when its process ends,
// so a file whose process is gone counts for nothing.
#include "os/stay_awake.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "os/sim/pc.h"

namespace uxa::os {

void keep_system_awake(bool on) {
    auto dir = sim::pc_dir();
    if (!dir) return;
    std::string folder = *dir + "/awake";
    std::string file = folder + "/" + std::to_string(::getpid());
    if (on) {
        ::mkdir(folder.c_str(), 0755);
        std::ofstream(file) << "system\n";
    } else {
        ::unlink(file.c_str());
    }
}

}  // namespace uxa::os
