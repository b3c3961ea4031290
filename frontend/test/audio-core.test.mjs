// The audio engine in jsdom: next/previous rules, the end-of-track rule, history
// and recent artists, the three streaming paths, overtaken starts, resume and pause.
import { test, describe, beforeEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { resolveObjectURL } from 'node:buffer';
import {
  installPlayerPage,
  fakeDashLibrary,
  pendingFetch,
  settle,
} from '../test-support/player-env.mjs';

const { window, document, audio, served } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const core = await import('../public/scripts/player/audio-core.js');
const dashModule = await import('../public/scripts/player/dash-player.js');
const { offlineFileName } = await import('../public/scripts/library/offline-data.js');
const deck = await import('../public/scripts/player/deck-view.js');
const transport = await import('../public/scripts/queue/transport.js');

let calls; // what the areas above the engine do on its events -> list of argument lists
let net;
let presenceHandlers; // what a presence stand-in subscribes on each streamed start

// The engine calls no area above it: it raises page events. Each event is
// recorded under the name of what its listener does (presence, lyrics, media
// session, navigation), so that a test reads which of them a start set off.
const record = (name, ...args) => (calls[name] ||= []).push(args);
window.addEventListener('songchange', () => record('stopPresenceTimer'));
window.addEventListener('songload', ({ detail }) => {
  record('persistCurrentSongState');
  record('highlightActive');
  record('showLyricsLoading', detail.id);
});
window.addEventListener('songplay', ({ detail }) => {
  if (detail.resumed) {
    record('persistCurrentSongState');
    record('sendPresenceUpdate', Math.floor(audio.currentTime || 0));
    record('publishMediaSession', 'resume');
  } else {
    record('loadLyricsForTrack', detail.id);
    record('publishMediaSession', 'start');
  }
});
window.addEventListener('songpause', () => {
  record('persistCurrentSongState');
  record('clearDiscordPresence');
  record('publishMediaSession', 'pause');
});
window.addEventListener('streamattach', ({ detail }) => {
  record('subscribeDashPresence', detail.player);
  const unsubscribe = presenceHandlers?.(detail.player);
  if (unsubscribe) detail.onDetach(unsubscribe);
});
const callCount = (name) => (calls[name] || []).length;

// The offline database as the offline copy reads it: each read waits until the
// test answers it (`answer(record)`).
let reads;
const fakeOfflineDB = {
  transaction: () => ({
    objectStore: (store) => ({
      get(key) {
        const request = {};
        reads.push({
          store,
          key,
          answer(result) {
            request.result = result;
            request.onsuccess();
          },
        });
        return request;
      },
    }),
  }),
};
const readOf = (store, key) => reads.find((read) => read.store === store && read.key === key);

const songs = (prefix, count) =>
  Array.from({ length: count }, (_, i) => ({
    videoId: `${prefix}${i}`,
    title: `${prefix.toUpperCase()} ${i}`,
    thumb: '',
    channel: `Artist ${prefix}`,
    duration: '1:00',
  }));

// Starts a track, lets the element report that it plays, and answers the
// artwork request with 404 (no colour), so that the start runs to its end.
async function play(...args) {
  const started = core.playSong(...args);
  await settle();
  audio.dispatchEvent(new window.Event('playing'));
  for (let i = 0; i < 3; i += 1) {
    await settle();
    for (const request of net.to('/api/proxy-image')) request.answer(404);
  }
  return started;
}

// The element reports that it plays, once what the start awaits has settled.
async function elementPlays() {
  await settle();
  audio.dispatchEvent(new window.Event('playing'));
}

const toastText = () => document.getElementById('toast')?.textContent ?? '';

beforeEach(() => {
  calls = {};
  presenceHandlers = null;
  reads = [];
  state.offlineDB = fakeOfflineDB;
  state.downloadedIds = new Set();
  net = pendingFetch();
  globalThis.fetch = net.fetch;
  delete globalThis.dashjs;
  Object.assign(state, {
    currentSongId: 'before',
    queue: [],
    searchPlaybackQueue: [],
    searchPlaybackIndex: -1,
    currentSearchList: [],
    currentIndex: -1,
    shuffleOn: false,
    repeatOn: false,
    disableDash: false,
    offlinePlaybackMode: false,
    playHistory: [],
    recentArtists: new Set(),
    _dashBlobUrl: null,
    userPaused: false,
  });
  localStorage.clear();
  dom.trackThumb.style.backgroundImage = '';
  audio.removeAttribute('src');
  audio.refusePlay = false;
  audio.paused = true;
  audio.playCalls = 0;
  document.getElementById('toast')?.remove();
  core.reportStartEvent('start'); // every test begins after a track that plays
  core.reportStartEvent('playing');
});

// The element's listeners that the entry module installs for the engine.
audio.addEventListener('playing', core.handleElementPlaying);
audio.addEventListener('error', core.handleElementError);

describe('changeTrack', () => {
  const cases = [
    {
      name: 'next takes the play queue head even with a context',
      queue: 3,
      context: [5, 2],
      direction: 1,
      expect: { playing: 'q0', fromQueue: 1, contextIndex: 2 },
    },
    {
      name: 'previous steps back in the context and leaves the queue alone',
      queue: 3,
      context: [5, 2],
      direction: -1,
      expect: { playing: 'c1', fromQueue: 0, contextIndex: 1, queue: 3 },
    },
    {
      name: 'replay never consumes the queue',
      queue: 3,
      context: [5, 2],
      direction: 0,
      expect: { playing: 'c2', fromQueue: 0, contextIndex: 2, queue: 3 },
    },
    {
      name: 'next wraps from the last context entry to the first',
      context: [5, 4],
      direction: 1,
      expect: { playing: 'c0', contextIndex: 0 },
    },
    {
      name: 'previous wraps from the first context entry to the last',
      context: [5, 0],
      direction: -1,
      expect: { playing: 'c4', contextIndex: 4 },
    },
    {
      name: 'index -1, current track outside the context: next plays entry 0',
      context: [5, -1],
      current: 'x9',
      direction: 1,
      expect: { playing: 'c0', contextIndex: 0 },
    },
    {
      name: 'index -1, current track outside the context: previous plays entry 0 too',
      context: [5, -1],
      current: 'x9',
      direction: -1,
      expect: { playing: 'c0', contextIndex: 0 },
    },
    {
      name: 'index -1, current track found in the context: next steps from it',
      context: [5, -1],
      current: 'c2',
      direction: 1,
      expect: { playing: 'c3', contextIndex: 3 },
    },
    {
      name: 'a context entry takes its position in the current list',
      context: [3, 0],
      list: ['l0', 'l1', 'c1'],
      direction: 1,
      expect: { playing: 'c1', currentIndex: 2 },
    },
    {
      name: 'a context entry missing from the current list sets position -1',
      context: [3, 0],
      list: ['l0'],
      listIndex: 0,
      direction: 1,
      expect: { playing: 'c1', currentIndex: -1 },
    },
    {
      name: 'no context and no current list: nothing happens',
      direction: 1,
      expect: { playing: 'before' },
    },
    {
      name: 'list: next wraps from the last position to the first',
      list: 4,
      listIndex: 3,
      direction: 1,
      expect: { playing: 'l0', currentIndex: 0 },
    },
    {
      name: 'list: previous wraps from the first position to the last',
      list: 4,
      listIndex: 0,
      direction: -1,
      expect: { playing: 'l3', currentIndex: 3 },
    },
    {
      name: 'list: next from -1 plays the first entry',
      list: 4,
      listIndex: -1,
      direction: 1,
      expect: { playing: 'l0', currentIndex: 0 },
    },
    {
      name: 'list: replay from -1 plays the last entry',
      list: 4,
      listIndex: -1,
      direction: 0,
      expect: { playing: 'l3', currentIndex: 3 },
    },
    {
      name: 'shuffle: previous from the first position plays the last without reshuffling',
      shuffle: true,
      list: 4,
      listIndex: 0,
      direction: -1,
      expect: { playing: 'l3', currentIndex: 3, order: ['l0', 'l1', 'l2', 'l3'] },
    },
    {
      name: 'shuffle: next past the end reshuffles the list in place and plays its new first entry',
      shuffle: true,
      list: 4,
      listIndex: 3,
      direction: 1,
      expect: { playing: 'l1', currentIndex: 0, order: ['l1', 'l2', 'l3', 'l0'] },
    },
    {
      name: 'shuffle: replay keeps the position',
      shuffle: true,
      list: 4,
      listIndex: 2,
      direction: 0,
      expect: { playing: 'l2', currentIndex: 2, order: ['l0', 'l1', 'l2', 'l3'] },
    },
  ];

  for (const c of cases) {
    test(c.name, () => {
      // Fisher-Yates with every draw 0 turns [0 1 2 3] into [1 2 3 0].
      mock.method(Math, 'random', () => 0);
      state.queue = songs('q', c.queue || 0);
      if (c.context) {
        state.searchPlaybackQueue = songs('c', c.context[0]);
        state.searchPlaybackIndex = c.context[1];
      }
      if (c.list !== undefined) {
        state.currentSearchList = Array.isArray(c.list)
          ? c.list.map((id) => ({ videoId: id, title: id, thumb: '', channel: 'L', duration: '' }))
          : songs('l', c.list);
        state.currentIndex = c.listIndex ?? -1;
      }
      if (c.current) state.currentSongId = c.current;
      state.shuffleOn = Boolean(c.shuffle);
      const listBefore = state.currentSearchList;
      const queued = state.queue.length;
      // A row of the track that should play, to see it marked.
      const row = document.createElement('div');
      row.className = 'list-item';
      row.dataset.videoId = c.expect.playing;
      document.body.append(row);

      transport.changeTrack(c.direction);
      mock.restoreAll();

      const e = c.expect;
      assert.equal(state.currentSongId, e.playing);
      assert.equal(queued - state.queue.length, e.fromQueue ?? 0, 'entries taken from the queue');
      if (e.contextIndex !== undefined) assert.equal(state.searchPlaybackIndex, e.contextIndex);
      if (e.currentIndex !== undefined) assert.equal(state.currentIndex, e.currentIndex);
      if (e.queue !== undefined) assert.equal(state.queue.length, e.queue);
      if (e.order) {
        assert.equal(state.currentSearchList, listBefore, 'the list is shuffled in place');
        assert.deepEqual(
          state.currentSearchList.map((song) => song.videoId),
          e.order,
        );
      }
      if (e.playing !== 'before') {
        // (a queued track's row is marked once its source is set, as any start's)
        if (!e.fromQueue) assert.ok(row.classList.contains('active'), 'its row is marked');
        assert.equal(state.currentAlbum, 'Unknown');
      }
      row.remove();
      assert.equal(
        localStorage.getItem('orvel_search_playback_index') !== null,
        Boolean(c.context && !e.fromQueue && e.playing !== 'before'),
        'the context position is saved',
      );
    });
  }
});

describe('end of a track', () => {
  const cases = [
    {
      name: 'repeat replays the context position and leaves the queue queued',
      repeat: true,
      queue: 2,
      expect: { playing: 'c1', fromQueue: 0, queue: 2 },
    },
    {
      name: 'without repeat the queue head comes next',
      queue: 2,
      expect: { playing: 'q0', fromQueue: 1 },
    },
    {
      name: 'without repeat and queue the context steps on',
      expect: { playing: 'c2', fromQueue: 0 },
    },
    {
      name: 'the offline copy is cleaned up first',
      offline: true,
      expect: { playing: 'c2', cleanups: 1 },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      state.queue = songs('q', c.queue || 0);
      state.searchPlaybackQueue = songs('c', 3);
      state.searchPlaybackIndex = 1;
      state.repeatOn = Boolean(c.repeat);
      state.offlinePlaybackMode = Boolean(c.offline);
      const queued = state.queue.length;
      transport.handleTrackEnd();
      assert.equal(state.currentSongId, c.expect.playing);
      assert.equal(queued - state.queue.length, c.expect.fromQueue ?? 0);
      assert.equal(state.offlinePlaybackMode, false, 'the offline copy is let go');
      if (c.expect.queue !== undefined) assert.equal(state.queue.length, c.expect.queue);
    });
  }

  test('the end of the last track leaves the presence alone', () => {
    transport.handleTrackEnd();
    assert.equal(state.currentSongId, 'before');
    assert.equal(callCount('clearDiscordPresence'), 0);
  });
});

