// What the page publishes about the playing track, in Chromium through orvel-headless in front of
// orvel-catalogue (small demo library), with a fake Discord socket in the host's runtime folder:
// the Discord activity while playing, after a pause, a play and a seek; the current-song cookie and
// the restore of the last track after a reload; the system's media session and its action handlers.
//
// The host prints "length=N elapsed=M" for every update the page sends (what the page asked for);
// the fake socket records the frames the host made of it.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { startFakeDiscord } from '../support/fake-discord.mjs';
import { searchSongs, usePlayerStack } from '../support/player-stack.mjs';
import { tempDir } from '../support/processes.mjs';

// The fake Discord listens in the host's runtime folder; it starts before the stack's hooks run.
const runtimeDir = tempDir('presence-page-runtime');
let discord;
before(async () => {
  discord = await startFakeDiscord(runtimeDir);
});
after(async () => {
  await discord?.close();
});
const stack = usePlayerStack({ hostEnv: () => ({ XDG_RUNTIME_DIR: runtimeDir }) });
const requestWatchers = [];
afterEach(() => {
  for (const watcher of requestWatchers.splice(0)) stack.browser.off('request', watcher);
});

// Hands `seen` the address of every request of every page, until the test ends.
function watchRequests(seen) {
  const watcher = (request) => seen(new URL(request.url()));
  requestWatchers.push(watcher);
  stack.browser.on('request', watcher);
}

// A fresh page that notes every write of the current-song cookie and every media-session action
// handler the page registers (the system's media controls would call them).
async function openPlayer() {
  return stack.openPage('', (page) =>
    page.addInitScript(() => {
      window.__songCookieWrites = [];
      const property = Object.getOwnPropertyDescriptor(Document.prototype, 'cookie');
      Object.defineProperty(document, 'cookie', {
        configurable: true,
        get: () => property.get.call(document),
        set: (text) => {
          const match = /^orvel_current_song=([^;]*)/.exec(text);
          if (match)
            window.__songCookieWrites.push(
              match[1] ? JSON.parse(decodeURIComponent(match[1])) : null,
            );
          property.set.call(document, text);
        },
      });
      window.__mediaHandlers = {};
      const session = navigator.mediaSession;
      const setActionHandler = session.setActionHandler.bind(session);
      session.setActionHandler = (action, handler) => {
        window.__mediaHandlers[action] = handler;
        setActionHandler(action, handler);
      };
    }),
  );
}

async function play(page, song, list = []) {
  await page.evaluate(
    async ({ song: s, list: l }) => {
      const { state } = await import('/scripts/state.js');
      const { playSong } = await import('/scripts/player/audio-core.js');
      Object.assign(state, {
        queue: [],
        searchPlaybackQueue: [],
        searchPlaybackIndex: -1,
        currentSearchList: l,
        currentIndex: l.findIndex((entry) => entry.videoId === s.videoId),
        shuffleOn: false,
        repeatOn: false,
      });
      playSong(s.videoId, s.title, s.thumb, s.channel, '', s.duration);
    },
    { song, list },
  );
}

function playingPast(page, seconds, title) {
  return page.waitForFunction(
    ([past, expected]) => {
      const audio = document.getElementById('audio');
      return (
        !audio.paused &&
        audio.currentTime > past &&
        (!expected || document.getElementById('currentTitle').textContent === expected)
      );
    },
    [seconds, title],
    { timeout: 20000 },
  );
}

const element = (page) =>
  page.evaluate(() => {
    const audio = document.getElementById('audio');
    return {
      time: audio.currentTime,
      duration: audio.duration,
      paused: audio.paused,
      readyState: audio.readyState,
    };
  });

// The updates the host received from the page: [{ length, elapsed }], oldest first.
function updates() {
  return [...stack.host.process.output.stdout.matchAll(/^length=(\d+) elapsed=(\d+)$/gm)].map(
    ([, length, elapsed]) => ({ length: Number(length), elapsed: Number(elapsed) }),
  );
}

async function until(ready, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!ready()) {
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what}: ${JSON.stringify(updates())}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Waits for `count` updates in all, or (with a function) until `ready(updates)` holds.
function waitForUpdates(count) {
  const ready = typeof count === 'function' ? count : (sent) => sent.length >= count;
  return until(() => ready(updates()), `updates (${count})`);
}

const activities = () => discord.frames.filter((frame) => frame.json?.cmd === 'SET_ACTIVITY');

// Puts a current-song cookie in the browser, as an earlier run left it, for the next page opened. (A
// page open meanwhile deletes it when it is left, as no track is current there.)
function saveSongCookie(value) {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return stack.browser.addCookies([
    {
      name: 'orvel_current_song',
      value: encodeURIComponent(text),
      url: stack.host.url,
      sameSite: 'Lax',
    },
  ]);
}

