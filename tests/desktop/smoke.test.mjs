// The real desktop window under Xvfb: it opens at 1024 x 768 titled "Orvel", loads the page through the
// in-process server, and ends with status 0 when the window is closed.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { binDir, startProcess, tempDir } from '../support/processes.mjs';

let xvfb;
let display;

before(async () => {
  for (let n = 90; n < 140 && !display; n++) {
    if (!fs.existsSync(`/tmp/.X11-unix/X${n}`) && !fs.existsSync(`/tmp/.X${n}-lock`)) display = `:${n}`;
  }
  xvfb = startProcess('Xvfb', [display, '-screen', '0', '1280x1024x24', '-nolisten', 'tcp']);
  for (let i = 0; i < 100 && !fs.existsSync(`/tmp/.X11-unix/X${display.slice(1)}`); i++) await new Promise((r) => setTimeout(r, 100));
});

after(async () => {
  await xvfb?.stop();
});

export function startDesktop(env = {}) {
  const home = tempDir('desktop-home');
  return startProcess(path.join(binDir, 'orvel'), [], {
    env: {
      DISPLAY: display,
      ORVEL_PORT: '0',
      ORVEL_LOG_REQUESTS: '1',
      ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: tempDir('desktop-runtime'),
      ...env,
    },
  });
}

test('the window loads the page and closing it ends the program with status 0', async () => {
  const orvel = startDesktop();
  try {
    await orvel.waitFor(/GET \/_orvel\/runtime\.js 200/, 60000);
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const geometry = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvel$', 'getwindowgeometry'], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
    });
    assert.match(geometry, /Geometry: 1024x768/);
    execFileSync(path.join(binDir, 'orvel-close-window'), ['Orvel'], { env: { ...process.env, DISPLAY: display } });
    const { code, signal } = await orvel.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

test('the profile lives in folders named after the executable', async () => {
  const home = tempDir('desktop-profile');
  const orvel = startDesktop({ HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    execFileSync(path.join(binDir, 'orvel-close-window'), ['Orvel'], { env: { ...process.env, DISPLAY: display } });
    assert.equal((await orvel.exited).code, 0);
    assert.ok(fs.existsSync(path.join(home, 'data', 'orvel')), 'profile folder under XDG_DATA_HOME/orvel');
    assert.deepEqual(fs.readdirSync(home).sort(), ['cache', 'data']);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

test('two copies run side by side', async () => {
  const first = startDesktop();
  const second = startDesktop();
  try {
    await Promise.all([first.waitFor(/GET \/scripts\/app\.js 200/, 60000), second.waitFor(/GET \/scripts\/app\.js 200/, 60000)]);
    // Ask whichever window is still open to close, until both programs have ended.
    const running = () => [first, second].some((p) => p.child.exitCode === null && p.child.signalCode === null);
    for (let i = 0; i < 40 && running(); i++) {
      spawnSync(path.join(binDir, 'orvel-close-window'), ['Orvel'], { env: { ...process.env, DISPLAY: display } });
      await new Promise((r) => setTimeout(r, 250));
    }
    const results = await Promise.all([first.exited, second.exited]);
    assert.deepEqual(results.map((r) => r.code), [0, 0]);
  } finally {
    await first.stop('SIGKILL');
    await second.stop('SIGKILL');
  }
});
