// The entry module in jsdom: start-up order, routing, the audio element's
// listeners, the controls, the volume, the rail, the search field and the
// page-wide handlers, with the page's own modules behind them.
import { test, describe, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';

const { window, document, audio } = installPlayerPage({
  url: 'http://127.0.0.1:43117/#album/123%20x',
  storage: { orvel_song_accent: '#112233ff', orvel_search_placeholder: 'Find music' },
});
await new Promise((resolve) =>
  document.readyState === 'complete' ? resolve() : window.addEventListener('load', resolve),
);
// The page's observers (what enters the page, the switches' state) run as in a browser.
globalThis.MutationObserver = window.MutationObserver;

// The catalogue never answers unless a test does; each request is kept.
const net = pendingFetch();
globalThis.fetch = net.fetch;
const asked = () => net.requests.map((request) => request.address);
globalThis.requestAnimationFrame = (callback) => setTimeout(callback, 16);
globalThis.cancelAnimationFrame = (handle) => clearTimeout(handle);

const { state } = await import('../public/scripts/state.js');
// The offline database as far as the tests look at it: which stores are opened.
const storesOpened = [];
state.offlineDB = {
  transaction(names) {
    storesOpened.push(...[].concat(names));
    const request = () => ({});
    return {
      objectStore: () => ({
        get: request,
        getAll: request,
        index: () => ({ getAll: request, openCursor: request }),
      }),
    };
  },
};
const { dom } = await import('../public/scripts/utils/dom.js');
const { routeForFragment } = await import('../public/scripts/app.js');
const startRequests = asked();
const accentBeforeThemes = document.documentElement.style.getPropertyValue('--accent');
net.requests.find((request) => request.address === '/themes.json').answer(404, '');
await new Promise((resolve) => setTimeout(resolve, 0));

const cookie = (name) =>
  decodeURIComponent(
    document.cookie
      .split('; ')
      .find((part) => part.startsWith(`${name}=`))
      ?.slice(name.length + 1) ?? '',
  );
const $ = (id) => document.getElementById(id);
const click = (element, init = {}) =>
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, ...init }));
const fire = (type) => audio.dispatchEvent(new window.Event(type));

after(() => window.close());

let requestsBefore = 0;
const newRequests = () => asked().slice(requestsBefore);
beforeEach(() => {
  requestsBefore = net.requests.length;
  storesOpened.length = 0;
  Object.assign(state, {
    navHistory: [],
    userPaused: false,
    queueViewOpen: false,
    currentUser: null,
    currentSearchList: [],
    shuffleOn: false,
    repeatOn: false,
    _goingBack: false,
    loadedSearchQuery: '',
    pendingSearchQuery: '',
    searchDebounceTimer: 0,
  });
  audio.paused = true;
  audio.playCalls = 0;
});

test('start-up wires and restores in order, then applies the saved accent once the themes have loaded', () => {
  // The page in the address opens first (album ids are passed on as written),
  // then the themes load; the saved accent waits for them.
  assert.deepEqual(startRequests, ['/api/album/123%2520x', '/themes.json', '/api/donation-total']);
  assert.equal($('viewTitle').textContent, 'Album');
  assert.equal(accentBeforeThemes, '');
  assert.deepEqual(storesOpened, [], 'no test has touched the offline store yet');
  assert.equal(document.documentElement.style.getPropertyValue('--accent'), '#112233ff');
  assert.equal(audio.volume, 0.8);
  assert.equal(audio.preload, 'auto');
  assert.equal(dom.songSearchInput.placeholder, 'Find music');
  assert.equal($('netIndicator').style.display, 'none');
  assert.equal(dom.volumeBar.style.getPropertyValue('--volume-share'), '80%');
});

