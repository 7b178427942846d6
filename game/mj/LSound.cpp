// LSound: the process-wide sound state (background id, volumes, mute, live effects) over the audio engine,
// and the names of the spoken and card sounds.
#include "game/mj/LSound.h"

#include <map>
#include <random>
#include <utility>

#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/audio/AudioEngine.h"
#include "game/mj/GameLogic.h"
#include "ui/SettingsKeys.h"
#include "ui/Utility.h"

namespace {

// Keeps one process-wide record of the background track, the volumes and the started effects, and
// drives the audio engine from it. The stored volumes are the unmuted ones: audible() turns them
// into 0 only on their way to the engine, which lets unmuting restore them. Spoken and card sounds
// are first turned into a path by gender and name, then go through playEffect like other effects
// and enter the effects map, where pruneEffects later drops those that ended.
struct SoundState {
    engine::AudioEngine* audio = nullptr;
    int backgroundId = engine::AudioEngine::InvalidId;
    float backgroundVolume = 1.0f;
    float effectVolume = 1.0f;
    bool mute = false;
    // Effects that may still play, with the volume each started with, so that mute and unmute reach them.
    // Entries of plays that ended are pruned against the engine's state.
    std::map<int, float> effects;
    std::mt19937 random{std::random_device{}()};
};

// Built on first use, so a call made while other globals are still being constructed finds it
// ready.
SoundState& state() {
    static SoundState sound;
    return sound;
}

engine::AudioEngine& audio() {
    SoundState& sound = state();
    return sound.audio ? *sound.audio : engine::AudioEngine::instance();
}

float clampVolume(float volume) {
    // Negated because NaN fails every comparison: a test for volume <= 0 would let it through.
    if (!(volume > 0.0f)) return 0.0f;
    return volume > 1.0f ? 1.0f : volume;
}

float audible(float volume) {
    return state().mute ? 0.0f : volume;
}

void pruneEffects() {
    SoundState& sound = state();
    engine::AudioEngine& audioEngine = audio();
    for (auto it = sound.effects.begin(); it != sound.effects.end();) {
        if (audioEngine.state(it->first) == engine::AudioState::Invalid) {
            // erase returns the next entry; advancing the erased iterator would be invalid.
            it = sound.effects.erase(it);
        } else {
            ++it;
        }
    }
}

int playSpoken(int gender, const std::string& name) {
    // cardSoundName gives an empty name for bytes without a sound; going on would ask for
    // "sound/man/.mp3".
    if (name.empty()) return engine::AudioEngine::InvalidId;
    return LSound::playEffect(utility::a_u8(LSound::genderSoundPath(gender, name)), false, {});
}

}  // namespace

void LSound::setAudioEngine(engine::AudioEngine* audio) {
    SoundState& sound = state();
    sound.audio = audio;
    // The ids mean nothing to another engine. They are only forgotten here; no stop is sent to the
    // previous one.
    sound.backgroundId = engine::AudioEngine::InvalidId;
    sound.effects.clear();
}

void LSound::playBGM(const char* path) {
    stopBGM();
    if (!path) {
        engine::Log::write(engine::LogLevel::Warn, "sound: background music without a path");
        return;
    }
    SoundState& sound = state();
    // If the track cannot start, the id is -1 and the pause, resume, stop and volume calls leave
    // the engine alone.
    sound.backgroundId = audio().playMusic(path, true, audible(sound.backgroundVolume));
}

void LSound::stopBGM() {
    SoundState& sound = state();
    if (sound.backgroundId == engine::AudioEngine::InvalidId) return;
    audio().stop(sound.backgroundId);
    sound.backgroundId = engine::AudioEngine::InvalidId;
}

void LSound::pauseBGM() {
    SoundState& sound = state();
    if (sound.backgroundId != engine::AudioEngine::InvalidId) audio().pause(sound.backgroundId);
}

void LSound::resumeBGM() {
    SoundState& sound = state();
    if (sound.backgroundId != engine::AudioEngine::InvalidId) audio().resume(sound.backgroundId);
}

void LSound::setBGMVolume(float volume) {
    SoundState& sound = state();
    sound.backgroundVolume = clampVolume(volume);
    if (sound.backgroundId != engine::AudioEngine::InvalidId) {
        audio().setVolume(sound.backgroundId, audible(sound.backgroundVolume));
    }
}

float LSound::getBGMVolume() {
    return state().backgroundVolume;
}

int LSound::getBGMId() {
    return state().backgroundId;
}

int LSound::playEffect(std::string path, bool loop, FinishCallback onFinish) {
    SoundState& sound = state();
    // Done at each start, which keeps the map from growing with every effect played.
    pruneEffects();
    int id = audio().playEffect(effectResource(path), loop, audible(sound.effectVolume), std::move(onFinish));
    // Records the unmuted volume even during mute: an effect started at 0.6 while muted plays at 0
    // and rises to 0.6 when setMute(false) walks the map.
    if (id != engine::AudioEngine::InvalidId) sound.effects[id] = sound.effectVolume;
    return id;
}

void LSound::stopEffect(int id) {
    audio().stop(id);
    state().effects.erase(id);
}

void LSound::pauseAll() {
    audio().pauseAll();
}

