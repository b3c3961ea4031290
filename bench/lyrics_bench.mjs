// Cost of one lyrics update per animation frame while a track plays: 120 timed
// lines in the open side panel, the clock moving 0.1 s per frame so that the
// current line changes every 20 frames and a centring scroll is nearly always
// running. Measured in headless Chromium on the page served by orvel-headless.
//
//   node bench/lyrics_bench.mjs [rounds] [frames]   (default 5 rounds of 600 frames, after 120 warm-up frames)
//
// The machines are shared, so a round in which the browser was descheduled
// shows up as a few frames of tens of milliseconds; the figure reported against
// the target is the median of the rounds' means, with every round listed.
import { launchBrowser, openPage } from '../tests/support/browser.mjs';
import { startHeadless } from '../tests/support/processes.mjs';

const rounds = Number(process.argv[2]) || 5;
const frames = Number(process.argv[3]) || 600;
const warmUp = 120;

const host = await startHeadless({ catalogueUrl: 'http://127.0.0.1:9' });
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, host.url);
  await page.setViewportSize({ width: 1280, height: 800 });
  const samples = await page.evaluate(
    async ({ rounds, frames, warmUp }) => {
      const lyrics = {
        ...(await import('/scripts/player/lyrics-view.js')),
        ...(await import('/scripts/player/lyrics-highlight.js')),
        ...(await import('/scripts/player/lyrics-panel.js')),
      };
      const pad = (n) => String(n).padStart(2, '0');
      const text = Array.from({ length: 120 }, (_, i) => {
        const t = 6 + i * 2; // first line after the opening interlude
        return `[${pad(Math.floor(t / 60))}:${pad(t % 60)}.00] Line ${i + 1}, a few words as sung in a chorus`;
      }).join('\n');
      lyrics.setLyricsPanel(true);
      lyrics.renderLyrics({ lyrics: text });
      const playRound = (count, skip) =>
        new Promise((resolve) => {
          const times = [];
          let frame = 0;
          const step = () => {
            const t = (frame % 2400) * 0.1; // 240 s of the song, then from the top again
            const started = performance.now();
            lyrics.updateLyrics(t);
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
    },
    { rounds, frames, warmUp },
  );
  const ms = (v) => `${v.toFixed(3)} ms`;
  const mean = (list) => list.reduce((sum, v) => sum + v, 0) / list.length;
  const sorted = (list) => [...list].sort((a, b) => a - b);
  const at = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  console.log(
    `updateLyrics, 120 lines + interlude, ${rounds} rounds of ${frames} frames while playing`,
  );
  const roundMeans = samples.map(mean);
  samples.forEach((times, r) => {
    const s = sorted(times);
    console.log(
      `  round ${r + 1}: mean ${ms(roundMeans[r])}  median ${ms(at(s, 0.5))}  p95 ${ms(at(s, 0.95))}  max ${ms(s.at(-1))}`,
    );
  });
  const figure = at(sorted(roundMeans), 0.5);
  console.log(
    `  median of round means ${ms(figure)} (performance.now() ticks in 0.1 ms steps here)`,
  );
  console.log(`  target: under 0.5 ms per frame on average -> ${figure < 0.5 ? 'met' : 'NOT met'}`);
} finally {
  await browser.close();
  await host.process.stop();
}
