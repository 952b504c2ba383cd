/*
 * Hands the arguments to Velto_main, which exits the process itself.
 */
#include "app/program_entry.h"

int main(int argc, char** argv) { Velto_main(argc, argv); }
