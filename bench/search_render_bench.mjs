// Cost of showing a 50-track search reply in headless Chromium, on the page served
// by orvel-headless: from the reply in hand to all 50 rows on screen (song
// records, the playback context, the tab bar and the rows, then style, layout and
// the frame that paints the last of them), and the work the list leaves for after
// that frame (snapshots, the lyrics warm-up). Every run shows a new query with new
// tracks in place of the loading cards a search shows while it waits, and the
// last list is checked to hold all 50 rows.
//
// The machine is shared, so wall-clock times swing with other people's work. The
// steadier figure is CPU time: the processor time that the renderer's main thread
// (script, style, layout, paint recording) spends per run, read from /proc before
// and after a phase, minus the same for a phase that only waits for the same
// frames. Chromium's whole CPU time is shown beside it, and 50 bare text rows in
// the same grid put both in scale.
//
// The /proc figures cover whole runs, so they also carry the work a list leaves
// for after its paint (snapshot writes, the lyrics warm-up). Each run therefore
// also sets user-timing marks (reply in hand, rows laid out, all rows painted,
// run over), and a trace of just those marks reads the main thread's own CPU
// clock at each: the processor time from the reply to all 50 rows painted, per run,
// apart from what follows the paint.
//
//   node bench/search_render_bench.mjs [runs]      (default 200 runs per phase, after 20 warm-up runs)
//
// ORVEL_PAGE_DIR=folder serves the page's own scripts and style sheets from that
// folder (a copy of frontend/public, say of an older commit) in place of the ones
// built into the host, so that two versions of the page can be compared side by
// side with one binary.
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, openPage } from '../tests/support/browser.mjs';
import { startHeadless } from '../tests/support/processes.mjs';

const runs = Number(process.argv[2]) || 200;
const warmUp = 20;
const clockTicks = 100; // USER_HZ on Linux

function readStat(path) {
  try {
    const stat = fs.readFileSync(path, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null; // ended meanwhile
  }
}

// Processor seconds used so far by the browser's processes (every descendant of
// this process but the host), and by the main threads of its renderers alone.
function chromiumCpuSeconds(hostPid) {
  const parents = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = readStat(`/proc/${entry}/stat`);
    if (!fields) continue;
    parents.set(Number(entry), Number(fields[1]));
    cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / clockTicks);
  }
  let all = 0;
  let rendererMain = 0;
  for (const [pid, seconds] of cpu) {
    if (pid === hostPid) continue;
    let ours = false;
    for (let up = parents.get(pid); up; up = parents.get(up)) {
      if (up === process.pid) ours = true;
    }
    if (!ours) continue;
    all += seconds;
    let commandLine;
    try {
      commandLine = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (!commandLine.includes('--type=renderer')) continue;
    const main = readStat(`/proc/${pid}/task/${pid}/stat`);
    if (main) rendererMain += (Number(main[11]) + Number(main[12])) / clockTicks;
  }
  return { all, rendererMain };
}

