// Navigation in jsdom: the region switches, the rail highlight and current tab,
// which view is on screen, the back history (its limit, the replay guard, back
// presses that overtake a loading replay, the fragment before a change), the
// results grid taken aside for the queue view and put back, and the skeletons.
// The pages a replay opens are the page's own; the catalogue never answers here,
// so a page shows by its title and the request it made.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';

const { window, document } = installPlayerPage();
const { state } = await import('../public/scripts/state.js');
const { dom } = await import('../public/scripts/utils/dom.js');
const nav = await import('../public/scripts/ui/navigation.js');
const routes = await import('../public/scripts/pages/routes.js');
const recents = await import('../public/scripts/pages/recents.js');

const $ = (id) => document.getElementById(id);
const title = () => $('viewTitle').textContent;
const backShown = () => $('headerBackBtn').style.display !== 'none';
const activeRail = () =>
  [...document.querySelectorAll('.rail-btn.active')].map((button) => button.id);
const regions = {
  main: dom.mainArea,
  changelog: dom.changelogContent,
  settings: dom.settingsContent,
  credits: dom.creditsContent,
  donate: dom.donateContent,
  mobile: dom.mobileContent,
};
const shownRegions = () =>
  Object.entries(regions)
    .filter(([, element]) => element.style.display !== 'none')
    .map(([name]) => name);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let net;
// What the views opened since the test began asked the catalogue for.
const asked = () => net.requests.map((request) => request.address);
// Answers every request with a failure (the pages draw their message) until `pending` settles.
async function failRequestsUntil(pending) {
  let done = false;
  pending.then(() => {
    done = true;
  });
  for (let round = 0; round < 10 && !done; round += 1) {
    for (const request of net.requests) {
      if (request.failed) continue;
      request.failed = true;
      request.answer(500, '');
    }
    await settle();
  }
  return pending;
}

beforeEach(() => {
  net = pendingFetch();
  globalThis.fetch = net.fetch;
  Object.assign(state, {
    navHistory: [],
    _goingBack: false,
    prevView: null,
    queueViewOpen: false,
    currentPlaylistId: null,
    currentSongId: '',
    currentIndex: -1,
  });
  window.history.replaceState(null, '', '/');
  nav.setActiveNav(dom.navHome);
  nav.showHomeView();
  $('resultsGrid').replaceChildren();
  $('resultsGrid').className = 'results-grid';
  $('resultsGrid').removeAttribute('style');
  dom.sectionLabel.textContent = '';
});

describe('regions', () => {
  const cases = [
    ['showHomeView', 'main', 'Explore', 'flex'],
    ['showChangelogView', 'changelog', 'Changelog', 'block'],
    ['showSettingsView', 'settings', 'Settings', 'block'],
    ['showDonateView', 'donate', 'Donate', 'flex'],
    ['showMobileView', 'mobile', 'Get the App', 'flex'],
    ['showCreditsView', 'credits', 'Credits', 'block'],
  ];
  for (const [operation, region, text, display] of cases) {
    test(`${operation} shows only the ${region} region`, () => {
      nav.showSettingsView(); // start from another region
      nav[operation]();
      assert.deepEqual(shownRegions(), [region]);
      assert.equal(regions[region].style.display, display);
      assert.equal(title(), text);
    });
  }

  test('the home view removes a view-local back button and the tab bar, and shows the back button only with history', () => {
    const local = document.createElement('button');
    local.className = 'back-btn';
    const tabs = document.createElement('div');
    tabs.id = 'searchTabs';
    dom.mainArea.append(local, tabs);
    nav.showHomeView();
    assert.equal(local.isConnected, false);
    assert.equal($('searchTabs'), null);
    assert.ok($('headerBackBtn').isConnected);
    assert.equal(backShown(), false);
    state.navHistory = [{ type: 'home' }];
    nav.showHomeView();
    assert.equal(backShown(), true);
  });

  test('the settings view puts the tab indicator under the active tab', () => {
    const active = document.querySelector('#settingsTabs .search-tab.active');
    Object.defineProperty(active, 'offsetWidth', { configurable: true, value: 64 });
    Object.defineProperty(active, 'offsetLeft', { configurable: true, value: 12 });
    nav.showSettingsView();
    const indicator = document.querySelector('#settingsTabs .tab-indicator');
    assert.equal(indicator.style.width, '64px');
    assert.equal(indicator.style.transform, 'translateX(12px)');
  });

  test('the recents view empties the grid and draws the recent plays without touching the rail', () => {
    $('resultsGrid').append(document.createElement('div'));
    nav.setActiveNav(dom.navSettings);
    state.playHistory = [];
    recents.showRecentsView();
    assert.equal($('resultsGrid').textContent, 'No recently played songs yet.');
    assert.equal(title(), 'Recents');
    assert.equal(dom.sectionLabel.textContent, 'Recently played');
    assert.deepEqual(activeRail(), ['navSettings']);
  });
});

