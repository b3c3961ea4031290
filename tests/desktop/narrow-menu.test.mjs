// The track menu in a window 480 px wide, with the real pointer: the menu is a bottom sheet, and Share
// opens its submenu inside the sheet at the first click (the pointer that arrives on Share first does
// not open it, so the click does not close it again); Copy Link in it works.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  closeWindow,
  pageWired,
  until,
  useWindowWithPage,
  useXvfb,
  xdotool,
} from '../support/desktop.mjs';
import { clickOn, grabWindow, pointOf, windowIdOf } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

const boxOf = (page, selector) =>
  page.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
  })()`);

test('at 480 px the share submenu opens inside the bottom sheet at the first click', async () => {
  const { orvel, page } = await openWindowWithPage({
    name: 'desktop-narrow-menu',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
    prepare: (home) => {
      fs.mkdirSync(path.join(home, 'config', 'orvel'), { recursive: true });
      fs.writeFileSync(
        path.join(home, 'config', 'orvel', 'window.ini'),
        '[Window]\nwidth=480\nheight=800\nmaximized=false\n',
      );
    },
  });
  await pageWired(page);
  assert.deepEqual(await page.evaluate('[innerWidth, innerHeight]'), [480, 800]);

  await page.evaluate(`location.hash = '#artist/Aurora%20Vale'`);
  const row = '.artist-track-item';
  const [x, y] = await until('a track row on screen', () => pointOf(page, row), 30000);
  xdotool(
    display(),
    'mousemove',
    '--window',
    windowIdOf(display()),
    String(x),
    String(y),
    'click',
    '3',
  );
  await until('the sheet', () =>
    page.evaluate(`document.getElementById('ctxMenu').style.display === 'block' &&
      document.getElementById('ctxMenu').getAnimations().every((a) => a.playState === 'finished')`),
  );
  const sheet = await boxOf(page, '#ctxMenu');
  assert.deepEqual([sheet.left, sheet.right, sheet.bottom], [0, 480, 800], 'a sheet at the bottom');

  await clickOn(page, display(), '#ctxShare');
  const submenu = await until('the submenu open', async () =>
    (await page.evaluate(`document.getElementById('ctxShareSubmenu').style.display`)) === 'block'
      ? boxOf(page, '#ctxShareSubmenu')
      : null,
  );
  const sheetNow = await boxOf(page, '#ctxMenu');
  assert.ok(
    submenu.left >= 0 &&
      submenu.right <= 480 &&
      submenu.left >= sheetNow.left &&
      submenu.right <= sheetNow.right &&
      submenu.top >= sheetNow.top &&
      submenu.bottom <= sheetNow.bottom,
    `inside the sheet: ${JSON.stringify({ submenu, sheetNow })}`,
  );
  grabWindow(display(), 'narrow-share-submenu');
  await clickOn(page, display(), '#ctxCopyLink');
  await until(
    'the link copied',
    () => page.evaluate(`document.getElementById('toast').textContent`),
    20000,
    (text) => text === 'Link copied!',
  );
  assert.equal(await page.evaluate(`document.getElementById('ctxMenu').style.display`), 'none');

  assert.ok(closeWindow(display()));
  assert.deepEqual(await orvel.exited, { code: 0, signal: null });
});
