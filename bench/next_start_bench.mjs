#!/usr/bin/env node
// The next track's start when it was preloaded, in Chromium (orvel-headless + Debian's chromium) and in
// the real window (build/bin/orvel: GTK + WebKitGTK + GStreamer under Xvfb), side by side in one run on
// one orvel-catalogue with the small demo library:
//
//   - end: a track from the search results plays; once the next one (the context's next) is preloaded,
//     the track is moved to one second before its end and runs out; measured from its "ended" to the
//     next track's first "playing";
//   - Next: the same, but the Next button is pressed while the track plays; click to "playing";
//   - silence at the end: from the elements' time, sampled every 4 ms, the moment the ending track's
//     sound ran out (its last moving sample plus what was left of it) to the moment the next one's began
//     (its first sample past zero minus its position); a negative figure is an overlap. With the gapless
//     switch the next track starts before the end, so "end → playing" is negative too.
//
// Samples alternate engine by engine, end and Next, rows in turn, after one unrecorded round.
//
//   cmake --build build --target orvel orvel-headless orvel-catalogue -j2
//   nice -n -5 node bench/next_start_bench.mjs [--rounds N] [--no-gapless]   (default 10 per engine and kind)
//
// Goal: the preloaded next track plays within 100 ms of the end or of Next.
import { launchBrowser } from '../tests/support/browser.mjs';
import { startCatalogue } from '../tests/support/catalogue.mjs';
import { startHeadless } from '../tests/support/processes.mjs';
import { loadAverage, startWindow, startXvfb, summary, until } from './window-bench-support.mjs';

// With --no-gapless the page's gapless switch is off: the next track is only fetched ahead, as it is
// for a Next pressed before the last seconds of a track.
const gaplessOff = process.argv.includes('--no-gapless');

function parseRounds() {
  const at = process.argv.indexOf('--rounds');
  const rounds = at > 0 ? Number(process.argv[at + 1]) : 10;
  if (!Number.isInteger(rounds) || rounds < 1) {
    console.error('usage: node bench/next_start_bench.mjs [--rounds N] [--no-gapless]');
    process.exit(2);
  }
  return rounds;
}

// Runs in the page: records the audio elements' events (caught on the way down, so that both elements
// are heard: at a gapless switch the next track plays on the second element), samples of every playing
// element's time every few milliseconds, and the Next button's clicks, each with the playing id.
async function installProbe(gaplessOff) {
  if (window.__nextProbe) return true;
  if (gaplessOff) localStorage.setItem('orvel_gapless_switch', 'false');
  const { state } = await import('/scripts/state.js');
  const log = [];
  window.__nextProbe = log;
  const note = (type, element) =>
    log.push({
      type,
      element,
      current: element?.id === 'audio',
      at: performance.now(),
      time: element?.currentTime,
      duration: element?.duration,
      id: state.currentSongId,
    });
  for (const type of ['ended', 'playing']) {
    document.addEventListener(
      type,
      (event) => {
        if (event.target instanceof HTMLMediaElement) note(type, event.target);
      },
      true,
    );
  }
  setInterval(() => {
    for (const element of document.querySelectorAll('audio'))
      if (!element.paused) note('sample', element);
  }, 4);
  document.getElementById('nextBtn').addEventListener('click', () => note('next', null), true);
  const field = document.getElementById('songSearch');
  field.value = 'a';
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
}

// Runs in the page: starts result row `n`; answers its id, or null while the rows are not there.
function startRow(n) {
  const rows = document.querySelectorAll('#resultsGrid .list-item');
  if (rows.length < 3) return null;
  const row = rows[n % rows.length];
  row.click();
  return row.dataset.videoId;
}

// Runs in the page: true once track `id` plays and the track after it has been made ready: standing by on
// the second element (which it does in the last seconds of a track: the track is moved to five seconds
// before its end) or, with the gapless switch off, fetched ahead.
async function playingAndPreloaded(id) {
  const { state } = await import('/scripts/state.js');
  const { preloadedTrack } = await import('/scripts/player/preload.js');
  const { gaplessEnabled, standbyState } = await import('/scripts/player/standby.js');
  const audio = document.getElementById('audio');
  if (state.currentSongId !== id || audio.paused || audio.currentTime <= 1.2) return false;
  if (audio.duration - audio.currentTime > 5.5) audio.currentTime = audio.duration - 5;
  const next = preloadedTrack();
  if (!next?.done || next.id === id) return false;
  return gaplessEnabled() ? standbyState()?.ready === true && standbyState().id === next.id : true;
}

// Runs in the page: empties the log, then ends the track early (`end`) or presses Next.
function act(kind) {
  window.__nextProbe.length = 0;
  const audio = document.getElementById('audio');
  window.__actElement = audio;
  if (kind === 'end') audio.currentTime = Math.max(0, audio.duration - 1);
  else document.getElementById('nextBtn').click();
  return true;
}

