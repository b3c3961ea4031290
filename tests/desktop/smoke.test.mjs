// The real desktop window under Xvfb: it opens at 1024 x 768 titled "Orvel", loads the page through the
// in-process server, and ends with status 0 when the window is closed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { closeWindow, startDesktop, useXvfb } from '../support/desktop.mjs';
import { tempDir } from '../support/processes.mjs';

const display = useXvfb();

test('the window loads the page and closing it ends the program with status 0', async () => {
  const orvel = startDesktop(display());
  try {
    await orvel.waitFor(/GET \/_orvel\/runtime\.js 200/, 60000);
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const geometry = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvel$', 'getwindowgeometry'], {
      env: { ...process.env, DISPLAY: display() },
      encoding: 'utf8',
    });
    assert.match(geometry, /Geometry: 1024x768/);
    assert.ok(closeWindow(display()));
    const { code, signal } = await orvel.exited;
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

test('the profile lives in folders named after the executable', async () => {
  const home = tempDir('desktop-profile');
  const orvel = startDesktop(display(), { HOME: home });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    assert.ok(closeWindow(display()));
    assert.equal((await orvel.exited).code, 0);
    assert.ok(fs.existsSync(path.join(home, 'data', 'orvel')), 'profile folder under XDG_DATA_HOME/orvel');
    assert.deepEqual(fs.readdirSync(home).sort(), ['cache', 'data']);
  } finally {
    await orvel.stop('SIGKILL');
  }
});

test('two copies run side by side', async () => {
  const first = startDesktop(display());
  const second = startDesktop(display());
  try {
    await Promise.all([first.waitFor(/GET \/scripts\/app\.js 200/, 60000), second.waitFor(/GET \/scripts\/app\.js 200/, 60000)]);
    // Ask whichever window is still open to close, until both programs have ended.
    const running = () => [first, second].some((p) => p.child.exitCode === null && p.child.signalCode === null);
    for (let i = 0; i < 40 && running(); i++) {
      closeWindow(display());
      await new Promise((r) => setTimeout(r, 250));
    }
    const results = await Promise.all([first.exited, second.exited]);
    assert.deepEqual(results.map((r) => r.code), [0, 0]);
  } finally {
    await first.stop('SIGKILL');
    await second.stop('SIGKILL');
  }
});