describe('history and recent artists', () => {
  test('a replayed track moves to the front with a new time; the 51st distinct track pushes out the oldest', async () => {
    let now = 1000;
    mock.method(Date, 'now', () => now);
    try {
      for (let i = 0; i < 51; i += 1) {
        now += 1;
        await play(`t${i}`, `Title ${i}`, '', 'A', '', i % 2 ? '2:05' : undefined);
      }
      assert.equal(state.playHistory.length, 50);
      assert.equal(state.playHistory[0].videoId, 't50');
      assert.equal(state.playHistory.at(-1).videoId, 't1', 't0 was pushed out');
      now += 1;
      await play(' t10 ', 'Title 10', 'https://img.example/x.jpg', 'B', 'Album', '2:05'); // no colour for this artwork
    } finally {
      mock.restoreAll();
    }
    const ids = state.playHistory.map((entry) => entry.videoId);
    assert.equal(ids.filter((id) => id === 't10').length, 1);
    assert.deepEqual(state.playHistory[0], {
      videoId: 't10',
      title: 'Title 10',
      thumb: 'https://img.example/x.jpg',
      artist: 'B',
      duration: '2:05',
      playedAt: 1052,
    });
    assert.equal(
      state.playHistory.find((entry) => entry.videoId === 't2').duration,
      '',
      'no duration: empty text',
    );
    assert.deepEqual(JSON.parse(localStorage.getItem('orvel_play_history')), state.playHistory);
  });

  test('recent artists keep first-insertion order and take the empty artist too', async () => {
    const plays = [
      ['1', 'B'],
      ['2', 'A'],
      ['3', 'B'],
      ['4', undefined],
      ['5', 'A, C'],
    ];
    for (const [id, artist] of plays) await play(id, 'T', '', artist, '', '');
    assert.deepEqual([...state.recentArtists], ['B', 'A', '', 'A, C']);
    assert.deepEqual(JSON.parse(localStorage.getItem('orvel_recent_artists')), [
      'B',
      'A',
      '',
      'A, C',
    ]);
  });
});