describe('routing', () => {
  const startOrder = ['#track/', '#album/', '#artist/', '#discography/'];
  test('fragments open their pages; blank artist names and other fragments open home', () => {
    const cases = [
      ['#album/123', ['album', '123']],
      ['#album/a%20b', ['album', 'a%20b']],
      ['#track/77', ['track', '77']],
      ['#artist/A%20%26%20B', ['artist', 'A & B']],
      ['#artist/', ['home']],
      ['#artist/%20%20%09', ['home']],
      ['#artist/%E0%A4', ['artist', '%E0%A4']],
      ['#discography/Some%20One', ['discography', 'Some One']],
      ['#search/x', ['home']],
      ['', ['home']],
    ];
    for (const [fragment, expected] of cases) {
      assert.deepEqual(routeForFragment(fragment), expected, fragment);
      assert.deepEqual(routeForFragment(fragment, startOrder), expected, `${fragment} at start`);
    }
  });

  test('a fragment change routes, except while a back navigation replays', async () => {
    const changed = () =>
      new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }));
    let next = changed();
    window.location.hash = '#artist/Fa%C3%AFza';
    await next;
    assert.deepEqual(newRequests(), ['/api/artist/Fa%C3%AFza']);
    assert.equal($('viewTitle').textContent, 'Faïza');
    state._goingBack = true;
    next = changed();
    window.location.hash = '#track/9';
    await next;
    assert.deepEqual(newRequests(), ['/api/artist/Fa%C3%AFza']);
  });
});

describe('audio element', () => {
  test("the element's own pause changes nothing; a user pause and a play flip the deck and the title", async () => {
    const { pauseMusic } = await import('../public/scripts/player/audio-core.js');
    state.currentSongTitle = 'Song';
    state.currentArtist = 'A';
    audio.paused = false;
    fire('play');
    assert.equal(document.title, 'Song - Orvel');
    assert.notEqual(state.lyricsAnimationFrame, 0, 'the lyrics follow the playing track');
    const buttons = () =>
      ['playBtn', 'pauseBtn', 'deckPlayBtn', 'deckPauseBtn'].map((id) => $(id).style.display);
    assert.deepEqual(buttons(), ['none', 'flex', 'none', 'flex']);
    audio.pause(); // buffering or the end of a track
    assert.equal(state.lyricsAnimationFrame, 0, 'and stop with the element');
    assert.equal(document.title, 'Song - Orvel');
    assert.deepEqual(buttons(), ['none', 'flex', 'none', 'flex']);
    audio.paused = false;
    pauseMusic();
    assert.equal(document.title, 'Orvel');
    assert.deepEqual(buttons(), ['flex', 'none', 'flex', 'none']);
    assert.equal(state.lyricsAnimationFrame, 0);
  });

  test('load errors: code 2 is a network problem, every other code a loading error', () => {
    for (const [code, text] of [
      [2, 'Unavailable, try again shortly'],
      [4, 'Error loading audio'],
      [3, 'Error loading audio'],
    ]) {
      state.userPaused = false;
      $('playBtn').style.display = 'none';
      audio.error = { code };
      fire('error');
      fire('pause'); // the browser pauses a failed element right after the error
      assert.equal(dom.currentStatusEl.textContent, text);
      assert.equal(state.userPaused, true);
      assert.deepEqual([$('playBtn').style.display, $('pauseBtn').style.display], ['flex', 'none']);
    }
    audio.error = null;
  });

  test('time updates draw both bars and times once the duration is known', () => {
    Object.assign(state, {
      currentSongId: 't7',
      currentSongTitle: 'Seven',
      lastSavedSongSecond: -1,
    });
    document.cookie = 'orvel_current_song=; path=/; max-age=0';
    audio.duration = 0;
    audio.currentTime = 10;
    dom.miniBarFill.style.width = '7%';
    fire('timeupdate');
    assert.equal(dom.miniBarFill.style.width, '7%');
    assert.equal(cookie('orvel_current_song'), '', 'nothing saved before the length is known');
    audio.duration = 200;
    audio.currentTime = 50;
    fire('timeupdate');
    assert.deepEqual([dom.miniBarFill.style.width, dom.fpProgressFill.style.width], ['25%', '25%']);
    assert.deepEqual(
      ['currentTime', 'fpCurrentTime', 'duration', 'fpDuration'].map((id) => $(id).textContent),
      ['0:50', '0:50', '3:20', '3:20'],
    );
    assert.equal(JSON.parse(cookie('orvel_current_song')).timestamp, 50, 'the position is saved');

    // Updates come four times a second: within the same second the shown times are left as they are.
    const timeIds = ['currentTime', 'fpCurrentTime', 'duration', 'fpDuration'];
    const shown = timeIds.map((id) => $(id).firstChild);
    const seekBar = document.querySelector('.mini-bar-bg');
    const attributeWrites = new MutationObserver(() => {});
    attributeWrites.observe(seekBar, { attributes: true });
    audio.currentTime = 50.4;
    fire('timeupdate');
    assert.deepEqual(
      timeIds.map((id) => $(id).firstChild),
      shown,
      'the same text nodes',
    );
    assert.deepEqual(
      attributeWrites.takeRecords().map((record) => record.attributeName),
      [],
      "the seek bar's values stand",
    );
    attributeWrites.disconnect();
    assert.equal(seekBar.getAttribute('aria-valuenow'), '50');
    audio.currentTime = 51;
    fire('timeupdate');
    assert.deepEqual(
      timeIds.map((id) => $(id).textContent),
      ['0:51', '0:51', '3:20', '3:20'],
    );
    assert.equal($('duration').firstChild, shown[2], 'the unchanged duration is not written again');
  });

  test('"canplay" resumes only when the user has not paused', () => {
    state.userPaused = true;
    fire('canplay');
    assert.equal(audio.playCalls, 0);
    state.userPaused = false;
    fire('canplay');
    assert.equal(audio.playCalls, 1);
  });

  test('the end of a track walks on through the current list', () => {
    state.currentSearchList = [
      { videoId: 'a', title: 'A' },
      { videoId: 'b', title: 'B' },
    ];
    state.currentIndex = 0;
    state.searchPlaybackQueue = [];
    fire('ended');
    assert.equal(state.currentSongId, 'b');
  });
});

