// The real window under Xvfb at its 1024 x 768 launch size: with a track playing, the deck's lyrics
// button opens the lyrics panel, a click on the now-playing area opens the full player over the
// window and Escape closes it. What the window shows is read back from the X server (the page
// sends no request for these), and each state is kept as a PNG in build/test-output/ for review.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { clickFirstResult, closeWindow, searchInWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { buildDir } from '../support/processes.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const shots = path.join(buildDir, 'test-output');
const width = 1024;
const height = 768;

// Page points at 1024 x 768 (as laid out by the style sheet): the deck's lyrics button in its
// compact right group, and the title in the now-playing area.
const lyricsButton = [961, 691];
const nowPlayingTitle = [420, 693];

function xdotool(...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display() }, encoding: 'utf8' });
}

// The window's pixels (RGB, row by row), also written to build/test-output/NAME.png.
function grab(windowId, name) {
  const geometry = xdotool('getwindowgeometry', '--shell', windowId);
  const x = Number(/X=(\d+)/.exec(geometry)[1]);
  const y = Number(/Y=(\d+)/.exec(geometry)[1]);
  const input = ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${width}x${height}`, '-i', `${display()}+${x},${y}`, '-frames:v', '1'];
  execFileSync('ffmpeg', [...input, '-y', path.join(shots, `${name}.png`)]);
  return execFileSync('ffmpeg', [...input, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 16 << 20 });
}

// Mean absolute difference (0..255) of two grabs within a rectangle [x, y, w, h].
function difference(a, b, [x0, y0, w, h]) {
  let sum = 0;
  for (let y = y0; y < y0 + h; y += 1) {
    for (let x = x0; x < x0 + w; x += 1) {
      const i = (y * width + x) * 3;
      sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    }
  }
  return sum / (w * h * 3);
}

const click = (windowId, [x, y]) => xdotool('mousemove', '--window', windowId, String(x), String(y), 'click', '1');
const settle = (ms = 1200) => new Promise((resolve) => setTimeout(resolve, ms));

test('at 1024 x 768 the deck opens the lyrics panel and the full player, and Escape closes it', async () => {
  fs.mkdirSync(shots, { recursive: true });
  const orvel = startDesktop(display(), { ORVEL_CATALOGUE_URL: catalogue().url });
  try {
    await orvel.waitFor(/GET \/scripts\/search\/search\.js 200/, 60000);
    const windowId = await searchInWindow(orvel, display(), 'kestrel');
    clickFirstResult(display(), windowId);
    await orvel.waitFor(/GET \/stream\/\S+\/seg-\S+ 200/, 30000);
    await settle();
    const playing = grab(windowId, 'desktop-1024x768-playing');

    const panelArea = [1024 - 24 - 400, 90, 380, 400]; // where the lyrics column appears
    click(windowId, lyricsButton);
    await settle();
    const withLyrics = grab(windowId, 'desktop-1024x768-lyrics');
    assert.ok(difference(playing, withLyrics, panelArea) > 4, 'the lyrics panel appears in its column');

    click(windowId, nowPlayingTitle);
    await settle();
    const fullPlayer = grab(windowId, 'desktop-1024x768-full-player');
    assert.ok(difference(withLyrics, fullPlayer, [0, 0, width, height]) > 8, 'the full player covers the window');

    xdotool('key', '--window', windowId, 'Escape');
    await settle();
    const closed = grab(windowId, 'desktop-1024x768-closed');
    assert.ok(difference(fullPlayer, closed, [0, 0, width, height]) > 8, 'Escape closes the full player');
    assert.ok(difference(withLyrics, closed, panelArea) < difference(fullPlayer, closed, panelArea), 'back to the lyrics panel');

    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.deepEqual([code, signal], [0, null]);
  } finally {
    await orvel.stop('SIGKILL');
  }
});
