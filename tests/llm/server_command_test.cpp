// The command line and environment of llama-server, and its key.
#include <set>

#include <gtest/gtest.h>

#include "llm/server_command.h"

namespace norvik {
namespace {

TEST(ServerArguments, DependOnModeAndLoading) {
    // The shared part ends with "-ngl", whose value is the first item of each tail. A tail may
    // therefore not be empty, and a new shared option must go before "-ngl".
    const std::vector<std::string> common = {"-m", "/m/x.gguf", "--host", "127.0.0.1", "--port", "4321", "-c", "8192",
                                             "-np", "1", "--jinja", "--reasoning", "off", "--no-webui", "--no-slots",
                                             "--cors-origins", "localhost", "--offline", "--cache-ram", "0", "-ngl"};
    auto with = [&](std::vector<std::string> tail) {
        auto v = common;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // The fourth value chooses between "99" layers and "0" with no device; a false fifth value
    // adds "--load-mode none". The sixth adds "-t" and, when left out, leaves the option out too.
    EXPECT_EQ(server_arguments({"/m/x.gguf", 4321, 8192, true, true}), with({"99"}));
    EXPECT_EQ(server_arguments({"/m/x.gguf", 4321, 8192, false, true}), with({"0", "--device", "none"}));
    EXPECT_EQ(server_arguments({"/m/x.gguf", 4321, 8192, false, false}),
              with({"0", "--device", "none", "--load-mode", "none"}));
    EXPECT_EQ(server_arguments({"/m/x.gguf", 4321, 8192, true, false}), with({"99", "--load-mode", "none"}));
    EXPECT_EQ(server_arguments({"/m/x.gguf", 4321, 8192, false, true, 3}), with({"0", "--device", "none", "-t", "3"}));
}

TEST(ServerThreads, FollowTheFreeCoresWithinThePhysicalOnesUnlessConfigured) {
    // A configured count other than 0 is used as it is. Otherwise the smaller of the free and
    // physical cores counts, but at least 1: 8 free and 4 physical give 4, while 2 free and 0
    // physical give 0, raised to 1.
    struct Case {
        const char* name;
        std::uint32_t configured;
        unsigned free;
        unsigned physical;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"idle machine: one per physical core, not per hardware thread", 0, 8, 4, 4},
        {"half busy", 0, 3, 4, 3},
        {"load far above the cores", 0, 1, 4, 1},
        {"nothing free still runs", 0, 0, 4, 1},
        {"unknown topology", 0, 2, 0, 1},
        {"set by hand wins over a busy machine", 6, 1, 4, 6},
        {"set by hand wins over the core count", 16, 8, 4, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server_threads(c.configured, c.free, c.physical), c.expected) << c.name;
    }
}

TEST(ServerEnvironment, DropsServerSettingsAndSecretsAndAddsTheKey) {
    // The last two entries only resemble the dropped ones. LLAMA_ARGUMENT lacks the underscore
    // that ends the LLAMA_ARG_ prefix, and HF_TOKEN_PATH is a longer name than HF_TOKEN.
    const std::vector<std::string> own = {"HOME=/home/u", "LLAMA_ARG_THREADS=4", "LLAMA_ARG_HOST=0.0.0.0",
                                          "HF_TOKEN=secret", "LLAMA_API_KEY=old", "PATH=/usr/bin:/bin",
                                          "LLAMA_ARGUMENT=kept", "HF_TOKEN_PATH=kept"};
    const auto env = server_environment(own, "k", false, "/opt/norvik/lib");
    // The order is compared as well: kept entries come first in their own order, then the added
    // ones. PATH moves to the end because it is rewritten with the library folder in front, and
    // the old key is gone, so LLAMA_API_KEY appears once.
    const std::vector<std::string> expected = {"HOME=/home/u",
                                               "LLAMA_ARGUMENT=kept",
                                               "HF_TOKEN_PATH=kept",
                                               "LLAMA_API_KEY=k",
                                               "GGML_METAL_DEVICES=0",
                                               "PATH=/opt/norvik/lib:/usr/bin:/bin",
                                               "LD_LIBRARY_PATH=/opt/norvik/lib"};
    EXPECT_EQ(env, expected);
    const auto gpu = server_environment(own, "k", true, "");
    // The same variables with the third argument true: the entry that was added for false must be
    // absent.
    EXPECT_EQ(std::count(gpu.begin(), gpu.end(), "GGML_METAL_DEVICES=0"), 0);
    EXPECT_EQ(std::count(gpu.begin(), gpu.end(), "PATH=/usr/bin:/bin"), 1) << "no library folder: PATH unchanged";
}

TEST(ApiKey, Is128RandomBitsInHex) {
    // Each of the 32 hex digits holds 4 bits, which makes 128. Two equal keys among 50 are
    // practically impossible by chance, so a set smaller than 50 means that the generator repeats
    // itself.
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto key = generate_api_key();
        // The result may be an error, so this check must stop the test before the key is read.
        ASSERT_TRUE(key);
        ASSERT_EQ(key->size(), 32u);
        EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
}  // namespace norvik
