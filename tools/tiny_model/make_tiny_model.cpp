// Writes the tiny random-weight test model: norvik_make_tiny_model <out.gguf>

#include "tiny_model/tiny_model.h"

#include <cstdio>

// Exits with 2 on a wrong argument count, 1 when the write fails and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        // With argc 0, argv[0] is a null pointer, which %s must not receive.
        std::fprintf(stderr, "usage: %s <out.gguf>\n", argc > 0 ? argv[0] : "norvik_make_tiny_model");
        return 2;
    }
    const auto written = norvik::tiny_model::write_tiny_model(argv[1]);
    if (!written) {
        std::fprintf(stderr, "norvik_make_tiny_model: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
