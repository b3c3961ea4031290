// The settings view in the real window under Xvfb: choosing the light theme with
// the mouse and keyboard turns the window light at once, and the next start of
// the program opens light. Screenshots go to build/test-output/.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  closeWindow,
  orvelWindow,
  xdotool as runXdotool,
  startDesktop,
  useXvfb,
  windowOnScreen,
} from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { freePort } from '../support/window-page.mjs';
import { grabWindow } from '../support/window-input.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

// Points of the page at the window's opening size, 1024 x 768.
const settingsEntry = [110, 294]; // the rail: Home, Browse, Recents, Library, Settings
const modeLabel = [324, 235]; // the label of the theme selector: a click focuses the selector
const contentPoint = [620, 600]; // below the settings: plain page background

const xdotool = (...args) => runXdotool(display(), ...args);

function pixel(frame, [px, py]) {
  const at = (py * 1024 + px) * 3;
  return [frame[at], frame[at + 1], frame[at + 2]];
}

const isLight = ([r, g, b]) => r > 200 && g > 200 && b > 200;
const isDark = ([r, g, b]) => r < 60 && g < 60 && b < 60;

async function waitForPixel(name, window, point, accept) {
  let last;
  for (let attempt = 0; attempt < 40; attempt++) {
    last = pixel(grabWindow(display(), name, window), point);
    if (accept(last)) return last;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return last;
}

async function closeAndWait(orvel) {
  for (let i = 0; i < 40 && orvel.child.exitCode === null; i++) {
    closeWindow(display());
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return orvel.exited;
}

test('choosing the light theme in the settings turns the window light, and it opens light next time', async () => {
  const home = tempDir('desktop-settings');
  // Local storage belongs to the page's origin, so both starts must use the same port.
  const env = {
    HOME: home,
    ORVEL_CATALOGUE_URL: catalogue().url,
    ORVEL_PORT: String(await freePort()),
  };
  let orvel = startDesktop(display(), env);
  try {
    await orvel.waitFor(/GET \/api\/donation-total 200/, 60000); // asked at every start, once the page runs
    await windowOnScreen(display());
    const window = orvelWindow(display());
    const click = ([x, y]) =>
      xdotool('mousemove', '--window', window.id, String(x), String(y), 'click', '1');
    assert.ok(
      isDark(await waitForPixel('settings-dark', window, contentPoint, isDark)),
      'the window starts dark',
    );

    click(settingsEntry);
    await new Promise((resolve) => setTimeout(resolve, 500));
    click(modeLabel);
    // "Orvel Light" follows "Orvel Dark" in the selector.
    xdotool('key', 'Down');
    const light = await waitForPixel('settings-light', window, contentPoint, isLight);
    assert.ok(isLight(light), `the window turned light: ${light}`);

    assert.equal((await closeAndWait(orvel)).code, 0);
    orvel = startDesktop(display(), env);
    await orvel.waitFor(/GET \/api\/donation-total 200/, 60000); // asked at every start, once the page runs
    await windowOnScreen(display());
    const reopened = await waitForPixel(
      'settings-light-reopened',
      orvelWindow(display()),
      contentPoint,
      isLight,
    );
    assert.ok(isLight(reopened), `the next start is light: ${reopened}`);
    assert.equal((await closeAndWait(orvel)).code, 0);
  } finally {
    await orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});
