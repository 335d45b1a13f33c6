#include "app/run.h"

int main(int argc, char** argv) { return norvik::app::run(argc, argv); }
