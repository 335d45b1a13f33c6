#pragma once
// The PDF tools as the program runs them, with stand-ins for the neighbours
// that record what the pet says and answer the questions from a script.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/language.h"
#include "core/runtime.h"
#include "pdftools/run/pdf_tools.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace norvik::test {

// One line per pet operation: "say error 8000 <text>", "anim read", "play happy 2500", "sound error", "fade".
class PetRecorder {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    bool reading = false;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Answers each question with the next outcome of the script.
class ScriptedQuestions {
public:
    void answer(pdftools::AskOutcome outcome) { script_.push_back(std::move(outcome)); }
    std::vector<std::pair<bool, pdftools::AskQuestion>> asked;  // (focused, question)
    pdftools::QuestionWindow window() {
        auto ask = [this](bool focused) {
            return [this, focused](pdftools::AskQuestion q) -> asio::awaitable<pdftools::AskOutcome> {
                asked.emplace_back(focused, std::move(q));
                if (script_.empty()) co_return std::optional<std::string>{};
                auto next = std::move(script_.front());
                script_.pop_front();
                co_return next;
            };
        };
        return {ask(false), ask(true)};
    }

private:
    std::deque<pdftools::AskOutcome> script_;
};

class PdfToolsFixture : public ::testing::Test {
protected:
    PdfToolsFixture();
    void SetUp() override { set_ui_language(Language::it); }
    void TearDown() override { set_ui_language(Language::it); }

    // Hands a path over, as a drop on a window does.
    void hand_over(const std::filesystem::path& path) { accepted->accept(std::vector<std::filesystem::path>{path}); }
    // The Trash of this test run (the Trash's usual place under a private data folder).
    static std::filesystem::path trash_files();

    TempDir dir;
    Runtime runtime;
    std::shared_ptr<AcceptedPaths> accepted = std::make_shared<AcceptedPaths>();
    PetRecorder pet;
    ScriptedQuestions questions;
    std::vector<std::string> opened;     // paths given to shell_open
    std::vector<std::string> revealed;   // paths given to the file manager
    std::vector<std::pair<std::vector<std::filesystem::path>, bool>> tidy_ups;
    bool portable = false;
    std::shared_ptr<pdftools::PdfTools> tools;
};

}  // namespace norvik::test
