// Loudness levelling in the real window: WebKitGTK hands the DASH-fed audio element to Web Audio, and a
// quiet track comes out raised through the page's gain node (its output measured against its input),
// under the volume slider, across a seek, silent at once on pause and back on play.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';
import { levelsAroundGain, startLoudnessCatalogue } from '../support/loudness-fixture.mjs';

const display = useXvfb();
const openWindowWithPage = useWindowWithPage(display);

let catalogue;
let page;
before(async () => {
  catalogue = await startLoudnessCatalogue();
});
after(async () => {
  await catalogue?.stop();
});

const playingPast = (seconds) =>
  until(
    `playback past ${seconds} s`,
    () =>
      page.evaluate(`(() => {
  const audio = document.getElementById('audio');
  return !audio.paused && audio.currentTime > ${seconds};
})()`),
    30000,
  );

const levels = () => page.evaluate(`(${levelsAroundGain})()`);

test('a quiet track plays raised through the gain node in the window, under the slider, across seek and pause', async () => {
  ({ page } = await openWindowWithPage({
    name: 'desktop-loudness',
    env: { ORVEL_CATALOGUE_URL: catalogue.url },
  }));
  // Typed again every 1.5 s until the results show, in case the page had not wired its search box yet;
  // typing at every look would restart the search's debounce each time and never let it run.
  await until(
    'the three results',
    () =>
      page.evaluate(`(() => {
    if (document.querySelectorAll('#resultsGrid .list-item').length === 3) return true;
    if (Date.now() - (window.typedAt || 0) > 1500) {
      window.typedAt = Date.now();
      const field = document.getElementById('songSearch');
      field.value = 'gain';
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return false;
  })()`),
    30000,
  );
  await page.evaluate(
    `[...document.querySelectorAll('#resultsGrid .list-item')]
    .find((row) => row.querySelector('.list-title').textContent === 'Gain Quiet').click()`,
    { asUser: true },
  );
  await playingPast(0.5);

  const raised = 0.8 * 10 ** (6 / 20);
  let seen = await levels();
  assert.ok(
    seen.gain !== null,
    `the element plays through a gain node (element volume ${seen.volume})`,
  );
  assert.ok(Math.abs(seen.gain - raised) < 1e-3, `gain node at ${seen.gain}, expected ${raised}`);
  assert.equal(seen.volume, 1);
  assert.ok(
    Math.abs(seen.ratio - raised) < 0.08,
    `output / input level ${seen.ratio}, expected ${raised}`,
  );

  await page.evaluate(`(() => {
    const bar = document.getElementById('volumeBar');
    bar.value = '40';
    bar.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('audio').currentTime = 2;
  })()`);
  await playingPast(2.3);
  seen = await levels();
  const quieter = 0.4 * 10 ** (6 / 20);
  assert.ok(
    Math.abs(seen.ratio - quieter) < 0.08,
    `after the slider and a seek: output / input ${seen.ratio}, expected ${quieter}`,
  );

  // Pause: the node goes silent at once, though the engine may still push a moment of sound into it.
  const paused = await page.evaluate(
    `(async () => {
    const { gainStage } = await import('/scripts/player/loudness.js');
    const { context, gain } = gainStage();
    const analyser = context.createAnalyser();
    gain.connect(analyser);
    const audio = document.getElementById('audio');
    const pausedEvent = new Promise((resolve) => audio.addEventListener('pause', resolve, { once: true }));
    document.getElementById('pauseBtn').click();
    await pausedEvent;
    await new Promise((resolve) => setTimeout(resolve, 150));
    const samples = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(samples);
    gain.disconnect(analyser);
    return { paused: audio.paused, peak: Math.max(...samples.map(Math.abs)) };
  })()`,
    { asUser: true },
  );
  assert.equal(paused.paused, true);
  assert.ok(paused.peak < 0.001, `below -60 dBFS right after the pause: ${paused.peak}`);

  await page.evaluate(`document.getElementById('playBtn').click()`, { asUser: true });
  await playingPast(3.3);
  seen = await levels();
  assert.ok(
    Math.abs(seen.ratio - quieter) < 0.08,
    `after play: output / input ${seen.ratio}, expected ${quieter}`,
  );
});
