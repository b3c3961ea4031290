// The window under a real window manager (Openbox on the test's X server), where maximising means
// something: a window closed maximised opens maximised, and leaving that state gives back the size it
// had before, not the size of the screen.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import {
  closeWindow,
  orvelWindow,
  startDesktop,
  until,
  useXvfb,
  windowOnScreen,
} from '../support/desktop.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';

const display = useXvfb();
let windowManager;
after(() => windowManager?.kill('SIGTERM'));

// Openbox on the file's X server, started once the server is up.
async function startWindowManager() {
  windowManager = spawn('openbox', ['--sm-disable'], {
    env: { ...process.env, DISPLAY: display() },
    stdio: 'ignore',
  });
  // Windows mapped before the manager runs are not managed: wait until it answers.
  await until(
    'the window manager',
    () => spawnSync('wmctrl', ['-m'], { env: { ...process.env, DISPLAY: display() } }).status === 0,
  );
}

const x11 = (command, ...args) =>
  execFileSync(command, args, { env: { ...process.env, DISPLAY: display() }, encoding: 'utf8' });
const maximised = (id) =>
  /_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT/.test(
    x11('xprop', '-id', id, '_NET_WM_STATE'),
  );
const size = (id) => x11('xdotool', 'getwindowgeometry', id).match(/Geometry: (\d+x\d+)/)[1];

async function openWindow(home) {
  const orvel = startDesktop(display(), { HOME: home });
  await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
  await windowOnScreen(display());
  return { orvel, id: orvelWindow(display()).id };
}

test('a window closed maximised opens maximised, and leaving that state gives back its own size', async () => {
  await startWindowManager();
  const home = tempDir('desktop-maximised');
  let run = await openWindow(home);
  try {
    assert.equal(size(run.id), '1024x768');
    x11('wmctrl', '-i', '-r', run.id, '-b', 'add,maximized_vert,maximized_horz');
    await until('the window maximised', () => maximised(run.id));
    assert.ok(closeWindow(display()));
    assert.equal((await run.orvel.exited).code, 0);
    const keyFile = fs.readFileSync(path.join(home, 'config', 'orvel', 'window.ini'), 'utf8');
    assert.match(
      keyFile,
      /width=1024\nheight=768\n[\s\S]*maximized=true/,
      'the size kept is the one before maximising',
    );

    run = await openWindow(home);
    await until('the window opening maximised', () => maximised(run.id));
    x11('wmctrl', '-i', '-r', run.id, '-b', 'remove,maximized_vert,maximized_horz');
    await until(
      'the window back at its own size',
      () => !maximised(run.id) && size(run.id) === '1024x768',
      20000,
    );
    assert.ok(closeWindow(display()));
    assert.equal((await run.orvel.exited).code, 0);
    assert.match(
      fs.readFileSync(path.join(home, 'config', 'orvel', 'window.ini'), 'utf8'),
      /maximized=false/,
    );
  } finally {
    await run.orvel.stop('SIGKILL');
    await removeTempDir(home);
  }
});