describe('playSong', () => {
  test('a missing id only shows a toast', async () => {
    const generation = state.playGeneration;
    for (const id of ['', '   ', undefined, null]) {
      await core.playSong(id, 'T', '', 'A', '', '');
      assert.equal(toastText(), 'Unable to play this song. Missing track id.');
    }
    assert.equal(state.playGeneration, generation);
    assert.equal(state.currentSongId, 'before');
    assert.deepEqual(state.playHistory, []);
  });

  test('now-playing fields, "songchange", the player bar and the Arabic marks', async () => {
    let changes = 0;
    window.addEventListener('songchange', () => {
      changes += 1;
    });
    state.userPaused = true;
    state.lastSavedSongSecond = 12;
    await play(42, 'سلام', 'https://img.example/a "b".jpg', 'فيروز, Other', '', '');
    assert.equal(changes, 1);
    assert.deepEqual(
      [
        state.currentSongId,
        state.currentSongTitle,
        state.currentArtist,
        state.currentAlbum,
        state.currentDuration,
      ],
      ['42', 'سلام', 'فيروز, Other', 'Unknown', '0'],
    );
    assert.equal(state.userPaused, false);
    assert.equal(state.lastSavedSongSecond, -1);
    assert.ok(dom.currentTitleEl.classList.contains('arabicText'));
    assert.ok(dom.currentStatusEl.classList.contains('arabicText'));
    assert.ok(document.documentElement.classList.contains('arabicText'));
    assert.deepEqual(
      [...dom.currentStatusEl.querySelectorAll('.artist-link')].map((a) => a.dataset.artist),
      ['فيروز', 'Other'],
    );
    assert.equal(dom.playBtn.style.display, 'none');
    assert.equal(dom.pauseBtn.style.display, 'flex');
    assert.deepEqual(core.presenceTrack, {
      title: 'سلام',
      artist: 'فيروز, Other',
      thumb: 'https://img.example/a "b".jpg',
      id: '42',
    });
    // The accent is taken from the address the thumbnail shows, quotes and all.
    assert.equal(
      net.to('/api/proxy-image').at(-1).address,
      `/api/proxy-image?url=${encodeURIComponent('https://img.example/a "b".jpg')}`,
    );

    // Without artwork the thumbnail shows the placeholder, not the track before's picture, and
    // no colour is taken from it; a Latin title loses the marks; the deck starts at 0:00 of the
    // listed length.
    await play('43', 'Hello', '', 'Band', 'Live', 187);
    assert.equal(state.currentAlbum, 'Live');
    assert.equal(state.currentDuration, 187);
    assert.ok(!dom.currentTitleEl.classList.contains('arabicText'));
    assert.ok(!document.documentElement.classList.contains('arabicText'));
    assert.equal(dom.trackThumb.style.backgroundImage, '');
    assert.equal(net.to('/api/proxy-image').length, 1);
    assert.deepEqual(
      [dom.currentTimeEl.textContent, dom.durationEl.textContent, dom.miniBarFill.style.width],
      ['0:00', '3:07', '0%'],
    );
  });

  test('DASH starts: one player made once and handed each track; detached for a direct start, replaced after an error', async () => {
    const library = fakeDashLibrary();
    globalThis.dashjs = library;
    let unsubscribed = 0;
    presenceHandlers = () => () => {
      unsubscribed += 1;
    };
    await play('7', 'T', '', 'A', '', '');
    await play('8 &x=1', 'T', '', 'A', '', '');
    const [player] = library.players;
    assert.equal(library.players.length, 1, 'the second track reuses the player');
    assert.equal(dashModule.getDashPlayer(), player);
    assert.deepEqual(player.settings, [
      { streaming: { buffer: { bufferTimeAtTopQuality: 1.5, bufferTimeDefault: 2 } } },
    ]);
    assert.deepEqual([player.view, player.initialized.autoPlay], [audio, true]);
    assert.deepEqual(
      player.sources,
      ['/stream?id=7&format=flac', null, '/stream?id=8%20%26x%3D1&format=flac'],
      'the first stream is detached before the second is attached',
    );
    assert.deepEqual(
      calls.subscribeDashPresence.map(([subscribed]) => subscribed),
      [player, player],
    );
    assert.equal(unsubscribed, 1, "the first track's presence handlers are taken off");
    assert.deepEqual(calls.loadLyricsForTrack, [['7'], ['8 &x=1']]);
    assert.equal(callCount('stopPresenceTimer'), 2);
    assert.deepEqual(calls.publishMediaSession, [['start'], ['start']]);
    assert.equal(audio.getAttribute('src'), null, 'the DASH player feeds the element itself');

    // A direct start detaches the stream; the next streamed start takes the same player again.
    state.disableDash = true;
    const direct = core.playSong('9', 'T', '', 'A', '', '');
    await settle();
    net.to('/stream?id=9')[0].answer(200, 'flac-bytes');
    await settle();
    audio.dispatchEvent(new window.Event('playing'));
    await direct;
    assert.deepEqual(
      [player.sources.at(-1), dashModule.getDashPlayer(), unsubscribed],
      [null, null, 2],
    );
    state.disableDash = false;
    await play('10', 'T', '', 'A', '', '');
    assert.deepEqual(
      [library.players.length, player.sources.at(-1), dashModule.getDashPlayer()],
      [1, '/stream?id=10&format=flac', player],
    );

    // After an error the player is let go and the next track gets a new one.
    player.emit('error');
    await play('11', 'T', '', 'A', '', '');
    assert.equal(player.destroyed, true);
    assert.equal(library.players.length, 2);
    assert.deepEqual(library.players[1].sources, ['/stream?id=11&format=flac']);
    assert.equal(dashModule.getDashPlayer(), library.players[1]);

    // Without the library the element plays the whole-file address, and the player is let go.
    delete globalThis.dashjs;
    await play('12', 'T', '', 'A', '', '');
    assert.equal(library.players[1].destroyed, true);
    assert.equal(dashModule.getDashPlayer(), null);
    assert.equal(audio.getAttribute('src'), '/stream?id=12&format=flac&direct=1');
  });

  test('the DASH library is fetched by the first streamed start, once; a start overtaken meanwhile attaches nothing', async (t) => {
    const { dashLibraryUrl } = await import('../public/scripts/config.js');
    const library = fakeDashLibrary();
    served.scripts[dashLibraryUrl] = () => {
      globalThis.dashjs = library;
    };
    t.after(() => delete served.scripts[dashLibraryUrl]);
    served.requested.length = 0;
    const overtaken = core.playSong('20', 'T', '', 'A', '', '');
    const newest = core.playSong('21', 'T', '', 'A', '', '');
    await elementPlays();
    await Promise.all([overtaken, newest]);
    assert.deepEqual(served.requested, [dashLibraryUrl]);
    assert.deepEqual(
      library.players.map((player) => player.sources),
      [['/stream?id=21&format=flac']],
    );
    assert.deepEqual(calls.loadLyricsForTrack, [['21']]);
    await play('22', 'T', '', 'A', '', '');
    assert.deepEqual(served.requested, [dashLibraryUrl], 'not fetched again');
    assert.equal(library.players[0].sources.at(-1), '/stream?id=22&format=flac');
  });

  test('the stream asks for the chosen format; only FLAC is segmented, the others play as one file', async () => {
    const library = fakeDashLibrary();
    globalThis.dashjs = library;
    const cases = [
      {
        audioFormat: 'mp3',
        dataSaver: false,
        element: '/stream?id=21&format=mp3&direct=1',
        dash: null,
      },
      {
        audioFormat: 'm4a',
        dataSaver: false,
        element: '/stream?id=22&format=m4a&direct=1',
        dash: null,
      },
      {
        audioFormat: 'flac',
        dataSaver: true,
        element: '/stream?id=23&format=data_saver&direct=1',
        dash: null,
      },
      { audioFormat: 'flac', dataSaver: false, dash: '/stream?id=24&format=flac' },
    ];
    try {
      for (const [index, { audioFormat, dataSaver, element, dash }] of cases.entries()) {
        Object.assign(state, { audioFormat, dataSaver });
        await play(String(21 + index), 'T', '', 'A', '', '');
        // (the DASH player puts its own source on the element)
        if (!dash) assert.equal(audio.getAttribute('src'), element, `${audioFormat}/${dataSaver}`);
        assert.equal(
          dashModule.getDashPlayer()?.sources.at(-1) ?? null,
          dash,
          `${audioFormat}/${dataSaver}`,
        );
      }
    } finally {
      Object.assign(state, { audioFormat: 'flac', dataSaver: false });
      delete globalThis.dashjs;
    }
  });

  describe('loading lyrics, media controls and the accent wait until the track plays', () => {
    const triggers = [
      {
        name: 'the element\'s "playing"',
        fire: () => audio.dispatchEvent(new window.Event('playing')),
      },
      {
        name: 'the element\'s "error"',
        fire: () => audio.dispatchEvent(new window.Event('error')),
      },
      { name: 'the longest wait, without either event', timers: true },
    ];
    for (const trigger of triggers) {
      test(`run at ${trigger.name}`, async (t) => {
        globalThis.dashjs = fakeDashLibrary();
        if (trigger.timers) t.mock.timers.enable({ apis: ['setTimeout'] });
        const started = core.playSong('3', 'T', 'https://img.example/c.jpg', 'A', '', '');
        for (let i = 0; i < 5; i += 1) await Promise.resolve();
        assert.deepEqual(
          [callCount('persistCurrentSongState'), callCount('highlightActive')],
          [1, 1],
          "the deck's own work is done at once",
        );
        assert.deepEqual(
          calls.showLyricsLoading,
          [['3']],
          "the previous track's lyrics go at once",
        );
        assert.deepEqual(
          [
            callCount('loadLyricsForTrack'),
            callCount('publishMediaSession'),
            net.to('/api/proxy-image').length,
          ],
          [0, 0, 0],
        );
        if (trigger.timers) {
          t.mock.timers.tick(core.SIDE_WORK_WAIT_MS - 1);
          assert.equal(callCount('loadLyricsForTrack'), 0);
          t.mock.timers.tick(1);
          t.mock.timers.reset();
        } else {
          trigger.fire();
        }
        await settle();
        assert.deepEqual(calls.loadLyricsForTrack, [['3']]);
        assert.deepEqual(calls.publishMediaSession, [['start']]);
        net.to('/api/proxy-image')[0].answer(404);
        await started;
        audio.dispatchEvent(new window.Event('playing'));
        await settle();
        assert.equal(callCount('loadLyricsForTrack'), 1, 'once per start');
      });
    }

    test('an overtaken start never runs them; the newer one does', async () => {
      globalThis.dashjs = fakeDashLibrary();
      const first = core.playSong('1', 'One', '', 'A', '', '');
      const second = core.playSong('2', 'Two', '', 'B', '', '');
      await settle();
      audio.dispatchEvent(new window.Event('playing'));
      await Promise.all([first, second]);
      assert.deepEqual(calls.loadLyricsForTrack, [['2']]);
      assert.deepEqual(calls.publishMediaSession, [['start']]);
      assert.deepEqual([...state.recentArtists], ['B']);
    });
  });

  test('without the DASH library the element gets the whole-file address and is asked to play', async () => {
    audio.refusePlay = true; // a refusal is ignored
    await play('9', 'T', '', 'A', '', '');
    assert.equal(audio.getAttribute('src'), '/stream?id=9&format=flac&direct=1');
    assert.equal(audio.playCalls, 1);
  });

  describe('direct stream', () => {
    beforeEach(() => {
      state.disableDash = true;
      globalThis.dashjs = fakeDashLibrary();
    });

    const outcomes = [
      {
        name: 'a 2xx reply plays the whole file from memory',
        answer: (r) => r.answer(200, 'flac-bytes'),
        toast: '',
        source: /^blob:/,
      },
      {
        name: 'another status falls back to streaming the whole-file address',
        answer: (r) => r.answer(404),
        toast: 'Direct stream unavailable, falling back',
        source: /^\/stream\?id=5&format=flac&direct=1$/,
      },
      {
        name: 'a failed download falls back to streaming the whole-file address',
        answer: (r) => r.fail(),
        toast: 'Direct stream failed, falling back',
        source: /^\/stream\?id=5&format=flac&direct=1$/,
      },
    ];
    for (const o of outcomes) {
      test(o.name, async () => {
        const started = core.playSong('5', 'T', '', 'A', '', '');
        await settle();
        const [request] = net.to('/stream');
        assert.equal(request.address, '/stream?id=5&format=flac&direct=1');
        o.answer(request);
        await elementPlays();
        await started;
        assert.equal(toastText(), o.toast);
        assert.match(audio.getAttribute('src'), o.source);
        assert.equal(state._dashBlobUrl, o.toast ? null : audio.getAttribute('src'));
        assert.equal(dashModule.getDashPlayer(), null, 'no DASH player is left behind');
        assert.equal(audio.playCalls, 1);
      });
    }

    test('the next start revokes the last downloaded address', async (t) => {
      const revoked = [];
      t.mock.method(URL, 'revokeObjectURL', (address) => revoked.push(address));
      const first = core.playSong('5', 'T', '', 'A', '', '');
      await settle();
      net.to('/stream')[0].answer(200, 'one');
      await elementPlays();
      await first;
      const address = state._dashBlobUrl;
      core.playSong('6', 'T', '', 'A', '', '');
      assert.deepEqual(revoked, [address]);
      assert.equal(state._dashBlobUrl, null);
    });

    for (const order of [
      ['second', 'first'],
      ['first', 'second'],
    ]) {
      test(`two quick starts end with the second track, whichever download finishes ${order[0]}`, async (t) => {
        const made = [];
        const createObjectURL = URL.createObjectURL;
        t.mock.method(URL, 'createObjectURL', (blob) => {
          const address = createObjectURL(blob);
          made.push(address);
          return address;
        });
        const first = core.playSong('1', 'One', '', 'A', '', '');
        await settle();
        const second = core.playSong('2', 'Two', '', 'B', '', '');
        await settle();
        const [firstRequest, secondRequest] = net.to('/stream');
        assert.equal(firstRequest.signal.aborted, true, 'the overtaken download is stopped');
        const answers = {
          first: () => firstRequest.answer(200, 'one'),
          second: () => secondRequest.answer(200, 'two'),
        };
        answers[order[0]]();
        await settle();
        answers[order[1]]();
        await elementPlays();
        await Promise.all([first, second]);
        assert.equal(made.length, 1, 'no address is made for the overtaken download');
        assert.equal(audio.getAttribute('src'), made[0]);
        assert.equal(state._dashBlobUrl, made[0]);
        assert.equal(await resolveObjectURL(made[0]).text(), 'two');
        assert.equal(toastText(), '', 'the overtaken start shows nothing');
        assert.equal(state.currentSongId, '2');
      });
    }
  });

  test('a start overtaken during the offline check sets nothing; the offline store learns it was overtaken', async () => {
    const library = fakeDashLibrary();
    globalThis.dashjs = library;
    state.downloadedIds = new Set(['1']); // track 1 is stored offline
    const first = core.playSong('1', 'One', '', 'A', '', '');
    await settle();
    const second = core.playSong('2', 'Two', '', 'B', '', '');
    // The stored copy of track 1 arrives after track 2 has started: it stays off the element.
    readOf('tracks', '1').answer({ videoId: '1', title: 'One', format: 'mp3' });
    await settle();
    readOf('files', offlineFileName('1')).answer({ data: new Uint8Array([1, 2, 3]) });
    await settle();
    assert.equal(library.players.length, 1, 'only the second start streams');
    assert.deepEqual(library.players[0].sources, ['/stream?id=2&format=flac']);
    assert.deepEqual([state.currentSongId, state.offlinePlaybackMode], ['2', false]);
    audio.dispatchEvent(new window.Event('playing'));
    await Promise.all([first, second]);
    assert.deepEqual(calls.loadLyricsForTrack, [['2']]);
  });

  test('a track the offline store plays skips lyrics, media controls, accent and recent artists', async () => {
    globalThis.dashjs = fakeDashLibrary();
    state.downloadedIds = new Set(['3']);
    const started = core.playSong('3', 'T', 'https://img.example/c.jpg', 'A', '', '');
    await settle();
    readOf('tracks', '3').answer({ videoId: '3', title: 'T', artist: 'A', format: 'mp3' });
    await settle();
    readOf('files', offlineFileName('3')).answer({ data: new Uint8Array([1, 2, 3]) });
    await started;
    assert.match(audio.getAttribute('src'), /^blob:/, 'the stored copy plays');
    assert.equal(state.offlinePlaybackMode, true);
    assert.equal(callCount('loadLyricsForTrack'), 0);
    assert.equal(callCount('publishMediaSession'), 0);
    assert.equal(globalThis.dashjs.players.length, 0);
    assert.equal(net.requests.length, 0, 'no stream and no artwork request');
    assert.equal(state.recentArtists.size, 0);
    assert.equal(state.playHistory[0].videoId, '3', 'the history still records it');
  });
});

