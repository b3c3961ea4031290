// Search and its results view in jsdom, with the real audio engine and a fetch
// whose replies the test hands out: debouncing, overtaken and late replies,
// failures, the held reply, tabs, rows, the playback context and recent searches.
import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';

const { window, document, audio } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const transport = await import('../public/scripts/queue/transport.js');
const search = await import('../public/scripts/search/search.js');
const ui = await import('../public/scripts/search/search-ui.js');
const tabs = await import('../public/scripts/ui/tabs.js');
// The views around search (the home view an emptied box leaves for), as the page has them.
await import('../public/scripts/pages/routes.js');

const flush = () => new Promise((resolve) => setImmediate(resolve));
// Background work of a shown list runs after the frame that paints its rows: two
// zero-delay timers here (no animation frames in jsdom). Timers of equal delay run
// in the order they were set, so three chained ones wait for it.
async function afterPaint() {
  for (let hop = 0; hop < 3; hop += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const rows = () => $$('#resultsGrid .list-item:not(.recent-search-item)');
const title = () => $('#viewTitle').textContent;
const label = () => dom.sectionLabel.textContent;
const gridText = () => $('#resultsGrid').textContent;

const track = (id, extra = {}) => ({
  id,
  name: `Song ${id}`,
  artist: `Artist ${id}`,
  album_pic: `/art/${id}`,
  duration_formatted: '3:00',
  ...extra,
});
const replyOf = (...ids) => ({ tracks: ids.map((id) => track(id)), artists: [], albums: [] });

let net;
// The search requests among the page's (the home view an emptied box shows asks for its own).
const searches = () => net.requests.filter((request) => request.address.startsWith('/api/search'));
async function answer(request, body) {
  request.answer(200, JSON.stringify(body));
  await flush();
  await flush();
}

function enter(input) {
  const event = new window.KeyboardEvent('keydown', { key: 'Enter', cancelable: true });
  input.dispatchEvent(event);
  return event;
}

function type(input, value) {
  input.value = value;
  input.dispatchEvent(new window.Event('input'));
}

beforeEach(async () => {
  await afterPaint(); // the previous test's background work lands before storage is cleared
  net = pendingFetch();
  globalThis.fetch = net.fetch;
  delete globalThis.dashjs;
  search.clearSearchState();
  Object.assign(state, {
    currentSongId: '',
    currentSongTitle: 'Orvel',
    currentArtist: undefined,
    currentThumb: undefined,
    queue: [],
    currentSearchList: [],
    currentIndex: -1,
    shuffleOn: false,
    playbackSource: null,
    recentSearches: [],
    searchActiveTab: 'tracks',
    lastSearchResults: [],
    downloadedIds: new Set(),
  });
  localStorage.clear();
  window.location.hash = '';
  $('#searchHeading')?.remove();
  $('#resultsGrid').replaceChildren();
  dom.songSearchInput.value = '';
});

describe('typing and Enter', () => {
  // The header box is wired by the entry module; this file checks the rules
  // through the in-page box, which follows the same ones.
  let box;
  beforeEach(() => {
    mock.timers.enable({ apis: ['setTimeout'] });
    ui.renderEmptySearchView();
    box = $('#searchHeading .phone-search');
  });
  afterEach(() => mock.timers.reset());

  test('one request after 250 ms of quiet, for the last text, trimmed', () => {
    type(box, 'ab');
    mock.timers.tick(200);
    type(box, '  abc  ');
    mock.timers.tick(249);
    assert.equal(searches().length, 0);
    mock.timers.tick(1);
    assert.deepEqual(
      searches().map((r) => r.address),
      ['/api/search?q=abc'],
    );
    assert.equal(label(), 'Results for "abc"');
    assert.equal(state.pendingSearchQuery, 'abc');
    assert.equal(
      $$('#resultsGrid .song-card.loading').length,
      10,
      'skeleton cards while in flight',
    );
  });

  test('emptying the box within the interval sends nothing and shows the home view', () => {
    type(box, 'abc');
    type(box, '   ');
    mock.timers.tick(1000);
    assert.equal(searches().length, 0);
    assert.equal(title(), 'Explore');
    assert.ok(dom.navHome.classList.contains('active'));
    assert.equal(state.searchDebounceTimer, 0);
  });

  test('Enter searches at once, except for an empty box or a query already shown or on its way', async () => {
    type(box, 'abc');
    const now = enter(box);
    assert.equal(now.defaultPrevented, true);
    assert.equal(searches().length, 1, 'sent without waiting');
    assert.equal(state.searchDebounceTimer, 0, 'the pending search is cancelled');
    mock.timers.tick(1000);
    assert.equal(searches().length, 1);

    enter(box);
    assert.equal(searches().length, 1, 'already in flight');
    await answer(searches()[0], replyOf('t1'));
    const shownRow = rows()[0];
    const again = enter(box);
    assert.equal(searches().length, 1, 'already shown');
    assert.equal(rows()[0], shownRow, 'nothing is drawn again');
    assert.equal(again.defaultPrevented, false);

    type(box, '  ');
    assert.equal(enter(box).defaultPrevented, false);
    assert.equal(searches().length, 1);
  });
});

describe('replies', () => {
  test('a reply overtaken by a newer search is dropped, whether it succeeds or fails', async () => {
    search.runSearch('first');
    search.runSearch('second');
    search.runSearch('third');
    const [first, second, third] = searches();
    await answer(third, replyOf('c1', 'c2'));
    await answer(first, replyOf('a1'));
    second.fail();
    await flush();
    assert.equal(label(), 'Results for "third"');
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['c1', 'c2'],
    );
    assert.equal(state.lastSearchQuery, 'third');
    assert.equal(state.loadedSearchQuery, 'third');
    assert.deepEqual(
      state.recentSearches.map((r) => r.query),
      ['third'],
    );
  });

  test('clearing the search while a request is in flight keeps the home view and drops the late reply', async () => {
    search.runSearch('late');
    search.handleSearchInput('  ');
    await answer(searches()[0], replyOf('x1'));
    assert.equal(title(), 'Explore');
    assert.ok(dom.navHome.classList.contains('active'));
    assert.equal($('#searchTabs'), null);
    assert.equal(rows().length, 0);
    assert.equal(state.lastSearchResults, null);
    assert.equal(state.loadedSearchQuery, '');
  });

  test('a failed request shows the message; the Search button then shows the empty search view', async () => {
    const failures = [
      ['not JSON', (request) => request.answer(502, '')],
      ['network', (request) => request.fail()],
    ];
    for (const [name, fail] of failures) {
      const errors = mock.method(console, 'error', () => {});
      search.runSearch(`broken ${name}`);
      fail(searches().at(-1));
      await flush();
      await flush();
      errors.mock.restore();
      assert.equal(gridText(), 'Could not load search results.', name);
      assert.equal(errors.mock.callCount(), 1, name);
      assert.equal(state.lastSearchQuery, `broken ${name}`);
      assert.equal(state.lastSearchResults, null);
      assert.equal(state.loadedSearchQuery, '');
      assert.equal(state.pendingSearchQuery, '');
    }
    search.showSearchView();
    assert.ok($('#searchHeading .phone-search'), 'empty search view');
    assert.equal(dom.songSearchInput.value, 'broken network');
  });

  test('a reply with an error status but a JSON body is shown like any reply', async () => {
    search.runSearch('odd');
    searches()[0].answer(500, JSON.stringify({ artists: [{ name: 'Only artist' }] }));
    await flush();
    await flush();
    assert.ok($('#searchTabs'));
    assert.equal(rows().length, 0);
    search.showSearchView();
    assert.ok(
      $('#searchHeading .phone-search'),
      'no tracks field: the Search button shows the empty view',
    );
  });

  test('the query on screen is shown again from the held reply, and moves to the top of recent searches', async () => {
    search.runSearch('kept');
    await answer(searches()[0], replyOf('k1'));
    search.runSearch('other');
    await answer(searches()[1], replyOf('o1'));
    search.runSearch('other');
    assert.equal(searches().length, 2, 'same query: no request');
    state.currentSongTitle = 'Now playing';
    state.currentArtist = 'Now artist';
    state.currentThumb = '/now';
    search.showSearchView();
    assert.equal(searches().length, 2);
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ['o1'],
    );
    assert.deepEqual(state.recentSearches[0], {
      query: 'other',
      title: 'Now playing',
      artist: 'Now artist',
      thumb: '/now',
    });
    assert.equal(state.recentSearches.length, 2);
    assert.deepEqual(
      JSON.parse(localStorage.getItem('orvel_recent_searches')),
      state.recentSearches,
    );
  });
});

