// A page's message, as the bridge reads it: any text is refused or read
// into a value of bounded nesting, and every command's argument reader
// answers it with arguments or a short error, never an exception.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "commands/command_args.h"
#include "commands/command_id.h"
#include "commands/command_list.h"
#include "core/strict_json.h"
#include "core/text_util.h"
#include "fuzz/fuzz_require.h"

using norvik::fuzz::require;

namespace {

using namespace norvik;
using namespace norvik::commands;

template <class Args>
void decode(std::string_view command, const nlohmann::json& args) {
    const auto decoded = decode_args<Args>(command, args);
    // An error quotes at most the start of a value.
    if (!decoded) require(decoded.error().size() < 2048 && is_valid_utf8(decoded.error()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = parse_json(text);
    (void)find_repeated_key(text);
    if (!message) return 0;
    // The same value, once as a whole message and once as the arguments of
    // the command it names (or of every command when it names none).
    std::optional<CommandId> named;
    nlohmann::json arguments = *message;
    if (message->is_object() && message->contains("cmd") && (*message)["cmd"].is_string()) {
        named = find_command((*message)["cmd"].get<std::string>());
        if (message->contains("args")) arguments = (*message)["args"];
    }
#define NORVIK_FUZZ_DECODE(name, Args, runs, state) \
    if (!named || *named == CommandId::name) decode<args::Args>(#name, arguments);
    NORVIK_COMMANDS(NORVIK_FUZZ_DECODE)
#undef NORVIK_FUZZ_DECODE
    return 0;
}