const shareBase = async (page) =>
  page.evaluate(async () => (await import('/scripts/config.js')).shareBaseUrl);

describe('the Discord activity', () => {
  test('while a track plays the host gets an update a second with the track, its position and its length', async () => {
    const { page, errors } = await openPlayer();
    const [song] = await searchSongs(page, 'kestrel');
    assert.ok(song.thumb, 'the demo track has artwork');
    const linesBefore = updates().length;
    const framesBefore = activities().length;
    await play(page, song);
    await playingPast(page, 0.3, song.title);
    await page.waitForFunction(() => document.getElementById('audio').currentTime > 4.2, null, {
      timeout: 20000,
    });
    const { time, duration } = await element(page);
    const now = Date.now() / 1000;

    const length = Math.trunc(duration);
    const sent = updates().slice(linesBefore);
    // A few updates come with the start (the element and the DASH player both report playing, the
    // metadata arrives); after that only the timer's: one a second, each a second further on.
    const ticks = sent.filter((update) => update.elapsed >= 1);
    assert.ok(ticks.length >= 3, JSON.stringify(sent));
    for (const [index, tick] of ticks.entries()) {
      assert.equal(tick.length, length);
      if (index > 0)
        assert.ok(
          [0, 1, 2].includes(tick.elapsed - ticks[index - 1].elapsed),
          JSON.stringify(ticks),
        );
    }
    assert.ok(
      ticks.length <= ticks.at(-1).elapsed - ticks[0].elapsed + 2,
      `more than one a second: ${JSON.stringify(ticks)}`,
    );

    // The host prints each update before it writes the frame.
    await until(
      () => activities().length - framesBefore >= sent.length,
      'a frame for every update',
    );
    const frames = activities().slice(framesBefore);
    const site = await shareBase(page);
    for (const frame of frames) {
      const { timestamps, ...activity } = frame.json.args.activity;
      assert.deepEqual(activity, {
        // The artwork is the catalogue's relay on a loopback address, which Discord cannot fetch: the
        // application's own image stands in.
        assets: { large_image: 'orvel' },
        buttons: [{ label: 'Play On Orvel', url: `${site}#track/${song.videoId}` }],
        details: song.title,
        instance: true,
        state: song.channel,
        type: 2,
      });
    }
    const { start, end } = frames.at(-1).json.args.activity.timestamps;
    assert.equal(end - start, length);
    // start = the host's "now" minus the position it was told; allow for the second cut off and a slow machine.
    assert.ok(Math.abs(start - (now - time)) <= 3, `start ${start}, expected about ${now - time}`);
    assert.deepEqual(errors, []);
  });

  test('a user pause sends one clear and nothing more; play sends an update at once; a seek shows in the next update', async () => {
    const { page, errors } = await openPlayer();
    const [song] = await searchSongs(page, 'kestrel');
    await play(page, song);
    await playingPast(page, 1.2, song.title);

    const framesBefore = discord.frames.length;
    const closedBefore = discord.closedConnections;
    await page.click('#pauseBtn');
    await discord.waitForClosedConnections(closedBefore + 1);
    const paused = await element(page);
    const linesAtPause = updates().length;
    await page.waitForTimeout(2500); // more than two ticks of the presence timer
    const afterPause = discord.frames.slice(framesBefore);
    assert.deepEqual(
      afterPause.map((frame) => frame.json.args.activity),
      [null],
      'exactly one clear',
    );
    assert.equal(updates().length, linesAtPause, 'no updates while paused');

    await page.click('#playBtn');
    await waitForUpdates(linesAtPause + 1);
    assert.deepEqual(updates()[linesAtPause], {
      length: Math.trunc(paused.duration),
      elapsed: Math.floor(paused.time),
    });
    const reconnect = discord.frames.slice(framesBefore + 1, framesBefore + 3);
    assert.deepEqual(
      reconnect.map((frame) => frame.opcode),
      [0, 1],
      'a fresh handshake, then the activity',
    );
    await playingPast(page, paused.time + 0.2);

    const target = Math.min(8, paused.duration - 1.5);
    await page.evaluate((t) => {
      document.getElementById('audio').currentTime = t;
    }, target);
    await page.waitForFunction(() => !document.getElementById('audio').seeking);
    const linesAtSeek = updates().length;
    // An update sent just before the seek may still be on its way; the one after it is not.
    await waitForUpdates(linesAtSeek + 2);
    assert.ok(
      updates().at(-1).elapsed >= Math.floor(target),
      JSON.stringify(updates().slice(linesAtSeek)),
    );
    assert.deepEqual(errors, []);
  });
});

