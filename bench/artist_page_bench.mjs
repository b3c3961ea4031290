// Opening an artist page, from the click on an artist link to the frame that paints the page, in
// headless Chromium at 1024 x 768 on the page served by orvel-headless in front of orvel-catalogue
// with the small demo library (loopback). The link is one of the page's own artist links, so the
// click goes the user's way: the page-wide link listener, the route, the view history, the loading
// cards, GET /api/artist/NAME through the host, then the hero, the popular tracks and the release
// cards.
//
// Three kinds of run, interleaved run by run so that the machine's load falls on all alike:
//
// - artist: the page's own artist page, as above;
// - reference: a button whose click asks the same /api/artist/NAME and puts the reply's tracks and
//   releases into the grid as bare text rows: the floor of click, request, reply and one frame;
// - idle: a click on a button that does nothing, and the frames after it.
//
// Each run marks (user timing) the click, the reply in hand (its JSON parsed) and the frame that
// paints the finished page; a trace of just those marks gives the renderer main thread's own CPU clock
// at each, so every run has its processor time from the reply to the painted page. The goal: that
// work fits in one 16 ms frame (median, beyond the idle runs' frame cost), as for search results.
//
//   nice -n -5 node bench/artist_page_bench.mjs [runs]     (default 100 runs per kind, after 10 warm-up rounds)
import fs from 'node:fs';
import { launchBrowser, openPage } from '../tests/support/browser.mjs';
import { startCatalogue } from '../tests/support/catalogue.mjs';
import { startHeadless } from '../tests/support/processes.mjs';

const runs = Number(process.argv[2]) || 100;
const warmUp = 10;
const kinds = ['artist', 'reference', 'idle'];

const loadAverage = () =>
  fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(', ');
const loadAtStart = loadAverage();

