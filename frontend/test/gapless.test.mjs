// The gapless switch in jsdom: the page's listeners follow the element that takes
// over; the next track stands by on a second element with its own DASH player and
// is taken by its start (at the end watch's moment, or by Next) without a new
// stream; a rule that picks another track, a switched-off setting or a stored copy
// keep the ordinary start; the end watch's timing and the lead it learns.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  installPlayerPage,
  fakeDashLibrary,
  pendingFetch,
  settle,
} from '../test-support/player-env.mjs';
import { installFrames } from '../test-support/page-clock.mjs';

const { window, document, audio: firstElement } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const playerEvents = await import('../public/scripts/player/player-events.js');
const core = await import('../public/scripts/player/audio-core.js');
const dash = await import('../public/scripts/player/dash-player.js');
const transport = await import('../public/scripts/queue/transport.js');
const elements = await import('../public/scripts/player/audio-element.js');
const standby = await import('../public/scripts/player/standby.js');
const loudness = await import('../public/scripts/player/loudness.js');

const event = (type) => new window.Event(type);
const songs = ['s0', 's1', 's2'].map((id) => ({
  videoId: id,
  title: id.toUpperCase(),
  thumb: '',
  channel: 'A',
  duration: '1:40',
}));

// The page's own followers, as the entry module adds them.
const followed = [];
elements.onAudioEvent('ended', () => playerEvents.raiseSongEnd(state.currentSongId));
elements.onAudioEvent('durationchange', function follow() {
  followed.push(['durationchange', this]);
});

let library;
beforeEach(() => {
  state.downloadedIds = new Set();
  globalThis.fetch = pendingFetch().fetch;
  library = fakeDashLibrary();
  globalThis.dashjs = library;
  localStorage.clear();
  Object.assign(state, {
    queue: [],
    currentSearchList: [...songs],
    searchPlaybackQueue: [...songs],
    searchPlaybackIndex: 0,
    currentIndex: 0,
    repeatOn: false,
    shuffleOn: false,
    disableDash: false,
    offlinePlaybackMode: false,
    userPaused: false,
  });
  followed.length = 0;
});

afterEach(() => {
  core.nextTrackLoaders.dropStandby();
  standby.stopEndWatch();
});

// Starts `id` on the page's element and lets it play.
async function playing(id) {
  core.playSong(id, id.toUpperCase(), '', 'A', '', '');
  await settle();
  Object.assign(dom.audio, { duration: 100, currentTime: 0 });
  dom.audio.play();
  dom.audio.dispatchEvent(event('playing'));
  await settle();
}

// Puts `id` on the standby element and lets that element report it can play.
async function standingBy(id) {
  const ready = core.nextTrackLoaders.standBy(id);
  await settle();
  const element = document.getElementById('audioStandby');
  if (element) {
    Object.assign(element, { readyState: 4, duration: 80 });
    element.dispatchEvent(event('durationchange'));
    element.dispatchEvent(event('canplay'));
  }
  return { answer: await ready, element };
}

const pageElement = () => document.getElementById('audio');

test("the page's listeners move to the element that takes over; its own listeners stay; only followers hear the catch-up", () => {
  const before = dom.audio;
  const next = elements.makeStandbyElement();
  const heard = [];
  before.addEventListener('ended', () => heard.push('before: own'));
  next.addEventListener('durationchange', () => heard.push('next: own'));
  assert.equal(elements.handOverAudioElement(next), before);
  assert.deepEqual(
    [dom.audio, pageElement(), document.getElementById('audioStandby')],
    [next, next, before],
  );
  assert.deepEqual(
    followed,
    [['durationchange', next]],
    'a follower catches up with the duration, told by the new element',
  );
  assert.deepEqual(heard, [], 'the catch-up goes to followers only');
  const endedBefore = state.currentSongId;
  before.dispatchEvent(event('ended'));
  assert.deepEqual(
    [heard, state.currentSongId],
    [['before: own'], endedBefore],
    'the old element no longer ends a track',
  );
  // Back again, as the next switch does; the old element leaves the page's element list untouched.
  elements.handOverAudioElement(before);
  next.remove();
  assert.equal(pageElement(), firstElement);
});

