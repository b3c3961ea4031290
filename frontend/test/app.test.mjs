// The entry module in jsdom: start-up order, routing, the audio element's
// listeners, the controls, the volume, the rail, the search field and the
// page-wide handlers. Other areas' operations are recorders.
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

const hooks = await import('../public/scripts/player/hooks.js');
// Modules whose operations the start-up calls are evaluated before the recorders
// go in, so that the entry module's own import of them does not replace them.
await import('../public/scripts/player/presence.js');
await import('../public/scripts/player/media-session.js');
await import('../public/scripts/queue/queue-manager.js');
await import('../public/scripts/queue/queue-ui.js');
for (const page of ['artist', 'album', 'track', 'discography'])
  await import(`../public/scripts/pages/${page}.js`);
await import('../public/scripts/ui/theme.js');
await import('../public/scripts/ui/settings.js');
await import('../public/scripts/ui/changelog.js');
await import('../public/scripts/ui/context-menu.js');
await import('../public/scripts/gestures/swipe.js');
await import('../public/scripts/gestures/longpress.js');
// Requests of the start-up (donation total, liked songs) stay unanswered here.
globalThis.fetch = pendingFetch().fetch;
const operationNames = [
  'setupMediaActionsWithRetry',
  'initContextMenu',
  'initPlaylistContextMenu',
  'initSwipeGestures',
  'initLongPressGestures',
  'albumPageHandler',
  'artistPageHandler',
  'trackPageHandler',
  'showDiscographyView',
  'loadRecommendations',
  'restoreQueueFromCookie',
  'updateQueueBadge',
  'restoreCurrentSongFromCookie',
  'prefetchQueueSongs',
  'applyStoredThemeEarly',
  'loadThemes',
  'initSettings',
  'refreshDownloadedIds',
  'processDownloadQueue',
  'persistCurrentSongState',
  'persistQueueState',
  'persistPlaybackContext',
  'startLyricsAnimation',
  'stopLyricsAnimation',
  'syncLyricsAnimation',
  'openFullPlayer',
  'closeFullPlayer',
  'rebuildSearchPlaybackQueue',
  'closeQueueView',
  'pushNavHistory',
  'setActiveNav',
  'showHomeView',
  'showSearchView',
  'showRecentsView',
  'showChangelogView',
  'ensureChangelogLoaded',
  'showCreditsView',
  'showSettingsView',
  'renderShortcutsList',
  'showDonateView',
  'showMobileView',
  'showAuthModal',
  'loadPlaylists',
  'goBack',
  'clearSearchState',
  'scheduleSearch',
  'runSearch',
  'highlightActive',
  'toggleQueueView',
  'showHomeContent',
  'cleanupOfflineTemp',
  'clearDiscordPresence',
  'sendPresenceUpdate',
  'publishMediaSession',
];
let log = [];
const recorders = {};
for (const name of operationNames)
  recorders[name] = (...args) => {
    log.push([name, ...args]);
  };
recorders.loadThemes = () => {
  log.push(['loadThemes']);
  return Promise.resolve();
};
hooks.provideOperations(recorders);

const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const { routeForFragment } = await import('../public/scripts/app.js');
// Importing the entry module brings the feature modules (lyrics, navigation,
// search), which hand over their own operations; keep recording those instead.
hooks.provideOperations(recorders);
const startLog = log;
await new Promise((resolve) => setTimeout(resolve, 0));

const names = () => log.map(([name]) => name);
const calls = (name) => log.filter(([entry]) => entry === name).map(([, ...args]) => args);
const $ = (id) => document.getElementById(id);
const click = (element, init = {}) =>
  element.dispatchEvent(new window.MouseEvent('click', { bubbles: true, ...init }));
const fire = (type) => audio.dispatchEvent(new window.Event(type));

after(() => window.close());

