// SPDX-License-Identifier: MIT
// Host tool for the asset build: prints one line per persona line, "KEY<TAB>TEXT", from the
// persona header and the clip-key function alone.
#include "onboarding/persona/persona_lines.h"
#include "utils/text/spoken_clip_key.h"

#include <cstdio>

int main()
{
    for (const char *line : persona::kAllLines) {
        const QString text = QString::fromUtf8(line);
        const QByteArray key = spokenClipKey(QString::fromLatin1(kPersonaClipFolder), text).toUtf8();
        std::printf("%s\t%s\n", key.constData(), line);
    }
    return 0;
}
