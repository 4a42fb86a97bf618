// A page that handles about 1,200 records a second beside the fixture engine
// writing 96 MiB of 1 KiB records as fast as it can. The engine reports the
// host's resident memory before the flood and after it, with how many records
// arrived and how long the page took; the host's peak comes from its exit.
const host = window.__KELO_HOST__;
const kPerRecordMs = 1000 / 1200;

function busy(ms) {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    // the page's own work on one record
  }
}

async function run(args, onRecord = () => {}) {
  const channel = new host.Channel(onRecord);
  await host.invoke('engine_run', { args, onEvent: channel });
}

(async () => {
  await run(['hello', 'report-host-rss:slow_rss_before_kib']);
  let count = 0;
  let inOrder = true;
  const started = performance.now();
  await run(['hello', 'bulk:96'], (record) => {
    inOrder = inOrder && record.seq === count;
    count += 1;
    busy(kPerRecordMs);
  });
  const seconds = (performance.now() - started) / 1000;
  await run([
    'hello',
    `report:slow_records ${count}`,
    `report:slow_in_order ${inOrder ? 1 : 0}`,
    `report:slow_seconds ${seconds.toFixed(1)}`,
    'report-host-rss:slow_rss_after_kib',
  ]);
  host.invoke('quit_app', {});
})();
