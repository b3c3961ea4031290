// Now-playing persistence and the media session in jsdom: the current-song
// cookie and its once-per-second rule, the restore at start-up (deck, seek,
// pause, lyrics, one presence update, damaged cookies, overtaking starts), the
// Media Session publication and the mobile container's retry.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, fakeDashLibrary, settle } from '../test-support/player-env.mjs';

const { window, document, audio } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const dash = await import('../public/scripts/player/dash-player.js');
const discord = await import('../public/scripts/utils/discord.js');
const media = await import('../public/scripts/player/media-session.js');

const cookieName = 'orvel_current_song';
let hostCalls;
let lyricsLoads; // track ids whose lyrics were asked of the catalogue

function readCookie() {
  const entry = document.cookie.split('; ').find((part) => part.startsWith(`${cookieName}=`));
  return entry === undefined
    ? undefined
    : JSON.parse(decodeURIComponent(entry.slice(cookieName.length + 1)));
}
function writeCookie(value) {
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  document.cookie = `${cookieName}=${encodeURIComponent(text)}; path=/`;
}
const fire = (type) => audio.dispatchEvent(new window.Event(type));
const text = (id) => document.getElementById(id).textContent;
const shown = (id) => document.getElementById(id).style.display;

beforeEach(async () => {
  await settle(); // presence updates of the previous test land before the records are reset
  hostCalls = [];
  lyricsLoads = [];
  discord.forgetPresenceBinding();
  globalThis.App = {
    UpdateDiscordPresence: (...args) => {
      hostCalls.push(args);
      return Promise.resolve();
    },
    ClearDiscordPresence: () => Promise.resolve(),
  };
  state.lyricsCache.clear();
  globalThis.fetch = (address) => {
    const url = new URL(address, 'http://127.0.0.1/');
    if (url.pathname === '/api/lyrics') lyricsLoads.push(url.searchParams.get('id'));
    return new Promise(() => {}); // never answered
  };
  globalThis.dashjs = fakeDashLibrary();
  dash.resetDashPlayer();
  document.cookie = `${cookieName}=; path=/; max-age=0`;
  Object.assign(audio, { paused: true, ended: false, duration: NaN, currentTime: 0 });
  audio.removeAttribute('src');
  Object.assign(state, {
    currentSongId: '',
    currentSongTitle: 'Orvel',
    currentArtist: undefined,
    currentThumb: undefined,
    currentDuration: '0',
    lastSavedSongSecond: -1,
    userPaused: false,
  });
  state.playGeneration += 1; // ends any restore a previous test left waiting
  dom.currentTitleEl.textContent = 'Select a track';
  dom.currentStatusEl.textContent = 'No track playing';
  dom.trackThumb.style.backgroundImage = '';
});

describe('the current-song cookie', () => {
  test('no current track deletes it', () => {
    writeCookie({ videoId: 'old' });
    media.persistCurrentSongState();
    assert.equal(readCookie(), undefined);
  });

  test("the record: track fields with their fallbacks and the element's time and length", () => {
    const cases = [
      {
        fields: { currentSongTitle: 'T', currentArtist: 'A, B', currentThumb: 'https://i/1.jpg' },
        element: [75.6, 200],
        record: {
          title: 'T',
          artist: 'A, B',
          thumb: 'https://i/1.jpg',
          timestamp: 75.6,
          duration: 200,
        },
      },
      {
        fields: { currentSongTitle: undefined, currentArtist: '', currentThumb: null },
        element: [NaN, NaN],
        record: { title: '', artist: 'Unknown Artist', thumb: '', timestamp: 0, duration: 0 },
      },
      {
        fields: { currentSongTitle: 'T', currentArtist: 'A' },
        element: [3, Infinity],
        record: { title: 'T', artist: 'A', thumb: '', timestamp: 3, duration: 0 },
      },
    ];
    for (const c of cases) {
      Object.assign(state, {
        currentSongId: '42',
        currentThumb: '',
        lastSavedSongSecond: -1,
        ...c.fields,
      });
      [audio.currentTime, audio.duration] = c.element;
      media.persistCurrentSongState();
      assert.deepEqual(readCookie(), { videoId: '42', ...c.record });
    }
  });

  test('at most one write per whole second while the length is known; without a length every call writes', () => {
    const writes = [];
    const cases = [
      { duration: 200, times: [10.1, 10.5, 10.9, 11.0, 11.2, 13.7], written: [10.1, 11.0, 13.7] },
      { duration: NaN, times: [10.1, 10.5, 10.5], written: [10.1, 10.5, 10.5] },
    ];
    for (const c of cases) {
      writes.length = 0;
      Object.assign(state, { currentSongId: '42', currentSongTitle: 'T', lastSavedSongSecond: -1 });
      audio.duration = c.duration;
      for (const time of c.times) {
        audio.currentTime = time;
        document.cookie = `${cookieName}=; path=/; max-age=0`;
        media.persistCurrentSongState();
        const saved = readCookie();
        if (saved) writes.push(saved.timestamp);
      }
      assert.deepEqual(writes, c.written, `duration ${c.duration}`);
    }
  });
});

