#include "app/orderly_exit.h"

#include "core/log.h"

namespace norvik::app {

void orderly_exit_work(AppState* state) {
    const auto lg = log::get("norvik_lib");
    if (state) {
        // The server first: a checkpoint must not wait behind a running answer's
        // archive work that the server is feeding.
        shutdown_llama_server_blocking(state->llm);
        if (state->store) {
            if (auto ok = state->store->checkpoint_store(); !ok) {
                lg->warn("archivio: checkpoint all'uscita: {}", ok.error().text());
            }
        }
    }
}

void orderly_exit(AppState* state) {
    orderly_exit_work(state);
    log::get("norvik_lib")->info("Norvik chiusa");
    log::flush();
}

}  // namespace norvik::app