describe('controls', () => {
  test('shuffle and repeat switch both twins; shuffle rebuilds the context from a non-empty list', () => {
    click($('shuffleBtn'));
    assert.equal(state.shuffleOn, true);
    assert.ok(
      $('shuffleBtn').classList.contains('active') && $('fpShuffle').classList.contains('active'),
    );
    state.searchPlaybackQueue = [];
    assert.deepEqual(state.searchPlaybackQueue, [], 'no list: no context');
    state.currentSearchList = [{ videoId: 'a' }];
    state.playbackSource = { type: 'album', id: '5' };
    click($('fpShuffle'));
    assert.equal(state.shuffleOn, false);
    assert.ok(
      !$('shuffleBtn').classList.contains('active') && !$('fpShuffle').classList.contains('active'),
    );
    assert.deepEqual(
      [state.searchPlaybackQueue, state.playbackSource],
      [[{ videoId: 'a' }], { type: 'album', id: '5' }],
      'the context is built again from the list',
    );
    click($('repeatBtn'));
    assert.ok(state.repeatOn && $('fpRepeat').classList.contains('active'));
    click($('fpRepeat'));
    assert.ok(!state.repeatOn && !$('repeatBtn').classList.contains('active'));
  });

  test('shuffle and repeat tell screen readers their state on both twins; repeat says that it repeats the track', async () => {
    const twins = ['shuffleBtn', 'fpShuffle', 'repeatBtn', 'fpRepeat'];
    const pressed = async () => {
      await new Promise((resolve) => setTimeout(resolve, 0)); // the class is mirrored by an observer
      return twins.map((id) => $(id).getAttribute('aria-pressed'));
    };
    assert.deepEqual(await pressed(), ['false', 'false', 'false', 'false']);
    click($('shuffleBtn'));
    assert.deepEqual(await pressed(), ['true', 'true', 'false', 'false']);
    click($('fpRepeat'));
    assert.deepEqual(await pressed(), ['true', 'true', 'true', 'true']);
    click($('fpShuffle'));
    click($('repeatBtn'));
    assert.deepEqual(await pressed(), ['false', 'false', 'false', 'false']);
    assert.deepEqual(
      ['repeatBtn', 'fpRepeat'].map((id) => $(id).getAttribute('aria-label')),
      ['Repeat track', 'Repeat track'],
    );
  });

  test("the full player's play button pauses while playing and plays while paused", () => {
    audio.paused = false;
    click($('fpPlay'));
    assert.equal(state.userPaused, true);
    click($('fpPlay'));
    assert.equal(state.userPaused, false);
    assert.equal(audio.paused, false);
  });

  test("the deck's play and pause buttons never open the full player; the now-playing block does with a track", () => {
    state.currentSongId = 't1';
    const open = () => $('fullPlayer').classList.contains('open');
    click($('deckPauseBtn'));
    click($('deckPlayBtn'));
    assert.equal(open(), false);
    click($('currentTitle'));
    assert.equal(open(), true);
    document.body.style.overflow = 'hidden';
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(open(), false);
    assert.equal(document.body.style.overflow, '', 'Escape closes it');
  });

  test('artist links open the artist; the artist line keeps the click from the now-playing block', () => {
    state.currentSongId = 't1';
    const link = document.createElement('span');
    link.className = 'artist-link';
    link.dataset.artist = 'A & B/C';
    $('resultsGrid').append(link);
    click(link);
    assert.equal(window.location.hash, '#artist/A%20%26%20B%2FC');
    dom.currentStatusEl.innerHTML = '<span class="artist-link" data-artist="Solo">Solo</span>';
    click(dom.currentStatusEl.firstChild);
    assert.equal(window.location.hash, '#artist/Solo');
    assert.equal($('fullPlayer').classList.contains('open'), false);
    link.remove();
  });

  test("seeking along the deck's time display and the full player's bar", () => {
    const bar = document.querySelector('.mini-bar-bg');
    bar.getBoundingClientRect = () => ({ left: 100, width: 200 });
    $('fpProgressBg').getBoundingClientRect = () => ({ left: 0, width: 400 });
    const cases = [
      ['duration unknown: no seek', NaN, () => click(dom.timeDisplay, { clientX: 200 }), 7],
      [
        'the middle of the bar of a 200 s track',
        200,
        () => click(dom.timeDisplay, { clientX: 200 }),
        100,
      ],
      [
        'the elapsed-time text left of the bar seeks to the start',
        200,
        () => click($('currentTime'), { clientX: 40 }),
        0,
      ],
      [
        'the duration text right of the bar seeks to the end',
        200,
        () => click($('duration'), { clientX: 330 }),
        200,
      ],
      [
        'a touch seeks by its first point',
        200,
        () => {
          const touch = new window.Event('touchstart', { bubbles: true });
          touch.touches = [{ clientX: 150 }];
          dom.timeDisplay.dispatchEvent(touch);
        },
        50,
      ],
      ["the full player's bar", 300, () => click($('fpProgressBg'), { clientX: 100 }), 75],
    ];
    for (const [name, duration, act, expected] of cases) {
      audio.duration = duration;
      audio.currentTime = 7;
      act();
      assert.equal(audio.currentTime, expected, name);
    }
  });

  test('the volume sliders set the element and each other', () => {
    dom.volumeBar.value = '35';
    dom.volumeBar.dispatchEvent(new window.Event('input'));
    assert.equal(audio.volume, 0.35);
    assert.equal(dom.fpVolume.value, '35');
    for (const slider of [dom.volumeBar, dom.fpVolume])
      assert.equal(slider.style.getPropertyValue('--volume-share'), '35%', slider.id);
    dom.fpVolume.value = '60';
    dom.fpVolume.dispatchEvent(new window.Event('input'));
    assert.equal(audio.volume, 0.6);
    assert.equal(dom.volumeBar.value, '60');
    for (const slider of [dom.volumeBar, dom.fpVolume])
      assert.equal(slider.style.getPropertyValue('--volume-share'), '60%', slider.id);
    dom.volumeBar.dispatchEvent(new window.Event('pointerenter'));
    assert.equal(dom.volumeBar.style.getPropertyValue('--slider-display'), 'block');
    dom.volumeBar.dispatchEvent(new window.Event('pointerleave'));
    assert.equal(dom.volumeBar.style.getPropertyValue('--slider-display'), 'none');
  });
});

