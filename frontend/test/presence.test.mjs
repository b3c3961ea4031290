// Discord presence from the page in jsdom: length parsing, the share address,
// finding the host's binding or the server fallback, the engine's updates with
// their length sources and the length look-up, and the one shared timer.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  installPlayerPage,
  fakeDashLibrary,
  pendingFetch,
  settle,
} from '../test-support/player-env.mjs';

const { window, audio } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const config = await import('../public/scripts/config.js');
const discord = await import('../public/scripts/utils/discord.js');
const core = await import('../public/scripts/player/audio-core.js');
const dash = await import('../public/scripts/player/dash-player.js');
const presence = await import('../public/scripts/player/presence.js');

let net;
let hostCalls; // [method, ...args] per call of the fake window.App

function fakeApp({ fail = false } = {}) {
  const call =
    (method) =>
    (...args) => {
      hostCalls.push([method, ...args]);
      return fail ? Promise.reject('failed to connect to Discord: no pipe') : Promise.resolve();
    };
  return {
    UpdateDiscordPresence: call('UpdateDiscordPresence'),
    ClearDiscordPresence: call('ClearDiscordPresence'),
  };
}

const updates = () =>
  hostCalls.filter(([method]) => method === 'UpdateDiscordPresence').map(([, ...args]) => args);

beforeEach(() => {
  hostCalls = [];
  net = pendingFetch();
  globalThis.fetch = net.fetch;
  discord.forgetPresenceBinding();
  globalThis.App = fakeApp();
  delete globalThis.dashjs;
  dash.resetDashPlayer();
  presence.stopPresenceTimer();
  Object.assign(core.presenceTrack, {
    title: 'Blue Hour',
    artist: 'Ana, Ben',
    thumb: 'https://img/1.jpg',
    id: '12345',
  });
  Object.assign(audio, { paused: true, ended: false, duration: NaN, currentTime: 0 });
  state.currentDuration = '0';
});

test('lengths: m:ss and h:mm:ss texts, numbers lose their fraction, everything else is 0', () => {
  const cases = [
    ['3:07', 187],
    ['1:02:03', 3723],
    ['0:45', 45],
    ['7', 0],
    ['0', 0],
    ['', 0],
    [undefined, 0],
    [null, 0],
    [215.9, 215],
    [0, 0],
    ['1:2:3:4', 0],
    ['a:b', 0],
    [NaN, 0],
    [-12, 0],
    [Infinity, 0],
  ];
  for (const [input, seconds] of cases)
    assert.equal(discord.parseDuration(input), seconds, String(input));
});

test('the button address is the web site root, #track/ and the id', () => {
  assert.ok(config.shareBaseUrl.endsWith('/'));
  assert.equal(discord.trackShareUrl('12345'), `${config.shareBaseUrl}#track/12345`);
});

describe('the bridge', () => {
  test('window.App gets the seven values with whole seconds, and keeps being used once found', async () => {
    await discord.updateDiscordPresence(
      'Song',
      undefined,
      '3:07',
      42.9,
      null,
      'Play On Orvel',
      'https://x/#track/1',
    );
    delete globalThis.App; // found once, kept for the page's life
    await discord.clearDiscordPresence();
    assert.deepEqual(hostCalls, [
      ['UpdateDiscordPresence', 'Song', '', 187, 42, '', 'Play On Orvel', 'https://x/#track/1'],
      ['ClearDiscordPresence'],
    ]);
    assert.equal(net.requests.length, 0);
  });

  test('a failing host call is swallowed', async () => {
    globalThis.App = fakeApp({ fail: true });
    assert.equal(await discord.updateDiscordPresence('Song', 'A', 10, 1, '', 'L', 'U'), undefined);
    assert.equal(await discord.clearDiscordPresence(), undefined);
    assert.equal(hostCalls.length, 2);
  });

  test('without a binding every call goes to the server, even when one appears later', async () => {
    delete globalThis.App;
    const updated = discord.updateDiscordPresence('Song', 'A', 215.9, NaN, 'img', 'L', 'U');
    await settle();
    globalThis.App = fakeApp();
    const cleared = discord.clearDiscordPresence();
    await settle();
    assert.deepEqual(
      net.requests.map((r) => r.address),
      ['/api/discord/presence', '/api/discord/clear'],
    );
    net.requests[0].answer(200, '{}');
    net.requests[1].fail();
    await Promise.all([updated, cleared]);
    assert.deepEqual(hostCalls, []);
  });

  test('the fallback posts JSON without the button fields, and the clear posts no body', async () => {
    delete globalThis.App;
    const seen = [];
    globalThis.fetch = async (address, init) => {
      seen.push([address, init]);
      return new Response('{}');
    };
    await discord.updateDiscordPresence('Song', 'A', '1:00', 5.5, 'img', 'L', 'U');
    await discord.clearDiscordPresence();
    const [[presencePath, presenceInit], [clearPath, clearInit]] = seen;
    assert.equal(presencePath, '/api/discord/presence');
    assert.equal(presenceInit.method, 'POST');
    assert.equal(presenceInit.headers['Content-Type'], 'application/json');
    assert.deepEqual(JSON.parse(presenceInit.body), {
      song: 'Song',
      artist: 'A',
      duration: 60,
      elapsed: 5,
      thumb: 'img',
    });
    assert.deepEqual(
      [clearPath, clearInit.method, clearInit.body],
      ['/api/discord/clear', 'POST', undefined],
    );
  });
});

