# SPDX-License-Identifier: MIT
# Praat's light voice report of one file: mean F0, local jitter and shimmer, HNR, mean F1 and
# F2, and the seconds the measuring took (after reading the file), one "name value" a line.
#   praat --run bench/light_voice_report.praat speech.wav
form Light voice report
    sentence file speech.wav
endform
sound = Read from file: file$
stopwatch
selectObject: sound
pitch = To Pitch: 0, 75, 500
f0 = Get mean: 0, 0, "Hertz"
selectObject: sound, pitch
points = To PointProcess (cc)
jitter = Get jitter (local): 0, 0, 0.0001, 0.02, 1.3
selectObject: sound, points
shimmer = Get shimmer (local): 0, 0, 0.0001, 0.02, 1.3, 1.6
selectObject: sound
harmonicity = To Harmonicity (cc): 0.01, 75, 0.1, 1.0
hnr = Get mean: 0, 0
selectObject: sound
formant = To Formant (burg): 0, 5, 5500, 0.025, 50
f1 = Get mean: 1, 0, 0, "hertz"
f2 = Get mean: 2, 0, 0, "hertz"
elapsed = stopwatch
writeInfoLine: "seconds ", elapsed
appendInfoLine: "f0 ", f0
appendInfoLine: "hnr ", hnr
appendInfoLine: "jitter ", jitter
appendInfoLine: "shimmer ", shimmer
appendInfoLine: "f1 ", f1
appendInfoLine: "f2 ", f2