describe('restoring the last track', () => {
  const saved = {
    videoId: ' 77 ',
    title: 'Blue Hour',
    artist: 'Ana, Ben',
    thumb: 'https://i/77.jpg',
    timestamp: 75.6,
    duration: 200,
  };

  test('the deck shows the track paused at the saved second; the track loads, with lyrics and no Discord activity', async () => {
    writeCookie(saved);
    media.restoreCurrentSongFromCookie();

    assert.deepEqual(
      [
        state.currentSongId,
        state.currentSongTitle,
        state.currentArtist,
        state.currentThumb,
        state.userPaused,
      ],
      ['77', 'Blue Hour', 'Ana, Ben', 'https://i/77.jpg', true],
    );
    assert.equal(state.currentDuration, '0', 'the length field keeps its start value');
    assert.equal(text('currentTitle'), 'Blue Hour');
    assert.deepEqual(
      [...dom.currentStatusEl.querySelectorAll('.artist-link')].map((link) => link.textContent),
      ['Ana', 'Ben'],
    );
    assert.deepEqual([text('currentTime'), text('duration')], ['1:15', '3:20']);
    assert.equal(dom.miniBarFill.style.width, '37.8%');
    assert.equal(dom.trackThumb.style.backgroundImage, 'url("https://i/77.jpg")');
    assert.deepEqual([shown('playBtn'), shown('pauseBtn')], ['flex', 'none']);

    const [player] = globalThis.dashjs.players;
    assert.deepEqual(
      [player.view, player.initialized.autoPlay, player.sources],
      [audio, true, ['/stream?id=77&format=flac']],
    );
    assert.deepEqual(
      player.listeners.filter((entry) => typeof entry === 'string'),
      ['error'],
      'no presence handlers',
    );
    assert.deepEqual(lyricsLoads, ['77']);
    await settle();
    assert.deepEqual(hostCalls, [], 'paused music is not shown as listening');

    // The player starts playing by itself while it loads; the metadata settles it.
    audio.paused = false;
    fire('play');
    media.persistCurrentSongState(); // as the element's "play" listener does
    assert.equal(readCookie().timestamp, 75.6, 'the saved second survives the load');
    audio.duration = 200.5;
    fire('loadedmetadata');
    assert.deepEqual([audio.currentTime, audio.paused], [75.6, true]);
    assert.deepEqual([text('currentTime'), text('duration')], ['1:15', '3:20']);
    assert.deepEqual(readCookie(), { ...saved, videoId: '77', duration: 200.5 });
    fire('loadedmetadata'); // only once
    assert.equal(audio.currentTime, 75.6);
    await settle();
    assert.deepEqual(hostCalls, []);
  });

  test('a saved second past the end leaves the element at the end; without DASH the element loads the address', async () => {
    delete globalThis.dashjs;
    writeCookie({ ...saved, timestamp: 500, duration: 0, thumb: '' });
    dom.trackThumb.style.backgroundImage = 'url("old.jpg")';
    media.restoreCurrentSongFromCookie();
    await settle(); // the library's script is asked for first, and fails to load
    assert.equal(audio.getAttribute('src'), '/stream?id=77&format=flac&direct=1');
    assert.deepEqual(
      [text('currentTime'), text('duration'), dom.miniBarFill.style.width],
      ['8:20', '0:00', '0%'],
    );
    assert.equal(dom.trackThumb.style.backgroundImage, '');
    audio.duration = 180;
    fire('loadedmetadata');
    assert.equal(audio.currentTime, 180);
    assert.deepEqual([text('currentTime'), text('duration')], ['3:00', '3:00']);
  });

  test('a play pressed before the metadata plays on from the saved second; a newer start is left alone', () => {
    writeCookie(saved);
    media.restoreCurrentSongFromCookie();
    state.userPaused = false; // the user pressed play
    audio.paused = false;
    audio.duration = 200;
    fire('loadedmetadata');
    assert.deepEqual([audio.currentTime, audio.paused], [75.6, false]);

    writeCookie(saved);
    media.restoreCurrentSongFromCookie();
    state.playGeneration += 1; // another track starts before the restored one has loaded
    Object.assign(audio, { paused: false, currentTime: 0 });
    fire('loadedmetadata');
    assert.deepEqual([audio.currentTime, audio.paused], [0, false]);
  });

  test('cookies that name no track, or cannot be read, are deleted and nothing is restored', async () => {
    const cases = [
      '{"videoId":"  ","title":"X"}',
      '{"title":"X"}',
      'null',
      '42',
      '{not json',
      '"text"',
    ];
    for (const value of cases) {
      writeCookie(value);
      media.restoreCurrentSongFromCookie();
      assert.equal(document.cookie.includes(cookieName), false, value);
      assert.equal(state.currentSongId, '', value);
      assert.equal(text('currentTitle'), 'Select a track', value);
    }
    media.restoreCurrentSongFromCookie(); // no cookie at all
    await settle();
    assert.deepEqual(
      [globalThis.dashjs.players.length, lyricsLoads.length, hostCalls.length],
      [0, 0, 0],
    );
  });

  test('a failure while loading deletes the cookie', () => {
    globalThis.dashjs.MediaPlayer = () => {
      throw new Error('broken player');
    };
    writeCookie(saved);
    media.restoreCurrentSongFromCookie();
    assert.equal(document.cookie.includes(cookieName), false);
  });
});

