// kobubi-32: the windowless burn-in program. It runs one job for kobuplayer, which starts it as
// "kobubi-32 task N"; it draws through the offscreen platform, so it needs no display.

#include "burnin/BurnInProgram.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return BurnInMain(argc, argv);
}
