// Minimal stand-ins for a prepared pair and a prepared batch (the state
// builders read only their channel ids), for tests without the interpreter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace channel_inputs {

struct Pair {
    std::vector<uint8_t> query, target;
};

struct Batch {
    std::vector<uint8_t> query;
    std::vector<std::vector<uint8_t>> targets;
};

// The bytes of a C string as channel ids.
inline std::vector<uint8_t> ids(const char *s) {
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

}  // namespace channel_inputs