describe('resume and pause', () => {
  test('playMusic and pauseMusic flip the buttons, the flag, the presence and the media controls', async () => {
    audio.currentTime = 12.9;
    state.userPaused = true;
    transport.playMusic();
    assert.equal(state.userPaused, false);
    assert.equal(audio.paused, false);
    assert.deepEqual([dom.playBtn.style.display, dom.pauseBtn.style.display], ['none', 'flex']);
    assert.deepEqual(calls.sendPresenceUpdate, [[12]]);
    core.pauseMusic();
    assert.equal(state.userPaused, true);
    assert.equal(audio.paused, true);
    assert.deepEqual([dom.playBtn.style.display, dom.pauseBtn.style.display], ['flex', 'none']);
    assert.equal(callCount('clearDiscordPresence'), 1);
    assert.equal(callCount('persistCurrentSongState'), 2);
    assert.deepEqual(calls.publishMediaSession, [['resume'], ['pause']]);
  });

  test('a refused play is tried once more on "canplay", unless the user paused in between', async () => {
    const canplay = () => audio.dispatchEvent(new window.Event('canplay'));
    audio.refusePlay = true;
    transport.playMusic();
    await settle();
    audio.refusePlay = false;
    canplay();
    assert.equal(audio.playCalls, 2);
    assert.equal(audio.paused, false);
    canplay();
    assert.equal(audio.playCalls, 2, 'the retry runs once');

    core.pauseMusic();
    audio.refusePlay = true;
    transport.playMusic();
    await settle();
    core.pauseMusic();
    audio.refusePlay = false;
    canplay();
    assert.equal(audio.paused, true, "a retry never overrides the user's pause");
  });
});

