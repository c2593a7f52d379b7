// SPDX-License-Identifier: MIT
// velsa-cli reset-visual FIGURE --level L [--side N --edge E --reduce-motion] --out FILE.png
// Paints one painted reset figure (orb, box, rings, bloom; for the bloom --level is its pulse)
// on a transparent image with the glow margin, and prints where the nominal box lies in it.
#include "cli.h"

#include "resets/visuals/reset_visuals.h"

#include <QImage>
#include <QPainter>

// Paints one reset figure into an image just large enough for its nominal box and the glow around
// it, saves it and prints the box's position. The figure's name selects the nominal size and the
// painter's margin, and later the paint function. An unknown name or a missing output path ends
// the command before an image is created.
static const CliCommand reg{
    {"reset-visual",
     "reset-visual orb|box|rings|bloom --level L [--side N --edge E --reduce-motion] --out FILE.png",
     "paints one reset figure on a transparent image and prints where its nominal box lies",
     {{"level", "L", "the figure's level (the bloom's pulse)"},
      {"side", "N", "box: the side being traced"},
      {"edge", "E", "box: how far along that side"},
      {"reduce-motion", nullptr, "the figure as drawn with reduced motion"},
      {"out", "FILE.png", "the image to write"}},
     true},
    [](CliArgs cli) -> QCoro::Task<int> {
        const QStringList &args = cli.positional;
        if (args.isEmpty()) co_return cliError(QStringLiteral("usage: reset-visual FIGURE --level L --out FILE.png"));
        const auto option = [&cli](const char *name, const QString &fallback = {}) { return cli.value(name).value_or(fallback); };
        const QString figure = args[0];
        const QString out = option("out");
        if (out.isEmpty()) co_return cliError(QStringLiteral("reset-visual needs --out FILE.png"));
        const bool reduce = cli.isSet("reduce-motion");
        // The raw level is kept because the bloom uses it directly; the other figures take the
        // value adjusted by visualLevel.
        const double rawLevel = option("level", QStringLiteral("0")).toDouble();
        const double level = ResetGeometry::visualLevel(rawLevel, reduce);
        const int side = option("side", QStringLiteral("-1")).toInt();
        // Reduced motion ignores --edge and holds the position at 0.
        const double edge = reduce ? 0 : option("edge", QStringLiteral("0")).toDouble();
        double nominal = 0, margin = 0;
        // The comma joins both assignments into one statement, so each branch sets the size and
        // the margin together. The last else returns, so only the four known names get past this
        // chain.
        if (figure == QLatin1String("orb")) nominal = 230, margin = SighOrbPainter().margin();
        else if (figure == QLatin1String("box")) nominal = 190, margin = BoxTracerPainter().margin();
        else if (figure == QLatin1String("rings")) nominal = 240, margin = CoherentRingsPainter().margin();
        else if (figure == QLatin1String("bloom")) nominal = 210, margin = BloomPainter().margin();
        else co_return cliError(QStringLiteral("unknown figure: ") + figure);
        // The margin is added on both sides: a nominal 230 with a margin of 20 would give 270.
        const int extent = int(nominal + 2 * margin);
        QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels, so it must be cleared before painting.
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved.
            QPainter p(&image);
            // Moves the origin inside the margin, so the figures paint from 0,0 and their glow
            // still fits on the left and top.
            p.translate(margin, margin);
            // The final else can only be the bloom, as other names were refused above. Its pulse
            // is fixed at 0.5 with reduced motion and otherwise limited to 0 to 1, so --level 1.4
            // paints as 1.
            if (figure == QLatin1String("orb")) ResetFigures::paintSighOrb(p, nominal, level);
            else if (figure == QLatin1String("box")) ResetFigures::paintBoxTracer(p, nominal, level, side, edge);
            else if (figure == QLatin1String("rings")) ResetFigures::paintCoherentRings(p, nominal, level);
            else ResetFigures::paintBloom(p, nominal, reduce ? 0.5 : std::clamp(rawLevel, 0.0, 1.0));
        }
        if (!image.save(out)) co_return cliError(QStringLiteral("cannot write ") + out);
        printJson({{"path", out.toStdString()},
                   {"width", extent},
                   {"height", extent},
                   {"box", {{"x", margin}, {"y", margin}, {"width", nominal}, {"height", nominal}}}});
        co_return 0;
    }};
