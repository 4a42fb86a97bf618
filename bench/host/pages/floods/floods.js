// Ten floods of 100 MiB of records from the fixture engine, one after the
// other; the engine reports the host's resident memory before the first,
// after the first and after the tenth. Then ends the host.
const host = window.__KELO_HOST__;

async function run(args) {
  let count = 0;
  const channel = new host.Channel(() => {
    count += 1;
  });
  await host.invoke('engine_run', { args, onEvent: channel });
  return count;
}

(async () => {
  await run(['hello', 'report-host-rss:rss_before_kib']);
  let arrived = 0;
  for (let i = 1; i <= 10; i++) {
    arrived += await run(['hello', 'bulk:100']);
    if (i === 1) await run(['hello', 'report-host-rss:rss_after_1_kib']);
  }
  await run(['hello', 'report-host-rss:rss_after_10_kib', `report:flood_records ${arrived}`]);
  host.invoke('quit_app', {});
})();
