#pragma once
// The catalogue's "hello", started by the host at process start so that the
// engine works while the web view and the page start up. The page's first
// engine_run with exactly ["hello"] takes that run over as if it had started
// it: the records kept so far arrive first, in order, the rest live, and the
// call ends when that engine ends. Every other call runs an engine of its own.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine_bridge.hpp"
#include "engine_output.hpp"
#include "result.hpp"

namespace kelo {

class EarlyHello {
  public:
    // A "hello" answer is a few KiB; a run that says more than this before the
    // page asks is not kept (the page then runs its own).
    static constexpr std::size_t kKeepLimitBytes = 1024 * 1024;

    // Starts the engine on a thread of its own and returns at once.
    [[nodiscard]] static std::shared_ptr<EarlyHello> start(
        EngineLocator locate, std::size_t keep_limit_bytes = kKeepLimitBytes);

    // For an engine_run call: the outcome of the early run when this call is
    // the first with exactly ["hello"] and the early run could be handed over
    // (blocks until that engine has ended); nullopt when the call must run an
    // engine of its own (another call, a later "hello", an early run that could
    // not start or stopped keeping).
    [[nodiscard]] std::optional<Status> take(const std::vector<std::string>& args,
                                             const std::shared_ptr<RecordSink>& sink);

    // The channel of the early run until the page takes it: keeps records up to
    // the limit, then hands everything to the page's channel, in order.
    class Relay;

    EarlyHello(EngineLocator locate, std::size_t keep_limit_bytes);

  private:
    void run(std::shared_ptr<Relay> relay);

    EngineLocator locate_;
    // A "hello" engine never takes control lines, so it needs no share of the
    // page's engine state.
    EngineState engine_state_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::shared_ptr<Relay> relay_;   // dropped once taken: the engine's streams hold it
    std::optional<Status> outcome_;  // set when the early engine_run has returned
    bool taken_ = false;
};

}  // namespace kelo