describe('a start that fails', () => {
  // Pending promise callbacks and I/O run; unlike settle(), this needs no setTimeout (mocked here).
  const flush = () => new Promise((resolve) => setImmediate(resolve));
  const deckButtons = () =>
    ['playBtn', 'pauseBtn', 'deckPlayBtn', 'deckPauseBtn'].map((key) => dom[key].style.display);
  const dashPlayer = () => globalThis.dashjs.players.at(-1);

  // Each way a start can fail, from a DASH start of track "5" that has not played yet.
  const failures = [
    {
      name: 'the DASH player gives up (manifest or segment refused)',
      text: 'Unavailable, try again shortly',
      fail: async () => dashPlayer().emit('error'),
    },
    {
      name: 'the element reports a network error',
      text: 'Unavailable, try again shortly',
      fail: async () => {
        audio.error = { code: 2 };
        audio.dispatchEvent(new window.Event('error'));
      },
    },
    {
      name: 'the element cannot decode the stream',
      text: 'Error loading audio',
      fail: async () => {
        audio.error = { code: 3 };
        audio.dispatchEvent(new window.Event('error'));
      },
    },
    {
      name: 'no "playing" in time and the stream address answers 502',
      text: 'Unavailable, try again shortly',
      timers: true,
      fail: async (t) => {
        t.mock.timers.tick(8000);
        await flush();
        net.to('/stream?id=5')[0].answer(502);
        await flush();
      },
    },
  ];

  for (const f of failures) {
    test(`${f.name}: status line, toast and Play, no bar and no activity; Play starts the same track again`, async (t) => {
      globalThis.dashjs = fakeDashLibrary();
      const { forgetPresenceBinding } = await import('../public/scripts/utils/discord.js');
      forgetPresenceBinding();
      let clears = 0;
      globalThis.App = {
        UpdateDiscordPresence: () => Promise.resolve(),
        ClearDiscordPresence: () => {
          clears += 1;
          return Promise.resolve();
        },
      };
      if (f.timers) t.mock.timers.enable({ apis: ['setTimeout'] });
      core.playSong('5', 'Five', '', 'Artist', '', '2:00');
      await Promise.resolve();
      audio.paused = false; // the player asked the element to play
      assert.deepEqual(deckButtons().slice(0, 2), ['none', 'flex']);
      assert.equal(dom.durationEl.textContent, '2:00', 'the listed length while it loads');
      await f.fail(t);
      if (f.timers) t.mock.timers.reset();
      await flush();

      // The track before is not shown as playing anywhere.
      assert.equal(clears, 1);
      assert.deepEqual(
        [dom.currentTimeEl.textContent, dom.durationEl.textContent, dom.miniBarFill.style.width],
        ['0:00', '0:00', '0%'],
      );
      delete globalThis.App;
      forgetPresenceBinding();
      assert.equal(dom.currentStatusEl.textContent, f.text);
      assert.equal(toastText(), f.text);
      assert.deepEqual(deckButtons(), ['flex', 'none', 'flex', 'none']);
      assert.equal(state.userPaused, true);
      assert.equal(audio.paused, true);
      assert.equal(core.startFailed(), true);
      const player = dashPlayer();
      assert.equal(player.sources.at(-1), null, 'the failed stream is detached');

      audio.error = null;
      const generation = state.playGeneration;
      transport.playMusic();
      assert.equal(state.playGeneration, generation + 1, 'Play made a new start');
      assert.equal(state.currentSongId, '5');
      await Promise.resolve(); // the start looks for a stored copy first
      assert.equal(dashPlayer().sources.at(-1), '/stream?id=5&format=flac');
      assert.deepEqual(deckButtons().slice(0, 2), ['none', 'flex']);
      await elementPlays();
      assert.equal(core.startFailed(), false);
      assert.equal(state.playHistory.filter((entry) => entry.videoId === '5').length, 1);
    });
  }

  test('a slow start whose stream address answers keeps waiting; an overtaken start is never failed', async (t) => {
    globalThis.dashjs = fakeDashLibrary();
    t.mock.timers.enable({ apis: ['setTimeout'] });
    core.playSong('5', 'Five', '', 'Artist', '', '');
    await Promise.resolve();
    t.mock.timers.tick(8000);
    await flush();
    net.to('/stream?id=5')[0].answer(200, 'manifest');
    await flush();
    assert.equal(core.startFailed(), false);
    assert.notEqual(dom.currentStatusEl.textContent, 'Unavailable, try again shortly');

    // The limit comes round again: this time a newer start overtakes the check.
    t.mock.timers.tick(8000);
    await flush();
    core.playSong('6', 'Six', '', 'Artist', '', '');
    net.to('/stream?id=5')[1].answer(502);
    await flush();
    t.mock.timers.reset();
    assert.equal(core.startFailed(), false);
    assert.equal(toastText(), '');
    await elementPlays();
  });

  test('an error from a track restored paused fails it quietly; Play then starts it', async () => {
    globalThis.dashjs = fakeDashLibrary();
    core.reportStartEvent('start');
    core.reportStartEvent('stop'); // as after a page load: nothing is being started
    state.currentSongId = 'r1';
    state.currentSongTitle = 'Restored';
    dashModule.startDashPlayer('/stream?id=r1&format=flac');
    dashPlayer().emit('error');
    assert.equal(dom.currentStatusEl.textContent, 'Unavailable, try again shortly');
    assert.equal(toastText(), '', 'no toast for a start nobody asked for');
    transport.playMusic();
    await Promise.resolve(); // the start looks for a stored copy first
    assert.equal(dashPlayer().sources.at(-1), '/stream?id=r1&format=flac');
    assert.equal(state.currentSongTitle, 'Restored');
    await elementPlays();
  });
});

