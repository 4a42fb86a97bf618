#include "injected_script.hpp"

#include "../../lib/bridge_script.hpp"

namespace kelo::windows {

namespace {

// How the page's script reaches the host through WebView2: messages go out
// with chrome.webview.postMessage, batches come back as message events whose
// data is the parsed batch (PostWebMessageAsJson). The functions are taken
// (with the shared script's captured `apply`) before any page script runs,
// so the page cannot put itself in between.
constexpr std::string_view kTransportPiece = R"JS((({ deliver }) => {
  const webview = window.chrome.webview;
  const post = webview.postMessage;
  const data = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  apply(webview.addEventListener, webview, ['message', (event) => deliver(apply(data, event, []))]);
  return (message) => apply(post, webview, [message]);
}))JS";

}  // namespace

std::string webview2_bridge_script(std::string_view token) {
    // WebView2 runs the script in every frame's documents: only the top
    // document of the app's own page gets the bridge (and its token).
    return "if (window === window.top && location.protocol === 'kelo:' && "
           "location.host === 'app') {\n" +
           bridge_script(token, kTransportPiece) + "}\n";
}

}  // namespace kelo::windows
