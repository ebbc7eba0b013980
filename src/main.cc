#include "shell/run.h"

int main() { brenk::shell::run(); }
