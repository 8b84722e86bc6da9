/*
 * Passes the arguments to app::main and returns its exit status.
 */
#include "app/program.h"

int main(int argc, char** argv)
{
    return app::main(argc, argv);
}
