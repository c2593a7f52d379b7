// SPDX-License-Identifier: MIT
// Application start-up: toolkit, fonts, the root window. main() only calls this.
#pragma once

int runVelsaApp(int argc, char **argv);