describe('current tab and current page', () => {
  test('getCurrentTab by region and rail highlight', () => {
    const cases = [
      [() => nav.showChangelogView(), 'changelog'],
      [() => nav.showSettingsView(), 'settings'],
      [() => nav.setActiveNav(dom.navSearch), 'search'],
      [() => nav.setActiveNav(dom.navRecents), 'recents'],
      [() => nav.setActiveNav(dom.navDonate), 'donate'],
      [() => nav.setActiveNav(dom.navLibrary), 'home'],
      [
        () => document.querySelectorAll('.rail-btn').forEach((b) => b.classList.remove('active')),
        'home',
      ],
    ];
    for (const [arrange, tab] of cases) {
      nav.showHomeView();
      arrange();
      assert.equal(nav.getCurrentTab(), tab);
    }
    nav.setActiveNav(); // no button: nothing changes
    assert.deepEqual(activeRail(), []);
  });

  test('detectCurrentPage: the page on screen first, then the title, then the tab; a stale page address never counts', () => {
    const cases = [
      {
        page: { type: 'album', id: '12 34' },
        title: 'Album',
        expect: { type: 'album', id: '12 34' },
      },
      { page: { type: 'track', id: '9' }, title: 'Track', expect: { type: 'track', id: '9' } },
      {
        page: { type: 'discography', id: 'AC/DC' },
        title: 'Playlist',
        expect: { type: 'discography', id: 'AC/DC' },
      },
      {
        page: { type: 'artist', id: 'A' },
        region: 'showSettingsView',
        expect: { type: 'settings' },
      },
      { hash: '#artist/Gone', expect: { type: 'home' } },
      {
        hash: '#album/5',
        title: 'Playlist',
        playlist: 'p1',
        expect: { type: 'playlist', id: 'p1' },
      },
      { title: 'Playlist', expect: { type: 'playlist', id: null } },
      { title: 'Library', expect: { type: 'library' } },
      { title: 'Recents', expect: { type: 'recents' } },
      { title: 'Search', rail: 'navSearch', expect: { type: 'search' } },
      { region: 'showSettingsView', expect: { type: 'settings' } },
      { rail: 'navDonate', title: 'Donate', expect: { type: 'donate' } },
      { rail: 'navMobile', title: 'Get the App', expect: { type: 'home' } },
    ];
    for (const c of cases) {
      window.history.replaceState(null, '', `/${c.hash ?? ''}`);
      nav.showHomeView();
      if (c.page) nav.beginPageLoad(c.page);
      if (c.region) nav[c.region]();
      nav.setActiveNav(dom[c.rail ?? 'navHome']);
      if (c.title) $('viewTitle').textContent = c.title;
      state.currentPlaylistId = c.playlist ?? null;
      assert.deepEqual(nav.detectCurrentPage(), c.expect, JSON.stringify(c));
    }
  });
});

