// The desktop's media controls (MPRIS on the session bus, driven with playerctl) show Orvel by name
// with the playing track's title, artist, album and artwork, and their buttons work the player; after
// a restart they hold the restored track, paused, while Discord shows nothing until it plays; volume,
// loop and shuffle are the page's own both ways, stop goes back to 0:00, and seeks are announced.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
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
import { startFakeDiscord } from '../support/fake-discord.mjs';
import { removeTempDir, tempDir } from '../support/processes.mjs';
import { connectToWindowPage, freePort, inspectorEnv } from '../support/window-page.mjs';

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
      value = await check();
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

function busEnv() {
  return { ...process.env, DBUS_SESSION_BUS_ADDRESS: sessionBusOf(display()) };
}

// The player's Metadata as gdbus prints it (GVariant text).
function metadataText() {
  return execFileSync(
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
      'org.mpris.MediaPlayer2.Player',
      'Metadata',
    ],
    { env: busEnv(), encoding: 'utf8' },
  );
}

// Records the player's Seeked signals (positions in seconds) from now on.
function recordSeeks() {
  const monitor = spawn(
    'dbus-monitor',
    ["type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'"],
    { env: busEnv(), stdio: ['ignore', 'pipe', 'ignore'] },
  );
  const seeks = [];
  let text = '';
  // The bus tells a new monitor its name and then takes it away: from then on it hears the signals.
  let markListening;
  const listening = new Promise((resolve) => (markListening = resolve));
  monitor.stdout.on('data', (chunk) => {
    text += chunk;
    if (text.includes('member=NameLost')) markListening();
    // A signal may come split over two reads: only what has been matched whole is dropped.
    let used = 0;
    for (const match of text.matchAll(/member=Seeked[^\n]*\n\s*int64 (-?\d+)/g)) {
      seeks.push(Number(match[1]) / 1e6);
      used = match.index + match[0].length;
    }
    text = text.slice(used);
  });
  return { seeks, listening, stop: () => monitor.kill('SIGTERM') };
}

const pageState = `Promise.all([import('/scripts/state.js')]).then(([{ state }]) => {
  const audio = document.getElementById('audio');
  return {
    id: state.currentSongId, start: state.playGeneration, paused: audio.paused, second: audio.currentTime, ready: audio.readyState >= 1,
    volume: document.getElementById('volumeBar').value, repeat: state.repeatOn, shuffle: state.shuffleOn,
    time: document.getElementById('currentTime').textContent,
  };
})`;