describe('engine updates', () => {
  const button = ['Play On Orvel', `${config.shareBaseUrl}#track/12345`];

  test('the length comes from the DASH player, else the element, else the list entry', async () => {
    const cases = [
      { name: 'DASH player', dash: 201.7, element: 150, listed: '1:00', length: 201 },
      { name: 'element', element: 150.4, listed: '1:00', length: 150 },
      { name: 'list entry text', element: NaN, listed: '3:07', length: 187 },
      { name: 'list entry seconds', element: Infinity, listed: 99, length: 99 },
    ];
    for (const c of cases) {
      hostCalls = [];
      dash.resetDashPlayer();
      if (c.dash !== undefined) {
        globalThis.dashjs = fakeDashLibrary();
        const player = dash.startDashPlayer('/stream?id=1&format=flac');
        player.duration = () => c.dash;
      }
      audio.duration = c.element;
      state.currentDuration = c.listed;
      presence.sendPresenceUpdate(12.8);
      await settle();
      assert.deepEqual(
        updates(),
        [['Blue Hour', 'Ana, Ben', c.length, 12, 'https://img/1.jpg', ...button]],
        c.name,
      );
      if (c.length !== discord.parseDuration(c.listed))
        assert.equal(state.currentDuration, c.length, `${c.name}: stored`);
      delete globalThis.dashjs;
    }
    assert.equal(net.requests.length, 0, 'a known length needs no look-up');
  });

  test('a DASH player that cannot answer yet counts as an unknown length', async () => {
    globalThis.dashjs = fakeDashLibrary();
    const player = dash.startDashPlayer('/stream?id=1&format=flac');
    player.duration = () => {
      throw new Error('You must first call initialize()');
    };
    state.currentDuration = '2:00';
    presence.sendPresenceUpdate(1);
    await settle();
    assert.equal(updates()[0][2], 120);
  });

  test("without any length the title is searched once at a time; the matching track's length is sent at once", async () => {
    audio.paused = false;
    audio.currentTime = 33.3;
    presence.sendPresenceUpdate(30);
    presence.sendPresenceUpdate(31); // the look-up is still under way: no second one
    await settle();
    assert.deepEqual(
      net.requests.map((r) => r.address),
      ['/api/search?q=Blue%20Hour'],
    );
    net.requests[0].answer(
      200,
      JSON.stringify({
        tracks: [
          { id: 1, duration_formatted: '9:99' },
          { id: 12345, duration_formatted: '4:05' },
          { id: '12345', duration_formatted: '1:00' },
        ],
      }),
    );
    await settle();
    await settle();
    assert.equal(state.currentDuration, '4:05');
    assert.deepEqual(
      updates().map((args) => args.slice(2, 4)),
      [
        [0, 30],
        [0, 31],
        [245, 33],
      ],
    );
    assert.equal(net.requests.length, 1);
  });

  test('look-up answers that do not help change nothing and let the next update ask again', async () => {
    const answers = [
      (request) => request.fail(),
      (request) => request.answer(500, 'oops'),
      (request) =>
        request.answer(200, JSON.stringify({ tracks: [{ id: 7, duration_formatted: '1:00' }] })),
      (request) =>
        request.answer(200, JSON.stringify({ tracks: [{ id: 12345, duration_formatted: '' }] })),
    ];
    for (const [index, answer] of answers.entries()) {
      presence.sendPresenceUpdate(1);
      await settle();
      answer(net.requests[index]);
      await settle();
      await settle();
      assert.equal(state.currentDuration, '0', `answer ${index}`);
    }
    assert.equal(net.requests.length, answers.length);
    assert.equal(updates().length, answers.length);
  });

  test("a late look-up answer for an earlier track leaves the new track's length alone", async () => {
    audio.paused = false;
    presence.sendPresenceUpdate(1);
    await settle();
    core.presenceTrack.id = '999'; // the next track has started meanwhile
    state.currentDuration = '0';
    net.requests[0].answer(
      200,
      JSON.stringify({ tracks: [{ id: 12345, duration_formatted: '4:05' }] }),
    );
    await settle();
    await settle();
    assert.equal(state.currentDuration, '0');
    assert.equal(updates().length, 1);
  });

  test('nothing is sent before any track was started', async () => {
    core.presenceTrack.id = '';
    presence.sendPresenceUpdate(3);
    await settle();
    assert.deepEqual(hostCalls, []);
    assert.equal(net.requests.length, 0);
  });
});