describe('Play with nothing loaded', () => {
  const cases = [
    { name: 'starts the first track of the list on screen', list: songs('l', 3), expect: 'l0' },
    {
      name: 'skips entries without an id',
      list: [{ videoId: '' }, ...songs('l', 2)],
      expect: 'l0',
    },
    { name: 'does nothing with no list', list: [], expect: '' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      Object.assign(state, {
        currentSongId: '',
        currentSongTitle: '',
        currentSearchList: c.list,
        searchPlaybackQueue: c.list,
      });
      document.title = 'Orvel';
      dom.playBtn.style.display = 'flex';
      dom.pauseBtn.style.display = 'none';
      transport.playMusic();
      assert.equal(state.currentSongId, c.expect);
      if (c.expect) {
        assert.equal(
          state.currentIndex,
          c.list.findIndex((song) => song.videoId === c.expect),
        );
        assert.equal(state.searchPlaybackIndex, state.currentIndex, 'the context follows the list');
        await elementPlays();
      } else {
        assert.equal(audio.playCalls, 0, 'the element is not asked to play');
        assert.deepEqual([dom.playBtn.style.display, dom.pauseBtn.style.display], ['flex', 'none']);
        assert.equal(document.title, 'Orvel');
      }
    });
  }
});

test('syncFullPlayer copies the now-playing state into the full player', () => {
  Object.assign(state, {
    currentSongTitle: 'Song',
    currentArtist: 'A, B',
    currentThumb: 'https://img.example/t.jpg',
    shuffleOn: true,
    repeatOn: false,
  });
  audio.duration = 200;
  audio.currentTime = 50;
  audio.paused = false;
  deck.syncFullPlayer();
  const $ = (id) => document.getElementById(id);
  assert.equal($('fpTitle').textContent, 'Song');
  assert.equal($('fpArtist').textContent, 'A, B');
  assert.equal($('fpThumb').getAttribute('src'), 'https://img.example/t.jpg');
  assert.deepEqual(
    [$('fpPlayIcon').style.display, $('fpPauseIcon').style.display],
    ['none', 'flex'],
  );
  assert.deepEqual(
    [$('deckPlayBtn').style.display, $('deckPauseBtn').style.display],
    ['none', 'flex'],
  );
  assert.ok($('fpShuffle').classList.contains('active'));
  assert.ok(!$('fpRepeat').classList.contains('active'));
  assert.equal($('fpProgressFill').style.width, '25%');
  assert.deepEqual([$('fpCurrentTime').textContent, $('fpDuration').textContent], ['0:50', '3:20']);

  Object.assign(state, { currentSongTitle: '', currentArtist: '', currentThumb: '' });
  audio.paused = true;
  deck.syncFullPlayer();
  assert.equal($('fpTitle').textContent, 'Select a track');
  assert.equal($('fpArtist').textContent, 'No track playing');
  assert.equal($('fpThumb').getAttribute('src'), null);
  assert.deepEqual(
    [$('fpPlayIcon').style.display, $('fpPauseIcon').style.display],
    ['flex', 'none'],
  );
});
