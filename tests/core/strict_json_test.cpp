// JSON from outside: read into a tree of bounded nesting, repeated keys kept
// (last value) or refused, and found with the path that leads to them.
#include <gtest/gtest.h>

#include <string>

#include "core/strict_json.h"

namespace norvik {
namespace {

using nlohmann::json;

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

// Every reader refuses the same texts for their depth, whatever the kind of
// nesting, without going down them recursively; the deepest they accept can
// still be copied and printed.
TEST(BoundedJson, NestingBeyondTheBoundIsRefusedByEveryReader) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const auto wrapped = [](std::string inner) { return R"({"cmd":"x","args":)" + inner + "}"; };
    const Case cases[] = {
        {arrays(kJsonMostNesting), true},
        {objects(kJsonMostNesting), true},
        {arrays(kJsonMostNesting + 1), false},
        {objects(kJsonMostNesting + 1), false},
        {wrapped(arrays(kJsonMostNesting - 1)), true},
        {wrapped(arrays(kJsonMostNesting)), false},
        {wrapped(arrays(100'000)), false},
        {"[" + objects(kJsonMostNesting) + "]", false},
        {std::string(1'000'000, '['), false},
        {objects(60'000), false},
    };
    for (const auto& c : cases) {
        const auto what = c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)";
        for (const auto& parsed : {parse_json(c.text), parse_strict_json(c.text)}) {
            ASSERT_EQ(parsed.has_value(), c.accepted) << what;
            if (parsed) {
                const json copy = *parsed;
                EXPECT_EQ(json::parse(copy.dump()), *parsed) << what;
            } else {
                EXPECT_EQ(parsed.error(), "JSON annidato oltre 128 livelli") << what;
            }
        }
        EXPECT_FALSE(find_repeated_key(c.text)) << what;
    }
}

TEST(BoundedJson, RepeatedKeysAreKeptByTheLenientReaderAndRefusedByTheStrictOne) {
    const std::string text = R"({"a":1,"b":{"c":[{"d":1,"d":2}]},"a":3})";
    const auto lenient = parse_json(text);
    ASSERT_TRUE(lenient) << lenient.error();
    EXPECT_EQ(*lenient, json::parse(text));
    EXPECT_EQ((*lenient)["a"], 3);
    EXPECT_EQ(parse_strict_json(text).error(), "chiave ripetuta: d");
    const auto repeated = find_repeated_key(text);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->path, (std::vector<std::string>{"b", "c", ""}));
    EXPECT_EQ(repeated->key, "d");
}

TEST(BoundedJson, MalformedTextsAreErrorsWithTheLibrarysDescription) {
    for (const char* text : {"", "{", "[1,]", "1 2", "1e400", "\"\xff\""}) {
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().find("[json.exception."), std::string::npos) << parsed.error();
        EXPECT_FALSE(parse_strict_json(text)) << text;
    }
}

}  // namespace
}  // namespace norvik
