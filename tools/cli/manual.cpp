// SPDX-License-Identifier: MIT
// The manual pages velsa(1) and velsa-cli(1), written in roff by `velsa-cli --manual PAGE` when
// the package is built: velsa-cli(1) lists the command table itself, and both pages share the
// environment and files sections below.
#include "cli.h"

#include "app/app_options.h"
#include "services/cloud/cloud_config.h"

#include <QRegularExpression>
#include <QString>

#include <string>

namespace {

// The values are bits, so a row of kEnvironment can belong to one page or to both. shared() keeps
// a row when its mask overlaps the page asked for: `both` is 3, and 3 & cli is 2, so such a row is
// printed on velsa-cli(1) as well as on velsa(1).
enum Pages { app = 1, cli = 2, both = app | cli };

struct Variable {
    const char *name;
    const char *text;  // with %1 for the build's default when `byDefault` is set
    // A mask of Pages bits; a row with 0 here would be printed on neither page.
    int pages;
    // A function rather than a string, so the build's address is asked for when the page is
    // written and not while this table is being initialised. Rows that leave it out get null, and
    // their text is then printed without any %1 substitution.
    QString (*byDefault)() = nullptr;
};

// Rows come out in this order under ENVIRONMENT. A text goes through roff() after its default is
// filled in, so it is written here as plain text, with no roff escapes of its own.
const Variable kEnvironment[] = {
    {"VELSA_APP_SUPPORT_DIR",
     "The application-support folder: the store \"quorvane_poc.db\", the state files, the voiceprint and the model "
     "copies. Default: $XDG_DATA_HOME/Velsa/Velsa (~/.local/share/Velsa/Velsa).",
     both},
    {"VELSA_DOCUMENTS_DIR",
     "The documents folder: the check-in clips (\"recordings\") and the onboarding and fetched clips (\"voice_clips\"). "
     "Default: \"Documents\" in the application-support folder.",
     both},
    {"VELSA_TEMP_DIR",
     "The temporary folder: the decoded clips for playback. Default: $XDG_CACHE_HOME/Velsa/Velsa (~/.cache/Velsa/Velsa).",
     both},
    {"VELSA_API_BASE",
     "The cloud service's base address, its path ending in /api/v1: sign-in, sync, clip upload and download, restore, "
     "the voiceprint's profile, account deletion and usage events. Default: %1, the build setting of the same name. "
     "Empty: none of those services sends anything and the update check is off; usage events are still queued, and "
     "sent only to an address an earlier start recorded.",
     both, &cloudApiBaseDefault},
    {"VELSA_SITE_BASE", "The site's base address (the waitlist, the update feed). Default: %1, the build setting of the same name.",
     both, &cloudSiteBaseDefault},
    {"VELSA_MODELS_DIR", "A folder of models to run instead of the shipped ones.", both},
    {"VELSA_ORT_PROFILE",
     "PREFIX: every model session writes ONNX Runtime's per-operator profile to PREFIX_<date>_<time>.json when it "
     "closes.",
     both},
    {"VELSA_NOW", "An ISO-8601 instant (2026-03-01T08:30:00Z): the clock starts there, then runs on.", both},
    {"VELSA_CAPTURE_WAV", "A WAV file streamed in real time in place of the microphone.", app},
    {"VELSA_CLOSE_AFTER_MS", "Closes the window after that many milliseconds, as a user would (smoke tests).", app},
    {"VELSA_AUTOMATION",
     "Opens an automation socket at that path in a developer build; the installed app ignores it and says so in "
     "its log.",
     app},
    {"QT_LOGGING_RULES",
     "Filters the log. Every line belongs to the category velsa.TAG of its \"[tag]\" (a space written _): "
     "\"velsa.analytics=false\" drops one tag, \"velsa.*.info=false\" keeps the warnings, \"velsa.*=false\" drops "
     "every line; rules are separated by \";\".",
     both},
    {"QT_LOGGING_CONF", "A file of logging rules, read as QT_LOGGING_RULES is.", both},
    {"QT_QPA_PLATFORM",
     "The window system's platform plugin (xcb, wayland, offscreen). velsa-cli sets offscreen for the commands that "
     "paint when it is not set.",
     both},
    {"XDG_DATA_HOME, XDG_CACHE_HOME", "Where the default folders above lie.", both},
    {"TZ", "The zone in which check-ins are dated; \"today\" ends at its next midnight.", both},
    {"JOURNAL_STREAM",
     "Set by systemd for a process whose standard error goes to the journal: each log line then starts with its "
     "syslog priority.",
     both},
};

// Each element is one paragraph. Adjacent literals join into one string, so the commas alone mark
// where a paragraph ends; dropping one would merge two paragraphs without a compile error.
const char *const kAppDescription[] = {
    "Velsa is a desktop voice check-in companion. You speak to it a few times a day, or let it listen through a "
    "call of up to 45 minutes; each check-in is recorded, cut to its speech, measured acoustically, scored on seven "
    "wellness dimensions against your own baselines, and stored locally in SQLite. All analysis runs on the device.",
    "One app runs per application-support folder: a second start over the same folder says so and exits. Reminders "
    "fire only while Velsa runs. Everything the app stores is the user's alone (files 0600, folders 0700).",
};

// Built like kAppDescription, one element per paragraph. The leading hyphens of option names need
// no care here, because roff() turns them into minus signs.
const char *const kCliDescription[] = {
    "velsa-cli runs Velsa's own data, models and services without a window: analyses of audio files, check-ins "
    "stored as the app stores them, the dashboard's figures, cloud sync and usage events.",
    "Each command prints JSON on standard output and logs on standard error. A failure prints one line "
    "\"velsa-cli: ...\" saying what went wrong (a missing file, an unreadable one, a bad argument). Audio files may "
    "be WAV at any common rate and channel count, or the app's own clips; at most 45 minutes of a file are read.",
};

// Text for roff: backslashes escaped, a hyphen that starts a word written as a minus, the few
// non-ASCII signs the texts use written as roff glyphs, and no line starting with a control
// character.
std::string roff(QString text, bool allHyphens = false)
{
    // Backslashes go first: every later step adds backslashes of its own, and escaping after them
    // would print those as text instead of leaving them as roff escapes.
    text.replace(u'\\', QStringLiteral("\\e"));
    if (allHyphens) {
        // For names and synopses, where a reader may copy the text into a shell: each hyphen
        // becomes a minus, so "velsa-cli" is written "velsa\-cli".
        text.replace(u'-', QStringLiteral("\\-"));
    } else {
        // A hyphen inside a word stays a hyphen. In "velsa-cli --help" the first one is left
        // alone, and "--help" becomes "\--help" because its first hyphen follows a space. A
        // replaced hyphen stands after a backslash, which the pattern does not accept, so the loop
        // ends.
        static const QRegularExpression wordStart(QStringLiteral("(^|[\\s\\[(|\"])-"));
        while (text.contains(wordStart)) text.replace(wordStart, QStringLiteral("\\1\\-"));
        // The pattern reaches just the first hyphen of a double one; this step finishes the pair,
        // turning "\--help" into "\-\-help".
        text.replace(QStringLiteral("\\--"), QStringLiteral("\\-\\-"));
    }
    text.replace(QChar(0x2026), QStringLiteral("..."));
    text.replace(QChar(0x2014), QStringLiteral("\\(em"));
    text.replace(QChar(0x2265), QStringLiteral("\\(>="));
    // roff reads a line that starts with a full stop or an apostrophe as a request and would
    // swallow it. The zero-width \& in front keeps it as text. The test comes after the ellipsis
    // is replaced, since that step can itself put a full stop first.
    if (text.startsWith(u'.') || text.startsWith(u'\'')) text.prepend(QStringLiteral("\\&"));
    return text.toStdString();
}

// Takes the tables' UTF-8 literals, so that the ellipsis, dash and other signs arrive as single
// characters that the QString overload can match.
std::string roff(const char *text, bool allHyphens = false)
{
    return roff(QString::fromUtf8(text), allHyphens);
}

// The page name is upper-cased for .TH, and the date field is left empty, so the output does not
// depend on the day of the build. The NAME line keeps the form "name \- description", which the
// indexers behind whatis and apropos expect.
std::string header(const char *name, const char *title)
{
    std::string out = ".TH " + QString::fromLatin1(name).toUpper().toStdString() + " 1 \"\" \"velsa " VELSA_VERSION
                      "\" \"User Commands\"\n.SH NAME\n" + roff(name, true) + " \\- " + roff(title) + "\n";
    return out;
}

// .PP goes between paragraphs and not before the first, which follows directly on its section
// heading.
std::string paragraphs(const char *const *texts, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ".PP\n" : "") + roff(texts[i]) + "\n";
    return out;
}

