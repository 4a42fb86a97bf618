// Streams records from the fixture engine into this page and reports what
// arrived, then ends the host. Figures go to $KELO_BENCH_REPORT through the
// fixture's report step.
const host = window.__KELO_HOST__;

async function stream(args) {
  let count = 0;
  let first = 0;
  let last = 0;
  let inOrder = true;
  const channel = new host.Channel((record) => {
    const now = performance.now();
    if (count === 0) first = now;
    if (record.seq !== count) inOrder = false;
    count += 1;
    last = now;
  });
  const start = performance.now();
  await host.invoke('engine_run', { args, onEvent: channel });
  return { count, inOrder, total: last - start, span: last - first };
}

(async () => {
  const warmup = await stream(['hello', 'flood:1000']);
  const flood = await stream(['hello', 'flood:200000']);
  const paced = await stream(['hello', 'paced:20000:10000']);
  await host.invoke('engine_run', {
    args: [
      'report',
      `report:warmup_total_ms ${warmup.total}`,
      `report:flood_count ${flood.count}`,
      `report:flood_in_order ${flood.inOrder}`,
      `report:flood_total_ms ${flood.total}`,
      `report:flood_span_ms ${flood.span}`,
      `report:paced_count ${paced.count}`,
    ],
    onEvent: new host.Channel(() => {}),
  });
  host.invoke('quit_app', {});
})();
