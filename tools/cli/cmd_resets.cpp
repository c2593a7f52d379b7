// SPDX-License-Identifier: MIT
// velsa-cli timeline ID STEP... | timeline ID --fps N
// velsa-cli grounding STEP...
// velsa-cli cue-manifest | clip-key TEXT
// The reset runners driven step by step (steps: begin, stop, seconds to seek; grounding: begin,
// stop, tap, tapN), and the spoken lines with their clip keys for the reset asset build.
#include "cli.h"

#include "resets/exercises/reset_exercise.h"
#include "resets/exercises/reset_grounding_runner.h"
#include "resets/exercises/reset_runner.h"
#include "utils/text/spoken_clip_key.h"

#include <QSet>
#include <cmath>
#include <map>

namespace {

// Drives the reset runners without a user interface and prints what they report as JSON. The
// timeline command either applies steps one by one or plays a whole reset at a fixed frame rate,
// and the grounding command does the same step work with taps. Both hook callbacks into the runner
// before the first step, so the lines spoken and the finishes can be reported. The manifest and
// clip-key commands build keys from the same folder constant, so a line gets the same key from
// either.
std::string s(const QString &text) { return text.toStdString(); }

Json linesJson(const QStringList &lines)
{
    Json out = Json::array();
    for (const QString &line : lines) out.push_back(s(line));
    return out;
}

Json frameJson(const ResetFrame &f)
{
    return Json{{"status", s(toString(f.status))}, {"label", s(f.label)}, {"instruction", s(f.instruction)}, {"countdown", s(f.countdown)}, {"round_text", s(f.roundText)}, {"level", f.level}, {"progress", f.progress}, {"phase_index", f.phaseIndex}};
}

// Plays a reset from begin until the runner leaves the running state, seeking one frame further
// each time. The callbacks are set before begin so that a cue given by begin itself is caught,
// with time 0.
int wholePass(ResetRunner &runner, int fps)
{
    Json cues = Json::array();
    double now = 0;
    int finished = 0;
    runner.onCue = [&](const QString &line) { cues.push_back({{"t", now}, {"text", s(line)}}); };
    runner.onFinished = [&] { ++finished; };
    runner.begin();
    std::int64_t ticks = 0;
    while (runner.status() == ResetStatus::running) {
        ++ticks;
        // The time is worked out from the tick count instead of adding a rounded frame length, so
        // rounding errors do not build up. At 30 frames a second tick 1 is 33333 microseconds and
        // tick 3 is exactly 100000.
        const std::int64_t micros = ticks * 1000000 / fps;
        // now is set before the seek because the cue callback reads it while seek runs.
        now = double(micros) / 1e6;
        runner.seek(std::chrono::microseconds(micros));
    }
    printJson(Json{{"id", s(runner.exercise().id)}, {"fps", fps}, {"total", runner.total()}, {"ticks", ticks}, {"cues", cues}, {"finished", finished}});
    return 0;
}

int timeline(const CliArgs &cli)
{
    QStringList args = cli.positional;
    if (args.isEmpty()) return cliError(QStringLiteral("usage: timeline ID STEP... | timeline ID --fps N"));
    // takeFirst removes the id, so args holds only the steps from here on.
    const auto exercise = resetById(args.takeFirst());
    if (!exercise) return cliError(QStringLiteral("no such exercise"));
    ResetRunner runner(*exercise);
    if (const auto fpsText = cli.value("fps")) {
        // A whole pass takes no steps, so the two forms cannot be mixed.
        if (!args.isEmpty()) return cliError(QStringLiteral("usage: timeline ID STEP... | timeline ID --fps N"));
        bool ok = false;
        const int fps = fpsText->toInt(&ok);
        if (!ok || fps <= 0) return cliError(QStringLiteral("--fps needs a positive whole number"));
        return wholePass(runner, fps);
    }
    QStringList spoken;
    int finished = 0;
    runner.onCue = [&](const QString &line) { spoken << line; };
    runner.onFinished = [&] { ++finished; };
    Json steps = Json::array();
    for (const QString &step : args) {
        if (step == QLatin1String("begin")) {
            runner.begin();
        } else if (step == QLatin1String("stop")) {
            runner.stop();
        } else {
            bool ok = false;
            const double seconds = step.toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds < 0) return cliError(QStringLiteral("not a step: %1").arg(step));
            // Steps are absolute positions in seconds, not distances from the last one: 1.5 seeks
            // to 1500000 microseconds.
            runner.seek(std::chrono::microseconds(std::llround(seconds * 1e6)));
        }
        Json out = Json{{"step", s(step)}};
        out.update(frameJson(runner.frame()));
        // spoken holds only the lines since the previous step, as it is cleared below, while
        // finished counts over the whole run.
        out["spoken"] = linesJson(spoken);
        out["finished"] = finished;
        steps.push_back(out);
        spoken.clear();
    }
    printJson(Json{{"id", s(exercise->id)}, {"total", runner.total()}, {"steps", steps}});
    return 0;
}