// Expects a single page's bit, and returns the two sections with a final newline so that the
// caller can append SEE ALSO at once.
std::string shared(int page)
{
    std::string out = ".SH ENVIRONMENT\n";
    for (const Variable &v : kEnvironment) {
        if (!(v.pages & page)) continue;
        // The default is filled in before roff() runs, so the address is escaped together with the
        // rest. Texts without a default skip arg(), which would warn about a missing %1.
        const QString text = v.byDefault ? QString::fromUtf8(v.text).arg(v.byDefault()) : QString::fromUtf8(v.text);
        out += ".TP\n.B " + roff(v.name) + "\n" + roff(text) + "\n";
    }
    // This part is roff already and does not pass through roff(), so any text added here must
    // carry its own escapes.
    out += ".SH FILES\n"
           ".TP\n.I ~/.local/share/Velsa/Velsa/\nThe application-support folder (VELSA_APP_SUPPORT_DIR), with \"Documents\" "
           "in it (VELSA_DOCUMENTS_DIR).\n"
           ".TP\n.I ~/.cache/Velsa/Velsa/\nThe temporary folder (VELSA_TEMP_DIR).\n"
           ".TP\n.I /usr/share/velsa/\nThe shipped models, spoken clips and fonts.\n"
           ".TP\n.I /usr/lib/velsa/\nThe private libraries: ONNX Runtime and the clip codec.\n";
    return out;
}

