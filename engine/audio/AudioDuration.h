// Play length of a sound file from its headers alone: WAV from the format and data chunks, MP3 by walking
// its frame headers. Used by the null audio backend to time finish callbacks without decoding.
#pragma once

#include <optional>
#include <string_view>

namespace engine {

// Seconds of sound in a RIFF/WAVE file's bytes; nullopt when the bytes are not a usable WAV file.
// A data chunk that claims more bytes than the file holds counts only the bytes present.
std::optional<double> wavDurationSeconds(std::string_view bytes);

// Seconds of sound in an MPEG audio (layer I, II or III) file's bytes: a leading ID3v2 tag is skipped, every
// complete frame found by its header counts its samples, junk between frames is stepped over. nullopt when
// no frame is found.
std::optional<double> mp3DurationSeconds(std::string_view bytes);

// WAV when the bytes start with a RIFF/WAVE header, otherwise MP3.
std::optional<double> audioDurationSeconds(std::string_view bytes);

}  // namespace engine
