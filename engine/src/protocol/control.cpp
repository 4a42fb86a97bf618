/*
 * Turns a control line into a cancel request that running work can poll or wait for.
 * apply_control_line records it in CancelState, where one mutex guards a flag for the whole run
 * and a set of apps; nothing here takes a request back.
 */
#include "protocol/control.hpp"

#include <nlohmann/json.hpp>

#include "disk/log.hpp"
#include "protocol/bounded_json.hpp"

namespace kelo {

void CancelState::cancel_all() {
    {
        const std::lock_guard lock(mutex_);
        all_ = true;
    }
    changed_.notify_all();
}

void CancelState::cancel_app(const std::string& app) {
    {
        const std::lock_guard lock(mutex_);
        apps_.insert(app);
    }
    // Wakes every waiter, since they may be waiting for different apps; each tests its own.
    changed_.notify_all();
}

bool CancelState::is_cancelled(const std::string& app) const {
    const std::lock_guard lock(mutex_);
    return cancelled_locked(app);
}

// The caller must hold mutex_; calling is_cancelled from the wait below would lock it twice.
bool CancelState::cancelled_locked(const std::string& app) const {
    return all_ || apps_.count(app) != 0;
}

bool CancelState::wait_for_cancel(const std::string& app, std::chrono::nanoseconds duration) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping too, so an earlier cancel returns true at once. A
    // cancel for another app resumes the sleep for the time left.
    return changed_.wait_for(lock, duration, [&] { return cancelled_locked(app); });
}

ControlLine apply_control_line(std::string_view line, CancelState& cancel) {
    const auto value = parse_bounded_json(line).value;
    const auto type = value.is_object() ? value.find("type") : value.end();
    if (!value.is_object() || type == value.end() || !type->is_string()) {
        log::warn("ignored a malformed control line");
        return ControlLine::Malformed;
    }
    if (*type == "cancel") {
        const auto app = value.find("app");
        // A missing or null "app" means the whole run; a number, say, is malformed and cancels
        // nothing.
        if (app == value.end() || app->is_null()) {
            log::info("cancel requested for the whole run");
            cancel.cancel_all();
            return ControlLine::CancelAll;
        }
        if (app->is_string()) {
            log::info("cancel requested for " + app->get<std::string>());
            cancel.cancel_app(app->get<std::string>());
            return ControlLine::CancelApp;
        }
    } else if (*type == "prompt-response") {
        // This engine asks no questions, so an answer has nothing to resume.
        log::info("ignored a prompt response: no prompt is open");
        return ControlLine::PromptResponse;
    }
    log::warn("ignored a malformed control line");
    return ControlLine::Malformed;
}

}  // namespace kelo