test('after a restart the controls hold the restored track paused, and every control is the page’s', async () => {
  const home = tempDir('desktop-media-restart');
  const runtimeDir = tempDir('desktop-media-runtime');
  const discord = await startFakeDiscord(runtimeDir);
  const port = await freePort();
  const start = async () => {
    const inspector = await freePort();
    const orvel = startDesktop(display(), {
      HOME: home,
      ORVEL_PORT: String(port),
      ORVEL_CATALOGUE_URL: catalogue().url,
      XDG_RUNTIME_DIR: runtimeDir,
      ...inspectorEnv(inspector),
    });
    return { orvel, page: await connectToWindowPage(inspector) };
  };
  const reply = await (await fetch(`${catalogue().url}/api/search?q=a`)).json();
  const track = reply.tracks.find((t) => t.artist.includes(', '));
  assert.ok(track, 'the demo library has a track of two artists');
  let run = await start();
  let seekLog = null;
  try {
    await run.orvel.waitFor(/GET \/scripts\/app\.js 200/, 60000);
    const windowId = await searchInWindow(run.orvel, display(), track.name);
    clickFirstResult(display(), windowId);
    await until('Playing', () => playerctl('status') === 'Playing');
    assert.equal(playerctl('metadata', 'xesam:title'), track.name);
    // Each artist on its own, not one text of both.
    const names = [...metadataText().matchAll(/'xesam:artist': <\[([^\]]*)\]>/g)][0][1];
    assert.deepEqual(
      [...names.matchAll(/'([^']*)'/g)].map(([, name]) => name),
      track.artist.split(', '),
    );
    playerctl('pause');
    await until('Paused', () => playerctl('status') === 'Paused');
    playerctl('position', '6');
    await until('the pause at 6 s', async () => {
      const now = await run.page.evaluate(pageState);
      return now.paused && Math.abs(now.second - 6) < 0.3;
    });
    run.page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });

    const framesBefore = discord.frames.length;
    run = await start();
    await until(
      'the restored track paused at its second',
      () =>
        playerctl('status') === 'Paused' &&
        playerctl('metadata', 'xesam:title') === track.name &&
        Math.abs(Number(playerctl('position')) - 6) < 0.5,
      30000,
    );
    assert.equal(playerctl('metadata', 'xesam:title'), track.name);
    await until('the restored element', async () => (await run.page.evaluate(pageState)).ready);
    await new Promise((resolve) => setTimeout(resolve, 2500)); // room for a stray activity
    const activities = () =>
      discord.frames
        .slice(framesBefore)
        .filter((frame) => frame.json?.cmd === 'SET_ACTIVITY' && frame.json.args?.activity);
    assert.deepEqual(activities(), [], 'paused music is not shown as listening');
    assert.equal(playerctl('status'), 'Paused');

    const restoredId = playerctl('metadata', 'mpris:trackid');
    playerctl('play');
    await until('the restored track playing', async () => {
      const now = await run.page.evaluate(pageState);
      return !now.paused && now.second > 6.3;
    });
    assert.equal(playerctl('status'), 'Playing');
    await until('the activity once it plays', () => activities().length > 0);
    // The same queue entry keeps its id through pause and play, so a position set for it applies.
    playerctl('pause');
    playerctl('play');
    await until('Playing again', () => playerctl('status') === 'Playing');
    assert.equal(playerctl('metadata', 'mpris:trackid'), restoredId);
    playerctl('position', '2');
    await until('the position set for the track', () => Number(playerctl('position')) < 4);

    // Volume, both ways: the controls move the slider, the slider moves the controls.
    playerctl('volume', '0.3');
    await until(
      'the slider at 30',
      async () => (await run.page.evaluate(pageState)).volume === '30',
    );
    await run.page.evaluate(`(() => {
      const bar = document.getElementById('volumeBar');
      bar.value = '55';
      bar.dispatchEvent(new Event('input'));
    })()`);
    await until('the controls at 0.55', () => Math.abs(Number(playerctl('volume')) - 0.55) < 0.001);

    // Loop and shuffle are the page's repeat and shuffle, both ways.
    assert.deepEqual([playerctl('loop'), playerctl('shuffle')], ['Playlist', 'Off']);
    playerctl('loop', 'Track');
    playerctl('shuffle', 'On');
    await until('repeat and shuffle on', async () => {
      const now = await run.page.evaluate(pageState);
      return now.repeat && now.shuffle;
    });
    assert.deepEqual([playerctl('loop'), playerctl('shuffle')], ['Track', 'On']);
    await run.page.evaluate(`document.getElementById('repeatBtn').click()`);
    await until('the loop back to the list', () => playerctl('loop') === 'Playlist');
    playerctl('shuffle', 'Off');
    await until('shuffle off', async () => !(await run.page.evaluate(pageState)).shuffle);

    // A seek of one second is announced; a change of track is no seek. The seek is made paused in the
    // middle of a track that has played: the demo's tracks are short, and on a busy machine a playing one
    // could end, and the next one start, between the steps above and the seek.
    playerctl('pause');
    await until('paused in a track that has played', async () => {
      const now = await run.page.evaluate(pageState);
      return now.paused && now.ready && now.second > 0.5;
    });
    seekLog = recordSeeks();
    await seekLog.listening;
    const landed = await run.page.evaluate(`(() => {
      const audio = document.getElementById('audio');
      audio.currentTime = audio.currentTime > 4 ? audio.currentTime - 1 : audio.currentTime + 1;
      return audio.currentTime;
    })()`);
    await until('the Seeked signal', () => seekLog.seeks.length === 1);
    assert.ok(Math.abs(seekLog.seeks[0] - landed) < 0.3, `${seekLog.seeks[0]} for ${landed}`);
    playerctl('play');
    await until('Playing after the seek', () => playerctl('status') === 'Playing');
    const startBefore = (await run.page.evaluate(pageState)).start;
    playerctl('next');
    await until('the next track playing', async () => {
      const now = await run.page.evaluate(pageState);
      return now.start > startBefore && !now.paused && now.second > 1;
    });
    assert.equal(seekLog.seeks.length, 1, `no Seeked for a new track: ${seekLog.seeks}`);

    // Stop: paused at 0:00, and the controls say Stopped; Play starts it from there.
    playerctl('stop');
    await until('Stopped', () => playerctl('status') === 'Stopped');
    const stopped = await run.page.evaluate(pageState);
    assert.deepEqual([stopped.paused, stopped.second], [true, 0]);
    assert.equal(Number(playerctl('position')), 0);
    await until(
      'the deck at 0:00',
      async () => (await run.page.evaluate(pageState)).time === '0:00',
    );
    playerctl('play');
    await until('Playing after the stop', () => playerctl('status') === 'Playing');

    run.page.close();
    assert.ok(closeWindow(display()));
    assert.deepEqual(await run.orvel.exited, { code: 0, signal: null });
  } finally {
    seekLog?.stop();
    await run.orvel.stop('SIGKILL');
    await discord.close();
    await removeTempDir(home);
    await removeTempDir(runtimeDir);
  }
});
