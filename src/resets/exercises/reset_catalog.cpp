// SPDX-License-Identifier: MIT
// Every text the resets say or show.
#include "resets/exercises/reset_exercise.h"

namespace {

// Builds the fixed list of exercises once and hands out a reference to it. Small factories turn
// UTF-8 literals into records: phase() and intro() make the timed steps, exercise() joins them
// with the header and closing texts, and comingSoon() makes entries that cannot be started.
// buildCatalog() appends them in display order, setting the special flags on a named record before
// it is copied into the list. Durations shown to the user are plain text, so changing a phase
// length or round count does not update them.
QString t(const char *utf8) { return QString::fromUtf8(utf8); }

// The argument order differs from the record: here the levels come before the voice line, while
// ResetPhase stores the voice line ahead of them. Both levels are doubles, so swapping them
// compiles and merely reverses the movement.
ResetPhase phase(const char *label, const char *instruction, double seconds, double from, double to, const char *voiceLine)
{
    return ResetPhase{t(label), t(instruction), seconds, t(voiceLine), from, to};
}

// The fixed 6 seconds come on top of the rounds in the timeline, and the level stays at 0 so that
// the visual is at rest when the first phase starts.
ResetPhase intro(const char *instruction, const char *voiceLine)
{
    return phase("Get ready", instruction, 6, 0, 0, voiceLine);
}

// Filled by position in the braces below. The first five members share one type, so a swapped pair
// of texts would compile unnoticed.
struct Header {
    const char *id, *title, *durationLabel, *subtitle, *eyebrow;
    ResetGroup group;
    std::vector<ResetGoal> goals;
    ResetVisual visual;
    int rounds;
};

// Also filled by position: title and body for the finished state, then the hint that a runner's
// frame shows while idle.
struct Closing {
    const char *doneTitle, *doneBody, *hint;
};

// Marks the result as available but leaves sos, darkPalette, ambience and grounding at false;
// entries that need one of these set it afterwards. Intro and phases are taken by value and moved
// in, whereas the goals are copied from the const header.
ResetExercise exercise(const Header &h, const Closing &c, std::optional<ResetPhase> introPhase, std::vector<ResetPhase> phases)
{
    ResetExercise e;
    e.id = t(h.id);
    e.title = t(h.title);
    e.durationLabel = t(h.durationLabel);
    e.subtitle = t(h.subtitle);
    e.eyebrow = t(h.eyebrow);
    e.group = h.group;
    e.goals = h.goals;
    e.visual = h.visual;
    e.doneTitle = t(c.doneTitle);
    e.doneBody = t(c.doneBody);
    e.hint = t(c.hint);
    e.rounds = h.rounds;
    e.intro = std::move(introPhase);
    e.phases = std::move(phases);
    e.available = true;
    return e;
}

// Each body part is tensed for 5 s and released for 10 s: even indexes tense, odd release.
std::vector<ResetPhase> muscleRelaxationPhases()
{
    // Six parts of 15 seconds give 90 seconds in twelve phases; with the 6 second intro the
    // timeline runs 96 seconds in its single round.
    const char *parts[] = {"Hands & forearms", "Shoulders & neck", "Jaw & face", "Stomach", "Legs & feet", "Whole body"};
    std::vector<ResetPhase> phases;
    for (const char *part : parts) {
        const QString name = t(part);
        // "Hands & forearms" becomes "Tense your hands and forearms. Squeeze." The last part needs
        // a sentence of its own, chosen by comparing the text, so renaming "Whole body" in the
        // list means changing it here too. replace() edits in place, hence the copy of the const
        // name.
        const QString tense = name == QLatin1String("Whole body")
                                  ? QStringLiteral("Now everything at once. Squeeze.")
                                  : QStringLiteral("Tense your ") + QString(name).replace(QLatin1Char('&'), QStringLiteral("and")).toLower() + QStringLiteral(". Squeeze.");
        // Equal start and end levels keep the visual still within a phase: full while squeezing,
        // empty while releasing.
        phases.push_back(ResetPhase{name, QStringLiteral("squeeze, and hold it"), 5, tense, 1, 1});
        phases.push_back(ResetPhase{name, QStringLiteral("let it go completely"), 10, QStringLiteral("And release. Let it go soft."), 0, 0});
    }
    return phases;
}

// Listed but not startable yet.
ResetExercise comingSoon(const char *id, const char *title, const char *durationLabel, const char *subtitle, std::vector<ResetGoal> goals)
{
    // available keeps its default of false, which makes open() on the page state return early.
    // Intro and phases stay empty, so cues() gives no lines for these entries.
    ResetExercise e;
    e.id = t(id);
    e.title = t(title);
    e.durationLabel = t(durationLabel);
    e.subtitle = t(subtitle);
    e.eyebrow = e.title.toUpper();
    e.group = ResetGroup::voice;
    e.goals = std::move(goals);
    e.visual = ResetVisual::orb;
    e.rounds = 1;
    return e;
}

std::vector<ResetExercise> buildCatalog()
{
    using G = ResetGoal;
    // Positions here decide the order of rows within a group, as inGroup() keeps it. Ids must stay
    // unique, because resetById() stops at the first match and would hide a later duplicate.
    std::vector<ResetExercise> list;

    // One round lasts 2 + 1.5 + 6 + 4 = 13.5 seconds, so six rounds and the intro take 87 seconds.
    // Each phase starts at the level where the one before ended (0 to 0.8, 0.8 to 1, 1 to 0, then
    // 0), which keeps the visual from jumping, also from one round to the next.
    ResetExercise sigh = exercise(
        {"sigh", "Physiological sigh", "1:30", "fastest reset", "PHYSIOLOGICAL SIGH · VOICE-LED", ResetGroup::breathe, {G::calm}, ResetVisual::orb, 6},
        {"Nice reset.", "Six sighs in about a minute. Let’s hear the difference.", "two sips in the nose, one long sigh out"},
        intro("two sips in, one long sigh out", "Two quick sips in through your nose. Then one long sigh out."),
        {phase("Breathe in", "through your nose", 2, 0, 0.8, "Breathe in through your nose"),
         phase("Sip more air", "a short top-up, nose again", 1.5, 0.8, 1, "One more sip"),
         phase("Sigh it out", "slowly, through your mouth", 6, 1, 0, "And sigh it out through your mouth"),
         phase("Rest", "breathe normally", 4, 0, 0, "Rest")});
    sigh.sos = true;
    list.push_back(sigh);

    // Four phases of 4 seconds make a 16 second round; six rounds plus the intro take 102 seconds.
    // The two holds share a label but rest at opposite levels, 1 with full lungs and 0 with empty
    // ones.
    ResetExercise box = exercise(
        {"box", "Box breathing", "1:45", "steady focus", "BOX BREATHING · 4-4-4-4", ResetGroup::breathe, {G::calm, G::focus}, ResetVisual::box, 6},
        {"Nice reset.", "Your breathing signal usually reads calmer after this. Want to check?", "in, hold, out, hold, 4 seconds each"},
        intro("in the nose, out the mouth", "Get comfortable. Everything is four counts. In, hold, out, hold."),
        {phase("Breathe in", "through your nose", 4, 0, 1, "Breathe in"),
         phase("Hold", "lungs full", 4, 1, 1, "Hold"),
         phase("Breathe out", "through your mouth", 4, 1, 0, "Breathe out"),
         phase("Hold", "lungs empty", 4, 0, 0, "Hold")});
    box.darkPalette = true;
    list.push_back(box);

    // Nine rounds of 11 seconds plus the intro take 105 seconds.
    ResetExercise coh = exercise(
        {"coh", "Coherent breathing", "1:50", "daily rhythm", "COHERENT BREATHING · 5.5 IN / 5.5 OUT", ResetGroup::breathe, {G::calm, G::focus}, ResetVisual::rings, 9},
        {"Nice reset.", "Two minutes at your resonant rhythm. Want to log the change?", "slow and even, through your nose"},
        intro("gently, through your nose", "Settle in. Breathe gently through your nose. Follow the dots as they grow and shrink."),
        {phase("Breathe in", "through your nose", 5.5, 0, 1, "In"),
         phase("Breathe out", "through your nose", 5.5, 1, 0, "Out")});
    coh.darkPalette = true;
    list.push_back(coh);

    // Eight rounds of 12 seconds plus the intro take 102 seconds.
    list.push_back(exercise(
        {"ext", "Extended exhale", "1:45", "the simplest one", "EXTENDED EXHALE · 4 IN / 8 OUT", ResetGroup::breathe, {G::calm, G::sleep}, ResetVisual::column, 8},
        {"Long and slow.", "Longer exhales show up as calmer breathing in your voice. Check it.", "in for four, out for eight"},
        intro("one rule: out longer than in", "One rule only. Breathe out longer than you breathe in. Four in, eight out."),
        {phase("Breathe in", "through your nose", 4, 0, 1, "In"),
         phase("Breathe out", "long and slow, through your mouth", 8, 1, 0, "And out, long and slow")}));

    list.push_back(exercise(
        {"pmr", "Muscle relaxation", "1:40", "body tension", "MUSCLE RELAXATION · TENSE & RELEASE", ResetGroup::bodyAndMind, {G::calm, G::sleep}, ResetVisual::bodyMap, 1},
        {"Tension out.", "Held tension shows up as a tighter, thinner voice. Hear yourself now.", "squeeze for five, let go for ten"},
        intro("sit or lie down comfortably", "Sit or lie down. Squeeze each muscle group for five seconds, then let go for ten."),
        muscleRelaxationPhases()));

    // Has neither intro nor phases because taps, not time, move it forward. A timed runner given
    // this record would have a total of 0 and finish at once; the grounding flag makes cues() take
    // its lines from ResetGroundingRunner instead.
    ResetExercise ground = exercise(
        {"ground", "5-4-3-2-1 grounding", "~2 min", "anxiety spiral", "5-4-3-2-1 · GROUNDING", ResetGroup::bodyAndMind, {G::calm}, ResetVisual::senses, 1},
        {"Back in the room.", "Panic narrows the voice fast. Check where yours sits now.", "tap as you name each one, at your own pace"},
        std::nullopt, {});
    ground.sos = true;
    ground.grounding = true;
    list.push_back(ground);

    // The level stays at 0 throughout this and the next two exercises, so a frame's eased level
    // carries no movement for them; progress still advances with time.
    list.push_back(exercise(
        {"ori", "Orienting", "1:00", "look around, slowly", "ORIENTING · LOOK AROUND", ResetGroup::bodyAndMind, {G::calm}, ResetVisual::horizon, 1},
        {"Threat check passed.", "A settled nervous system reads as a steadier voice. Have a listen.", "set the phone down where you can see it"},
        intro("set the phone where you can see it", "Set the phone down where you can see it. We are going to look around the room, slowly."),
        {phase("Look left, slowly", "let your eyes land on one thing", 12, 0, 0,
               "Turn your head slowly to the left. Let your eyes land on one thing. Really see it."),
         phase("Look right, slowly", "find something else", 12, 0, 0,
               "Now slowly to the right. Find something else. Notice its color. Its edges."),
         phase("Something you like", "stay with it", 14, 0, 0,
               "Find one thing in the room you actually like looking at. Stay with it."),
         phase("Notice the settling", "a breath, a softening, a yawn", 12, 0, 0,
               "Notice any settling. A deeper breath. A softening. Even a yawn. That is your nervous system standing down.")}));

    list.push_back(exercise(
        {"tap", "Butterfly tapping", "1:30", "bilateral rhythm", "BUTTERFLY TAPPING · LEFT / RIGHT", ResetGroup::bodyAndMind, {G::calm}, ResetVisual::butterfly, 1},
        {"Evened out.", "Bilateral rhythm settles the system. See what it did to your voice.", "cross your arms, tap slowly"},
        intro("cross your arms over your chest", "Cross your arms over your chest, hands on your shoulders. We tap, left and right."),
        {phase("Tap with the rhythm", "left, right, slow and steady", 40, 0, 0, "Tap with the circles. Left. Right. Slow and steady."),
         phase("Keep tapping", "let the shoulders drop", 40, 0, 0, "Keep going. Let your shoulders drop. Slow it down a little more.")}));

    // The six phases add up to 112 seconds, or 118 with the intro.
    ResetExercise nsdr = exercise(
        {"nsdr", "NSDR rest", "2:00", "body scan, with sound", "NSDR · GUIDED REST", ResetGroup::bodyAndMind, {G::sleep, G::calm}, ResetVisual::bloom, 1},
        {"Deeply rested.", "Non-sleep deep rest shows up as a slower, steadier voice. Hear where you are now.", "guided rest, with ambient sound"},
        intro("lie back, sound on for this one", "Lie down, or sit back. Close your eyes. Follow my voice through your body."),
        {phase("Breath", "three slow breaths, out through the mouth", 16, 0, 0, "Take three slow breaths. Long exhales, through the mouth."),
         phase("Face & jaw", "let them go soft", 18, 0, 0, "Bring attention to your face. Forehead soft. Jaw loose. Tongue resting."),
         phase("Shoulders & arms", "heavy into the surface", 18, 0, 0, "Shoulders drop. Arms heavy. Hands warm and still."),
         phase("Chest & belly", "breath moving on its own", 18, 0, 0, "Feel the chest and belly rise and fall. Breathing happens by itself."),
         phase("Legs & feet", "sinking, warm", 18, 0, 0, "Legs heavy. Feet warm. The whole body held by whatever is beneath you."),
         phase("Whole body", "nothing to do, just rest", 24, 0, 0, "Now the whole body at once. Nothing to do. Just rest here.")});
    nsdr.darkPalette = true;
    nsdr.ambience = true;
    list.push_back(nsdr);

    // Both belong to the voice group, and they are its only entries. Under the focus or sleep goal
    // that section therefore disappears.
    list.push_back(comingSoon("exc", "Say it: “I’m excited”", "1:00", "before a big moment", {G::confidence}));
    list.push_back(comingSoon("val", "Speak your values", "1:20", "steadier under pressure", {G::confidence, G::calm}));
    return list;
}

} // namespace

const std::vector<ResetExercise> &ResetCatalog::all() const
{
    // Initialised on the first call, which C++ guarantees to happen once even with several
    // threads. The vector is const and lives until program exit, so references and iterators into
    // it stay valid.
    static const std::vector<ResetExercise> catalog = buildCatalog();
    return catalog;
}