describe('standing by', () => {
  test('the next track waits on a second element with its own paused player, levelled, ready once it can play', async () => {
    loudness.rememberLoudness([{ videoId: 's1', gainDb: -6, peak: 0.9 }]);
    await playing('s0');
    const ready = core.nextTrackLoaders.standBy('s1');
    await settle();
    const element = document.getElementById('audioStandby');
    const player = library.players.find((made) => made.view === element);
    assert.ok(element && player, 'a second element and player');
    assert.notEqual(element, dom.audio);
    assert.deepEqual([player.autoPlay, player.sources], [false, ['/stream?id=s1&format=flac']]);
    assert.equal(standby.standbyState().ready, false, 'not ready before it can play');
    assert.deepEqual(
      [element.volume.toFixed(3), dom.audio.volume],
      [(0.8 * 10 ** (-6 / 20)).toFixed(3), 0.8],
      'levelled for its own track, the playing one left as it is',
    );
    element.readyState = 4;
    element.dispatchEvent(event('canplay'));
    assert.equal(await ready, true);
    assert.deepEqual(standby.standbyState(), { id: 's1', ready: true, element });

    // The same track again keeps it; another one detaches it and reuses the element and its player.
    assert.equal(await core.nextTrackLoaders.standBy('s1'), true);
    const again = core.nextTrackLoaders.standBy('s2');
    await settle();
    assert.deepEqual(player.sources, [
      '/stream?id=s1&format=flac',
      null,
      '/stream?id=s2&format=flac',
    ]);
    assert.equal(document.querySelectorAll('audio').length, 2);
    core.nextTrackLoaders.dropStandby();
    assert.equal(await again, false, 'a dropped standby is not ready');
    assert.deepEqual(
      [standby.standbyState(), player.sources.at(-1), element.paused],
      [null, null, true],
    );
  });

  test('what keeps the ordinary preload: the setting off, no DASH stream, the library missing, a stored copy', async () => {
    await playing('s0');
    const cases = [
      ['the setting off', () => localStorage.setItem(standby.GAPLESS_KEY, 'false')],
      [
        'another stream format',
        () => {
          state.audioFormat = 'mp3';
        },
      ],
      [
        'direct downloads',
        () => {
          state.disableDash = true;
        },
      ],
      [
        'no DASH library',
        () => {
          delete globalThis.dashjs;
        },
      ],
      [
        'the track kept offline',
        () => {
          state.downloadedIds = new Set(['s1']);
        },
      ],
    ];
    for (const [label, arrange] of cases) {
      const saved = { format: state.audioFormat, dash: globalThis.dashjs };
      arrange();
      assert.equal(await core.nextTrackLoaders.standBy('s1'), false, label);
      assert.equal(standby.standbyState(), null, label);
      localStorage.clear();
      Object.assign(state, { audioFormat: saved.format, disableDash: false });
      globalThis.dashjs = saved.dash;
      state.downloadedIds = new Set();
    }
  });
});