// Applies the steps to one grounding runner and prints a row after each, with the runner's state
// as that step left it. An unknown step stops the command with an error and no rows are printed.
int grounding(QStringList args)
{
    ResetGroundingRunner runner;
    QStringList spoken;
    int finished = 0;
    runner.onCue = [&](const QString &line) { spoken << line; };
    runner.onFinished = [&] { ++finished; };
    Json steps = Json::array();
    for (const QString &step : args) {
        if (step == QLatin1String("begin")) {
            runner.begin();
        } else if (step == QLatin1String("stop")) {
            runner.stop();
        } else if (step.startsWith(QLatin1String("tap"))) {
            bool ok = true;
            // A bare tap counts as one; tap4 parses the part after the third character and gives
            // 4. Text that is not a number, or a count below 1, is refused.
            const int taps = step.size() == 3 ? 1 : step.mid(3).toInt(&ok);
            if (!ok || taps < 1) return cliError(QStringLiteral("not a step: %1").arg(step));
            // All taps of a step happen before its row is added, so the row's spoken lines may
            // come from several taps.
            for (int i = 0; i < taps; ++i) runner.tap();
        } else {
            return cliError(QStringLiteral("not a step: %1").arg(step));
        }
        steps.push_back(Json{{"step", s(step)}, {"status", s(toString(runner.status()))}, {"sense_step", runner.step()}, {"remaining", runner.remaining()}, {"progress", runner.progress()}, {"title", s(runner.sense().title)}, {"hint", s(runner.sense().hint)}, {"spoken", linesJson(spoken)}, {"finished", finished}});
        spoken.clear();
    }
    printJson(steps);
    return 0;
}

// Every distinct spoken line: the exercises' cues in catalogue order, then the timed closing
// line. max_seconds is the shortest phase the line opens; null for sense and closing lines.
int cueManifest()
{
    std::map<QString, double> shortest;
    for (const ResetExercise &e : kResetCatalog) {
        if (e.grounding) continue;
        // A copy, so the intro can be added without changing the catalogue.
        std::vector<ResetPhase> phases = e.phases;
        if (e.intro) phases.push_back(*e.intro);
        for (const ResetPhase &p : phases) {
            // try_emplace leaves an existing entry alone, so a repeated line is lowered to the
            // smaller value: phases of 6 and 4 seconds give 4. A clip for that line then has to
            // fit the tightest phase.
            auto [it, inserted] = shortest.try_emplace(p.voiceLine, p.seconds);
            if (!inserted) it->second = std::min(it->second, p.seconds);
        }
    }
    QStringList lines;
    // The set only answers whether a line was seen; the list keeps the order, which a set would
    // lose.
    QSet<QString> seen;
    for (const ResetExercise &e : kResetCatalog)
        for (const QString &line : e.cues())
            if (!seen.contains(line)) {
                seen.insert(line);
                lines << line;
            }
    const QString closing = QString::fromLatin1(ResetRunner::kClosingLine);
    // The closing line is added only if no exercise already speaks it, so that each text has one
    // row.
    if (!seen.contains(closing)) lines << closing;

    Json out = Json::array();
    for (const QString &line : lines) {
        const auto it = shortest.find(line);
        out.push_back({{"key", s(spokenClipKey(QString::fromLatin1(kResetClipFolder), line))}, {"text", s(line)}, {"max_seconds", it == shortest.end() ? Json(nullptr) : Json(it->second)}});
    }
    printJson(out);
    return 0;
}

const CliCommand timelineReg{{"timeline", "timeline ID STEP... | timeline ID --fps N",
                              "a timed reset driven step by step (steps: begin, stop, seconds to seek), or played whole",
                              {{"fps", "N", "play the whole reset at N frames a second and print its cues"}}},
                             [](CliArgs args) -> QCoro::Task<int> { co_return timeline(args); }};

const CliCommand groundingReg{{"grounding", "grounding STEP...", "the grounding reset driven step by step (steps: begin, stop, tap, tapN)"},
                              [](CliArgs args) -> QCoro::Task<int> { co_return grounding(args.positional); }};

const CliCommand cueManifestReg{{"cue-manifest", "cue-manifest", "every spoken reset line with its clip key"},
                                [](CliArgs) -> QCoro::Task<int> { co_return cueManifest(); }};

const CliCommand clipKeyReg({"clip-key", "clip-key TEXT", "the clip key of a spoken reset line"}, [](CliArgs cli) -> QCoro::Task<int> {
    const QStringList &args = cli.positional;
    // The text must arrive as a single argument, so a line with spaces needs quoting in the shell.
    if (args.size() != 1) co_return cliError(QStringLiteral("usage: clip-key TEXT"));
    printJson(Json{{"text", s(args.first())}, {"key", s(spokenClipKey(QString::fromLatin1(kResetClipFolder), args.first()))}});
    co_return 0;
});

} // namespace