describe('history', () => {
  test('at most the newest 20 entries; recording shows the back button; nothing is recorded while going back', () => {
    for (let i = 0; i < 25; i += 1) nav.pushNavHistory({ type: 'album', id: String(i) });
    assert.deepEqual(
      state.navHistory.map((entry) => entry.id),
      Array.from({ length: 20 }, (_, i) => String(i + 5)),
    );
    assert.equal(backShown(), true);
    state._goingBack = true;
    nav.pushNavHistory({ type: 'home' });
    assert.equal(state.navHistory.length, 20);
    state._goingBack = false;
    nav.setActiveNav(dom.navSearch);
    nav.pushNavHistory();
    assert.deepEqual(state.navHistory.at(-1), { type: 'search' });
  });

  test('only views that appeared are recorded: after a page, Home and then Settings record the page, then home', () => {
    window.history.replaceState(null, '', '/#artist/A');
    nav.pushNavHistory(); // the page's own first step records the home view it replaces
    nav.showHomeView();
    nav.beginPageLoad({ type: 'artist', id: 'A' });
    nav.pushNavHistory(); // Home
    nav.showHomeView();
    nav.pushNavHistory(); // Settings, with the address still naming the artist
    nav.showSettingsView();
    assert.deepEqual(state.navHistory, [
      { type: 'home' },
      { type: 'artist', id: 'A' },
      { type: 'home' },
    ]);
  });

  test('opening a page address: a new address changes the fragment; the same one is announced again unless its page shows', async () => {
    const heard = [];
    const listen = (event) => heard.push(event.newURL.slice(event.newURL.indexOf('#')));
    window.addEventListener('hashchange', listen);
    nav.openPageAddress('#album/7');
    await settle();
    assert.equal(window.location.hash, '#album/7');
    nav.openPageAddress('#album/7'); // going back left the address here while another view shows
    nav.beginPageLoad({ type: 'album', id: '7' });
    nav.openPageAddress('#album/7'); // the album itself is on screen: nothing
    window.history.replaceState(null, '', '/#artist/AC%2FDC');
    nav.beginPageLoad({ type: 'artist', id: 'AC/DC' });
    nav.openPageAddress('#artist/AC%2FDC');
    await settle();
    window.removeEventListener('hashchange', listen);
    assert.deepEqual(heard, ['#album/7', '#album/7']);
  });

  test('the home view shows its own content: the grid and the section label of the view before are gone', () => {
    $('resultsGrid').className = 'list-grid';
    $('resultsGrid').append(document.createElement('div'));
    dom.sectionLabel.textContent = 'Results for "x"';
    nav.setActiveNav(dom.navSearch);
    routes.showHomeContent();
    assert.equal($('resultsGrid').querySelector('.list-item'), null);
    assert.equal(dom.sectionLabel.textContent, '');
    assert.equal(title(), 'Explore');
    assert.deepEqual(activeRail(), ['navHome']);
    assert.deepEqual(asked(), ['/api/recommendations'], 'the recommendations load');
  });

  // [entry, the title it shows, what it asks the catalogue for]
  const home = ['Explore', ['/api/recommendations']];
  const replays = [
    { entry: { type: 'album', id: '7' }, expect: ['Album', ['/api/album/7']] },
    { entry: { type: 'artist', id: 'Nova' }, expect: ['Nova', ['/api/artist/Nova']] },
    { entry: { type: 'track', id: '42' }, expect: ['Track', ['/api/track/42']] },
    { entry: { type: 'playlist', id: 'p9' }, expect: ['Playlist', ['/playlists']] },
    { entry: { type: 'playlist', id: null }, expect: home, home: true },
    {
      entry: { type: 'discography', id: 'Nova' },
      expect: ['Nova \u2022  Discography', ['/api/artist/Nova']],
    },
    { entry: { type: 'search' }, expect: ['Search', []] },
    { entry: { type: 'recents' }, expect: ['Recents', []] },
    { entry: { type: 'library' }, expect: ['Settings', ['/playlists']] },
    { entry: { type: 'settings' }, expect: home, home: true },
    { entry: { type: 'donate' }, expect: home, home: true },
    { entry: { type: 'home' }, expect: home, home: true },
  ];
  for (const c of replays) {
    test(`back to a ${c.entry.type} entry${c.entry.id === null ? ' without id' : ''}`, async () => {
      nav.setActiveNav(dom.navSettings);
      nav.showSettingsView();
      state.navHistory = [{ type: 'home' }, c.entry];
      const pending = routes.goBack();
      assert.equal(state._goingBack, true);
      await settle();
      const shown = [title(), asked()];
      await failRequestsUntil(pending);
      assert.equal(state._goingBack, false);
      assert.deepEqual(shown, c.expect);
      assert.deepEqual(state.navHistory, [{ type: 'home' }], 'going back adds no entry');
      assert.equal(window.location.hash, '');
      if (c.home) {
        assert.deepEqual(shownRegions(), ['main']);
        assert.deepEqual(activeRail(), ['navHome']);
        assert.equal(title(), 'Explore');
      }
    });
  }

  test('with an empty history, back loads the home recommendations', async () => {
    await failRequestsUntil(routes.goBack());
    assert.deepEqual(asked().slice(0, 1), ['/api/recommendations']);
    assert.equal(state._goingBack, false);
  });

  test('the flag is held until the replayed page has drawn, and cleared when it fails', async () => {
    state.navHistory = [{ type: 'album', id: '1' }];
    const pending = routes.goBack();
    await settle();
    assert.equal(state._goingBack, true);
    net.requests[0].answer(500, ''); // the album fails to load
    await pending;
    assert.equal($('resultsGrid').textContent, 'Could not load album tracks.');
    assert.equal(state._goingBack, false);
    assert.deepEqual(state.navHistory, []);
  });

  // Pages draw only while their load is the newest (beginViewLoad). Each page's
  // request is answered by its gate with a failure, which the page draws as a message.
  function slowPages() {
    const request = (kind) =>
      net.requests.find((entry) => entry.address.startsWith(`/api/${kind}/`));
    const gates = {
      album: { open: () => request('album').answer(500, '') },
      artist: { open: () => request('artist').answer(500, '') },
    };
    const messages = {
      'Could not load album tracks.': 'album',
      'Could not load artist.': 'artist',
    };
    const drawn = {
      get value() {
        const kind = messages[$('resultsGrid').textContent];
        return kind ? [kind] : [];
      },
    };
    return { gates, drawn };
  }

  for (const order of [
    ['artist', 'album'],
    ['album', 'artist'],
  ]) {
    test(`a back press during a loading replay: only the newest draws (${order.join(' loads, then ')})`, async () => {
      const { gates, drawn } = slowPages();
      state.navHistory = [
        { type: 'home' },
        { type: 'artist', id: 'A' },
        { type: 'album', id: '1' },
      ];
      const first = routes.goBack(); // album
      const second = routes.goBack(); // artist, taken at once
      assert.deepEqual(state.navHistory, [{ type: 'home' }]);
      let newestDone = false;
      for (const kind of order) {
        gates[kind].open();
        await settle();
        newestDone ||= kind === 'artist';
        assert.equal(state._goingBack, !newestDone, `flag after the ${kind} load`);
      }
      await Promise.all([first, second]);
      assert.deepEqual(drawn.value, ['artist']);
      assert.equal(state._goingBack, false);
    });
  }

  test('a recorded navigation also overtakes a loading page', async () => {
    const { gates, drawn } = slowPages();
    state.navHistory = [{ type: 'artist', id: 'A' }];
    const pending = routes.goBack();
    nav.pushNavHistory({ type: 'home' }); // ignored while going back...
    assert.equal(state.navHistory.length, 0);
    await settle();
    state._goingBack = false;
    nav.pushNavHistory(); // ...but a navigation after it makes the load stale
    gates.artist.open();
    await pending;
    assert.deepEqual(drawn.value, []);
  });
});

