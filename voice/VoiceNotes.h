// The two file roads of voice notes that the table takes: a recording becomes the payload of an outgoing
// note, and a received note becomes a WAV file to play. Both keep no voice file longer than needed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "voice/TalkNote.h"

namespace voice {

// The payload of the note to send for chair from the recording at wavPath: deletes "talk.arm", converts at
// most 300 frames into it, reads it and builds the message. nullopt (logged) when the conversion fails,
// gives no frame, or the message would exceed the payload limit. The recording and "talk.arm" are deleted
// afterwards in every case.
std::optional<std::vector<unsigned char>> prepareOutgoingNote(uint8_t chair, const std::string& wavPath);

struct PlayableNote {
    uint8_t chair = 0;
    NoteFiles files;  // wavPath is the file to play
};

// A received payload checked (parseReceivedNote), stored under the next "TableTalk" number of files (its
// stale files deleted first) and converted. nullopt when the note is dropped or does not convert; its files
// are deleted then. After playing (or failing to), the caller uncaches the WAV and calls removeNoteFiles.
std::optional<PlayableNote> receiveNote(const void* data, int size,
                                        const std::function<bool(unsigned chair)>& seated,
                                        IncomingNoteFiles& files = IncomingNoteFiles::instance());

}  // namespace voice
