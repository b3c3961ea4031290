// The desktop's media controls (MPRIS on the session bus, driven with playerctl) show Orvel by name
// with the playing track's title, artist, album and artwork, and their buttons work the player.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { useCatalogue } from '../support/catalogue.mjs';
import {
  clickFirstResult,
  closeWindow,
  searchInWindow,
  sessionBusOf,
  startDesktop,
  useXvfb,
} from '../support/desktop.mjs';

const display = useXvfb();
const catalogue = useCatalogue();

function playerctl(...args) {
  return execFileSync('playerctl', ['--player=orvel', ...args], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) },
    encoding: 'utf8',
  }).trim();
}

async function until(what, check, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let value;
    try {
      value = check();
    } catch {
      value = null; // the player is not on the bus yet
    }
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

test('the media controls name Orvel, show the track and move the player', async () => {
  const orvel = startDesktop(display(), { ORVEL_CATALOGUE_URL: catalogue().url });
  try {
    await orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const windowId = await searchInWindow(orvel, display(), 'kestrel');
    const reply = await (await fetch(`${catalogue().url}/api/search?q=kestrel`)).json();
    const [first, second] = reply.tracks;
    clickFirstResult(display(), windowId);
    await orvel.waitFor(new RegExp(`GET /stream\\?id=${first.id}&format=flac 200`), 30000);

    await until('Playing', () => playerctl('status') === 'Playing');
    // One player on the bus, org.mpris.MediaPlayer2.orvel, named Orvel: the web view publishes none of its own.
    const players = () =>
      execFileSync('playerctl', ['--list-all'], {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) },
        encoding: 'utf8',
      })
        .trim()
        .split('\n');
    assert.deepEqual(players(), ['orvel']);
    const identity = execFileSync(
      'gdbus',
      [
        'call',
        '--session',
        '--dest',
        'org.mpris.MediaPlayer2.orvel',
        '--object-path',
        '/org/mpris/MediaPlayer2',
        '--method',
        'org.freedesktop.DBus.Properties.Get',
        'org.mpris.MediaPlayer2',
        'Identity',
      ],
      {
        env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) },
        encoding: 'utf8',
      },
    );
    assert.match(identity, /'Orvel'/);
    const shown = JSON.parse(
      playerctl(
        'metadata',
        '--format',
        '{"title":"{{xesam:title}}","artist":"{{xesam:artist}}","album":"{{xesam:album}}","art":"{{mpris:artUrl}}","length":"{{mpris:length}}"}',
      ),
    );
    assert.equal(shown.title, first.name);
    assert.equal(shown.artist, first.artist);
    assert.equal(shown.album, first.album);
    assert.match(shown.art, /^http:\/\/127\.0\.0\.1:\d+\/\S+/, 'artwork the desktop can fetch');
    const art = await fetch(shown.art);
    assert.equal(art.status, 200);
    assert.match(art.headers.get('content-type'), /^image\//);
    // The length follows once the element knows the track's duration.
    await until(
      'the length in microseconds',
      () => Number(playerctl('metadata', 'mpris:length')) > 1e6,
    );

    playerctl('pause');
    await until('Paused', () => playerctl('status') === 'Paused');
    playerctl('position', '3');
    await until('the position at 3 s', () => Math.abs(Number(playerctl('position')) - 3) < 0.5);
    playerctl('play');
    await until('Playing again', () => playerctl('status') === 'Playing');

    playerctl('next');
    await orvel.waitFor(new RegExp(`GET /stream\\?id=${second.id}&format=flac 200`), 30000);
    await until('the next title', () => playerctl('metadata', 'xesam:title') === second.name);
    // Still one after seconds of playing two tracks, however late a player of the web view would appear.
    assert.deepEqual(players(), ['orvel']);

    assert.ok(closeWindow(display()));
    assert.deepEqual(await orvel.exited, { code: 0, signal: null });
  } finally {
    await orvel.stop('SIGKILL');
  }
});