describe('the switch', () => {
  let frames;
  beforeEach(() => {
    frames = installFrames();
  });
  afterEach(() => frames.restore());

  test("at the end watch's moment the standby starts, takes the page's element, and the old one plays out its end", async () => {
    await playing('s0');
    const before = dom.audio;
    const mainPlayer = dash.getDashPlayer();
    const { answer, element } = await standingBy('s1');
    assert.equal(answer, true);
    const standbyPlayer = library.players.find((made) => made.view === element);
    Object.assign(before, { currentTime: 99.98 });
    core.handOverAtEnd();
    assert.deepEqual(
      [state.currentSongId, state.searchPlaybackIndex],
      ['s1', 1],
      'the end-of-track rule moved on',
    );
    assert.deepEqual([dom.audio, pageElement(), element.paused], [element, element, false]);
    assert.deepEqual(
      [dash.getDashPlayer(), standbyPlayer.autoPlay, mainPlayer.autoPlay],
      [standbyPlayer, true, false],
    );
    assert.deepEqual(
      standbyPlayer.sources,
      ['/stream?id=s1&format=flac'],
      'no new stream: the standing-by one plays on',
    );
    assert.equal(before.paused, false, 'the last moment of the old track still plays');
    assert.ok(followed.some(([type, target]) => type === 'durationchange' && target === element));
    // Its end detaches it and ends nothing on the page.
    before.dispatchEvent(event('ended'));
    assert.deepEqual(
      [before.paused, mainPlayer.sources.at(-1), state.currentSongId],
      [true, null, 's1'],
    );
    // The element that played is the next standby.
    assert.equal((await standingBy('s2')).element, before);
  });

  test('Next takes the standby at once and stops the playing track; a rule that picks another track starts it as usual', async () => {
    await playing('s0');
    const before = dom.audio;
    const { element } = await standingBy('s1');
    transport.changeTrack(1);
    assert.deepEqual(
      [dom.audio, element.paused, before.paused, state.currentSongId],
      [element, false, true, 's1'],
    );

    // The queue changed in the last moment: the end watch's moment leaves the standby for s2 alone,
    // and the end plays the queue's track on the page's element with a stream of its own.
    await standingBy('s2');
    const waiting = document.getElementById('audioStandby');
    state.queue = [{ videoId: 'q1' }];
    core.handOverAtEnd();
    assert.deepEqual([state.currentSongId, dom.audio, waiting.paused], ['s1', element, true]);
    state.queue = [];
    core.playSong('q1', 'Q', '', 'A', '', '');
    await settle();
    assert.deepEqual(
      [dom.audio, dash.getDashPlayer().sources.at(-1)],
      [element, '/stream?id=q1&format=flac'],
    );

    // A standby made before the stream format changed is not used after it: the track streams in the new format.
    await standingBy('s2');
    state.audioFormat = 'mp3';
    try {
      core.playSong('s2', 'S2', '', 'A', '', '');
      await settle();
      assert.deepEqual(
        [dom.audio, dom.audio.getAttribute('src'), standby.standbyState()],
        [element, '/stream?id=s2&format=mp3&direct=1', null],
      );
    } finally {
      state.audioFormat = 'flac';
    }
  });
});

describe('the end watch', () => {
  test('starts the next track when what is left equals the learned lead; a pause ends the watch', async (t) => {
    await playing('s0');
    await standingBy('s1');
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const audio = dom.audio;
    let handedOver = 0;
    const handOver = () => {
      handedOver += 1;
    };
    const lead = standby.handOverLead();
    audio.currentTime = 98;
    standby.watchTrackEnd(handOver);
    t.mock.timers.tick(2000);
    assert.equal(handedOver, 0, 'far from the end nothing is watched');

    audio.currentTime = 99.5;
    standby.watchTrackEnd(handOver);
    // The clock moves with the timers: the switch comes when the time left reaches the lead.
    let at = null;
    for (let ms = 1; ms <= 600 && handedOver === 0; ms += 1) {
      t.mock.timers.tick(1);
      audio.currentTime = 99.5 + ms / 1000;
      if (handedOver) at = 100 - audio.currentTime;
    }
    assert.ok(
      handedOver === 1 && Math.abs(at - lead) <= 0.006,
      `switched with ${at} s left, lead ${lead}`,
    );

    audio.currentTime = 99.5;
    audio.pause();
    standby.watchTrackEnd(handOver);
    t.mock.timers.tick(1000);
    assert.equal(handedOver, 1, 'a paused track is not switched');
  });

  test('the lead follows what a start took to sound; a start that never sounds teaches nothing', () => {
    const frames = installFrames();
    try {
      const element = elements.makeStandbyElement();
      const cases = [
        // [ms per frame, frames before the time moves, seconds it moved by then, expected delay]
        [10, 4, 0.01, 0.03],
        [10, 30, 0, null], // never moved within the limit
      ];
      for (const [step, framesBefore, moved, expected] of cases) {
        const lead = standby.handOverLead();
        Object.assign(element, { paused: false, currentTime: 0 });
        standby.measureStartDelay(element);
        for (let i = 1; i <= framesBefore; i += 1) {
          if (i === framesBefore) element.currentTime = moved;
          frames.advance(step);
        }
        frames.settle(step);
        if (expected === null) assert.equal(standby.handOverLead(), lead);
        else
          assert.ok(
            standby.handOverLead() > lead && standby.handOverLead() <= expected + 1e-9,
            `lead ${standby.handOverLead()}`,
          );
      }
      element.remove();
    } finally {
      frames.restore();
    }
  });
});