describe('results view', () => {
  async function show(reply, query = 'q') {
    search.runSearch(query);
    await answer(searches().at(-1), reply);
  }

  test('track rows: catalogue text as text, one artist link, snapshots, the context and no row for a blank id', async () => {
    const markup = '<img src=x onerror="window.hacked=1">';
    await show({
      tracks: [
        track('t1', { name: markup, artist: 'A, B' }),
        track('   ', { name: 'Blank' }),
        track('t2', { duration_formatted: undefined }),
        track('t3', {
          album_pic: 'https://img.example/4e4aec29/deff/466e/9ea1/c47916d5960b/640x640.jpg',
        }),
      ],
    });
    const [first, second, third] = rows();
    assert.equal(rows().length, 3);
    assert.equal(first.querySelector('.list-title').textContent, markup);
    assert.equal(first.querySelector('.list-title img'), null);
    const links = first.querySelectorAll('.artist-link');
    assert.equal(links.length, 1);
    assert.equal(links[0].dataset.artist, 'A, B');
    assert.equal(first.querySelector('.list-num').textContent, '1');
    assert.equal(first.querySelector('.list-duration').textContent, '3:00');
    assert.ok(first.querySelector('.dotted'));
    assert.equal(second.querySelector('.list-duration'), null);
    assert.equal(second.querySelector('.dotted'), null, 'no duration: no menu button');
    assert.equal(third.querySelector('.list-thumb').style.filter, 'blur(2px)');
    assert.equal(
      third.querySelector('.list-thumb').getAttribute('src'),
      'https://img.example/4e4aec29/deff/466e/9ea1/c47916d5960b/160x160.jpg',
      'a row asks for the thumbnail size of its picture',
    );
    assert.equal(first.querySelector('.list-thumb').style.filter, '');
    assert.deepEqual(first.songRecord, {
      videoId: 't1',
      title: markup,
      thumb: '/art/t1',
      channel: 'A, B',
      duration: '3:00',
    });

    await afterPaint();
    assert.deepEqual(JSON.parse(localStorage.getItem('qen_track_t1')), {
      title: markup,
      artist: 'A, B',
      cover: '/art/t1',
      duration: '3:00',
    });
    assert.deepEqual(
      [...localStorage.data.keys()].filter((key) => key.startsWith('qen_track_')).sort(),
      ['qen_track_t1', 'qen_track_t2', 'qen_track_t3'],
    );

    assert.deepEqual(
      state.currentSearchList.map((song) => song.videoId),
      ['t1', 't2', 't3'],
    );
    assert.deepEqual(
      state.searchPlaybackQueue.map((song) => song.videoId),
      ['t1', 't2', 't3'],
    );
    assert.deepEqual(state.playbackSource, { type: 'search' });
    assert.equal(state.searchPlaybackIndex, -1);
    const stored = JSON.parse(localStorage.getItem('orvel_search_playback_queue'));
    assert.deepEqual(stored[0], {
      videoId: 't1',
      title: markup,
      thumb: '/art/t1',
      channel: 'A, B',
      artist: '',
      duration: '3:00',
    });
    assert.equal(localStorage.getItem('orvel_search_playback_index'), '-1');
    assert.equal(window.hacked, undefined);
  });

  test('a re-shown reply writes its snapshots only once', async () => {
    const writes = [];
    const setItem = localStorage.setItem;
    localStorage.setItem = (key, value) => {
      if (key.startsWith('qen_track_')) writes.push(key);
      setItem.call(localStorage, key, value);
    };
    try {
      await show(replyOf('t1', 't2'), 'same');
      await afterPaint();
      assert.deepEqual(writes, ['qen_track_t1', 'qen_track_t2']);
      ui.showSearchResults('same', state.lastSearchResults);
      await afterPaint();
      assert.deepEqual(writes, ['qen_track_t1', 'qen_track_t2']);
    } finally {
      localStorage.setItem = setItem;
    }
  });

  test('the downloaded mark precedes the titles of tracks in the offline store', async () => {
    state.downloadedIds = new Set(['t2']);
    await show(replyOf('t1', 't2'));
    assert.equal(rows()[0].querySelector('.downloaded-icon'), null);
    const mark = rows()[1].querySelector('.list-title > .downloaded-icon:first-child');
    assert.ok(mark);
    assert.deepEqual(
      [mark.getAttribute('role'), mark.getAttribute('aria-label')],
      ['img', 'Downloaded'],
      'a screen reader says it',
    );
    assert.equal(rows()[1].querySelector('.list-title').textContent, 'Song t2');
  });

  test('clicking the third row plays it, and next plays the fourth', async () => {
    await show(replyOf('t1', 't2', 't3', 't4', 't5'));
    rows()[2].click();
    await flush();
    assert.equal(state.currentSongId, 't3');
    assert.equal(state.currentIndex, 2);
    assert.equal(state.searchPlaybackIndex, 2);
    assert.ok(rows()[2].classList.contains('active'));
    assert.match(audio.getAttribute('src'), /\/stream\?id=t3&format=flac&direct=1$/);
    transport.changeTrack(1);
    await flush();
    assert.equal(state.currentSongId, 't4');
    assert.ok(rows()[3].classList.contains('active'));
    assert.ok(!rows()[2].classList.contains('active'));
  });

  test('the grid answers for every row: menu, right click and hover reach the row they happen on', async () => {
    // The songs whose track menu opened since the last look; the menu closes again.
    const menu = $('#ctxMenu');
    const closeMenu = () => {
      menu.style.display = 'none';
      state.ctxTarget = null;
    };
    const openedMenus = () => {
      const opened =
        menu.style.display !== 'none' && state.ctxTarget ? [state.ctxTarget.videoId] : [];
      closeMenu();
      return opened;
    };
    const reachedDocument = [];
    const onDocument = (event) => reachedDocument.push(event.type);
    document.addEventListener('click', onDocument);
    try {
      await show(replyOf('t1', 't2', 't3'));
      const [first, second, third] = rows();
      const fire = (target, type, init = {}) =>
        target.dispatchEvent(
          new window.MouseEvent(type, { bubbles: true, cancelable: true, ...init }),
        );
      const cases = [
        [
          'right click on a title',
          () => fire(second.querySelector('.list-title'), 'contextmenu'),
          ['t2'],
          null,
        ],
        ['"⋯" of the third row', () => third.querySelector('.dotted').click(), ['t3'], null],
        [
          'pointer onto the first row',
          () =>
            fire(first.querySelector('.list-num'), 'mouseover', {
              relatedTarget: $('#resultsGrid'),
            }),
          [],
          't1',
        ],
        [
          'pointer moving inside it',
          () =>
            fire(first.querySelector('.list-title'), 'mouseout', {
              relatedTarget: first.querySelector('.list-num'),
            }),
          [],
          't1',
        ],
        [
          'pointer from the first row onto the second',
          () => {
            fire(first.querySelector('.list-title'), 'mouseout', {
              relatedTarget: second.querySelector('.list-title'),
            });
            fire(second.querySelector('.list-title'), 'mouseover', {
              relatedTarget: first.querySelector('.list-title'),
            });
          },
          [],
          't2',
        ],
        [
          'pointer off the list',
          () => fire(second, 'mouseout', { relatedTarget: document.body }),
          [],
          null,
        ],
      ];
      for (const [name, act, expectedMenus, hovered] of cases) {
        closeMenu();
        act();
        assert.deepEqual(openedMenus(), expectedMenus, name);
        assert.equal(state.hoveredQueueSong?.videoId ?? null, hovered, name);
      }
      assert.deepEqual(reachedDocument, [], 'the menu button keeps its click to itself');
      assert.equal(state.currentSongId, '', 'none of these plays a row');

      // A newer list answers with its own songs; a recent search in the same grid is not a track row.
      await show(replyOf('n1', 'n2'), 'newer');
      closeMenu();
      fire(rows()[1], 'contextmenu');
      assert.deepEqual(openedMenus(), ['n2']);
      ui.renderEmptySearchView();
      fire($('#resultsGrid .recent-search-item .list-title'), 'contextmenu');
      assert.deepEqual(openedMenus(), []);
    } finally {
      document.removeEventListener('click', onDocument);
      closeMenu();
    }
  });

  test('a long list shows all its rows at once, fades in only the first screen, and snapshots every track after the paint', async () => {
    const ids = (count, prefix) => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}`);
    const screenful = Math.ceil(window.innerHeight / 48);
    assert.ok(screenful < 40, 'the fixture is longer than a screen');
    state.currentSongId = 'a30';
    state.searchActiveTab = 'tracks';
    ui.showSearchResults('long', replyOf(...ids(40, 'a')));
    assert.deepEqual(
      rows().map((row) => row.dataset.videoId),
      ids(40, 'a'),
    );
    assert.deepEqual(
      rows().map((row) => row.querySelector('.list-num').textContent),
      ids(40, ''),
    );
    assert.deepEqual(
      rows()
        .filter((row) => row.classList.contains('active'))
        .map((row) => row.dataset.videoId),
      ['a30'],
    );
    assert.deepEqual(
      $$('#resultsGrid > .fade-in > .list-item').map((row) => row.dataset.videoId),
      ids(screenful, 'a'),
    );
    assert.equal(state.currentSearchList.length, 40);
    rows()[34].click();
    await flush();
    assert.equal(state.currentSongId, 'a35', 'a row far down plays its own track');
    assert.equal(state.currentIndex, 34);

    await afterPaint();
    assert.equal(
      [...localStorage.data.keys()].filter((key) => key.startsWith('qen_track_a')).length,
      40,
    );
  });

  test('a click on the artist link or the menu button does not play the row', async () => {
    await show(replyOf('t1'));
    rows()[0].querySelector('.artist-link').click();
    rows()[0].querySelector('.dotted').click();
    await flush();
    assert.equal(state.currentSongId, '');
  });

  test('a reply of null says in each tab that nothing was found for the query', async () => {
    await show(null, 'nothing');
    assert.deepEqual(
      $$('#searchTabs .search-tab').map((tab) => [tab.textContent, tab.dataset.tab]),
      [
        ['Tracks', 'tracks'],
        ['Artists', 'artists'],
        ['Albums', 'albums'],
      ],
    );
    assert.equal(gridText(), 'No songs found for "nothing".');
    const tab = (key) => $(`#searchTabs .search-tab[data-tab="${key}"]`);
    tab('artists').click();
    assert.equal(gridText(), 'No artists found for "nothing".');
    assert.ok(tab('artists').classList.contains('active'));
    tab('albums').click();
    assert.equal(gridText(), 'No albums found for "nothing".');
    assert.deepEqual(
      $$('#searchTabs .search-tab.active').map((t) => t.dataset.tab),
      ['albums'],
    );
  });

  test('artist and album cards open their pages; a card without id does nothing; the tab carries over', async () => {
    await show({
      tracks: [],
      artists: [{ name: 'AC/DC & <Friends>', picture: '/pic/1' }],
      albums: [
        { id: 'al7', title: '<i>Tilt</i>', artist: 'AC/DC', year: 1990, cover: '/cover/7' },
        { title: 'No id' },
      ],
    });
    $('#searchTabs .search-tab[data-tab="artists"]').click();
    const artist = $('#resultsGrid .song-card');
    assert.equal(artist.querySelector('h3').textContent, 'AC/DC & <Friends>');
    assert.equal(artist.querySelector('img').alt, 'AC/DC & <Friends>');
    assert.equal(artist.querySelector('p').textContent, 'Artist');
    artist.click();
    assert.equal(window.location.hash, `#artist/${encodeURIComponent('AC/DC & <Friends>')}`);

    $('#searchTabs .search-tab[data-tab="albums"]').click();
    const [album, noId] = $$('#resultsGrid .song-card');
    assert.equal(album.querySelector('h3').textContent, '<i>Tilt</i>');
    assert.equal(album.querySelector('p').textContent, 'AC/DC \u00b7 1990');
    noId.click();
    assert.equal(window.location.hash, `#artist/${encodeURIComponent('AC/DC & <Friends>')}`);
    album.click();
    assert.equal(window.location.hash, '#album/al7');

    await show({ albums: [{ id: 'n1', title: 'New album', artist: 'X' }] }, 'next query');
    assert.deepEqual(
      $$('#searchTabs .search-tab.active').map((t) => t.dataset.tab),
      ['albums'],
    );
    assert.equal($('#resultsGrid h3').textContent, 'New album');
  });

  test('the indicator slides under the active tab, measured from its box when layout gives no offsets', async () => {
    await show(replyOf('t1'));
    const bar = $('#searchTabs');
    const list = bar.querySelector('.tab-list');
    const active = bar.querySelector('.search-tab.active');
    list.getBoundingClientRect = () => ({ left: 100, width: 300 });
    active.getBoundingClientRect = () => ({ left: 104, width: 80 });
    tabs.updateTabIndicator(bar);
    await new Promise((resolve) => setTimeout(resolve, 5));
    const indicator = bar.querySelector('.tab-indicator');
    assert.equal(indicator.style.width, '80px');
    assert.equal(indicator.style.transform, 'translateX(4px)');
    tabs.updateTabIndicator(null); // no bar: nothing happens
  });
});

