#include "app/startup.h"

int main(int argc, char** argv) { return orv::run_program(argc, argv); }
