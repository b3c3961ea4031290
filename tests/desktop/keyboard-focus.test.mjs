// Keyboard focus in the real window under Xvfb: Tab pressed on the keyboard (xdotool) walks the rail,
// then the header, in the order of the layout, and every stop shows its focus ring in WebKitGTK: the
// ring's pixels are on screen beside the focused control. The last picture goes to build/test-output/.
// Then keys pressed into the window reorder the queue (Alt+Up, Alt+Down, the Move buttons), and work a
// playlist's More menu and the Edit dialog's image chooser, which opens the desktop's file chooser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  orvelWindow,
  searchWindows,
  xdotool as runXdotool,
  signUpInWindow,
  until,
  useWindowWithPage,
  useXvfb,
  windowOnScreen,
} from '../support/desktop.mjs';
import { grabWindow, pressKeys } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);
let page;

const xdotool = (...args) => runXdotool(display(), ...args);

const grab = (name, window) => grabWindow(display(), name, window);
const pixel = (frame, px, py) => {
  const at = (Math.round(py) * 1024 + Math.round(px)) * 3;
  return [frame[at], frame[at + 1], frame[at + 2]];
};
const near = (a, b) => a.every((value, i) => Math.abs(value - b[i]) <= 40);

// The focused element, its box in the page and the colour of its ring.
const focusNow = () =>
  page.evaluate(`(() => {
  const element = document.activeElement;
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  const rgb = (style.outlineColor.match(/\\d+/g) || []).slice(0, 3).map(Number);
  return { id: element.id, visible: element.matches(':focus-visible'), outline: style.outlineStyle, width: parseFloat(style.outlineWidth),
    offset: parseFloat(style.outlineOffset), rgb, box: { left: box.left, top: box.top, right: box.right, bottom: box.bottom } };
})()`);

test('Tab walks the rail and then reaches the header in the window, and each rail stop shows its focus ring on screen', async () => {
  ({ page } = await openWindowWithPage({
    name: 'desktop-keyboard',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
    ready: /GET \/api\/recommendations 200/,
  }));
  await windowOnScreen(display());
  const window = orvelWindow(display());
  // The window is on screen before the page has painted all of it (the more so on a busy machine):
  // the rail's brand icon at its place and the view title's white letters beside the rail show the
  // laid-out page.
  for (let attempt = 0; ; attempt += 1) {
    const frame = grab('keyboard-focus', window);
    const [, , b] = pixel(frame, 28, 38);
    let title = false;
    for (let y = 24; y < 42 && !title; y += 1) {
      for (let x = 244; x < 320 && !title; x += 1)
        title = pixel(frame, x, y).every((value) => value > 200);
    }
    if (b > 150 && title) break;
    if (attempt === 120)
      assert.fail('the page never painted its layout (build/test-output/keyboard-focus.png)');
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
    assert.ok(
      focus.visible && focus.outline !== 'none' && focus.width >= 2,
      `a visible ring on ${focus.id}: ${JSON.stringify(focus)}`,
    );
    // The ring lies outside the box, past its offset: sample the middle of each side's ring.
    const ring = focus.offset + focus.width / 2;
    const { left, top, right, bottom } = focus.box;
    const sides = [
      [(left + right) / 2, top - ring],
      [(left + right) / 2, bottom + ring],
      [left - ring, (top + bottom) / 2],
      [right + ring, (top + bottom) / 2],
    ];
    const onScreen = sides.filter(
      ([px, py]) =>
        px >= 0 && py >= 0 && px < 1024 && py < 768 && near(pixel(frame, px, py), focus.rgb),
    );
    assert.ok(
      onScreen.length >= 2,
      `ring pixels of ${focus.id} on screen: ${sides.map(([px, py]) => pixel(frame, px, py)).join(' / ')} want ${focus.rgb}`,
    );
  }
  const ids = stops.map((stop) => stop.id);
  assert.deepEqual(ids.slice(0, 3), ['railToggle', 'navHome', 'navBrowse']);
  assert.equal(ids[ids.length - 1], 'songSearch', `rail before header: ${ids}`);
  assert.ok(ids.indexOf('navCredits') > 0, `every rail entry first: ${ids}`);
});

// The queue's order, where the focus is and what the announcer said.
const queueNow = () =>
  page.evaluate(`(() => {
  const rows = [...document.querySelectorAll('#resultsGrid .queue-item')];
  const active = document.activeElement;
  return { order: rows.map((row) => row.dataset.videoId), focusRow: rows.findIndex((row) => row === active || row.contains(active)),
    focusOn: active.classList.contains('queue-item') ? 'row' : active.className, said: document.getElementById('announcer')?.textContent ?? '' };
})()`);

const focusedClass = () =>
  page.evaluate(`document.activeElement.id || document.activeElement.className`);

// Presses Tab until the focus is on an element of class or id `name`.
async function tabTo(name) {
  for (let press = 0; press < 8; press += 1) {
    const before = await focusedClass();
    pressKeys(display(), 'Tab');
    const now = await until('the focus to move', focusedClass, 10000, (focus) => focus !== before);
    if (now === name) return;
  }
  assert.fail(`Tab never reached ${name}`);
}

