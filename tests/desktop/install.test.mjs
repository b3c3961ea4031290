// Installing puts the programs, a valid desktop entry and the icon of every usual size in place, and
// the installed window carries the class the entry names, so the desktop ties the two together.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  closeWindow,
  sessionBusOf,
  useXvfb,
  windowOnScreen,
  xdotool,
} from '../support/desktop.mjs';
import { buildDir, startProcess, removeTempDir, tempDir } from '../support/processes.mjs';

const display = useXvfb();

function pngSize(file) {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

test('cmake --install lays out the programs, the desktop entry and the icons', async () => {
  const prefix = tempDir('install');
  try {
    const installed = spawnSync('cmake', ['--install', buildDir, '--prefix', prefix], {
      encoding: 'utf8',
    });
    assert.equal(installed.status, 0, installed.stderr);
    for (const program of ['orvel', 'orvel-headless']) {
      fs.accessSync(path.join(prefix, 'bin', program), fs.constants.X_OK);
    }
    const entry = path.join(prefix, 'share', 'applications', 'orvel.desktop');
    const validated = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
    assert.equal(validated.status, 0, validated.stdout + validated.stderr);
    const text = fs.readFileSync(entry, 'utf8');
    for (const line of [
      'Name=Orvel',
      'Exec=orvel',
      'Icon=orvel',
      'Categories=AudioVideo;Audio;Player;',
      'StartupWMClass=Orvel',
    ]) {
      assert.ok(text.split('\n').includes(line), `${line} in the entry`);
    }
    for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
      const icon = path.join(
        prefix,
        'share',
        'icons',
        'hicolor',
        `${size}x${size}`,
        'apps',
        'orvel.png',
      );
      assert.deepEqual(pngSize(icon), [size, size], icon);
    }

    // The installed program opens its window with the class the entry names.
    const home = tempDir('install-home');
    const run = startProcess(path.join(prefix, 'bin', 'orvel'), [], {
      env: {
        DISPLAY: display(),
        ORVEL_PORT: '0',
        ORVEL_LOG_REQUESTS: '1',
        ORVEL_CATALOGUE_URL: 'http://127.0.0.1:9',
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()),
      },
    });
    try {
      await run.waitFor(/GET \/scripts\/app\.js 200/, 60000);
      await windowOnScreen(display());
      const byClass = xdotool(display(), 'search', '--onlyvisible', '--class', '^Orvel$');
      assert.ok(byClass.trim().length > 0, 'a visible window of class Orvel');
      assert.ok(closeWindow(display()));
      assert.equal((await run.exited).code, 0);
    } finally {
      await run.stop('SIGKILL');
      await removeTempDir(home);
    }
  } finally {
    await removeTempDir(prefix);
  }
});