void LSound::resumeAll() {
    audio().resumeAll();
}

void LSound::stopAll() {
    SoundState& sound = state();
    audio().stopAll();
    sound.backgroundId = engine::AudioEngine::InvalidId;
    sound.effects.clear();
}

void LSound::uncache(const std::string& path) {
    // Needs the same name mapping as playEffect, or uncaching "win" would miss the file
    // "sound/win.mp3".
    audio().uncache(effectResource(path));
    pruneEffects();
}

void LSound::setEffectVolume(float volume) {
    state().effectVolume = clampVolume(volume);
}

float LSound::getEffectVolume() {
    return state().effectVolume;
}

void LSound::setMute(bool mute) {
    SoundState& sound = state();
    sound.mute = mute;
    engine::AudioEngine& audioEngine = audio();
    if (sound.backgroundId != engine::AudioEngine::InvalidId) {
        audioEngine.setVolume(sound.backgroundId, audible(sound.backgroundVolume));
    }
    pruneEffects();
    for (const auto& [id, volume] : sound.effects) audioEngine.setVolume(id, audible(volume));
}

bool LSound::isMute() {
    return state().mute;
}

void LSound::loadSettings() {
    // Going through the setters clamps the stored values and adjusts a track that is already
    // running.
    setBGMVolume(utility::settings::get(utility::settings::SoundVolume));
    setEffectVolume(utility::settings::get(utility::settings::EffectVolume));
    setMute(utility::settings::get(utility::settings::Mute));
}

bool LSound::saveSettings() {
    SoundState& sound = state();
    // Saving during mute still writes the real volumes, since mute is a key of its own.
    utility::settings::set(utility::settings::SoundVolume, sound.backgroundVolume);
    utility::settings::set(utility::settings::EffectVolume, sound.effectVolume);
    utility::settings::set(utility::settings::Mute, sound.mute);
    return engine::Settings::instance().flush();
}

int LSound::playEffectByGender(int gender, std::string name) {
    return playSpoken(gender, name);
}

int LSound::playEffectByGender(int gender, std::string name, int variants) {
    if (variants < 1) {
        engine::Log::writef(engine::LogLevel::Warn, "sound: %s asked with %d variants, playing it bare",
                            name.c_str(), variants);
        return playSpoken(gender, name);
    }
    return playSpoken(gender, name + std::to_string(randomVariant(variants)));
}

int LSound::playCardEffectByGender(int gender, int card) {
    return playSpoken(gender, cardSoundName(card));
}

std::string LSound::genderSoundPath(int gender, const std::string& name) {
    return std::string("sound/") + (gender != 0 ? "female/" : "man/") + name + ".mp3";
}

std::string LSound::cardSoundName(int card) {
    if (card < 0 || card > 0xFF) return {};
    // The lowest bit picks the sound: 0x41 gives "hua1", 0x42 gives "hua0".
    if (card >= 0x41 && card <= 0x54) return "hua" + std::to_string(card & 1);
    switch (card) {
        case 0x31:
            return "feng0";
        case 0x33:
            return "feng1";
        case 0x37:
            return "feng2";
        case 0x39:
            return "feng3";
        case 0x55:
            return "zhong";
        case 0x56:
            return "baiban";
        case 0x57:
            return "facai";
        case 0x58:
            return "hua0";
        default:
            break;
    }
    // 0x31, 0x33 and 0x37 have returned from the switch, so this catches just the bytes between
    // them.
    if (card >= 0x32 && card <= 0x38) return {};
    // The suits' rows hold the values 1 to 9 only: their other bytes are no card and have no sound.
    if (card < 0x30 && ((card & 0x0F) == 0 || (card & 0x0F) > 9)) return {};
    const KXMJ::CGameLogic& logic = FvSingleton<KXMJ::CGameLogic>::Instance();
    uint8_t byte = static_cast<uint8_t>(card);
    const char* suit = nullptr;
    switch (logic.GetCardColor(byte)) {
        case 1:
            suit = "tong";
            break;
        case 2:
            suit = "wan";
            break;
        case 3:
            suit = "tiao";
            break;
        default:
            return "zhong";
    }
    // Value first, then suit: value 5 of colour 2 gives "5wan".
    return std::to_string(logic.GetCardValue(byte)) + suit;
}

std::string LSound::effectResource(const std::string& path) {
    // A result holds a slash, so mapping it a second time changes nothing.
    if (path.empty() || path.find_first_of("/.") != std::string::npos) return path;
    return "sound/" + path + ".mp3";
}

int LSound::randomVariant(int variants) {
    if (variants < 1) return 1;
    const uint32_t count = static_cast<uint32_t>(variants);
    // Splits the generator's range into equal blocks, one per variant, and draws again above the
    // last. With 3 variants, width is 1431655765 and limit 4294967295, so one value is redrawn; a
    // draw of 1431655765 falls in the second block and returns 2.
    const uint32_t width = 4294967295u / count;
    const uint32_t limit = count * width;
    std::mt19937& random = state().random;
    uint32_t value;
    do {
        value = static_cast<uint32_t>(random());
    } while (value >= limit);
    return static_cast<int>(value / width) + 1;
}

void LSound::seedRandom(uint32_t seed) {
    state().random.seed(seed);
}
