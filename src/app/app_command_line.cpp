// SPDX-License-Identifier: MIT
#include "app/app_command_line.h"

#include "app/app_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

namespace {

// How the usage and the problems write an option: Qt's with one dash, as Qt documents them.
QString written(const AppOption &option)
{
    // Names in `kAppOptions` carry no dashes, so the prefix is chosen here: "platform" becomes
    // "-platform", "version" becomes "--version".
    return (option.qt ? QStringLiteral("-") : QStringLiteral("--")) + QLatin1String(option.name);
}

// The argument that named `name`, as it was typed (without a value after "=").
QString typed(const QStringList &arguments, const QString &name)
{
    // Starts at 1 because entry 0 is the program's name. Stops at a bare "--", since words after
    // it are positional and cannot be the option sought. If nothing matches, the name is given
    // back with two dashes.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString word = arguments[i].section(u'=', 0, 0);
        if (word == QLatin1String("--")) break;
        // `remove` edits in place, so it works on a copy and `word` keeps its dashes for the
        // message: for the name "bogus", "-bogus=3" comes back as "-bogus".
        if (word.startsWith(u'-') && QString(word).remove(QRegularExpression(QStringLiteral("^--?"))) == name) return word;
    }
    return QStringLiteral("--") + name;
}

// Writes UTF-8 by byte count, whatever the locale's encoding is.
void print(std::FILE *to, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), to);
}

} // namespace

// Registers the table with Qt's parser, then ranks the outcomes: a parse error beats everything,
// then help, then version, then a stray word. So "--help --bogus" is refused, while "--help extra"
// prints the usage. `parse` is used rather than `process`, which would print and exit by itself.
AppCommandLine parseAppCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options have one dash and long names ("-platform"); "--platform" is the same.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const AppOption &option : kAppOptions) {
        QStringList names{QLatin1String(option.name)};
        if (option.shortName) names.prepend(QLatin1String(option.shortName));
        // A non-empty value name is what tells Qt that the option takes a value; the empty string
        // makes it a plain flag.
        parser.addOption(QCommandLineOption(names, QString::fromUtf8(option.description),
                                            option.valueName ? QString::fromLatin1(option.valueName) : QString()));
    }
    if (!parser.parse(arguments)) {
        // Unknown options are looked at first, and only the first of them is named.
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
            return {AppCommandLine::Action::refused, QStringLiteral("unknown option ") + typed(arguments, unknown.first())};
        // The one other refusal: "Missing value after '-platform'."
        static const QRegularExpression quoted(QStringLiteral("'(-[^']*)'"));
        // Traced for a line ending in "-platform": the capture is "-platform", the name without
        // dashes is "platform", and the table gives "-platform needs a value (NAME)". A name that
        // is not in the table, or that takes no value, falls through to Qt's own text below.
        const QString word = quoted.match(parser.errorText()).captured(1);
        const QString name = QString(word).remove(QRegularExpression(QStringLiteral("^--?")));
        for (const AppOption &option : kAppOptions) {
            if (option.valueName && name == QLatin1String(option.name))
                return {AppCommandLine::Action::refused, QStringLiteral("%1 needs a value (%2)").arg(word, QLatin1String(option.valueName))};
        }
        return {AppCommandLine::Action::refused, parser.errorText()};
    }
    if (parser.isSet(QStringLiteral("help"))) return {AppCommandLine::Action::help, {}};
    if (parser.isSet(QStringLiteral("version"))) return {AppCommandLine::Action::version, {}};
    if (const QStringList words = parser.positionalArguments(); !words.isEmpty())
        return {AppCommandLine::Action::refused, QStringLiteral("unexpected argument ") + words.first()};
    // The default members say it all: `Action::run` and an empty problem.
    return {};
}

QString appUsage()
{
    QString out = QStringLiteral("usage: velsa [OPTIONS]   (velsa --help | --version)\n"
                                 "Opens Velsa's window; one app runs per application-support folder.\n\noptions:\n");
    bool qtHeading = false;
    for (const AppOption &option : kAppOptions) {
        // The heading is written once, before the first Qt option. This relies on the table
        // keeping the app's own options first; one added after a Qt option would be listed under
        // Qt's heading.
        if (option.qt && !qtHeading) {
            out += QStringLiteral("\nQt's options, left for Qt:\n");
            qtHeading = true;
        }
        QString form = written(option);
        if (option.shortName) form = QStringLiteral("-%1, %2").arg(QLatin1String(option.shortName), form);
        if (option.valueName) form += u' ' + QLatin1String(option.valueName);
        // The negative width pads on the right to 26 columns, which "-platformpluginpath FOLDER"
        // fills exactly. A longer form would not be cut, but would push its description out of
        // line.
        out += QStringLiteral("  %1 %2\n").arg(form, -26).arg(QString::fromUtf8(option.description));
    }
    return out;
}

std::optional<int> answerAppCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    // With `argc` 0 the list still needs a first entry, because the parser takes that one as the
    // program's name.
    if (arguments.isEmpty()) arguments << QStringLiteral("velsa");
    const AppCommandLine line = parseAppCommandLine(arguments);
    switch (line.action) {
    case AppCommandLine::Action::run: return std::nullopt;
    case AppCommandLine::Action::help: print(stdout, appUsage()); return 0;
    case AppCommandLine::Action::version: print(stdout, QStringLiteral("velsa " VELSA_VERSION "\n")); return 0;
    case AppCommandLine::Action::refused: print(stderr, QStringLiteral("velsa: %1\n").arg(line.problem) + appUsage()); return 2;
    }
    return std::nullopt;
}
