// Starts a "run" engine, and once it has started, quits the application.
const host = window.__KELO_HOST__;
const channel = new host.Channel(() => host.invoke('quit_app'));
host.invoke('engine_run', {
  args: ['run', 'out:{"started":true}', 'wait-stdin-eof', 'sleep:300', 'touch-env:KELO_TEST_MARKER'],
  onEvent: channel,
});
