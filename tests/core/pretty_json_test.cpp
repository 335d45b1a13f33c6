/*
 * Drives PrettyJsonWriter call by call and compares the whole text: two spaces per level, commas
 * between siblings and no newline at the end. In an object a key call comes before each value,
 * while array elements are written without one.
 */
#include <gtest/gtest.h>

#include "core/pretty_json.h"

namespace norvik {
namespace {

TEST(PrettyJsonWriter, NestedLayoutAndEmptyContainers) {
    PrettyJsonWriter w;
    w.begin_object();
    w.key("list");
    w.begin_array();
    w.begin_object();
    w.key("a");
    w.signed_integer(-1);
    w.end_object();
    w.begin_array();
    w.end_array();
    w.null();
    w.end_array();
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.key("n");
    // The largest 64-bit unsigned value: it exceeds the signed range and would lose digits as a
    // double.
    w.unsigned_integer(18446744073709551615u);
    w.end_object();
    EXPECT_EQ(w.text(),
              "{\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"a\": -1\n"
              "    },\n"
              "    [],\n"
              "    null\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"n\": 18446744073709551615\n"
              "}");
}

TEST(PrettyJsonWriter, EmptyTopLevelObject) {
    PrettyJsonWriter w;
    w.begin_object();
    w.end_object();
    EXPECT_EQ(w.take(), "{}");
}

}  // namespace
}  // namespace norvik