describe('empty search view', () => {
  test('recent searches are listed newest first and run their query when clicked', async () => {
    state.recentSearches = [
      { query: 'with song', title: 'A song', artist: 'Someone', thumb: '/a' },
      { query: 'bare query', title: '', artist: '' },
    ];
    state.lastSearchQuery = 'held';
    ui.renderEmptySearchView();
    const heading = $('#searchHeading');
    assert.equal(heading.nextElementSibling, $('#resultsGrid'));
    assert.equal(heading.querySelector('h1').textContent, 'Search');
    const box = heading.querySelector('.search-wrap.in-search > input.phone-search');
    assert.equal(box.placeholder, 'Search for tracks, artists, albums...');
    assert.equal(box.value, 'held');
    assert.equal(document.activeElement, box);
    assert.equal(title(), 'Search');
    assert.equal(label(), '');

    const items = $$('#resultsGrid .recent-search .recent-search-item');
    assert.deepEqual(
      items.map((item) => [
        item.querySelector('.list-title').textContent,
        item.querySelector('.list-channel').textContent,
        item.querySelector('.list-thumb').getAttribute('src'),
      ]),
      [
        ['A song', 'Someone', '/a'],
        ['bare query', '', 'icon.png'],
      ],
    );
    assert.ok(items[0].querySelector('.list-num .history-icon'));

    items[1].querySelector('.dotted').click();
    assert.equal(searches().length, 0, 'the menu button of a recent search does nothing');
    items[1].click();
    assert.deepEqual(
      searches().map((r) => r.address),
      ['/api/search?q=bare%20query'],
    );
  });
});