// Presses `keys` on the keyboard and waits until the queue shows `want`.
async function pressUntilQueue(keys, want) {
  pressKeys(display(), ...keys);
  return until(
    `${keys} to give ${JSON.stringify(want)}`,
    queueNow,
    20000,
    (now) => JSON.stringify(now) === JSON.stringify(want),
  );
}

test('keys pressed into the window reorder the queue: Alt+Down and Alt+Up on a row, Return on its Move buttons', async () => {
  await page.evaluate(
    `import('/scripts/queue/queue-manager.js').then(({ addToQueue }) => {
    for (const id of ['1', '2', '3']) addToQueue({ videoId: id, title: 'Demo track ' + id, thumb: '', channel: 'Demo Artist', duration: '0:40' });
    document.getElementById('queueBtn').click();
  })`,
    { asUser: true },
  );
  await until(
    'the queue rows',
    () => page.evaluate(`document.querySelectorAll('#resultsGrid .queue-item').length`),
    20000,
    (n) => n === 3,
  );
  // The row takes the focus from the page; the keys come from the keyboard.
  await page.evaluate(`document.querySelector('#resultsGrid .queue-item').focus()`);
  await pressUntilQueue(['alt+Down'], {
    order: ['2', '1', '3'],
    focusRow: 1,
    focusOn: 'row',
    said: 'Demo track 1: position 2 of 3',
  });
  await pressUntilQueue(['alt+Down'], {
    order: ['2', '3', '1'],
    focusRow: 2,
    focusOn: 'row',
    said: 'Demo track 1: position 3 of 3',
  });
  await pressUntilQueue(['alt+Up'], {
    order: ['2', '1', '3'],
    focusRow: 1,
    focusOn: 'row',
    said: 'Demo track 1: position 2 of 3',
  });
  // Tab from the row reaches its Move buttons (past the artist link); Return moves the row, and the focus
  // stays on the button, or goes to the row when the button can no longer act.
  await tabTo('q-up');
  await pressUntilQueue(['Return'], {
    order: ['1', '2', '3'],
    focusRow: 0,
    focusOn: 'row',
    said: 'Demo track 1: position 1 of 3',
  });
  await tabTo('q-down');
  await pressUntilQueue(['Return'], {
    order: ['2', '1', '3'],
    focusRow: 1,
    focusOn: 'q-down',
    said: 'Demo track 1: position 2 of 3',
  });
  assert.equal(
    await page.evaluate(`document.getElementById('audio').paused`),
    true,
    'no key played a row',
  );
});

// A window that closes while the search walks them (a tooltip) fails one walk: searchWindows tries again.
function visibleWindowCount() {
  return searchWindows(display(), '.').length;
}

test("keys pressed into the window work a playlist's More menu and open the file chooser from Edit Playlist's Choose Image", async () => {
  await signUpInWindow(page, `winkeys${Date.now() % 100000}`);
  await page.evaluate(
    `(async () => {
    document.getElementById('navLibrary').click();
    for (let i = 0; i < 100 && !document.getElementById('createPlOpenBtn'); i += 1) await new Promise((r) => setTimeout(r, 100));
    document.getElementById('createPlOpenBtn').click();
    document.getElementById('createPlName').value = 'Window keys';
    document.getElementById('createPlBtn').click();
  })()`,
    { asUser: true },
  );
  const openPlaylist = `[...document.querySelectorAll('#resultsGrid .song-card[data-playlist-id]')].find((card) => card.textContent.includes('Window keys'))`;
  await until('the new playlist', () => page.evaluate(`Boolean(${openPlaylist})`), 30000);
  await page.evaluate(`${openPlaylist}.click()`, { asUser: true });
  await until(
    'the playlist view',
    () => page.evaluate(`Boolean(document.querySelector('.pl-options-btn'))`),
    30000,
  );
  await page.evaluate(`document.querySelector('.pl-options-btn').focus()`);

  const menu = () =>
    page.evaluate(`(() => {
    const button = document.querySelector('.pl-options-btn');
    return { expanded: button.getAttribute('aria-expanded'), focus: document.activeElement.id || document.activeElement.className };
  })()`);
  const pressUntilMenu = (keys, want) => {
    pressKeys(display(), ...keys);
    return until(
      `${keys} to give ${JSON.stringify(want)}`,
      menu,
      20000,
      (now) => JSON.stringify(now) === JSON.stringify(want),
    );
  };
  await pressUntilMenu(['Return'], { expanded: 'true', focus: 'pl-opt-rename' });
  await pressUntilMenu(['Down'], { expanded: 'true', focus: 'pl-opt-del' });
  await pressUntilMenu(['End', 'Home'], { expanded: 'true', focus: 'pl-opt-rename' });
  await pressUntilMenu(['Escape'], { expanded: 'false', focus: 'pl-options-btn' });
  await pressUntilMenu(['space', 'Return'], { expanded: 'false', focus: 'editPlName' });

  const windows = visibleWindowCount();
  await tabTo('editPlChooseImage');
  pressKeys(display(), 'Return');
  await until('a file chooser', visibleWindowCount, 30000, (count) => count > windows);
  xdotool('key', 'Escape');
  await until('the chooser closed', visibleWindowCount, 30000, (count) => count === windows);
  pressKeys(display(), 'Escape');
  await until(
    'the dialog closed, the focus back on More',
    focusedClass,
    10000,
    (focus) => focus === 'pl-options-btn',
  );
});