describe('the current-song cookie and the restore', () => {
  test('playing writes the cookie once per second of playback', async () => {
    const { page, errors } = await openPlayer();
    const [song] = await searchSongs(page, 'kestrel');
    await play(page, song);
    await playingPast(page, 3.5, song.title);
    const writes = await page.evaluate(() => window.__songCookieWrites);
    const withLength = writes.filter((record) => record.duration > 0);
    assert.ok(withLength.length >= 3, JSON.stringify(writes));
    const seconds = withLength.map((record) => Math.floor(record.timestamp));
    assert.deepEqual(
      seconds,
      [...new Set(seconds)].sort((a, b) => a - b),
      'one write per whole second, in order',
    );
    assert.deepEqual(Object.keys(writes.at(-1)), [
      'videoId',
      'title',
      'artist',
      'thumb',
      'timestamp',
      'duration',
    ]);
    assert.equal(writes.at(-1).videoId, song.videoId);
    assert.deepEqual(errors, []);
  });

  test('a reload shows the last track paused at its saved second, with its lyrics and no activity until Play', async () => {
    const { page, errors } = await openPlayer();
    const song = {
      videoId: '4',
      title: 'Demo track 4',
      thumb: '',
      channel: 'Demo Artist, Guest',
      duration: '',
    };
    await play(page, song);
    await playingPast(page, 3.3, song.title);
    await page.click('#pauseBtn');
    const saved = await page.evaluate(() => window.__songCookieWrites.at(-1));
    assert.equal(saved.videoId, '4');

    const linesBefore = updates().length;
    await page.reload({ waitUntil: 'load' });
    await page.waitForFunction(
      () =>
        document.getElementById('audio').readyState >= 1 &&
        document.querySelectorAll('#lyrics-container .lyrics-line').length === 5,
      null,
      { timeout: 20000 },
    );
    await page.waitForTimeout(2000); // room for any further update, of which there must be none
    const restored = await element(page);
    assert.equal(restored.paused, true);
    assert.ok(
      Math.abs(restored.time - saved.timestamp) < 0.01,
      `at ${restored.time}, saved ${saved.timestamp}`,
    );
    const deck = await page.evaluate(() => {
      const byId = (id) => document.getElementById(id);
      return {
        title: byId('currentTitle').textContent,
        artists: [...byId('currentStatus').querySelectorAll('.artist-link')].map(
          (a) => a.textContent,
        ),
        time: byId('currentTime').textContent,
        play: byId('playBtn').style.display,
        pause: byId('pauseBtn').style.display,
      };
    });
    const secondText = `0:${String(Math.floor(saved.timestamp)).padStart(2, '0')}`;
    assert.deepEqual(deck, {
      title: 'Demo track 4',
      artists: ['Demo Artist', 'Guest'],
      time: secondText,
      play: 'flex',
      pause: 'none',
    });
    // Paused music is not shown as listening.
    assert.deepEqual(updates().slice(linesBefore), []);

    // Play goes on from the saved second, and the activity follows it.
    await page.click('#playBtn');
    await playingPast(page, saved.timestamp + 1.2);
    await waitForUpdates(
      (sent) => sent.length > linesBefore + 1 && sent.at(-1).elapsed > Math.floor(saved.timestamp),
    );
    const resumed = updates().slice(linesBefore);
    assert.equal(resumed[0].elapsed, Math.floor(saved.timestamp));
    assert.ok(resumed.at(-1).elapsed > resumed[0].elapsed, JSON.stringify(resumed));
    assert.deepEqual(errors, []);
  });

  test("a saved second past the track's end leaves it at its end, paused, and nothing else starts", async () => {
    const { page: first } = await openPlayer();
    await first.evaluate(() => {
      // With a playback context, an "ended" from the restore would start the context's next track.
      const entry = (id) => ({
        videoId: id,
        title: `T${id}`,
        thumb: '',
        channel: 'A',
        duration: '',
      });
      localStorage.setItem('orvel_search_playback_queue', JSON.stringify([entry('2'), entry('3')]));
      localStorage.setItem('orvel_search_playback_index', '0');
    });
    await first.close();
    await saveSongCookie({
      videoId: '2',
      title: 'Two',
      artist: 'A',
      thumb: '',
      timestamp: 999,
      duration: 0,
    });
    const streamed = [];
    watchRequests((url) => url.pathname === '/stream' && streamed.push(url.searchParams.get('id')));
    const { page, errors } = await openPlayer();
    await page.waitForFunction(
      () => {
        const audio = document.getElementById('audio');
        return audio.readyState >= 1 && audio.currentTime > 0 && !audio.seeking;
      },
      null,
      { timeout: 20000 },
    );
    await page.waitForTimeout(1500);
    const restored = await element(page);
    assert.equal(restored.paused, true);
    // The DASH player may settle a seek to the very end on its last segment's start.
    assert.ok(restored.time >= restored.duration - 1, JSON.stringify(restored));
    assert.deepEqual([...new Set(streamed)], ['2']);
    assert.equal(await page.textContent('#currentTitle'), 'Two');
    assert.deepEqual(errors, []);
    await page.evaluate(() => localStorage.clear());
  });

  test('a cookie without a track id is deleted and the deck keeps its start texts', async () => {
    await saveSongCookie('{"videoId":"  ","title":"Ghost"}');
    const requests = [];
    watchRequests((url) => requests.push(url.pathname));
    const { page, errors } = await openPlayer();
    assert.equal(await page.evaluate(() => document.cookie.includes('orvel_current_song')), false);
    assert.equal(await page.textContent('#currentTitle'), 'Select a track');
    assert.equal(await page.textContent('#currentStatus'), 'No track playing');
    assert.deepEqual(
      requests.filter((path) => path === '/stream' || path === '/api/lyrics'),
      [],
    );
    assert.deepEqual(errors, []);
  });
});