describe('the results view taken aside for the queue view', () => {
  function searchResults() {
    const grid = $('resultsGrid');
    grid.className = 'list-grid';
    grid.style.display = 'grid';
    const rows = ['x', 'y'].map((id) => {
      const row = document.createElement('div');
      row.className = 'list-item';
      row.dataset.videoId = id;
      row.songRecord = { videoId: id };
      row.clicks = 0;
      row.addEventListener('click', () => {
        row.clicks += 1;
      });
      return row;
    });
    grid.append(...rows);
    $('viewTitle').textContent = 'Search';
    dom.sectionLabel.textContent = 'Results for "x"';
    return rows;
  }

  test('capture takes the very elements out; restore puts them back with listeners, class, display and mark', () => {
    const rows = searchResults();
    const view = nav.captureCurrentResultsView();
    assert.equal($('resultsGrid').childElementCount, 0);
    assert.deepEqual(
      [view.title, view.label, view.className, view.display],
      ['Search', 'Results for "x"', 'list-grid', 'grid'],
    );
    $('resultsGrid').className = 'results-grid';
    $('resultsGrid').style.display = 'block';
    $('viewTitle').textContent = 'Queue';
    state.currentSongId = 'y';
    nav.restoreCapturedResultsView(view);
    assert.deepEqual([...$('resultsGrid').children], rows);
    assert.equal($('resultsGrid').className, 'list-grid');
    assert.equal($('resultsGrid').style.display, 'grid');
    assert.equal(title(), 'Search');
    assert.ok(rows[1].classList.contains('active'));
    rows[0].click();
    assert.equal(rows[0].clicks, 1);
    assert.equal(rows[0].songRecord.videoId, 'x');

    const empty = {
      title: 'T',
      label: 'L',
      className: '',
      display: '',
      fragment: document.createDocumentFragment(),
    };
    nav.restoreCapturedResultsView(empty);
    assert.equal($('resultsGrid').className, 'list-grid', "an empty class leaves the grid's class");
    assert.equal($('resultsGrid').style.display, '');
  });

  const closeCases = [
    { tab: 'search', rail: 'navSearch', regions: ['main'], title: 'Search' },
    { tab: 'home', rail: 'navHome', regions: ['main'], title: 'Search' },
    { tab: 'changelog', rail: 'navChangelog', regions: ['changelog'], title: 'Changelog' },
    { tab: 'settings', rail: 'navSettings', regions: ['settings'], title: 'Settings' },
    { tab: 'donate', rail: 'navDonate', regions: ['donate'], title: 'Donate' },
    {
      tab: 'recents',
      rail: 'navRecents',
      regions: ['main'],
      title: 'Recents',
      grid: 'No recently played songs yet.',
    },
    {
      tab: null,
      rail: 'navHome',
      regions: ['main'],
      title: 'Explore',
      asked: ['/api/recommendations'],
    },
  ];
  for (const c of closeCases) {
    test(`closing the queue view opened from ${c.tab ?? 'nothing recorded'}`, () => {
      const rows = searchResults();
      state.prevView = c.tab ? { tab: c.tab, resultsView: nav.captureCurrentResultsView() } : null;
      state.queueViewOpen = true;
      state.playHistory = [];
      $('viewTitle').textContent = 'Queue';
      nav.setActiveNav(dom.navHome);
      routes.closeQueueView();
      assert.equal(state.queueViewOpen, false);
      assert.equal(state.prevView, null);
      assert.deepEqual(activeRail(), [c.rail]);
      assert.deepEqual(shownRegions(), c.regions);
      assert.equal(title(), c.title);
      assert.deepEqual(asked(), c.asked ?? []);
      if (c.grid) assert.equal($('resultsGrid').textContent, c.grid);
      if (c.tab && c.tab !== 'recents') assert.deepEqual([...$('resultsGrid').children], rows);
    });
  }
});

