// SPDX-License-Identifier: MIT
// A stored clip (Opus container, or WAV at any common rate and channel count) read block by block
// as 16-kHz mono floats, its first 45 minutes at most (pcm::kMaxRecordingMs, as long as a
// recording can be; a log line says when a longer file was cut). Every reader of clips goes
// through it, so no file is ever held whole as floats. Blocking: plain file work (compute lane).
#pragma once

#include <QString>

#include <functional>
#include <span>
#include <string>

// False, with the reason in `whyNot`, when the file does not decode. Throws std::runtime_error when
// it cannot be opened or read, std::out_of_range when a WAV header field lies past its end.
bool streamClipFile(const QString &path, const std::function<void(std::span<const float>)> &push, std::string &whyNot);
