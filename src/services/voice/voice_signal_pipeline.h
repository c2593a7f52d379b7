// SPDX-License-Identifier: MIT
// Whole-recording voice signals: a check-in's `VoiceSignals` from a live session's extractor
// (`analyzeAcoustic`) or from a stored clip file (`analyzeWavClip`), with the affect estimate
// of the same audio merged in. Called on the event loop; the file reading, decoding,
// preprocessing and feature work run on the compute lane, which holds the extractor by shared
// ownership meanwhile: the caller must not touch it until the task ends.
#pragma once

#include "models/voice_signals.h"
#include "services/vad/speech_window.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

class AcousticFeatureExtractor;
class ArvominiService;

// `finalize`, then `buildSignals`, on the compute lane.
QCoro::Task<VoiceSignals> buildSignalsOnComputeLane(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                    std::int64_t observationId, std::optional<SpeechWindow> speechBounds);

// The extractor's record cropped to speechBounds, with arousal, dominance, valence and valence
// confidence of that window's samples as the build leaves them (framed and denoised once for
// the features and the estimate alike), high-passed again per chunk. None when no frame
// survives the crop. Without speechBounds, or with no
// affect service (null) or a failed one, the av_ columns stay none.
QCoro::Task<std::optional<VoiceSignals>> analyzeAcoustic(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                         std::int64_t observationId,
                                                         std::optional<SpeechWindow> speechBounds,
                                                         std::shared_ptr<ArvominiService> affect);
QCoro::Task<std::optional<VoiceSignals>> analyzeAcoustic(std::shared_ptr<AcousticFeatureExtractor> extractor,
                                                         std::int64_t observationId,
                                                         std::optional<SpeechWindow> speechBounds);

// A stored clip (Opus container or WAV) measured whole, up to 45 minutes (pcm::kMaxRecordingMs;
// a longer file is read no further). None when the file does not exist, does not decode, or
// holds under 1 s of audio. Throws when the file cannot be read (std::runtime_error)
// or a WAV header field lies past the end of the file (std::out_of_range). The file is streamed
// into the extractor, so memory is about 2 bytes per sample of audio plus the file's block
// buffer. affect: as for analyzeAcoustic (null skips the estimate).
QCoro::Task<std::optional<VoiceSignals>> analyzeWavClip(QString path, std::int64_t observationId,
                                                        std::shared_ptr<ArvominiService> affect);
QCoro::Task<std::optional<VoiceSignals>> analyzeWavClip(QString path, std::int64_t observationId);

