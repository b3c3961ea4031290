// The seek and volume bars in the real window under Xvfb (1024x768), in a dark and a light theme:
// read from the window's pixels, each bar's track stands out from the deck or the full player behind
// it, and its filled part from the track. The frames go to build/test-output/bars-THEME-PLACE.png.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { until, useWindowWithPage, useXvfb } from '../support/desktop.mjs';
import { grabWindow } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

const WIDTH = 1024;
const pixelAt = (frame, x, y) => {
  const i = (Math.round(y) * WIDTH + Math.round(x)) * 3;
  return [frame[i], frame[i + 1], frame[i + 2]];
};
// The most frequent colour of a row of pixels (glyphs or edges that reach into it are outvoted).
const commonColour = (frame, x0, x1, y) => {
  const counts = new Map();
  for (let x = Math.ceil(x0); x < Math.floor(x1); x += 1) {
    const key = pixelAt(frame, x, y).join(',');
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts]
    .sort((a, b) => b[1] - a[1])[0][0]
    .split(',')
    .map(Number);
};
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (light + 0.05) / (dark + 0.05);
};

// [place, bar, share filled]: the fill is drawn at `share`, the track sampled near the end.
const bars = [
  ['deck', 'seek', '.mini-bar-bg', 0.4],
  ['deck', 'volume', '#volumeBar', 0.8],
  ['full player', 'seek', '#fpProgressBg', 0.4],
  ['full player', 'volume', '#fpVolume', 0.8],
];

test('the seek and volume bars stand out in the window in a dark and a light theme', async () => {
  const { page } = await openWindowWithPage({
    name: 'desktop-bar-contrast',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  });
  await until(
    'the page to be wired',
    () => page.evaluate(`document.getElementById('songSearch').placeholder !== ''`),
    60000,
  );
  const report = [];
  for (const theme of ['dark', 'light']) {
    for (const place of ['deck', 'full player']) {
      await page.evaluate(`Promise.all([import('/scripts/state.js'), import('/scripts/ui/theme.js')])
        .then(([{ state }, { applyTheme }]) => {
          state.currentTheme = '${theme}';
          applyTheme();
          document.getElementById('miniBarFill').style.width = '40%';
          document.getElementById('fpProgressFill').style.width = '40%';
          document.getElementById('fullPlayer').classList.toggle('open', ${place === 'full player'});
        })`);
      await until(
        'the colours to settle',
        () =>
          page.evaluate(
            `document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)`,
          ),
        10000,
      );
      await new Promise((resolve) => setTimeout(resolve, 500)); // a frame drawn after the change
      const rects = await page.evaluate(`JSON.stringify(${JSON.stringify(
        bars.filter(([where]) => where === place).map(([, , selector]) => selector),
      )}.map((selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height };
      }))`);
      const frame = grabWindow(display(), `bars-${theme}-${place.replace(' ', '-')}`);
      const placed = bars.filter(([where]) => where === place);
      JSON.parse(rects).forEach(({ left, top, width, height }, index) => {
        const [, bar, , share] = placed[index];
        const middle = top + height / 2 - 0.5;
        const fill = pixelAt(frame, left + width * share * 0.5, middle);
        const track = pixelAt(frame, left + width * (share + (1 - share) * 0.6), middle);
        const ground = commonColour(frame, left + width * 0.2, left + width * 0.8, top - 4);
        const row = {
          theme,
          place,
          bar,
          track: Math.round(ratio(track, ground) * 100) / 100,
          fill: Math.round(ratio(fill, track) * 100) / 100,
          pixels: { ground, track, fill },
        };
        report.push(row);
      });
    }
  }
  const failing = report.filter((row) => row.track < 3 || row.fill < 3);
  assert.deepEqual(failing, [], JSON.stringify(report, null, 1));
});
