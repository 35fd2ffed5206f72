// vellumstamp: the batch command-line stamper beside the desktop program.
#include "cli/Commands.h"

int main(int argc, char** argv)
{
    return RunVellumstamp(argc, argv);
}
