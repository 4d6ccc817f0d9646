// The program on Linux: the drives, the host terminal and the line, then
// the program's own start-up, which never returns.
#include "core/startup.h"
#include "platform/common/drives.h"
#include "platform/real/platform_real.h"

int main(int argc, char** argv) {
    Drives::initFromEnvironment();
    RealPlatform::start();
    StartUp(argc, argv);
}
