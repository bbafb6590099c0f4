// Setup-mode window: offers to install Solvane system-wide from the image it carries.
#include "gui/program_main.h"

int main() { return gui::program_main(true); }
