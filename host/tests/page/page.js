// Loaded from the host's own scheme, so the content security policy lets it run.
window.externalRan = true;
window.bridgePresentAtStart = typeof window.__KELO_HOST__ === 'object';
