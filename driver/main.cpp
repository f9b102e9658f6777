#include "driver/driver.h"

int main(int argc, char** argv) { return tidy_main(argc, argv); }