describe('the presence timer', () => {
  // The element listeners are installed once per page; installing twice must not double them.
  presence.installPresenceListeners(audio);
  presence.installPresenceListeners(audio);
  const fire = (type) => audio.dispatchEvent(new window.Event(type));
  const elapsedSent = () => updates().map((args) => args[3]);

  test('"playing" sends at once and then every second while the element plays; a pause stops it', async (t) => {
    t.mock.timers.enable({ apis: ['setInterval'] });
    Object.assign(audio, { paused: false, duration: 200, currentTime: 5 });
    fire('playing');
    for (const second of [6, 7]) {
      audio.currentTime = second;
      t.mock.timers.tick(1000);
    }
    audio.ended = true; // ended but not yet paused: ticks send nothing
    t.mock.timers.tick(1000);
    audio.ended = false;
    audio.paused = true;
    fire('pause');
    audio.paused = false;
    t.mock.timers.tick(3000);
    await settle();
    assert.deepEqual(elapsedSent(), [5, 6, 7]);
    assert.equal(state.currentDuration, 200);
  });

  test('metadata and a new length send an update only while playing; the length is stored either way', async () => {
    Object.assign(audio, { paused: true, duration: 180.6, currentTime: 2 });
    fire('durationchange');
    fire('loadedmetadata');
    assert.equal(state.currentDuration, 180);
    audio.paused = false;
    fire('durationchange');
    fire('loadedmetadata');
    audio.duration = NaN;
    fire('durationchange');
    await settle();
    assert.deepEqual(
      updates().map((args) => args.slice(2, 4)),
      [
        [180, 2],
        [180, 2],
      ],
    );
  });

  test("the DASH handlers replace the element's timer and use the player's own clock", async (t) => {
    t.mock.timers.enable({ apis: ['setInterval'] });
    globalThis.dashjs = fakeDashLibrary();
    const player = dash.startDashPlayer('/stream?id=1&format=flac');
    let playerTime = 40.2;
    let playerPaused = false;
    Object.assign(player, {
      time: () => playerTime,
      isPaused: () => playerPaused,
      duration: () => 300,
    });
    presence.subscribeDashPresence(player);
    const handler = (type) => player.listeners[player.listeners.indexOf(type) + 1];

    Object.assign(audio, { paused: false, currentTime: 1 });
    fire('playing'); // element timer first...
    handler('playbackPlaying')(); // ...replaced by the player's
    playerTime = 41.2;
    t.mock.timers.tick(1000);
    playerPaused = true;
    t.mock.timers.tick(1000);
    handler('playbackPaused')();
    playerPaused = false;
    t.mock.timers.tick(5000);
    await settle();
    assert.deepEqual(elapsedSent(), [1, 40, 41]);
  });
});
