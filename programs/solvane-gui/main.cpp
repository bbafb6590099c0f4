// Installed-mode window: generates the update script, updates the system, shows system information.
#include "gui/program_main.h"

int main() { return gui::program_main(false); }