describe('the system media session', () => {
  const session = (page) =>
    page.evaluate(() => {
      const { metadata, playbackState } = navigator.mediaSession;
      return {
        title: metadata?.title,
        artist: metadata?.artist,
        artwork: metadata?.artwork.map((art) => [art.src, art.sizes]),
        playbackState,
        actions: Object.keys(window.__mediaHandlers).sort(),
      };
    });
  const act = (page, action, details = {}) =>
    page.evaluate(([a, d]) => window.__mediaHandlers[a]({ action: a, ...d }), [action, details]);

  test('it shows the track, and its play, pause, seek, next and previous act on the player after a resume and a pause', async () => {
    const { page, errors } = await openPlayer();
    const list = (await searchSongs(page, 'a')).slice(0, 3);
    await play(page, list[0], list);
    await playingPast(page, 0.5, list[0].title);

    let shown = await session(page);
    assert.equal(shown.title, list[0].title);
    assert.equal(shown.artist, list[0].channel);
    assert.equal(shown.playbackState, 'playing');
    const artwork = new URL(list[0].thumb, stack.host.url).href;
    assert.deepEqual(shown.artwork, [
      [artwork, '96x96'],
      [artwork, '256x256'],
      [artwork, '512x512'],
    ]);
    assert.deepEqual(shown.actions, [
      'nexttrack',
      'pause',
      'play',
      'previoustrack',
      'seekto',
      'stop',
    ]);

    const closedBefore = discord.closedConnections;
    await act(page, 'pause');
    assert.equal((await element(page)).paused, true);
    assert.equal(
      await page.evaluate(() => document.getElementById('playBtn').style.display),
      'flex',
    );
    shown = await session(page);
    assert.equal(shown.playbackState, 'paused');
    assert.deepEqual(shown.actions, [
      'nexttrack',
      'pause',
      'play',
      'previoustrack',
      'seekto',
      'stop',
    ]);
    await discord.waitForClosedConnections(closedBefore + 1); // a pause from the system clears like the button

    await act(page, 'seekto', { seekTime: 4.5 });
    await page.waitForFunction(() => !document.getElementById('audio').seeking);
    assert.equal((await element(page)).time, 4.5, 'seeking works while paused');

    await act(page, 'play');
    await playingPast(page, 4.6);
    shown = await session(page);
    assert.deepEqual([shown.playbackState, shown.title], ['playing', list[0].title]);
    await act(page, 'seekto', { seekTime: 1 });
    await page.waitForFunction(() => document.getElementById('audio').currentTime < 4);

    await act(page, 'nexttrack');
    await playingPast(page, 0.2, list[1].title);
    assert.equal((await session(page)).title, list[1].title);
    await act(page, 'previoustrack');
    await playingPast(page, 0.2, list[0].title);
    assert.equal((await session(page)).title, list[0].title);

    // Stop is no pause: the track goes back to 0:00 and the session says nothing plays.
    await act(page, 'stop');
    await page.waitForFunction(() => !document.getElementById('audio').seeking);
    const stopped = await element(page);
    assert.deepEqual([stopped.paused, stopped.time], [true, 0]);
    assert.equal((await session(page)).playbackState, 'none');
    await page.waitForFunction(() => document.getElementById('currentTime').textContent === '0:00');
    assert.deepEqual(errors, []);
  });
});
