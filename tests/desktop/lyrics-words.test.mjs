// Timed words in the real window under Xvfb, against the small demo catalogue: paused in the middle of a
// word of the Arabic demo track, the sung words of the line are drawn in the main text colour, the words
// to come in the secondary one, and the word being sung is filled from the right, where Arabic begins.
// The screenshot goes to build/test-output/lyrics-words-arabic.png.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';
import { grabWindow } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

const ARABIC_TRACK = '6'; // of the small demo: right to left, every word timed

// How many pixels of the rectangle are close to `rgb`, in its right and left halves.
function pixelsNear(frame, rgb, { left, top, width, height }) {
  const counts = { right: 0, left: 0 };
  const x0 = Math.ceil(left);
  const x1 = Math.floor(left + width);
  const middle = left + width / 2;
  for (let y = Math.ceil(top); y < Math.floor(top + height); y += 1) {
    for (let x = x0; x < x1; x += 1) {
      const i = (y * 1024 + x) * 3;
      const near = [0, 1, 2].every((c) => Math.abs(frame[i + c] - rgb[c]) <= 24);
      if (near) counts[x >= middle ? 'right' : 'left'] += 1;
    }
  }
  return counts;
}

test('the sung line of Arabic lyrics fills word by word from the right in the window', async () => {
  const { page } = await openWindowWithPage({
    name: 'desktop-lyrics-words',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  });
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  await page.evaluate(`document.getElementById('lyricsToggleBtn').click()`, { asUser: true });
  await page.evaluate(
    `import('/scripts/player/audio-core.js').then(({ playSong }) =>
      playSong('${ARABIC_TRACK}', 'Demo track ${ARABIC_TRACK}', '', 'Demo Artist', '', ''))`,
    { asUser: true },
  );
  await until(
    'the timed words',
    () => page.evaluate(`document.querySelectorAll('#lyrics-container .lyrics-word').length > 0`),
    30000,
  );
  await until(
    'the track to play',
    () => page.evaluate(`document.getElementById('audio').currentTime > 0.2`),
    30000,
  );

  // Halfway through the second word of the first line, as the catalogue times it.
  const words = await page.evaluate(`fetch('/api/lyrics?id=${ARABIC_TRACK}')
    .then((reply) => reply.json())
    .then(({ lyrics }) => [...lyrics.split('\\n')[0].matchAll(/<(\\d+):([\\d.]+)>/g)]
      .map((m) => Number(m[1]) * 60 + Number(m[2])))`);
  assert.ok(words.length >= 4, `stamps of the first line: ${words}`);
  const at = (words[1] + words[2]) / 2;
  await page.evaluate(`(() => {
    document.getElementById('pauseBtn').click();
    document.getElementById('audio').currentTime = ${at};
  })()`);
  await until(
    'the seek to settle with the line centred',
    () =>
      page.evaluate(`import('/scripts/state.js').then(({ state }) =>
        !document.getElementById('audio').seeking && document.getElementById('audio').paused &&
        state.activeLyricLineIndex >= 0 && state.lyricsScrollFrame === 0)`),
    10000,
  );
  await new Promise((resolve) => setTimeout(resolve, 800)); // the line's 0.4 s change of look

  const seen = await page.evaluate(`(() => {
    const rgb = (name) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(' + name + ')';
      document.body.append(probe);
      const value = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).map(Number);
      probe.remove();
      return value;
    };
    const line = document.querySelector('#lyrics-container .lyrics-line.active');
    return {
      main: rgb('--text-main'),
      secondary: rgb('--text-secondary'),
      fills: [...line.querySelectorAll('.lyrics-word')].map((w) => w.style.getPropertyValue('--fill')),
      rects: [...line.querySelectorAll('.lyrics-word')].map((w) => {
        const r = w.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      }),
    };
  })()`);
  assert.equal(seen.fills[0], '100%');
  assert.equal(seen.fills.at(-1), '0%');
  assert.ok(
    Math.abs(parseFloat(seen.fills[1]) - 50) < 5,
    `the second word is half sung: ${seen.fills}`,
  );

  const frame = grabWindow(display(), 'lyrics-words-arabic');
  const [sung, half, ...toCome] = seen.rects.map((rect) => pixelsNear(frame, seen.main, rect));
  const secondary = pixelsNear(frame, seen.secondary, seen.rects.at(-1));
  const report = JSON.stringify({ sung, half, toCome, secondary, main: seen.main });
  assert.ok(sung.left + sung.right > 20, `the sung word is in the main colour: ${report}`);
  for (const word of toCome)
    assert.ok(word.left + word.right < 3, `the words to come are not: ${report}`);
  assert.ok(secondary.left + secondary.right > 20, `they are in the secondary colour: ${report}`);
  assert.ok(
    half.right > 10 && half.right > 4 * half.left,
    `the word being sung fills from the right: ${report}`,
  );
});
