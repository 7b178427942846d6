// The keys under which the client keeps its persistent settings in the engine's key-value store (plain
// keys, no prefix), each with its type and the value that an absent key reads as.
#pragma once

#include <string>
#include <string_view>

namespace utility::settings {

struct BoolKey {
    std::string_view name;
    bool defaultValue;
};

// A float kept within [minimum, maximum]; a stored value outside is clamped, a non-number reads as default.
struct FloatKey {
    std::string_view name;
    float defaultValue;
    float minimum;
    float maximum;
};

// A text; absent reads as empty.
struct StringKey {
    std::string_view name;
};

// A guest identity exists on this device.
inline constexpr BoolKey GuestExists{"m_musicValuems", false};
// The guest name of this device.
inline constexpr StringKey GuestNickName{"kNickNamems"};
// The WeChat login: access and refresh tokens, open id, union id (secrets: never log them).
inline constexpr StringKey AccessToken{"access_token"};
inline constexpr StringKey RefreshToken{"refresh_token"};
inline constexpr StringKey OpenId{"openid"};
inline constexpr StringKey UnionId{"unionid"};
// Background music and sound effect volumes.
inline constexpr FloatKey SoundVolume{"Sound", 1.0f, 0.0f, 1.0f};
inline constexpr FloatKey EffectVolume{"Effect", 1.0f, 0.0f, 1.0f};
// All sound muted.
inline constexpr BoolKey Mute{"Mute", false};

// Typed access to engine::Settings with the defaults above; set() does not flush.
bool get(const BoolKey& key);
float get(const FloatKey& key);
std::string get(const StringKey& key);
void set(const BoolKey& key, bool value);
void set(const FloatKey& key, float value);
void set(const StringKey& key, std::string_view value);

}  // namespace utility::settings