describe('closing the queue view over a page or search results', () => {
  function openQueueView(tab) {
    state.prevView = { tab, resultsView: nav.captureCurrentResultsView() };
    state.queueViewOpen = true;
    nav.showHomeView();
  }

  test('a page that had drawn is the view on screen again, and the artist page gets its empty rail back', () => {
    nav.beginPageLoad({ type: 'artist', id: 'A' });
    nav.pageLoadFinished(() => true);
    document.querySelectorAll('.rail-btn').forEach((button) => button.classList.remove('active'));
    openQueueView('home');
    routes.closeQueueView();
    assert.deepEqual(nav.detectCurrentPage(), { type: 'artist', id: 'A' });
    assert.deepEqual(activeRail(), []);
    assert.deepEqual(asked(), [], 'nothing loads again');
  });

  test('a page whose load the queue view interrupted loads again, without a history entry', () => {
    const isCurrent = nav.beginPageLoad({ type: 'album', id: '3' });
    openQueueView('home');
    assert.equal(isCurrent(), false, 'the queue view overtakes the load');
    routes.closeQueueView();
    assert.deepEqual([title(), asked()], ['Album', ['/api/album/3']]);
    assert.deepEqual(state.navHistory, []);
    nav.pushNavHistory(); // later navigations record again
    assert.equal(state.navHistory.length, 1);
  });

  test('search results get their tab bar back', () => {
    const bar = document.createElement('div');
    bar.id = 'searchTabs';
    dom.sectionLabel.after(bar);
    nav.setActiveNav(dom.navSearch);
    openQueueView('search');
    assert.equal($('searchTabs'), null);
    routes.closeQueueView();
    assert.ok($('searchTabs')?.querySelector('.search-tab'), 'the search tab bar is drawn again');
  });
});

