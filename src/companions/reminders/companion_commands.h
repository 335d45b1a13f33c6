#pragma once
// The command bodies of the reminders page (reminders, notes, calendar
// export) and the spending totals of the settings page. Each runs one
// archive operation on the blocking pool and answers its value as JSON or
// a user-ready message.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "companions/companion_env.h"

namespace norvik::companions {

using PageAnswer = std::expected<nlohmann::json, std::string>;

asio::awaitable<PageAnswer> list_reminders(std::shared_ptr<CompanionEnv> env);
asio::awaitable<PageAnswer> add_reminder(std::shared_ptr<CompanionEnv> env, std::string date,
                                         std::optional<std::string> time, std::string text);
asio::awaitable<PageAnswer> delete_reminder(std::shared_ptr<CompanionEnv> env, std::int64_t id);
asio::awaitable<PageAnswer> export_reminders_ics(std::shared_ptr<CompanionEnv> env);

asio::awaitable<PageAnswer> list_notes(std::shared_ptr<CompanionEnv> env, std::uint32_t limit);
asio::awaitable<PageAnswer> add_note(std::shared_ptr<CompanionEnv> env, std::string text);
asio::awaitable<PageAnswer> delete_note(std::shared_ptr<CompanionEnv> env, std::int64_t id);

asio::awaitable<PageAnswer> list_amounts(std::shared_ptr<CompanionEnv> env, std::uint32_t limit);

// The folder the calendar goes to: the demo documents, the portable root,
// else the Desktop (which must exist); the message when there is none.
std::expected<std::filesystem::path, std::string> calendar_folder(const CompanionEnv& env);

}  // namespace norvik::companions