const host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
const hostPid = host.process.child.pid;
const browser = await launchBrowser();
try {
  const pageDir = process.env.ORVEL_PAGE_DIR && path.resolve(process.env.ORVEL_PAGE_DIR);
  if (pageDir) {
    await browser.route(/\/(scripts|styles)\//, async (route) => {
      const file = path.join(pageDir, decodeURIComponent(new URL(route.request().url()).pathname));
      if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file)) return route.continue();
      const type = file.endsWith('.css') ? 'text/css' : 'text/javascript';
      return route.fulfill({
        body: fs.readFileSync(file),
        contentType: type,
        headers: { 'cache-control': 'no-store' },
      });
    });
  }
  const { page } = await openPage(browser, host.url);
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.evaluate(async () => {
    window.benchUi = await import('/scripts/search/search-ui.js');
    window.benchNav = await import('/scripts/ui/navigation.js');
  });

  async function phase(kind) {
    const before = chromiumCpuSeconds(hostPid);
    const samples = await page.evaluate(
      async ({ kind, runs, warmUp }) => {
        const grid = document.getElementById('resultsGrid');
        const nextFrame = () =>
          new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        const afterThisFrame = (callback) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            channel.port1.close();
            callback();
          };
          channel.port2.postMessage(null);
        };
        const pageAtRest = () =>
          new Promise((resolve) => requestIdleCallback(() => resolve(), { timeout: 1000 }));
        const replyFor = (run) => ({
          tracks: Array.from({ length: 50 }, (_, i) => ({
            id: `${kind}-${run}-${i}`,
            name: `Track number ${i + 1} with a title of usual length`,
            artist: i % 3 === 0 ? 'First Artist, Second Artist' : 'Some Artist',
            album_pic: '/icon.png',
            duration_formatted: `${3 + (i % 3)}:${String(10 + i).slice(-2)}`,
          })),
          artists: [],
          albums: [],
        });
        const laidOutTimes = [];
        const shownTimes = [];
        const paintedTimes = [];
        for (let run = 0; run < warmUp + runs; run += 1) {
          const reply = replyFor(run);
          // While a search is in flight the grid shows its loading cards: the
          // reply replaces those, as it does in the page.
          if (kind !== 'idle') window.benchNav.showSkeletons(10);
          await nextFrame();
          // A frame wait registered before the rows are made ends with the first
          // frame after them. Its end is marked by a message posted from the
          // frame's animation callback: that task runs as soon as the frame's
          // style, layout, paint and commit are done, ahead of idle-time work
          // (a zero-delay timer can come after it). A frame that went out with
          // fewer than all 50 rows does not count: the wait goes on to the frame
          // that paints the last of them.
          let paintedAt = 0;
          const mark = (what) => performance.mark(`bench:${kind}:${run}:${what}`);
          const allRowsIn = () => kind === 'idle' || grid.childElementCount === 50;
          const painted = new Promise((resolve) => {
            const frameWithAllRows = () =>
              requestAnimationFrame(() => {
                const complete = allRowsIn(); // what this frame is about to paint
                afterThisFrame(() => {
                  if (!complete) {
                    frameWithAllRows();
                    return;
                  }
                  paintedAt = performance.now();
                  mark('painted');
                  resolve();
                });
              });
            frameWithAllRows();
          });
          mark('start');
          const started = performance.now();
          if (kind === 'search') {
            window.benchUi.showSearchResults(`query ${run}`, reply);
          } else if (kind === 'bare') {
            grid.className = 'list-grid';
            grid.replaceChildren(
              ...reply.tracks.map((track) => {
                const row = document.createElement('div');
                row.textContent = `${track.id} ${track.name}`;
                return row;
              }),
            );
          }
          if (kind !== 'idle') {
            grid.getBoundingClientRect();
            void grid.lastElementChild.offsetHeight;
          }
          const laidOut = performance.now();
          mark('laid-out');
          await nextFrame();
          await painted;
          const shownAt = performance.now();
          // The next reply finds the page at rest, as a user's next search does:
          // the work this one left for idle time (snapshots, the lyrics warm-up)
          // is done first, and counted after the paint.
          await pageAtRest();
          mark('end');
          if (run >= warmUp) {
            laidOutTimes.push(laidOut - started);
            shownTimes.push(shownAt - started);
            paintedTimes.push(paintedAt - started);
          }
        }
        if (kind === 'search' && grid.querySelectorAll('.list-item').length !== 50)
          throw new Error('the rows were not drawn');
        return { laidOutTimes, shownTimes, paintedTimes };
      },
      { kind, runs, warmUp },
    );
    const after = chromiumCpuSeconds(hostPid);
    const perRun = (seconds) => (seconds * 1000) / (runs + warmUp);
    return {
      ...samples,
      cpuMs: perRun(after.all - before.all),
      mainMs: perRun(after.rendererMain - before.rendererMain),
    };
  }

  // Only the user-timing category: each mark event carries the thread's CPU clock (tts).
  const tracing = await page.context().newCDPSession(page);
  const traceEvents = [];
  tracing.on('Tracing.dataCollected', (event) => traceEvents.push(...event.value));
  const traceDone = new Promise((resolve) => tracing.once('Tracing.tracingComplete', resolve));
  await tracing.send('Tracing.start', {
    categories: 'blink.user_timing',
    transferMode: 'ReportEvents',
  });

  const idle = await phase('idle');
  const bare = await phase('bare');
  const search = await phase('search');

  await tracing.send('Tracing.end');
  await traceDone;
  // kind -> run -> mark -> thread CPU ms
  const clocks = new Map();
  for (const event of traceEvents) {
    const match = /^bench:(\w+):(\d+):([\w-]+)$/.exec(event.name ?? '');
    if (!match || event.tts === undefined) continue;
    const [, kind, run, what] = match;
    if (Number(run) < warmUp) continue;
    if (!clocks.has(kind)) clocks.set(kind, new Map());
    const runs = clocks.get(kind);
    if (!runs.has(run)) runs.set(run, {});
    runs.get(run)[what] = event.tts / 1000;
  }
  // Per-run thread CPU between two marks, for every run that has both; a mark
  // named "next:X" is mark X of the following run.
  const threadCpu = (kind, from, to) => {
    const runs = clocks.get(kind) ?? new Map();
    const values = [];
    for (const [run, marks] of runs) {
      const end = to.startsWith('next:')
        ? runs.get(String(Number(run) + 1))?.[to.slice(5)]
        : marks[to];
      if (marks[from] !== undefined && end !== undefined) values.push(end - marks[from]);
    }
    return values;
  };

  const stats = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { median: at(0.5), p95: at(0.95) };
  };
  const ms = (v) => `${v.toFixed(1)} ms`;
  const laidOut = stats(search.laidOutTimes);
  const shown = stats(search.shownTimes);
  const painted = stats(search.paintedTimes);
  const bareLaidOut = stats(bare.laidOutTimes);
  const net = (phase, key) => phase[key] - idle[key];
  const [load1] = fs.readFileSync('/proc/loadavg', 'utf8').split(' ');
  console.log(
    `showSearchResults, 50 new tracks per run, ${runs} runs per phase (load average ${load1})`,
  );
  console.log(
    `  wall, reply to rows laid out:  median ${ms(laidOut.median)}  p95 ${ms(laidOut.p95)}  (50 bare rows: median ${ms(bareLaidOut.median)})`,
  );
  console.log(`  wall, reply to the next frame: median ${ms(shown.median)}  p95 ${ms(shown.p95)}`);
  console.log(
    `  wall, reply to the frame that paints all 50 rows: median ${ms(painted.median)}  p95 ${ms(painted.p95)}`,
  );
  console.log(
    `  renderer main thread CPU per run beyond idle frames: search ${ms(net(search, 'mainMs'))}  bare rows ${ms(net(bare, 'mainMs'))}` +
      `  (idle frames ${ms(idle.mainMs)})`,
  );
  console.log(
    `  all Chromium processes CPU per run beyond idle frames: search ${ms(net(search, 'cpuMs'))}  bare rows ${ms(net(bare, 'cpuMs'))}` +
      '  (includes the lyrics prefetch requests and image decoding)',
  );
  const cpuStats = (kind, from, to) => stats(threadCpu(kind, from, to));
  const toPaint = cpuStats('search', 'start', 'painted');
  const idleToPaint = cpuStats('idle', 'start', 'painted');
  const toLaidOut = cpuStats('search', 'start', 'laid-out');
  const afterPaint = cpuStats('search', 'painted', 'next:start');
  const idleAfterPaint = cpuStats('idle', 'painted', 'next:start');
  const bareToPaint = cpuStats('bare', 'start', 'painted');
  const paintCpu = toPaint.median - idleToPaint.median;
  console.log(
    `  renderer main thread CPU, reply to all 50 rows painted (thread clock at marks, median / p95): search ${ms(toPaint.median)} / ${ms(toPaint.p95)}` +
      `  bare rows ${ms(bareToPaint.median)}  (idle frames ${ms(idleToPaint.median)}; of it to rows laid out ${ms(toLaidOut.median)})`,
  );
  console.log(
    `  renderer main thread CPU after the paint, to the next run (median): search ${ms(afterPaint.median)}  (idle ${ms(idleAfterPaint.median)}; snapshot writes, lyrics warm-up, tab indicator, the next run's loading cards)`,
  );
  const mainMet = paintCpu <= 16;
  console.log(
    `  target: within one 16 ms frame -> main thread CPU to all 50 rows painted ${ms(paintCpu)} beyond idle: ${mainMet ? 'met' : 'NOT met'}; ` +
      `wall median to rows laid out ${laidOut.median <= 16 ? 'met' : 'NOT met'}; whole run incl. work after the paint ${ms(net(search, 'mainMs'))}`,
  );
} finally {
  await browser.close();
  await host.process.stop();
}
