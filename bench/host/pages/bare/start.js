// The first script message of the page: the bare window ends at once.
window.webkit.messageHandlers.bench.postMessage('quit_app');
