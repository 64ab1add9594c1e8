/*
 * Passes the command line to LumoraWindowsApp::run and returns its result.
 */
#include "ui/lumora_windows_app.h"

int main(int argc, char** argv) { return lumora::LumoraWindowsApp::run(argc, argv); }
