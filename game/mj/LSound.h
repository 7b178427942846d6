// The client's one sound facade: a single looping background track, effects with an optional finish callback,
// the two volumes and the mute switch kept in the settings store, and the naming of event and card sounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {
class AudioEngine;
}

// Static, process-wide, main thread only; it reaches the sound through engine::AudioEngine. A file that is
// missing or unreadable does not play: the play operations then return -1 and nothing is shown to the user.
//
// Volumes are 0.0 to 1.0; a value that is not above 0 (NaN included) becomes 0.0, one above 1 becomes 1.0.
// Muting keeps both volumes and every play running (finish callbacks still fire on time, so voice notes and
// sequences go on) but at volume 0; unmuting gives the background track its volume back and every live effect
// the volume it started with.
class LSound {
public:
    using FinishCallback = std::function<void(int id, const std::string& path)>;

    // The audio engine to play on, not owned; null (the default) means engine::AudioEngine::instance().
    // Switching forgets the background track and the effects known on the previous engine.
    static void setAudioEngine(engine::AudioEngine* audio);

    // Stops the current track, then plays path looping at the background volume. A null path only stops.
    static void playBGM(const char* path);
    // Stops the track when one plays; the id becomes -1. Nothing happens without a track.
    static void stopBGM();
    // Used while a voice note is recorded or played.
    static void pauseBGM();
    static void resumeBGM();
    static void setBGMVolume(float volume);
    static float getBGMVolume();
    // The audio id of the background track, -1 when none has been started since the last stop.
    static int getBGMId();

    // Plays path at the effect volume and returns its id (-1 when it cannot play). onFinish may be empty; it
    // runs on the main thread when a play that is not looped reaches its end. A bare name (no folder and no
    // extension, such as "win" and "loss" of the settlement) is the resource "sound/" + name + ".mp3".
    static int playEffect(std::string path, bool loop = false, FinishCallback onFinish = {});
    static void stopEffect(int id);
    static void pauseAll();
    static void resumeAll();
    static void stopAll();
    // Stops every play of the file (a bare name as for playEffect) and drops its cached data.
    static void uncache(const std::string& path);
    // Applies to effects started afterwards.
    static void setEffectVolume(float volume);
    static float getEffectVolume();

    static void setMute(bool mute);
    static bool isMute();

    // Reads the volumes and the mute switch from the settings keys "Sound", "Effect" and "Mute" (absent
    // keys read as 1.0, 1.0 and off) and applies them.
    static void loadSettings();
    // Writes the two volumes and the mute switch to the same keys and flushes the store; false when the
    // store could not be written (it keeps the values and writes them on the next flush).
    static bool saveSettings();

    // Spoken sounds for a player: gender 0 is the male voice, any other value the female voice. The path
    // "sound/" + folder + name + ".mp3" goes through the GB18030 to UTF-8 conversion before it plays; an
    // empty name plays nothing. Each returns the effect's id or -1.
    static int playEffectByGender(int gender, std::string name);
    // Appends a uniformly random variant number 1..variants to name; a count below 1 plays the bare name
    // (logged), since no variant can be drawn.
    static int playEffectByGender(int gender, std::string name, int variants);
    // The sound of a discarded card (see cardSoundName); a card without a sound plays nothing.
    static int playCardEffectByGender(int gender, int card);

    // "sound/female/<name>.mp3" for a non-zero gender, "sound/man/<name>.mp3" for 0.
    static std::string genderSoundPath(int gender, const std::string& name);
    // The sound name of a card byte: "hua0"/"hua1" for the flowers 0x41..0x54 by their lowest bit and for
    // 0x58; "feng0".."feng3" for 0x31, 0x33, 0x37, 0x39; empty (no sound) for the other bytes 0x32..0x38;
    // "zhong", "baiban", "facai" for 0x55, 0x56, 0x57; otherwise the value in decimal and the suit ("tong",
    // "wan", "tiao" for the colours 1, 2, 3 of the card logic), or "zhong" for any other colour. A value
    // outside 0..255 is no card and gets the empty name.
    static std::string cardSoundName(int card);
    // The resource a playEffect path names (a bare name becomes "sound/" + name + ".mp3").
    static std::string effectResource(const std::string& path);

    // A uniformly random number 1..variants (variants >= 1) from the sounds' Mersenne-Twister generator,
    // drawn without modulo bias; 1 for a count below 1.
    static int randomVariant(int variants);
    // Makes the variant draws repeatable; unseeded, the generator starts from the system's random device.
    static void seedRandom(uint32_t seed);
};
