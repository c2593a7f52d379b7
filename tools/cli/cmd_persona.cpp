// SPDX-License-Identifier: MIT
// velsa-cli persona lines | persona key TEXT
// The persona's lines with their clip keys, silent beats and whether a clip is present.
#include "cli.h"

#include "onboarding/persona/kivo_voice.h"
#include "onboarding/persona/persona_lines.h"

#include <QRegularExpression>

namespace {

// Turns a persona line into a JSON row holding its clip key, word count, silent beat and whether
// its clip loads. The persona command builds such rows for the whole built-in list or for one text
// given by the caller, so both forms report the same values.
Json lineJson(const QString &text)
{
    // Trimming before the split keeps outer blanks from counting as words: "  Hi there " gives 2.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString key = KivoVoice::clipAssetKey(text);
    return Json{{"key", key.toStdString()},
                {"text", text.toStdString()},
                {"words", text.trimmed().split(space).size()},
                {"beat", ClipKivoVoice::_silentBeat(text).count()},
                {"clip", loadPersonaClip(personaAssets(), key)}};
}

const CliCommand persona({"persona", "persona lines | persona key TEXT",
                          "the persona's lines with their clip keys, silent beats and whether a clip is present"},
                         [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    // value(0) yields an empty string for an empty list, so a bare call reaches the usage error.
    if (args.value(0) == QLatin1String("lines") && args.size() == 1) {
        Json out = Json::array();
        for (const char *line : persona::kAllLines) out.push_back(lineJson(QString::fromUtf8(line)));
        printJson(out);
        co_return 0;
    }
    if (args.value(0) == QLatin1String("key") && args.size() == 2) {
        Json out = lineJson(args.at(1));
        out.erase("text");
        printJson(out);
        co_return 0;
    }
    co_return cliError(QStringLiteral("usage: persona lines | persona key TEXT"));
});

} // namespace
