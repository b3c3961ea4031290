// Track notices reach the desktop's notification service (a fake one on the test's own session bus)
// with the track's title, artist and artwork and the program's desktop entry, each replacing the last
// one; none while the window has the focus, and none before the user switches them on in Settings.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  clickFirstResult,
  orvelWindow,
  pageWired,
  searchInWindow,
  sessionBusOf,
  until,
  useWindowWithPage,
  useXvfb,
  xdotool,
} from '../support/desktop.mjs';
import { binDir, startProcess } from '../support/processes.mjs';

const display = useXvfb();
const catalogue = useCatalogue();
const openWindowWithPage = useWindowWithPage(display);

let service, other;

// The notices the fake service has been sent so far.
function notices() {
  return service.output.stdout
    .split('\n')
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line));
}

function playerctl(...args) {
  return execFileSync('playerctl', ['--player=orvel', ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) },
    encoding: 'utf8',
  }).trim();
}

// The fake service, and another window to take the focus from Orvel's as the user's other programs do.
async function startNeighbours() {
  service = startProcess(path.join(binDir, 'orvel-fake-notifications'), ['body', 'body-markup'], {
    env: { DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) },
  });
  await service.waitFor(/^ready$/m, 10000);
  other = startProcess('xmessage', ['-name', 'elsewhere', 'another program'], {
    env: { DISPLAY: display() },
  });
}

after(async () => {
  await other?.stop();
  await service?.stop();
});

function focus(windowId) {
  xdotool(display(), 'windowfocus', '--sync', windowId);
}

async function focusElsewhere(page) {
  // The top-level windows as the X server lists them (xdotool's search can stall on the web view's).
  const windows = execFileSync('xwininfo', ['-root', '-children'], {
    env: { ...process.env, DISPLAY: display() },
    encoding: 'utf8',
  });
  const elsewhere = windows.match(/^\s*(0x[0-9a-f]+) "elsewhere"/m)[1];
  focus(elsewhere);
  await until(
    'the window without the focus',
    () => page.evaluate('document.hasFocus()'),
    10000,
    (v) => v === false,
  );
}

test('a new track is told of while the window is in the background, with its fields and artwork', async () => {
  await startNeighbours();
  const { orvel, page } = await openWindowWithPage({
    name: 'notices',
    env: { ORVEL_CATALOGUE_URL: catalogue().url },
  });
  await pageWired(page);
  const windowId = await searchInWindow(orvel, display(), 'kestrel');
  const { tracks } = await (await fetch(`${catalogue().url}/api/search?q=kestrel`)).json();

  const streamOf = (track) => new RegExp(`GET /stream\\?id=${track.id}&format=flac 200`);

  // Off until switched on: a track that starts in the background is not told of.
  clickFirstResult(display(), windowId);
  await orvel.waitFor(streamOf(tracks[0]), 30000);
  await until('playing', () => playerctl('status') === 'Playing');
  await focusElsewhere(page);
  playerctl('next');
  await orvel.waitFor(streamOf(tracks[1]), 30000);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(notices(), [], 'no notice before they are switched on');

  // The switch in Settings, off at first, turns them on.
  assert.equal(await page.evaluate(`document.getElementById('trackNoticesToggle').checked`), false);
  await page.evaluate(`document.getElementById('trackNoticesToggle').click()`);
  assert.equal(await page.evaluate(`localStorage.getItem('orvel_track_notices')`), 'true');
  // With the focus on the window the user sees the change there: no notice.
  focus(orvelWindow(display()).id);
  await until(
    'the window with the focus',
    () => page.evaluate('document.hasFocus()'),
    10000,
    (v) => v === true,
  );
  playerctl('next');
  await orvel.waitFor(streamOf(tracks[2]), 30000);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  assert.deepEqual(notices(), [], 'no notice while the window has the focus');

  await focusElsewhere(page);
  playerctl('next');
  const [told, ...more] = await until(
    'a notice of the fourth track',
    notices,
    30000,
    (list) => list.length > 0,
  );
  assert.deepEqual(more, []);
  assert.equal(told.summary, tracks[3].name);
  // The fake service reads markup, so the artist's "&" comes escaped.
  assert.ok(tracks[3].artist.includes('&'), 'a fixture artist with markup to escape');
  assert.equal(told.body, tracks[3].artist.replace(/&/g, '&amp;'));
  assert.equal(told.app, 'Orvel');
  assert.equal(told.desktopEntry, 'app.orvel.Orvel');
  assert.equal(told.replaces, 0);
  assert.ok(told.image?.complete, `artwork with the notice: ${JSON.stringify(told.image)}`);
  assert.ok(
    told.image.width > 0 && Math.max(told.image.width, told.image.height) <= 256,
    JSON.stringify(told.image),
  );
});
