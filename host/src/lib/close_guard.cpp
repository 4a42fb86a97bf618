#include "close_guard.hpp"

#include <mutex>
#include <system_error>
#include <thread>

#include "engine_bridge.hpp"
#include "page_bridge.hpp"

namespace kelo {

CloseGuard::CloseGuard(Hooks hooks, std::chrono::milliseconds grace)
    : hooks_(std::move(hooks)), grace_(grace) {}

std::shared_ptr<CloseGuard> CloseGuard::create(Hooks hooks, std::chrono::milliseconds grace) {
    return std::shared_ptr<CloseGuard>(new CloseGuard(std::move(hooks), grace));
}

CloseDecision CloseGuard::request_close() {
    if (!hooks_.run_alive()) return CloseDecision::Close;
    // Asked already and not answered yet: the grace period decides.
    if (open_request_) return CloseDecision::Wait;
    const std::uint64_t request = ++last_request_;
    if (!hooks_.ask_page(request)) return CloseDecision::Close;
    open_request_ = request;
    try {
        std::thread([weak = weak_from_this(), post = hooks_.post_to_ui, grace = grace_, request] {
            std::this_thread::sleep_for(grace);
            post([weak, request] {
                if (auto self = weak.lock()) self->grace_over(request);
            });
        }).detach();
    } catch (const std::system_error&) {
        // Without a timer nobody would close a window whose page never answers.
        open_request_.reset();
        return CloseDecision::Close;
    }
    return CloseDecision::Wait;
}

void CloseGuard::page_receipt(std::uint64_t request, PageReceipt receipt) {
    if (open_request_ != request) return;
    open_request_.reset();
    if (receipt == PageReceipt::NobodyListening) hooks_.close_window();
}

void CloseGuard::grace_over(std::uint64_t request) {
    if (open_request_ != request) return;
    open_request_.reset();
    hooks_.close_window();
}

std::shared_ptr<CloseGuard> guard_window_close(
    std::shared_ptr<EngineState> engines, const std::shared_ptr<PageBridge>& bridge,
    std::function<void()> close_window, std::function<void(std::function<void()>)> post_to_ui,
    std::chrono::milliseconds grace) {
    std::weak_ptr<PageBridge> page = bridge;
    auto guard =
        CloseGuard::create({[engines] {
                                std::lock_guard held(engines->lock);
                                return engines->active_run.has_value();
                            },
                            [page](std::uint64_t request) {
                                auto to = page.lock();
                                return to && to->enqueue_host_event(kCloseRequested, request);
                            },
                            std::move(close_window), std::move(post_to_ui)},
                           grace);
    if (bridge) {
        bridge->on_host_event_receipt(
            [weak = std::weak_ptr<CloseGuard>(guard)](std::uint64_t request, bool taken) {
                if (auto self = weak.lock())
                    self->page_receipt(request,
                                       taken ? PageReceipt::Taken : PageReceipt::NobodyListening);
            });
    }
    return guard;
}

}  // namespace kelo