describe('rail', () => {
  // What each button leaves on screen: the title, the lit rail button, how many
  // history entries it records, whether the queue view is open, what it asks the
  // catalogue for.
  const cases = [
    {
      name: 'Home with the queue view open only closes it',
      button: 'navHome',
      queueOpen: true,
      expect: { rail: 'navSearch', history: 0, queue: false },
    },
    {
      name: 'Home',
      button: 'navHome',
      expect: { title: 'Explore', rail: 'navHome', history: 1 },
    },
    {
      name: 'Search with the queue view open only closes it',
      button: 'navSearch',
      queueOpen: true,
      expect: { rail: 'navSearch', history: 0, queue: false },
    },
    {
      name: 'Search',
      button: 'navSearch',
      expect: { title: 'Search', rail: 'navSearch', history: 1 },
      focused: 'songSearch',
    },
    {
      name: 'Settings closes the queue view and goes on',
      button: 'navSettings',
      queueOpen: true,
      expect: { title: 'Settings', rail: 'navSettings', history: 1, queue: false, shortcuts: true },
    },
    {
      name: 'Changelog',
      button: 'navChangelog',
      expect: { title: 'Changelog', rail: 'navChangelog', history: 1, asked: ['/api/changelog'] },
    },
    {
      name: 'Recents',
      button: 'navRecents',
      expect: { title: 'Recents', rail: 'navRecents', history: 1 },
    },
    {
      name: 'Credits',
      button: 'navCredits',
      expect: { title: 'Credits', rail: 'navCredits', history: 1 },
    },
    {
      name: 'Donate is not recorded in the history',
      button: 'navDonate',
      expect: { title: 'Donate', rail: 'navDonate', history: 0 },
    },
    {
      name: 'Downloads is not recorded in the history',
      button: 'navMobile',
      expect: { title: 'Get the App', rail: 'navMobile', history: 0 },
    },
    {
      name: 'Library without a user asks to sign in',
      button: 'navLibrary',
      expect: { history: 0, signIn: true },
    },
    {
      name: 'Library',
      button: 'navLibrary',
      user: 'ana',
      queueOpen: true,
      expect: { title: 'Library', rail: 'navLibrary', history: 1, queue: false },
      library: true,
    },
    {
      name: 'the back button',
      button: 'headerBackBtn',
      expect: { title: 'Explore', history: 0 },
    },
    {
      name: 'the queue button of the player bar',
      button: 'queueBtn',
      expect: { title: 'Queue', history: 0, queue: true },
    },
    {
      name: 'the queue button of the full player',
      button: 'fpQueueBtn',
      expect: { title: 'Queue', history: 0, queue: true },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      state.queueViewOpen = Boolean(c.queueOpen);
      state.currentUser = c.user ?? null;
      state.prevView = { tab: 'search' };
      state.changelogLoaded = false;
      $('authModal').style.display = 'none';
      $('viewTitle').textContent = 'Before';
      click($(c.button));
      const e = c.expect;
      if (e.title) assert.equal($('viewTitle').textContent, e.title);
      if (e.rail) assert.ok($(e.rail).classList.contains('active'), `${e.rail} is lit`);
      assert.equal(state.navHistory.length, e.history, 'history entries');
      if (e.queue !== undefined) assert.equal(state.queueViewOpen, e.queue);
      if (e.asked)
        for (const address of e.asked) assert.ok(newRequests().includes(address), address);
      if (e.shortcuts) assert.ok(document.querySelector('#shortcutsList .shortcut-key'));
      assert.equal(
        $('authModal').style.display === 'flex',
        Boolean(e.signIn),
        'the sign-in dialog',
      );
      if (c.focused) assert.equal(document.activeElement.id, c.focused);
      if (c.library) {
        assert.equal(dom.sectionLabel.textContent, 'Your Playlists');
        assert.ok(newRequests().some((address) => address.startsWith('/playlists')));
      }
      if (['navRecents', 'navSettings', 'navDonate'].includes(c.button))
        assert.equal(state.prevView, null);
      state.queueViewOpen = false;
    });
  }
});

