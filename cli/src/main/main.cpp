// Process entry of the qenc executable.

#include "main/entry.hpp"

int main(int argc, char** argv) { return qenc::cli::main(argc, argv); }