test('skeletons: 10 loading cards by default, or the count asked for; the song under the pointer is cleared', () => {
  state.hoveredQueueSong = { videoId: 'h' };
  $('resultsGrid').className = 'list-grid';
  $('resultsGrid').style.gridTemplateColumns = '1fr';
  nav.showSkeletons();
  assert.equal(document.querySelectorAll('#resultsGrid > .song-card.loading').length, 10);
  assert.equal($('resultsGrid').className, 'results-grid');
  assert.equal($('resultsGrid').style.gridTemplateColumns, '');
  assert.equal(state.hoveredQueueSong, null);
  const card = document.querySelector('#resultsGrid > .song-card');
  assert.deepEqual(
    [...card.children].map((child) => child.className),
    ['thumb-wrap', 'skel-title skeleton', 'skel-sub skeleton'],
  );
  nav.showSkeletons(4);
  assert.equal($('resultsGrid').childElementCount, 4);
});

describe('the playing mark', () => {
  // Two lists on screen: the results grid (rows in wraps) and a second list of
  // album rows. `ids` of each list, the playing id and the context give the
  // rows that must carry the mark, as "list:position".
  const cases = [
    {
      name: 'the playing track is marked in every list that shows it, never a row at the same position',
      grid: ['a', 'b', 'c'],
      album: ['x', 'y', 'b'],
      playing: 'b',
      currentIndex: 1,
      context: ['a', 'b', 'c'],
      contextIndex: 1,
      expect: ['grid:1', 'album:2'],
    },
    {
      name: 'an unrelated list at the playing position stays unmarked',
      grid: ['a', 'b'],
      album: ['x', 'y'],
      playing: 'a',
      currentIndex: 1,
      context: ['a', 'b'],
      contextIndex: 0,
      expect: ['grid:0'],
    },
    {
      name: 'a track twice in the playback context: its position picks the row',
      grid: ['a', 'b', 'a'],
      album: ['a'],
      playing: 'a',
      context: ['a', 'b', 'a'],
      contextIndex: 2,
      expect: ['grid:2', 'album:0'],
    },
    {
      name: 'a shuffled context picks the same occurrence',
      grid: ['a', 'b', 'a'],
      album: [],
      playing: 'a',
      context: ['a', 'a', 'b'],
      contextIndex: 0,
      expect: ['grid:0'],
    },
    {
      name: 'a track twice in a list that is not the context: both rows',
      grid: ['a', 'b', 'a'],
      album: [],
      playing: 'a',
      context: ['a', 'c'],
      contextIndex: 0,
      expect: ['grid:0', 'grid:2'],
    },
    {
      name: 'nothing playing: no mark anywhere',
      grid: ['a', 'b'],
      album: ['a'],
      playing: '',
      currentIndex: 0,
      context: ['a', 'b'],
      contextIndex: 0,
      expect: [],
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const grid = $('resultsGrid');
      grid.className = 'list-grid';
      for (const id of c.grid) {
        const wrap = document.createElement('div');
        wrap.className = 'list-item-wrap';
        const row = document.createElement('div');
        row.className = 'list-item active';
        row.dataset.videoId = id;
        wrap.append(row);
        grid.append(wrap);
      }
      const album = document.createElement('div');
      for (const id of c.album) {
        const row = document.createElement('div');
        row.className = 'album-track-row';
        row.dataset.videoId = id;
        album.append(row);
      }
      grid.append(album);
      const song = (id) => ({ videoId: id });
      Object.assign(state, {
        currentSongId: c.playing,
        currentIndex: c.currentIndex ?? -1,
        searchPlaybackQueue: c.context.map(song),
        searchPlaybackIndex: c.contextIndex,
      });
      nav.highlightActive();
      const marked = [
        ...[...grid.querySelectorAll('.list-item')].map((row, i) => [row, `grid:${i}`]),
        ...[...album.children].map((row, i) => [row, `album:${i}`]),
      ]
        .filter(([row]) => row.classList.contains('active'))
        .map(([, label]) => label);
      assert.deepEqual(marked, c.expect);
    });
  }
});
