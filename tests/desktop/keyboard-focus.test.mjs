// Keyboard focus in the real window under Xvfb: Tab pressed on the keyboard (xdotool) walks the rail,
// then the header, in the order of the layout, and every stop shows its focus ring in WebKitGTK: the
// ring's pixels are on screen beside the focused control. The last picture goes to build/test-output/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import { closeWindow, startDesktop, useXvfb, windowOnScreen } from '../support/desktop.mjs';
import { buildDir, removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

let home;
let orvel;
let page;
after(async () => {
  page?.close();
  if (orvel) {
    closeWindow(display());
    await Promise.race([orvel.exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    await orvel.stop('SIGKILL');
  }
  if (home) await removeTempDir(home);
});

function xdotool(...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display() }, encoding: 'utf8' });
}

function orvelWindow() {
  const id = xdotool('search', '--onlyvisible', '--name', '^Orvel$').trim().split('\n')[0];
  const [, x, y] = xdotool('getwindowgeometry', id).match(/Position: (\d+),(\d+)/);
  return { id, x: Number(x), y: Number(y) };
}

// The window's 1024 x 768 pixels as RGB rows, also written to build/test-output/NAME.png.
function grab(name, { x, y }) {
  const shots = path.join(buildDir, 'test-output');
  fs.mkdirSync(shots, { recursive: true });
  const input = ['-loglevel', 'error', '-f', 'x11grab', '-video_size', '1024x768', '-i', `${display()}+${x},${y}`, '-frames:v', '1'];
  const frame = execFileSync('ffmpeg', [...input, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 16 << 20 });
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-video_size', '1024x768', '-i', '-',
    '-y', path.join(shots, `${name}.png`)], { input: frame });
  return frame;
}

const pixel = (frame, px, py) => {
  const at = (Math.round(py) * 1024 + Math.round(px)) * 3;
  return [frame[at], frame[at + 1], frame[at + 2]];
};
const near = (a, b) => a.every((value, i) => Math.abs(value - b[i]) <= 40);

// The focused element, its box in the page and the colour of its ring.
const focusNow = () => page.evaluate(`(() => {
  const element = document.activeElement;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  const rgb = (style.outlineColor.match(/\\d+/g) || []).slice(0, 3).map(Number);
  return { id: element.id, visible: element.matches(':focus-visible'), outline: style.outlineStyle, width: parseFloat(style.outlineWidth),
    offset: parseFloat(style.outlineOffset), rgb, box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom } };
})()`);

test('Tab walks the rail and then reaches the header in the window, and each rail stop shows its focus ring on screen', async () => {
  home = tempDir('desktop-keyboard');
  const inspector = await freePort();
  orvel = startDesktop(display(), { HOME: home, ORVEL_CATALOGUE_URL: catalogue().url, ...inspectorEnv(inspector) });
  await orvel.waitFor(/GET \/api\/recommendations 200/, 60000);
  page = await connectToWindowPage(inspector);
  await windowOnScreen(display());
  const window = orvelWindow();
  // The window is on screen before the page has painted all of it (the more so on a busy machine):
  // the rail's brand icon at its place and the view title's white letters beside the rail show the
  // laid-out page.
  for (let attempt = 0; ; attempt += 1) {
    const frame = grab('keyboard-focus', window);
    const [, , b] = pixel(frame, 28, 38);
    let title = false;
    for (let y = 24; y < 42 && !title; y += 1) {
      for (let x = 244; x < 320 && !title; x += 1) title = pixel(frame, x, y).every((value) => value > 200);
    }
    if (b > 150 && title) break;
    if (attempt === 120) assert.fail('the page never painted its layout (build/test-output/keyboard-focus.png)');
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  xdotool('windowfocus', '--sync', window.id);
  // A click on the rail's brand (no control) puts the keyboard in the page at the top of the rail.
  xdotool('mousemove', '--window', window.id, '60', '32', 'click', '1');

  const stops = [];
  for (let press = 0; press < 16; press += 1) {
    xdotool('key', 'Tab');
    let focus = await focusNow();
    for (let wait = 0; wait < 20 && focus.id === (stops[stops.length - 1]?.id ?? ''); wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      focus = await focusNow();
    }
    // Controls that animate their look (all of it, the ring included) get there within their transition.
    for (let wait = 0; wait < 20 && !(focus.width >= 2); wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      focus = await focusNow();
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    focus = await focusNow();
    stops.push(focus);
    if (focus.id === 'songSearch') break; // the search field shows focus with its own accent border and glow
    const frame = grab('keyboard-focus', window);
    assert.ok(focus.visible && focus.outline !== 'none' && focus.width >= 2, `a visible ring on ${focus.id}: ${JSON.stringify(focus)}`);
    // The ring lies outside the box, past its offset: sample the middle of each side's ring.
    const ring = focus.offset + focus.width / 2;
    const { left, top, right, bottom } = focus.box;
    const sides = [[(left + right) / 2, top - ring], [(left + right) / 2, bottom + ring], [left - ring, (top + bottom) / 2], [right + ring, (top + bottom) / 2]];
    const onScreen = sides.filter(([px, py]) => px >= 0 && py >= 0 && px < 1024 && py < 768 && near(pixel(frame, px, py), focus.rgb));
    assert.ok(onScreen.length >= 2, `ring pixels of ${focus.id} on screen: ${sides.map(([px, py]) => pixel(frame, px, py)).join(' / ')} want ${focus.rgb}`);
  }
  const ids = stops.map((stop) => stop.id);
  assert.deepEqual(ids.slice(0, 3), ['railToggle', 'navHome', 'navRecents']);
  assert.equal(ids[ids.length - 1], 'songSearch', `rail before header: ${ids}`);
  assert.ok(ids.indexOf('navCredits') > 0, `every rail entry first: ${ids}`);
});
