// The first script message of the page: the host ends at once.
window.__KELO_HOST__.invoke('quit_app', {});
