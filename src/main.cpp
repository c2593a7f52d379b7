// SPDX-License-Identifier: MIT
#include "app/velsa_startup.h"

int main(int argc, char **argv)
{
    return runVelsaApp(argc, argv);
}