describe('header search field', () => {
  const field = () => dom.songSearchInput;
  const enter = () => {
    const event = new window.KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
    field().dispatchEvent(event);
    return event.defaultPrevented;
  };
  const cases = [
    { name: 'blank: nothing', value: '   ', expect: [] },
    { name: 'the query already shown: nothing', value: ' lo-fi ', loaded: 'lo-fi', expect: [] },
    { name: 'the query in flight: nothing', value: 'lo-fi', pending: 'lo-fi', expect: [] },
    {
      name: 'a new query runs at once and cancels the delayed one',
      value: ' jazz ',
      timer: true,
      expect: ['/api/search?q=jazz'],
    },
  ];
  for (const c of cases) {
    test(`Enter, ${c.name}`, () => {
      field().value = c.value;
      state.loadedSearchQuery = c.loaded ?? '';
      state.pendingSearchQuery = c.pending ?? '';
      let delayedRan = false;
      if (c.timer)
        state.searchDebounceTimer = setTimeout(() => {
          delayedRan = true;
        }, 0);
      assert.equal(enter(), true, 'the default action is always suppressed');
      assert.deepEqual(
        newRequests().filter((address) => address.startsWith('/api/search')),
        c.expect,
      );
      if (c.timer) {
        assert.equal(state.searchDebounceTimer, 0);
        return new Promise((resolve) =>
          setTimeout(() => {
            assert.equal(delayedRan, false);
            resolve();
          }, 5),
        );
      }
      return undefined;
    });
  }

  test('typing schedules a search; emptying the field goes home', () => {
    field().value = 'abc ';
    field().dispatchEvent(new window.Event('input'));
    assert.notEqual(state.searchDebounceTimer, 0, 'a search waits for the typing to stop');
    field().value = ' ';
    field().dispatchEvent(new window.Event('input'));
    assert.equal(state.searchDebounceTimer, 0, 'the waiting search is dropped');
    assert.equal($('viewTitle').textContent, 'Explore', 'the home view shows');
  });
});

