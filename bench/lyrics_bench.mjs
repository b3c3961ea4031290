// Cost of one lyrics update per animation frame while a track plays: 120 timed
// lines in the open side panel, the clock moving 0.1 s per frame so that the
// current line changes every 20 frames and a centring scroll is nearly always
// running. Two kinds of lyrics: whole lines (the line highlight), and the same
// lines with every word timed (six words a line, so the word being filled
// changes every three frames or so). Measured in the real window (WebKitGTK,
// build/bin/orvel under an Xvfb of its own) and in headless Chromium on the page
// served by orvel-headless.
//
//   taskset -c 2,3 node bench/lyrics_bench.mjs [rounds] [frames]
//   (default 5 rounds of 600 frames per engine and kind, after 120 warm-up frames)
//
// The machines are shared, so a round in which the browser was descheduled
// shows up as a few frames of tens of milliseconds; the figure reported against
// the target is the median of the rounds' means, with every round listed.
import { launchBrowser, openPage } from '../tests/support/browser.mjs';
import { startHeadless } from '../tests/support/processes.mjs';
import { loadAverage, startWindow, startXvfb, until } from './window-bench-support.mjs';

const rounds = Number(process.argv[2]) || 5;
const frames = Number(process.argv[3]) || 600;
const warmUp = 120;
const noCatalogue = 'http://127.0.0.1:9';

// Runs in the page: draws the lyrics and times `updateLyrics` once per frame.
async function measure({ rounds, frames, warmUp, words }) {
  const { renderLyrics } = await import('/scripts/player/lyrics-view.js');
  const { updateLyrics } = await import('/scripts/player/lyrics-highlight.js');
  const { setLyricsPanel } = await import('/scripts/player/lyrics-panel.js');
  const stamp = (t) => {
    const pad = (n, width) => n.toFixed(2).padStart(width, '0');
    return `${String(Math.floor(t / 60)).padStart(2, '0')}:${pad(t % 60, 5)}`;
  };
  const sung = ['Line', 'of', 'a', 'chorus', 'sung', 'twice'];
  const text = Array.from({ length: 120 }, (_, i) => {
    const t = 6 + i * 2; // the first line comes after the opening interlude
    if (!words) return `[${stamp(t)}] Line ${i + 1}, a few words as sung in a chorus`;
    const timed = sung.map((word, k) => `<${stamp(t + k * 0.27)}>${word} `).join('');
    return `[${stamp(t)}]${timed.trimEnd()}<${stamp(t + 1.62)}>`;
  }).join('\n');
  setLyricsPanel(true);
  renderLyrics({ lyrics: text });
  const playRound = (count, skip) =>
    new Promise((resolve) => {
      const times = [];
      let frame = 0;
      const step = () => {
        const t = (frame % 2400) * 0.1; // 240 s of the song, then from the top again
        const started = performance.now();
        updateLyrics(t);
        const spent = performance.now() - started;
        if (frame >= skip) times.push(spent);
        frame += 1;
        if (frame < skip + count) requestAnimationFrame(step);
        else resolve(times);
      };
      requestAnimationFrame(step);
    });
  await playRound(0, warmUp);
  const all = [];
  for (let r = 0; r < rounds; r += 1) all.push(await playRound(frames, 0));
  return all;
}

const ms = (v) => `${v.toFixed(3)} ms`;
const mean = (list) => list.reduce((sum, v) => sum + v, 0) / list.length;
const sorted = (list) => [...list].sort((a, b) => a - b);
const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];

function report(engine, kind, samples) {
  console.log(`${engine}, ${kind}: ${rounds} rounds of ${frames} frames while playing`);
  const roundMeans = samples.map(mean);
  samples.forEach((times, r) => {
    const s = sorted(times);
    console.log(
      `  round ${r + 1}: mean ${ms(roundMeans[r])}  median ${ms(at(s, 0.5))}  p95 ${ms(at(s, 0.95))}  max ${ms(s.at(-1))}`,
    );
  });
  const figure = at(sorted(roundMeans), 0.5);
  console.log(`  median of round means ${ms(figure)}`);
  return figure;
}

const cleanup = [];
try {
  console.log(`load average at start: ${loadAverage()}`);
  const xvfb = await startXvfb();
  cleanup.push(() => xvfb.process.kill('SIGTERM'));
  const window = await startWindow(xvfb.display, noCatalogue);
  cleanup.push(() => window.stop());
  const host = await startHeadless({ catalogueUrl: noCatalogue });
  cleanup.push(() => host.process.stop());
  const browser = await launchBrowser();
  cleanup.push(() => browser.close());
  const { page } = await openPage(browser, host.url);
  await page.setViewportSize({ width: 1024, height: 768 }); // the window's size at start
  await until(
    () =>
      window.page.evaluate(
        'document.readyState === "complete" && Boolean(document.getElementById("lyrics-container"))',
      ),
    'the window page loaded',
    60000,
  );
  const engines = {
    'WebKitGTK window': (arg) => window.page.evaluate(`(${measure})(${JSON.stringify(arg)})`),
    'Chromium headless': (arg) => page.evaluate(measure, arg),
  };
  const figures = {};
  for (const [engine, evaluate] of Object.entries(engines)) {
    for (const [kind, words] of [
      ['whole lines', false],
      ['timed words', true],
    ]) {
      const samples = await evaluate({ rounds, frames, warmUp, words });
      figures[`${engine}, ${kind}`] = report(engine, kind, samples);
    }
  }
  console.log('summary (median of round means; timed words against whole lines):');
  for (const engine of Object.keys(engines)) {
    const lines = figures[`${engine}, whole lines`];
    const words = figures[`${engine}, timed words`];
    console.log(
      `  ${engine}: whole lines ${ms(lines)}, timed words ${ms(words)}, ratio ${(words / lines).toFixed(2)}`,
    );
  }
  console.log(`load average at end: ${loadAverage()}`);
} finally {
  for (const stop of cleanup.reverse()) await stop();
}
