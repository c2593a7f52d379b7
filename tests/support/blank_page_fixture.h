// SPDX-License-Identifier: MIT
// A plain page for tests that need any page in the frame: a title and a "Skip" button that
// shows the main shell alone.
#pragma once

#include <QFile>
#include <QString>
#include <QUrl>

inline QString writeBlankPage(const QString &folder)
{
    const QString path = folder + QStringLiteral("/BlankPage.qml");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write("import QtQuick\nimport QtQuick.Controls\nimport Velsa\n"
                   "Page {\n  objectName: \"blankPage\"\n  background: Rectangle { color: Theme.background }\n"
                   "  Column { anchors.centerIn: parent; spacing: 16\n"
                   "    Text { text: \"Welcome to Velsa\"; textFormat: Text.PlainText }\n"
                   "    VelsaButton { objectName: \"skipOnboarding\"; text: \"Skip\"; onClicked: Navigator.replaceAll(\"MainShell\") } } }\n");
    }
    return QUrl::fromLocalFile(path).toString();
}
