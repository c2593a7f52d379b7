// SPDX-License-Identifier: MIT
// The options `velsa` takes: its own two, then those of Qt that the application object takes
// out of argv (those of Qt 6.4's QGuiApplication and of its xcb plugin). `velsa --help` and the
// manual page velsa(1) both list this table, and the parser takes nothing else.
#pragma once

struct AppOption {
    const char *name;       // without its dashes: "help", "platform"
    const char *shortName;  // "h", or nullptr
    const char *valueName;  // "NAME" for an option that takes a value, else nullptr
    const char *description;
    bool qt;  // left for Qt to read
};

inline constexpr AppOption kAppOptions[] = {
    {"help", "h", nullptr, "print this usage", false},
    {"version", nullptr, nullptr, "print the version", false},
    {"platform", nullptr, "NAME", "the window system's platform plugin (xcb, wayland, offscreen), as QT_QPA_PLATFORM", true},
    {"platformpluginpath", nullptr, "FOLDER", "a folder of platform plugins", true},
    {"platformtheme", nullptr, "NAME", "the platform theme", true},
    {"plugin", nullptr, "NAME", "an input plugin to load", true},
    {"qwindowgeometry", nullptr, "GEOMETRY", "the window's size and place (WxH+X+Y)", true},
    {"qwindowtitle", nullptr, "TITLE", "the window's title", true},
    {"qwindowicon", nullptr, "FILE", "the window's icon", true},
    {"reverse", nullptr, nullptr, "lays the window out right to left", true},
    {"session", nullptr, "ID", "the desktop session to restore", true},
    {"style", nullptr, "NAME", "a Qt style (the screens keep their own look)", true},
    {"testability", nullptr, nullptr, "loads Qt's testability plugin", true},
    {"qmljsdebugger", nullptr, "SETTINGS", "QML debugging, written -qmljsdebugger=SETTINGS, where the build allows it", true},
    {"display", nullptr, "DISPLAY", "the X display (xcb)", true},
    {"geometry", nullptr, "GEOMETRY", "as -qwindowgeometry (xcb)", true},
    {"title", nullptr, "TITLE", "as -qwindowtitle (xcb)", true},
    {"icon", nullptr, "FILE", "as -qwindowicon (xcb)", true},
    {"name", nullptr, "NAME", "the X resource name (xcb)", true},
    {"visual", nullptr, "ID", "the X visual (xcb)", true},
    {"nograb", nullptr, nullptr, "never grabs the mouse or keyboard (xcb)", true},
    {"dograb", nullptr, nullptr, "grabs them even under a debugger (xcb)", true},
};
