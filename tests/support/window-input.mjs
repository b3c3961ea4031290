// A user's pointer and keyboard on the real window under Xvfb, aimed with the page's own layout: an
// element is clicked at the middle of its box (the web view fills the window, so page and window points
// are the same), after checking that WebKit's own hit test finds the element there. Screenshots of the
// window go to build/test-output/ for review.
//
// Keys go through the X server's test extension with the pointer over the window (without a window
// manager the keyboard follows the pointer). `xdotool key --window` would send synthetic events
// instead, which GTK's XInput 2 event handling never passes on: no key sent that way reaches the page.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { orvelWindow, searchWindows, until, xdotool } from './desktop.mjs';
import { buildDir } from './processes.mjs';

export const shotsDir = path.join(buildDir, 'test-output');

export function windowIdOf(display) {
  return searchWindows(display, '^Orvel$')[0];
}

// The window point at `fx`, `fy` (fractions) of the first element matching `selector`, when the
// element is laid out there and is what the page finds under that point; null otherwise.
export async function pointOf(page, selector, { fx = 0.5, fy = 0.5 } = {}) {
  return page.evaluate(`(() => {
    const target = document.querySelector(${JSON.stringify(selector)});
    if (!target) return null;
    const box = target.getBoundingClientRect();
    if (box.width < 1 || box.height < 1) return null;
    const x = Math.round(box.left + box.width * ${fx});
    const y = Math.round(box.top + box.height * ${fy});
    const hit = document.elementFromPoint(x, y);
    return hit && (hit === target || target.contains(hit)) ? [x, y] : null;
  })()`);
}

// Where `selector` lies against the window: -1 above, 1 below or under the player deck, 0 in view or
// missing.
function sideOf(page, selector) {
  return page.evaluate(`(() => {
    const box = document.querySelector(${JSON.stringify(selector)})?.getBoundingClientRect();
    if (!box) return 0;
    const middle = box.top + box.height / 2;
    return middle < 64 ? -1 : middle > innerHeight - 140 ? 1 : 0;
  })()`);
}

// Moves the pointer onto `selector` and clicks it, as a user would; an element out of view is first
// brought into it with the mouse wheel over the page's column at `scrollAt`.
export async function clickOn(page, display, selector, { scrollAt = [600, 400], ...options } = {}) {
  const windowId = windowIdOf(display);
  const point = await until(
    `${selector} to be on screen`,
    async () => {
      const found = await pointOf(page, selector, options);
      if (found) return found;
      const side = await sideOf(page, selector);
      if (side !== 0) {
        xdotool(
          display,
          'mousemove',
          '--window',
          windowId,
          String(scrollAt[0]),
          String(scrollAt[1]),
          'click',
          side > 0 ? '5' : '4',
        );
      }
      return null;
    },
    20000,
  );
  xdotool(
    display,
    'mousemove',
    '--window',
    windowId,
    String(point[0]),
    String(point[1]),
    'click',
    '1',
  );
  return point;
}

// Presses `keys` (xdotool key names) with the pointer over the window.
export function pressKeys(display, ...keys) {
  const windowId = windowIdOf(display);
  xdotool(display, 'mousemove', '--window', windowId, '600', '400');
  xdotool(display, 'key', '--delay', '60', ...keys);
}

// The window's 1024 x 768 pixels as RGB rows, also written to build/test-output/NAME.png (made from the
// same frame that the test reads). `place` is where the window is on the screen, when the caller knows.
export function grabWindow(display, name, { x, y } = orvelWindow(display)) {
  fs.mkdirSync(shotsDir, { recursive: true });
  const input = [
    '-loglevel',
    'error',
    '-f',
    'x11grab',
    '-video_size',
    '1024x768',
    '-i',
    `${display}+${x},${y}`,
    '-frames:v',
    '1',
  ];
  const frame = execFileSync('ffmpeg', [...input, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], {
    maxBuffer: 16 << 20,
  });
  execFileSync(
    'ffmpeg',
    [
      '-loglevel',
      'error',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgb24',
      '-video_size',
      '1024x768',
      '-i',
      '-',
      '-y',
      path.join(shotsDir, `${name}.png`),
    ],
    { input: frame },
  );
  return frame;
}

// Mean absolute difference (0..255) of two grabs within the rectangle [x, y, w, h].
export function difference(a, b, [x0, y0, w, h]) {
  let sum = 0;
  for (let y = y0; y < y0 + h; y += 1) {
    for (let x = x0; x < x0 + w; x += 1) {
      const i = (y * 1024 + x) * 3;
      sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    }
  }
  return sum / (w * h * 3);
}

// Grabs the window until the rectangle differs from `before` by more than `threshold`: on a busy
// machine WebKit may put a change on screen a second or more after the page made it.
export async function untilShown(display, name, before, rect, threshold = 4, timeoutMs = 20000) {
  let frame;
  await until(
    `${name} on screen`,
    () => {
      frame = grabWindow(display, name);
      return difference(before, frame, rect) > threshold;
    },
    timeoutMs,
  );
  return frame;
}

// Page state through the `state` module.
export function stateField(page, field) {
  return page.evaluate(
    `import('/scripts/state.js').then(({ state }) => state[${JSON.stringify(field)}])`,
  );
}

function mappedWindows(display) {
  return new Set(searchWindows(display, ''));
}

// A window mapped since `before` that is tall enough to be a list (a tooltip is not).
function newListWindow(display, before) {
  for (const id of mappedWindows(display)) {
    if (before.has(id)) continue;
    let geometry;
    try {
      geometry = xdotool(display, 'getwindowgeometry', '--shell', id);
    } catch {
      continue; // closed meanwhile
    }
    if (Number(/HEIGHT=(\d+)/.exec(geometry)?.[1] ?? 0) > 60) return id;
  }
  return null;
}

// Chooses the option named `name` of the <select> `selector` as a user does: a click opens WebKit's
// list (a window of its own), typing the name picks the option, Return chooses it and closes the list.
export async function chooseInSelect(page, display, selector, name) {
  const before = mappedWindows(display);
  await clickOn(page, display, selector);
  const list = await until(
    `the list of ${selector} to open`,
    () => newListWindow(display, before),
    10000,
  );
  xdotool(display, 'type', '--delay', '80', name);
  xdotool(display, 'key', 'Return');
  await until(`the list of ${selector} to close`, () => !mappedWindows(display).has(list), 10000);
}

// Types `query` into the header's search field as a user would and waits until the page lists its
// results. The field is wired once the page's start-up has run, so the typing is repeated (field
// selected first) until the results come.
export async function searchFor(page, display, query) {
  const results = `document.getElementById('sectionLabel').textContent === ${JSON.stringify(`Results for "${query}"`)}
    && document.querySelectorAll('#resultsGrid .list-item').length > 0`;
  for (let attempt = 1; ; attempt++) {
    await clickOn(page, display, '#songSearch');
    xdotool(display, 'key', 'ctrl+a');
    xdotool(display, 'type', '--delay', '40', query);
    try {
      await until(`the results for ${query}`, () => page.evaluate(results), 15000);
      return;
    } catch (error) {
      if (attempt === 4) throw error;
    }
  }
}
