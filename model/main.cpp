#include "model/run.h"

int main(int argc, char** argv) { return kes::start_run(argc, argv); }