describe('the Media Session', () => {
  let session;
  beforeEach(() => {
    session = {
      handlers: {},
      positions: [],
      metadata: null,
      playbackState: 'none',
      setActionHandler(action, handler) {
        this.handlers[action] = handler;
      },
      setPositionState(position) {
        this.positions.push(position);
      },
    };
    navigator.mediaSession = session;
    globalThis.MediaMetadata = class {
      constructor(init) {
        Object.assign(this, init);
      }
    };
    Object.assign(state, {
      currentSongId: '5',
      currentSongTitle: '',
      currentArtist: undefined,
      currentThumb: '',
    });
    Object.assign(audio, { duration: 120, currentTime: 30 });
  });
  afterEach(() => {
    delete navigator.mediaSession;
  });

  test('start, resume and pause publish metadata, state, position and handlers', () => {
    media.publishMediaSession('start');
    assert.deepEqual([session.metadata.title, session.metadata.artist], ['', '']);
    assert.deepEqual(
      session.metadata.artwork,
      ['96x96', '256x256', '512x512'].map((sizes) => ({
        src: 'icon.png',
        sizes,
        type: 'image/jpeg',
      })),
    );
    assert.equal(session.playbackState, 'playing');
    assert.deepEqual(session.positions, [{ duration: 120, playbackRate: 1, position: 30 }]);
    assert.deepEqual(Object.keys(session.handlers).sort(), [
      'nexttrack',
      'pause',
      'play',
      'previoustrack',
      'seekto',
      'stop',
    ]);

    media.publishMediaSession('resume');
    assert.deepEqual(
      [session.metadata.title, session.metadata.artist],
      ['Unknown Title', 'Unknown Artist'],
    );
    assert.ok(session.handlers.stop);

    const metadata = session.metadata;
    Object.assign(audio, { duration: NaN, currentTime: 4 });
    media.publishMediaSession('pause');
    assert.equal(session.metadata, metadata);
    assert.equal(session.playbackState, 'paused');
    assert.deepEqual(session.positions.at(-1), { duration: 0, playbackRate: 1, position: 0 });
  });

  test('the metadata names each artist and the queue entry, the same entry at a resume', () => {
    Object.assign(state, {
      currentArtist: 'Mara, Kenji',
      searchPlaybackQueue: [{ videoId: '4' }, { videoId: '5' }, { videoId: '5' }],
      searchPlaybackIndex: 2,
    });
    media.publishMediaSession('start');
    const first = session.metadata;
    media.publishMediaSession('resume');
    assert.deepEqual(first.artists, ['Mara', 'Kenji']);
    assert.equal(session.metadata.entry, first.entry);
    const cases = [
      // [context index, list, list index, entry]
      [2, [], -1, 'context-2-5'],
      [0, [{ videoId: '9' }, { videoId: '5' }], 1, 'list-1-5'], // the context's entry is another track
      [-1, [], -1, 'track-5'],
    ];
    for (const [index, list, listIndex, entry] of cases) {
      Object.assign(state, {
        searchPlaybackIndex: index,
        currentSearchList: list,
        currentIndex: listIndex,
      });
      assert.equal(media.queueEntryName(), entry);
    }
  });

  test('stop pauses at 0:00 and shows the player stopped', () => {
    media.publishMediaSession('start');
    audio.paused = false;
    audio.readyState = 4;
    session.handlers.stop({ action: 'stop' });
    assert.deepEqual([audio.paused, audio.currentTime, state.userPaused], [true, 0, true]);
    assert.equal(session.playbackState, 'none');
    assert.deepEqual(session.positions.at(-1), { duration: 120, playbackRate: 1, position: 0 });
    assert.equal(readCookie().timestamp, 0);
  });

  test('a restored track is published paused at its second, with the handlers Play needs', () => {
    writeCookie({
      videoId: '77',
      title: 'Blue Hour',
      artist: 'Ana',
      timestamp: 75.6,
      duration: 200,
    });
    media.restoreCurrentSongFromCookie();
    assert.equal(session.metadata.title, 'Blue Hour');
    assert.equal(session.playbackState, 'paused');
    assert.deepEqual(session.positions, [{ duration: 200, playbackRate: 1, position: 75.6 }]);
    assert.ok(session.handlers.play && session.handlers.pause && session.handlers.stop);
  });

  test('seeking from the system controls works after a start, a resume and a pause', () => {
    for (const moment of ['start', 'resume', 'pause']) {
      media.publishMediaSession(moment);
      audio.duration = 120;
      session.handlers.seekto({ action: 'seekto', seekTime: 42.5 });
      assert.equal(audio.currentTime, 42.5, moment);
      session.handlers.seekto({ action: 'seekto', seekTime: 999 });
      assert.equal(audio.currentTime, 120, `${moment}: clamped to the end`);
      session.handlers.seekto({ action: 'seekto' });
      assert.equal(audio.currentTime, 120, `${moment}: no time, no move`);
    }
  });

  test("a container's media plug-in is registered once it appears, and the retry gives up after its attempts", (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const wait = (ms) => {
      for (let i = 0; i < ms / 50; i += 1) t.mock.timers.tick(50);
    };
    let looks = 0;
    let plugin;
    globalThis.Capacitor = {
      Plugins: {
        get MediaSession() {
          looks += 1;
          return plugin;
        },
      },
    };
    media.setupMediaActionsWithRetry(5, 100);
    wait(100);
    const registered = [];
    plugin = { setActionHandler: ({ action }) => registered.push(action) };
    wait(1000);
    assert.deepEqual(registered, ['play', 'pause', 'nexttrack', 'previoustrack', 'stop']);
    assert.equal(looks, 3);

    plugin = undefined;
    looks = 0;
    media.setupMediaActionsWithRetry(4, 100);
    wait(10000);
    assert.equal(looks, 4);
    delete globalThis.Capacitor;
  });
});