describe('page-wide handlers', () => {
  test('uncaught errors collect as plain text in the strip along the top', () => {
    window.dispatchEvent(new window.ErrorEvent('error', { message: '<b>boom</b>' }));
    window.dispatchEvent(new window.ErrorEvent('error', { error: new Error('second') }));
    const strip = $('_errlog');
    assert.equal(strip.textContent, '<b>boom</b>\nsecond\n');
    assert.equal(strip.children.length, 0);
    assert.equal(strip.parentElement, document.body);
    const style = strip.style;
    assert.deepEqual(
      [style.position, style.top, style.zIndex, style.color, style.maxHeight, style.whiteSpace],
      ['fixed', '0px', '99999', 'rgb(255, 68, 68)', '200px', 'pre-wrap'],
    );
  });

  test('a click whose action fails, and a failed promise nobody waits for, show in the strip', () => {
    $('_errlog')?.remove();
    const button = document.createElement('button');
    button.addEventListener('click', () => {
      throw new Error('the action failed');
    });
    document.body.append(button);
    click(button);
    button.remove();
    // The browser reports a promise that failed with nobody waiting for it (an
    // asynchronous click action) as "unhandledrejection"; jsdom raises none itself.
    const rejection = new window.Event('unhandledrejection');
    rejection.reason = new Error('the playlists could not load');
    window.dispatchEvent(rejection);
    const late = new window.Event('unhandledrejection');
    late.reason = 'refused';
    window.dispatchEvent(late);
    assert.equal(
      $('_errlog').textContent,
      'the action failed\nUnhandled failure: the playlists could not load\nUnhandled failure: refused\n',
    );
  });

  test('a broken image falls back to the application icon once', () => {
    const image = document.createElement('img');
    image.setAttribute('src', 'https://img.example/missing.jpg');
    document.body.append(image);
    image.dispatchEvent(new window.Event('error'));
    assert.equal(image.getAttribute('src'), 'icon.png');
    assert.equal(image.style.backgroundColor, 'var(--accent)');
    image.setAttribute('data-marker', '1');
    image.dispatchEvent(new window.Event('error'));
    assert.equal(image.getAttribute('src'), 'icon.png', 'a failing icon does not loop');
    image.remove();
  });

  test('leaving the page writes the current song, the queue and the playback context', () => {
    const song = { videoId: 'p1', title: 'P', thumb: '', channel: 'C', artist: 'C', duration: '' };
    Object.assign(state, {
      currentSongId: 'p1',
      currentSongTitle: 'P',
      lastSavedSongSecond: -1,
      queue: [song],
      searchPlaybackQueue: [song],
      searchPlaybackIndex: 0,
    });
    for (const name of ['orvel_current_song', 'orvel_queue'])
      document.cookie = `${name}=; path=/; max-age=0`;
    localStorage.removeItem('orvel_search_playback_queue');
    window.dispatchEvent(new window.Event('pagehide'));
    assert.equal(JSON.parse(cookie('orvel_current_song')).videoId, 'p1');
    assert.equal(JSON.parse(cookie('orvel_queue'))[0].videoId, 'p1');
    assert.equal(JSON.parse(localStorage.getItem('orvel_search_playback_queue'))[0].videoId, 'p1');
    state.queue = [];
  });

  test('coming back into view refreshes the queue hints; going online resumes downloads', async () => {
    state.queue = [{ videoId: 'v1', title: 'V' }];
    window.dispatchEvent(new window.Event('online'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.ok(storesOpened.includes('queue'), 'the download queue is read');
    document.dispatchEvent(new window.Event('visibilitychange'));
    assert.ok(newRequests().includes('/prefetch?id=v1'));
    state.queue = [];
  });
});
