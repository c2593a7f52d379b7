// SPDX-License-Identifier: MIT
// Application start-up: the start-up body in its fixed order inside the guarded zone, then the
// root window. main() only calls this.
#pragma once

int runVelsaApp(int argc, char **argv);