const catalogue = await startCatalogue();
const host = await startHeadless({ catalogueUrl: catalogue.url });
const browser = await launchBrowser();
try {
  const { page, errors } = await openPage(browser, host.url);
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.waitForFunction(() => document.getElementById('songSearch')?.placeholder !== '');

  // Every artist of the demo with tracks, so that consecutive runs open different pages.
  const names = await page.evaluate(async () => {
    const found = new Set();
    for (const query of ['a', 'e', 'i', 'o', 'u', 'd', 'g', 'k', 'm', 'n', 's', 'w']) {
      const reply = await (await fetch(`/api/search?q=${query}`)).json();
      for (const artist of reply.artists ?? []) found.add(artist.name);
      for (const track of reply.tracks ?? [])
        for (const name of String(track.artist ?? '').split(', ')) if (name) found.add(name);
    }
    const withTracks = [];
    for (const name of found) {
      const reply = await (await fetch(`/api/artist/${encodeURIComponent(name)}`)).json();
      if ((reply.tracks ?? []).length > 0)
        withTracks.push({ name, tracks: reply.tracks.length, albums: (reply.albums ?? []).length });
    }
    return withTracks;
  });
  if (names.length < 2) throw new Error(`the demo has too few artists: ${JSON.stringify(names)}`);

  // The bench's own controls, above everything: an artist link as the page draws them (the page's
  // link listener opens it), the reference button and the idle button.
  await page.evaluate(() => {
    const bar = document.createElement('div');
    bar.style.cssText =
      'position:fixed;top:0;left:0;z-index:100000;display:flex;gap:8px;background:#000';
    bar.innerHTML =
      '<span id="benchArtist" class="artist-link" data-artist="">artist</span>' +
      '<button id="benchReference" type="button">reference</button><button id="benchIdle" type="button">idle</button>';
    document.body.append(bar);
    const grid = document.getElementById('resultsGrid');
    document.getElementById('benchReference').addEventListener('click', async () => {
      const name = document.getElementById('benchArtist').dataset.artist;
      const reply = await (await fetch(`/api/artist/${encodeURIComponent(name)}`)).json();
      grid.className = 'list-grid';
      grid.replaceChildren(
        ...[...reply.tracks.slice(0, 12), ...(reply.albums ?? [])].map((item) => {
          const row = document.createElement('div');
          row.className = 'bench-row';
          row.textContent = `${item.name ?? item.title} ${item.artist ?? ''}`;
          return row;
        }),
      );
    });
    // The reply in hand: its JSON parsed, the moment the page's own code gets it.
    const json = Response.prototype.json;
    Response.prototype.json = async function benchJson() {
      const value = await json.call(this);
      if (new URL(this.url).pathname.startsWith('/api/artist/') && window.benchRun)
        performance.mark(`${window.benchRun}:reply`);
      return value;
    };
  });

  // Only the user-timing category: each mark event carries the thread's CPU clock (tts).
  const tracing = await page.context().newCDPSession(page);
  const traceEvents = [];
  tracing.on('Tracing.dataCollected', (event) => traceEvents.push(...event.value));
  const traceDone = new Promise((resolve) => tracing.once('Tracing.tracingComplete', resolve));
  await tracing.send('Tracing.start', {
    categories: 'blink.user_timing',
    transferMode: 'ReportEvents',
  });

  const walls = new Map(kinds.map((kind) => [kind, { toPainted: [], replyToPainted: [] }]));
  const controls = { artist: '#benchArtist', reference: '#benchReference', idle: '#benchIdle' };
  const unfinished = [];
  for (let round = 0; round < warmUp + runs; round += 1) {
    for (const kind of round % 2 ? [...kinds].reverse() : kinds) {
      const artist = names[round % names.length];
      const label = `bench:${kind}:${round}`;
      // From a page at rest, arm the watch: the click marks the start; the run ends with the first
      // frame that paints the finished page (for idle, the first frame after the click), marked by a
      // message posted from that frame's animation callback, which runs once its paint is done.
      await page.evaluate(
        ({ kind, label, name }) =>
          new Promise((ready) => {
            document.getElementById('benchArtist').dataset.artist = name;
            const grid = document.getElementById('resultsGrid');
            const finished = () => {
              if (kind === 'artist') {
                return (
                  document.getElementById('viewTitle').textContent === name &&
                  !!grid.querySelector('.artist-hero') &&
                  grid.querySelectorAll('.artist-track-item').length > 0
                );
              }
              if (kind === 'reference') return grid.querySelector('.bench-row') !== null;
              return true;
            };
            window.benchDone = new Promise((resolve) => {
              document.addEventListener(
                'click',
                () => {
                  window.benchRun = label;
                  const clicked = performance.now();
                  performance.mark(`${label}:click`);
                  const frame = () =>
                    requestAnimationFrame(() => {
                      const complete = finished();
                      const channel = new MessageChannel();
                      channel.port1.onmessage = () => {
                        channel.port1.close();
                        if (!complete) {
                          frame();
                          return;
                        }
                        performance.mark(`${label}:painted`);
                        const reply = performance.getEntriesByName(`${label}:reply`)[0]?.startTime;
                        const painted = performance.now();
                        window.benchRun = null;
                        resolve({
                          toPainted: painted - clicked,
                          replyToPainted: reply === undefined ? null : painted - reply,
                        });
                      };
                      channel.port2.postMessage(null);
                    });
                  frame();
                },
                { capture: true, once: true },
              );
            });
            requestIdleCallback(() => ready(), { timeout: 2000 });
          }),
        { kind, label, name: artist.name },
      );
      await page.click(controls[kind]);
      // A run that never ends (a page that fails to draw) is counted and left behind.
      const result = await page.evaluate(() =>
        Promise.race([
          window.benchDone,
          new Promise((resolve) => setTimeout(() => resolve(null), 15000)),
        ]),
      );
      if (!result) {
        unfinished.push(
          `${kind} ${artist.name}: ${await page.evaluate(() => document.getElementById('viewTitle').textContent)}`,
        );
        continue;
      }
      if (round >= warmUp) {
        walls.get(kind).toPainted.push(result.toPainted);
        if (result.replyToPainted !== null)
          walls.get(kind).replyToPainted.push(result.replyToPainted);
      }
    }
  }

  await tracing.send('Tracing.end');
  await traceDone;
  // label -> mark -> thread CPU ms
  const clocks = new Map();
  for (const event of traceEvents) {
    const match = /^(bench:\w+:\d+):(\w+)$/.exec(event.name ?? '');
    if (!match || event.tts === undefined) continue;
    if (!clocks.has(match[1])) clocks.set(match[1], {});
    clocks.get(match[1])[match[2]] = event.tts / 1000;
  }
  const threadCpu = (kind, from, to) => {
    const values = [];
    for (let round = warmUp; round < warmUp + runs; round += 1) {
      const marks = clocks.get(`bench:${kind}:${round}`);
      if (marks?.[from] !== undefined && marks?.[to] !== undefined)
        values.push(marks[to] - marks[from]);
    }
    return values;
  };

  const stats = (values) => {
    const sorted = values.slice().sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { median: at(0.5), p90: at(0.9), count: values.length };
  };
  const ms = (value) => (value === undefined ? '–' : value.toFixed(1));
  const idleFrame = stats(threadCpu('idle', 'click', 'painted')).median;
  const rows = [
    ['wall, click → page painted (median / p90 ms)', (kind) => stats(walls.get(kind).toPainted)],
    [
      'wall, reply in hand → page painted (median / p90 ms)',
      (kind) => stats(walls.get(kind).replyToPainted),
    ],
    [
      'main thread CPU, click → page painted (median / p90 ms)',
      (kind) => stats(threadCpu(kind, 'click', 'painted')),
    ],
    [
      'main thread CPU, reply in hand → page painted (median / p90 ms)',
      (kind) => stats(threadCpu(kind, 'reply', 'painted')),
    ],
  ];
  const chromiumVersion = browser.browser()?.version() ?? '';
  console.log(
    `Artist page open, ${runs} runs per kind after ${warmUp} warm-up rounds, interleaved; ${names.length} demo artists in turn` +
      ` (${names.map((entry) => `${entry.tracks} tracks/${entry.albums} releases`).join(', ')}); Chromium ${chromiumVersion}`,
  );
  console.log(`load average ${loadAtStart} at the start, ${loadAverage()} at the end`);
  console.log('');
  console.log('| per run | artist page | reference: same request, bare rows | idle click |');
  console.log('| --- | ---: | ---: | ---: |');
  for (const [label, of] of rows) {
    console.log(
      `| ${label} | ${kinds
        .map((kind) => {
          const value = of(kind);
          return value.count ? `${ms(value.median)} / ${ms(value.p90)}` : '–';
        })
        .join(' | ')} |`,
    );
  }
  const artistCpu = stats(threadCpu('artist', 'reply', 'painted')).median;
  const referenceCpu = stats(threadCpu('reference', 'reply', 'painted')).median;
  const beyondIdle = artistCpu - idleFrame;
  console.log('');
  console.log('| target | measured | goal | result |');
  console.log('| --- | ---: | ---: | --- |');
  console.log(
    `| main thread CPU from the reply to the painted artist page, beyond an idle frame (${ms(idleFrame)} ms) | ${ms(beyondIdle)} ms | ≤ 16 ms | ${beyondIdle <= 16 ? 'met' : 'MISSED'} |`,
  );
  console.log(
    `| (ratio) artist page ÷ reference, main thread CPU from the reply to painted | ${(artistCpu / referenceCpu).toFixed(2)} | – | – |`,
  );
  if (unfinished.length)
    console.log(
      `runs that did not finish within 15 s: ${unfinished.length} (${unfinished.slice(0, 5).join('; ')})`,
    );
  if (errors.length) console.log(`page errors: ${errors.join('; ')}`);
} finally {
  await browser.close();
  await host.process.stop();
  await catalogue.process.stop();
  fs.rmSync(host.runtimeDir, { recursive: true, force: true });
}