// A table's text as a sentence: its first letter a capital.
std::string sentence(const char *text)
{
    // The full stop is added by the callers, so the tables' texts should end without one. An empty
    // text stays empty instead of being indexed at 0.
    QString s = QString::fromUtf8(text);
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return roff(s);
}

std::string synopsisLine(const CliCommandInfo &info)
{
    const QString synopsis = QString::fromUtf8(info.synopsis);
    const QString name = QString::fromUtf8(info.name);
    // Bold needs the synopsis to begin with the command's name. For a name "scan" and a synopsis
    // "scan FILE" the result is "\fBscan\fR FILE", the space coming from the rest of the synopsis;
    // any other synopsis is printed whole in the normal font.
    if (!synopsis.startsWith(name)) return roff(synopsis, true);
    return "\\fB" + roff(name, true) + "\\fR" + roff(synopsis.mid(name.size()), true);
}

std::string appPage()
{
    std::string out = header("velsa", "voice check-in companion");
    out += ".SH SYNOPSIS\n.B velsa\n.RI [ options ]\n.br\n.B velsa\n.BR \\-\\-help \" | \" \\-\\-version\n.SH DESCRIPTION\n";
    out += paragraphs(kAppDescription, std::size(kAppDescription));
    out += ".SH OPTIONS\n";
    bool qtHeading = false;
    for (const AppOption &option : kAppOptions) {
        // The heading is written once, before the first Qt option. Qt's rows must therefore stand
        // together at the end of kAppOptions: an option of the app's own placed after them would
        // appear under Qt's heading.
        if (option.qt && !qtHeading) {
            out += ".PP\nQt's options, left for Qt to read (see the Qt documentation):\n";
            qtHeading = true;
        }
        out += ".TP\n";
        if (option.shortName) out += "\\fB\\-" + roff(option.shortName, true) + "\\fR, ";
        // Qt's options are shown with one hyphen and the app's own with two. The short form, when
        // there is one, has already been written in front with a comma.
        out += std::string(option.qt ? "\\fB\\-" : "\\fB\\-\\-") + roff(option.name, true) + "\\fR";
        if (option.valueName) out += " \\fI" + roff(option.valueName, true) + "\\fR";
        out += "\n" + sentence(option.description) + ".\n";
    }
    out += ".PP\nAny other option, or a word after the options, is named on standard error with the usage, and "
           "nothing starts.\n";
    out += ".SH EXIT STATUS\n"
           ".TP\n.B 0\nThe window was closed or the app was told to quit, or \\-\\-help or \\-\\-version "
           "printed what they print.\n"
           ".TP\n.B 1\nThe app could not start: another app runs for the application-support folder, the folder "
           "cannot be locked, or the window failed to load; its log says why.\n"
           ".TP\n.B 2\nAn unknown option, an option without its value, or a word the app does not take.\n";
    out += shared(app);
    out += ".SH SEE ALSO\n.BR velsa\\-cli (1)\n";
    return out;
}

std::string cliPage()
{
    std::string out = header("velsa-cli", "Velsa's data, models and services from the command line");
    out += ".SH SYNOPSIS\n"
           ".B velsa\\-cli\n.I command\n.RI [ arguments ]\n.br\n"
           ".B velsa\\-cli\n.I command\n.B \\-\\-help\n.br\n"
           ".B velsa\\-cli\n.BR \\-\\-help \" | \" \\-\\-version\n"
           ".SH DESCRIPTION\n";
    out += paragraphs(kCliDescription, std::size(kCliDescription));
    out += ".SH COMMANDS\n";
    for (const CliCommandInfo *info : cliCommands()) {
        out += ".TP\n" + synopsisLine(*info) + "\n" + sentence(info->summary) + ".\n";
        // Skipping here avoids an empty .RS/.RE pair. With options present, that pair indents them
        // below their command, and each .RS needs its .RE or the following commands would drift to
        // the right.
        if (info->options.empty()) continue;
        out += ".RS\n";
        for (const CliOption &option : info->options) {
            out += ".TP\n\\fB\\-\\-" + roff(option.name, true) + "\\fR";
            if (option.valueName) out += " \\fI" + roff(option.valueName, true) + "\\fR";
            out += "\n" + sentence(option.description) + ".\n";
        }
        out += ".RE\n";
    }
    out += ".SH EXIT STATUS\n"
           ".TP\n.B 0\nThe command did what it was asked.\n"
           ".TP\n.B 1\nThe command failed; the line \"velsa\\-cli: ...\" on standard error says why.\n"
           ".TP\n.B 2\nAn unknown or missing command, or an option the command does not take.\n";
    out += shared(cli);
    out += ".SH SEE ALSO\n.BR velsa (1)\n";
    return out;
}

} // namespace

// The names are compared exactly, case included. Any other name gives an empty string, which the
// caller can tell from a page because both pages begin with a .TH line.
std::string cliManualPage(const QString &page)
{
    if (page == QLatin1String("velsa")) return appPage();
    if (page == QLatin1String("velsa-cli")) return cliPage();
    return {};
}
