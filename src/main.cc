/*
 * Hands control to the shell's run loop with a GTK backend.
 */
#include "host/gtk/gtk_backend.h"
#include "shell/run.h"

int main() { brenk::shell::run(brenk::host::make_gtk_backend()); }
