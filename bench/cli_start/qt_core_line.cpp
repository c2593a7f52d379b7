// SPDX-License-Identifier: MIT
// The yardstick of bench/cli_start.sh: a bare Qt Core program that prints a line.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QStringLiteral("qt-core-line %1\n").arg(QLatin1String(qVersion()));
    return 0;
}
