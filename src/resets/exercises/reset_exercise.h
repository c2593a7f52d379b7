// SPDX-License-Identifier: MIT
// The guided resets: record types of an exercise and its phases, the enums that classify them,
// the fixed catalogue and its lookup, and the text styles of the reset pages.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Declaration order is display order.
enum class ResetGroup {
    breathe,
    bodyAndMind,
    voice
};
enum class ResetGoal {
    calm,
    focus,
    sleep,
    confidence
};
enum class ResetVisual {
    orb,
    box,
    rings,
    column,
    bloom,
    bodyMap,
    horizon,
    butterfly,
    senses
};
enum class ResetStatus {
    idle,
    running,
    done
};
enum class GroundingStatus {
    idle,
    running,
    done
};

// Text forms: the type name, a point and the value name ("ResetGoal.calm").
QString toString(ResetGroup value);
QString toString(ResetGoal value);
QString toString(ResetVisual value);
QString toString(ResetStatus value);
QString toString(GroundingStatus value);
// Section title on the resets tab: "Breathe", "Body & mind", "Voice".
QString resetGroupTitle(ResetGroup group);

struct ResetPhase {
    QString label;
    QString instruction;
    double seconds = 0;
    QString voiceLine; // spoken when the phase starts
    double levelFrom = 0; // visual level 0..1 at the start (0 = empty/exhaled, 1 = full/inhaled)
    double levelTo = 0;   // and at the end

    bool operator==(const ResetPhase &) const = default;
};

struct ResetExercise {
    QString id; // stable: stored with check-ins and carried in notification payloads
    QString title;
    QString durationLabel; // display only; the timed length comes from the phases
    QString subtitle;
    QString eyebrow;
    ResetGroup group = ResetGroup::breathe;
    std::vector<ResetGoal> goals;
    ResetVisual visual = ResetVisual::orb;
    QString doneTitle;
    QString doneBody;
    QString hint;
    int rounds = 1;
    std::optional<ResetPhase> intro; // played once before the rounds
    std::vector<ResetPhase> phases;  // one round
    bool sos = false;
    bool available = false;
    bool darkPalette = false;
    bool ambience = false;
    bool grounding = false; // runs on the tap-driven grounding page

    // Every line the exercise may speak, for probing clips ahead: the grounding lines for a
    // grounding exercise; else the intro line, then each phase line of one round in order
    // (repeats kept). The timed runner's closing line is not included.
    QStringList cues() const;

    bool operator==(const ResetExercise &) const = default;
};

// The fixed list of 11 exercises in display order, built on first use and never modified.
// Iterable and indexable like a const std::vector<ResetExercise>.
class ResetCatalog
{
public:
    constexpr ResetCatalog() = default;
    const std::vector<ResetExercise> &all() const;
    auto begin() const { return all().begin(); }
    auto end() const { return all().end(); }
    std::size_t size() const { return all().size(); }
    const ResetExercise &operator[](std::size_t i) const { return all()[i]; }
};
inline constexpr ResetCatalog kResetCatalog;

// The first exercise whose id equals `id` exactly (case-sensitive), or none.
std::optional<ResetExercise> resetById(const QString &id);

// A text style of the reset pages; sizes and spacing in logical pixels.
struct ResetTextStyle {
    QString family;               // empty: the app's default face
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    std::optional<double> lineHeight; // multiple of the size; none: the font's own
    bool tabularFigures = false;
    std::uint32_t color = 0xFF000000; // ARGB

    bool operator==(const ResetTextStyle &) const = default;
};

struct ResetTypography {
    // The exercise's eyebrow line: 12, weight 700, spacing 2.4.
    static ResetTextStyle eyebrow(std::uint32_t color);
    // The phase's seconds countdown: 56, weight 800, line height 1.1, tabular figures.
    static ResetTextStyle counter(std::uint32_t color);
};
