// datastream takes driven by the input: the first bytes choose a sequence of takes over the rest. Every
// take must stay inside the stream; a decoded text list is re-encoded and must decode to itself.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "net/DataStream.h"

// The input is split into a plan, one byte per take, and the stream those takes consume. All takes
// share that stream, so each starts where the one before left it, and the run ends when the plan
// or the stream is used up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // With 10 bytes and a first byte of 20, the plan has 5 steps and the stream gets the other 4
    // bytes. A single byte gives no steps.
    const size_t steps = std::min<size_t>(data[0] % 16 + 1, size - 1);
    const uint8_t* plan = data + 1;
    net::datastream stream(plan + steps, static_cast<int>(size - 1 - steps));
    for (size_t i = 0; i < steps && !stream.empty(); ++i) {
        switch (plan[i] % 8) {
            case 0: {
                uint8_t value = 0;
                stream.pop(value);
                break;
            }
            case 1: {
                unsigned int value = 0;
                stream.popValue(value);
                break;
            }
            case 2: {
                long long value = 0;
                stream.pop(value);
                break;
            }
            case 3: {
                std::string text;
                stream.popValue(text);
                break;
            }
            case 4: {
                // The inner take reads from whatever the outer one produced, even an empty stream.
                net::datastream nested;
                stream.popValue(nested);
                unsigned int inner = 0;
                nested.popValue(inner);
                break;
            }
            case 5: {
                std::vector<int> list;
                stream.popValue(list);
                break;
            }
            case 6: {
                std::vector<long long> list;
                stream.popValue(list);
                break;
            }
            default: {
                std::vector<std::string> list;
                stream.popValue(list);
                net::datastream again;
                // Whatever the take left in the list is encoded, including nothing at all.
                again.push(list);
                std::vector<std::string> decoded;
                again.popValue(decoded);
                // Leftover bytes would mean that push and popValue disagree on the encoded length.
                if (decoded != list || !again.empty()) __builtin_trap();
                break;
            }
        }
    }
    return 0;
}