beforeEach(() => {
  log = [];
  Object.assign(state, {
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
  assert.deepEqual(
    startLog.map(([name]) => name),
    [
      'setupMediaActionsWithRetry',
      'initContextMenu',
      'initPlaylistContextMenu',
      'initSwipeGestures',
      'initLongPressGestures',
      'albumPageHandler',
      'restoreQueueFromCookie',
      'updateQueueBadge',
      'restoreCurrentSongFromCookie',
      'prefetchQueueSongs',
      'applyStoredThemeEarly',
      'loadThemes',
      'setupMediaActionsWithRetry',
      'refreshDownloadedIds',
      'initSettings',
    ],
  );
  assert.deepEqual(startLog[5], ['albumPageHandler', '123%20x'], 'album ids are passed as written');
  assert.equal(document.documentElement.style.getPropertyValue('--accent'), '#112233ff');
  assert.equal(audio.volume, 0.8);
  assert.equal(audio.preload, 'auto');
  assert.equal(dom.songSearchInput.placeholder, 'Find music');
  assert.equal($('netIndicator').style.display, 'none');
  assert.match(dom.volumeBar.style.background, /var\(--text-main\) 80%, var\(--bg-hover\) 80%/);
});

describe('routing', () => {
  const startOrder = ['#track/', '#album/', '#artist/', '#discography/'];
  test('fragments open their pages; blank artist names and other fragments open home', () => {
    const cases = [
      ['#album/123', ['albumPageHandler', '123']],
      ['#album/a%20b', ['albumPageHandler', 'a%20b']],
      ['#track/77', ['trackPageHandler', '77']],
      ['#artist/A%20%26%20B', ['artistPageHandler', 'A & B']],
      ['#artist/', ['loadRecommendations']],
      ['#artist/%20%20%09', ['loadRecommendations']],
      ['#artist/%E0%A4', ['artistPageHandler', '%E0%A4']],
      ['#discography/Some%20One', ['showDiscographyView', 'Some One']],
      ['#search/x', ['loadRecommendations']],
      ['', ['loadRecommendations']],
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
    assert.deepEqual(log, [['artistPageHandler', 'Faïza']]);
    state._goingBack = true;
    next = changed();
    window.location.hash = '#track/9';
    await next;
    assert.deepEqual(log, [['artistPageHandler', 'Faïza']]);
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
    const buttons = () =>
      ['playBtn', 'pauseBtn', 'deckPlayBtn', 'deckPauseBtn'].map((id) => $(id).style.display);
    assert.deepEqual(buttons(), ['none', 'flex', 'none', 'flex']);
    audio.pause(); // buffering or the end of a track
    assert.equal(document.title, 'Song - Orvel');
    assert.deepEqual(buttons(), ['none', 'flex', 'none', 'flex']);
    audio.paused = false;
    pauseMusic();
    assert.equal(document.title, 'Orvel');
    assert.deepEqual(buttons(), ['flex', 'none', 'flex', 'none']);
    assert.deepEqual(
      names().filter((name) => name.endsWith('LyricsAnimation')),
      ['startLyricsAnimation', 'stopLyricsAnimation', 'stopLyricsAnimation'],
    );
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
    audio.duration = 0;
    audio.currentTime = 10;
    dom.miniBarFill.style.width = '7%';
    fire('timeupdate');
    assert.equal(dom.miniBarFill.style.width, '7%');
    assert.deepEqual(calls('persistCurrentSongState'), []);
    audio.duration = 200;
    audio.currentTime = 50;
    fire('timeupdate');
    assert.deepEqual([dom.miniBarFill.style.width, dom.fpProgressFill.style.width], ['25%', '25%']);
    assert.deepEqual(
      ['currentTime', 'fpCurrentTime', 'duration', 'fpDuration'].map((id) => $(id).textContent),
      ['0:50', '0:50', '3:20', '3:20'],
    );
    assert.equal(calls('persistCurrentSongState').length, 1);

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
    assert.deepEqual(calls('rebuildSearchPlaybackQueue'), []);
    state.currentSearchList = [{ videoId: 'a' }];
    state.playbackSource = { type: 'album', id: '5' };
    click($('fpShuffle'));
    assert.equal(state.shuffleOn, false);
    assert.ok(
      !$('shuffleBtn').classList.contains('active') && !$('fpShuffle').classList.contains('active'),
    );
    assert.deepEqual(calls('rebuildSearchPlaybackQueue'), [
      [[{ videoId: 'a' }], { type: 'album', id: '5' }],
    ]);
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
    click($('deckPauseBtn'));
    click($('deckPlayBtn'));
    assert.deepEqual(calls('openFullPlayer'), []);
    click($('currentTitle'));
    assert.deepEqual(calls('openFullPlayer'), [[]]);
    $('fullPlayer').classList.add('open');
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    $('fullPlayer').classList.remove('open');
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.deepEqual(calls('closeFullPlayer'), [[]]);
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
    assert.deepEqual(calls('openFullPlayer'), []);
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
    assert.match(dom.volumeBar.style.background, /var\(--text-main\) 35%, var\(--bg-hover\) 35%/);
    dom.fpVolume.value = '60';
    dom.fpVolume.dispatchEvent(new window.Event('input'));
    assert.equal(audio.volume, 0.6);
    assert.equal(dom.volumeBar.value, '60');
    dom.volumeBar.dispatchEvent(new window.Event('pointerenter'));
    assert.equal(dom.volumeBar.style.getPropertyValue('--slider-display'), 'block');
    dom.volumeBar.dispatchEvent(new window.Event('pointerleave'));
    assert.equal(dom.volumeBar.style.getPropertyValue('--slider-display'), 'none');
  });
});

describe('rail', () => {
  const cases = [
    {
      name: 'Home with the queue view open only closes it',
      button: 'navHome',
      queueOpen: true,
      expect: ['closeQueueView'],
    },
    { name: 'Home', button: 'navHome', expect: ['pushNavHistory', 'showHomeContent'] },
    {
      name: 'Search with the queue view open only closes it',
      button: 'navSearch',
      queueOpen: true,
      expect: ['closeQueueView'],
    },
    {
      name: 'Search',
      button: 'navSearch',
      expect: ['pushNavHistory', 'showSearchView'],
      focused: 'songSearch',
    },
    {
      name: 'Settings closes the queue view and goes on',
      button: 'navSettings',
      queueOpen: true,
      expect: [
        'closeQueueView',
        'pushNavHistory',
        'setActiveNav',
        'showSettingsView',
        'renderShortcutsList',
      ],
    },
    {
      name: 'Changelog',
      button: 'navChangelog',
      expect: ['pushNavHistory', 'setActiveNav', 'showChangelogView', 'ensureChangelogLoaded'],
    },
    {
      name: 'Recents',
      button: 'navRecents',
      expect: ['pushNavHistory', 'setActiveNav', 'showRecentsView'],
    },
    {
      name: 'Credits',
      button: 'navCredits',
      expect: ['pushNavHistory', 'setActiveNav', 'showCreditsView'],
    },
    {
      name: 'Donate is not recorded in the history',
      button: 'navDonate',
      expect: ['setActiveNav', 'showDonateView'],
    },
    {
      name: 'Downloads is not recorded in the history',
      button: 'navMobile',
      expect: ['setActiveNav', 'showMobileView'],
    },
    {
      name: 'Library without a user asks to sign in',
      button: 'navLibrary',
      expect: ['showAuthModal'],
    },
    {
      name: 'Library',
      button: 'navLibrary',
      user: 'ana',
      queueOpen: true,
      expect: ['pushNavHistory', 'showHomeView', 'setActiveNav', 'loadPlaylists'],
      title: 'Library',
    },
    { name: 'the back button', button: 'headerBackBtn', expect: ['goBack'] },
    { name: 'the queue button of the player bar', button: 'queueBtn', expect: ['toggleQueueView'] },
    {
      name: 'the queue button of the full player',
      button: 'fpQueueBtn',
      expect: ['toggleQueueView'],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      state.queueViewOpen = Boolean(c.queueOpen);
      state.currentUser = c.user ?? null;
      state.prevView = { tab: 'search' };
      click($(c.button));
      assert.deepEqual(names(), c.expect);
      const active = calls('setActiveNav');
      if (active.length) assert.equal(active[0][0], $(c.button));
      if (c.focused) assert.equal(document.activeElement.id, c.focused);
      if (c.title) {
        assert.equal($('viewTitle').textContent, c.title);
        assert.equal(dom.sectionLabel.textContent, 'Your Playlists');
        assert.equal(state.queueViewOpen, false);
        assert.deepEqual(calls('loadPlaylists'), [[true]]);
      }
      if (['navRecents', 'navSettings', 'navDonate'].includes(c.button))
        assert.equal(state.prevView, null);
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
      expect: [['runSearch', 'jazz']],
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
      assert.deepEqual(log, c.expect);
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
    assert.deepEqual(log, [['scheduleSearch', 'abc']]);
    log = [];
    field().value = ' ';
    field().dispatchEvent(new window.Event('input'));
    assert.deepEqual(names(), ['clearSearchState', 'showHomeContent']);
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
    window.dispatchEvent(new window.Event('pagehide'));
    assert.deepEqual(names(), [
      'persistCurrentSongState',
      'persistQueueState',
      'persistPlaybackContext',
    ]);
  });

  test('coming back into view refreshes the queue hints; going online resumes downloads', () => {
    window.dispatchEvent(new window.Event('online'));
    document.dispatchEvent(new window.Event('visibilitychange'));
    assert.deepEqual(names(), ['processDownloadQueue', 'prefetchQueueSongs']);
  });
});