// Runs in the page: the figures of the last act once the next track has played a little, else null.
function outcome({ kind, id }) {
  const log = window.__nextProbe;
  const before = window.__actElement;
  const started = log.find((e) => e.type === 'playing' && e.id !== id);
  // The new track's samples: on the page's element, named, near its start (the page names the new track
  // before a single element lets go of the old stream).
  const isNew = (e) => e.type === 'sample' && e.current && e.id !== id && e.time > 0 && e.time < 1;
  const later = started && log.find((e) => isNew(e) && e.at > started.at && e.time > 0.3);
  if (!started || !later) return null;
  const from = log.find((e) => e.type === (kind === 'end' ? 'ended' : 'next'));
  const result = { startMs: from ? started.at - from.at : null, silenceMs: null };
  if (kind === 'end') {
    // The old track's samples: its element while it still moved before its end.
    const old = log.filter(
      (e) =>
        e.type === 'sample' &&
        e.element === before &&
        (e.id === id || !e.current) &&
        Number.isFinite(e.duration) &&
        e.time < e.duration,
    );
    const lastOld = old.at(-1);
    const firstNew = log.find(isNew);
    if (lastOld && firstNew) {
      const oldRanOut = lastOld.at + (lastOld.duration - lastOld.time) * 1000;
      const newBegan = firstNew.at - firstNew.time * 1000;
      result.silenceMs = newBegan - oldRanOut;
    }
  }
  return result;
}

async function main() {
  const rounds = parseRounds();
  const cleanup = [];
  try {
    const catalogue = await startCatalogue();
    cleanup.push(() => catalogue.process.stop());
    const xvfb = await startXvfb();
    cleanup.push(() => xvfb.process.kill('SIGTERM'));
    const window = await startWindow(xvfb.display, catalogue.url);
    cleanup.push(() => window.stop());
    const host = await startHeadless({ catalogueUrl: catalogue.url });
    cleanup.push(() => host.process.stop());
    const browser = await launchBrowser();
    cleanup.push(() => browser.close());
    const page = browser.pages()[0] || (await browser.newPage());
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.goto(host.url, { waitUntil: 'load' });

    const engines = {
      window: (fn, arg, asUser = false) =>
        window.page.evaluate(`(${fn})(${JSON.stringify(arg ?? null)})`, { asUser }),
      chromium: (fn, arg) => page.evaluate(fn, arg),
    };
    await until(
      () =>
        window.page.evaluate(
          'document.readyState === "complete" && Boolean(document.getElementById("songSearch"))',
        ),
      'the window page loaded',
      60000,
    );
    for (const evaluate of Object.values(engines))
      await until(() => evaluate(installProbe, gaplessOff), 'probe installed', 60000);

    const results = { window: { end: [], next: [] }, chromium: { end: [], next: [] } };
    const warmUp = 1;
    let row = 0;
    for (let round = 0; round < rounds + warmUp; round += 1) {
      for (const [name, evaluate] of Object.entries(engines)) {
        for (const kind of ['end', 'next']) {
          row += 1;
          const id = await until(() => evaluate(startRow, row, true), `${name} rows`, 60000);
          await until(
            () => evaluate(playingAndPreloaded, id),
            `${name} track ${id} playing with the next preloaded`,
            60000,
          );
          await evaluate(act, kind, true);
          const figures = await until(
            () => evaluate(outcome, { kind, id }),
            `${name} ${kind}: next track playing`,
            60000,
          );
          if (round >= warmUp) results[name][kind].push(figures);
        }
      }
    }

    const leads = {};
    for (const [name, evaluate] of Object.entries(engines)) {
      leads[name] = await evaluate(() =>
        import('/scripts/player/standby.js').then(({ handOverLead }) => handOverLead()),
      );
    }
    const fixed = (v) => (v === null ? '–' : v.toFixed(0));
    const version = browser.browser()?.version() ?? '';
    console.log(
      `${rounds} samples per engine and kind, demo tracks from the search results in turn; Chromium ${version} headless,`,
    );
    console.log(`real window WebKitGTK under Xvfb; load average at the end ${loadAverage()}`);
    console.log('');
    console.log('| measure (ms) | engine | median | p90 | min | max |');
    console.log('| --- | --- | ---: | ---: | ---: | ---: |');
    const rows = [
      ['end of a track → next "playing"', (r) => r.end.map((s) => s.startMs)],
      ['Next pressed → next "playing"', (r) => r.next.map((s) => s.startMs)],
      ['silence between the two tracks at the end', (r) => r.end.map((s) => s.silenceMs)],
    ];
    for (const [label, pick] of rows) {
      for (const [name, label2] of [
        ['chromium', 'Chromium'],
        ['window', 'real window'],
      ]) {
        const s = summary(pick(results[name]));
        console.log(
          `| ${label} | ${label2} | ${fixed(s.median)} | ${fixed(s.p90)} | ${fixed(s.min)} | ${fixed(s.max)} |`,
        );
      }
    }
    console.log('');
    console.log(
      `lead learned at the end (how long before the end the next track is started): Chromium ${(leads.chromium * 1000).toFixed(1)} ms, ` +
        `real window ${(leads.window * 1000).toFixed(1)} ms`,
    );
    for (const [name, label] of [
      ['chromium', 'Chromium'],
      ['window', 'real window'],
    ]) {
      const end = summary(results[name].end.map((s) => s.startMs)).median;
      const next = summary(results[name].next.map((s) => s.startMs)).median;
      console.log(
        `${label}: preloaded next start within 100 ms (medians ${fixed(end)} / ${fixed(next)} ms): ${end <= 100 && next <= 100 ? 'MET' : 'MISSED'}`,
      );
    }
  } finally {
    for (const step of cleanup.reverse()) {
      try {
        await step();
      } catch {
        // keep cleaning up
      }
    }
  }
}

await main();
