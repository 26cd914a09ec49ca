#include "startup/run.hpp"

int main(int argc, char** argv) { return trawlex::startup::run(argc, argv); }
